#include "store/list_read.h"

#include "common/numbers.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace garage {

// The cells' text is written in place: it grows in large steps and a number's digits go straight
// to where they stay, so a cell costs no growing or copying of a string of its own.
ListCellWriter::ListCellWriter(ListCells& cells, std::size_t cells_expected, std::size_t bytes_expected)
    : cells_(cells)
{
    cells_.text.resize(std::max<std::size_t>(16 * 1024, bytes_expected));
    cells_.ends.reserve(cells_expected);
}

char* ListCellWriter::room(std::size_t bytes)
{
    std::string& text = cells_.text;
    if (text.size() - used_ < bytes)
        text.resize(std::max(2 * text.size(), used_ + bytes));
    return text.data() + used_;
}

void ListCellWriter::wrote(const char* end)
{
    used_ = static_cast<std::size_t>(end - cells_.text.data());
    cells_.end_cell_at(used_);
}

void ListCellWriter::add(std::string_view utf8)
{
    char* at = room(utf8.size());
    std::copy(utf8.begin(), utf8.end(), at);
    wrote(at + utf8.size());
}

void ListCellWriter::finish()
{
    cells_.text.resize(used_);
}

void ListCellWriter::add_whole(std::int64_t value)
{
    char* at = room(short_number_room);
    wrote(std::to_chars(at, at + short_number_room, value).ptr);
}

void ListCellWriter::add_decimal(double value)
{
    if (const char* end = write_short_number(room(short_number_room), value)) {
        wrote(end);
        return;
    }
    std::string text;
    append_shortest_text(text, value);
    add(text);
}

// Each cell is taken through one lookup of the store's value, straight into the run of cells.
double ListCellWriter::add(const Statement& row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    if (form == CellForm::text) {
        add(row.utf8(column));
        return no_number;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored || form == CellForm::as_stored_number) {
        switch (cell.type) {
        case CellType::whole:
            add_whole(cell.whole);
            return static_cast<double>(cell.whole);
        case CellType::real:
            add_decimal(cell.real);
            return cell.real;
        case CellType::null:
            add(std::string_view());
            return no_number;
        default:
            add(cell.utf8);
            return no_number;
        }
    }
    if (form == CellForm::whole) {
        const std::int64_t whole = cell.type == CellType::whole ? cell.whole : row.whole(column);
        add_whole(whole);
        return static_cast<double>(whole);
    }
    const double decimal = cell.type == CellType::real ? cell.real : row.real(column);
    add_decimal(decimal);
    return decimal;
}

ListCells read_list_cells(const Store& store, std::string_view sql, std::span<const CellForm> forms,
                          const QString* pattern, std::span<const std::int64_t> ids)
{
    const auto session = store.open();
    auto query = session->prepare(sql);
    if (pattern)
        query->bind(1, *pattern);
    for (std::size_t i = 0; i < ids.size(); ++i)
        query->bind(static_cast<int>(i) + (pattern ? 2 : 1), ids[i]);
    ListCells cells;
    ListCellWriter writer(cells);
    std::vector<bool> keep_number(forms.size());
    for (std::size_t column = 0; column < forms.size(); ++column)
        if (forms[column] == CellForm::as_stored_number) {
            keep_number[column] = true;
            cells.number_columns.push_back(static_cast<int>(column));
        }
    while (query->step()) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = writer.add(*query, static_cast<int>(column), forms[column]);
            if (keep_number[column])
                cells.numbers.push_back(number);
        }
    }
    writer.finish();
    return cells;
}

ListCells read_named_list(const Store& store, std::string_view select, std::string_view name_column,
                          std::span<const CellForm> forms, const QString& filter)
{
    const SqlTexts& texts = store.texts();
    const std::string order = texts.in_stored_order("id");
    if (filter.isEmpty())
        return read_list_cells(store, std::string(select) + order, forms);
    const QString pattern = contains_pattern(filter);
    return read_list_cells(store, std::string(select) + " WHERE " + texts.matches(name_column, "?1") + order,
                           forms, &pattern);
}

} // namespace garage
