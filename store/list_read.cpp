#include "store/list_read.h"

#include "common/numbers.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace garage {
namespace {

// The cells' text, written in place: it grows in large steps and a number's digits go straight to
// where they stay, so a cell costs no growing or copying of a string of its own.
class CellText
{
public:
    explicit CellText(std::string& text) : text_(text) { text_.resize(16 * 1024); }

    // A place for up to bytes more; what is written there is kept by wrote().
    char* room(std::size_t bytes)
    {
        if (text_.size() - used_ < bytes)
            text_.resize(std::max(2 * text_.size(), used_ + bytes));
        return text_.data() + used_;
    }
    void wrote(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }
    void add(std::string_view text)
    {
        char* at = room(text.size());
        std::copy(text.begin(), text.end(), at);
        wrote(at + text.size());
    }
    std::size_t size() const { return used_; }
    void finish() { text_.resize(used_); }

private:
    std::string& text_;
    std::size_t used_ = 0;
};

void add_whole(CellText& out, std::int64_t value)
{
    char* at = out.room(short_number_room);
    out.wrote(std::to_chars(at, at + short_number_room, value).ptr);
}

void add_decimal(CellText& out, double value)
{
    if (const char* end = write_short_number(out.room(short_number_room), value)) {
        out.wrote(end);
        return;
    }
    std::string text;
    append_shortest_text(text, value);
    out.add(text);
}

// Each cell is taken through one lookup of the store's value, straight into the run of cells. Gives
// the value the cell's text stands for when it is a number, NaN otherwise.
double add_cell(CellText& out, const Statement& row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    if (form == CellForm::text) {
        out.add(row.utf8(column));
        return no_number;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored || form == CellForm::as_stored_number) {
        switch (cell.type) {
        case CellType::whole:
            add_whole(out, cell.whole);
            return static_cast<double>(cell.whole);
        case CellType::real:
            add_decimal(out, cell.real);
            return cell.real;
        case CellType::null:
            return no_number;
        default:
            out.add(cell.utf8);
            return no_number;
        }
    }
    if (form == CellForm::whole) {
        const std::int64_t whole = cell.type == CellType::whole ? cell.whole : row.whole(column);
        add_whole(out, whole);
        return static_cast<double>(whole);
    }
    const double decimal = cell.type == CellType::real ? cell.real : row.real(column);
    add_decimal(out, decimal);
    return decimal;
}

} // namespace

ListCells read_list_cells(const Store& store, std::string_view sql, std::span<const CellForm> forms,
                          const QString* pattern)
{
    const auto session = store.open();
    auto query = session->prepare(sql);
    if (pattern)
        query->bind(1, *pattern);
    ListCells cells;
    CellText text(cells.text);
    std::vector<bool> keep_number(forms.size());
    for (std::size_t column = 0; column < forms.size(); ++column)
        if (forms[column] == CellForm::as_stored_number) {
            keep_number[column] = true;
            cells.number_columns.push_back(static_cast<int>(column));
        }
    while (query->step()) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = add_cell(text, *query, static_cast<int>(column), forms[column]);
            cells.end_cell_at(text.size());
            if (keep_number[column])
                cells.numbers.push_back(number);
        }
    }
    text.finish();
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
