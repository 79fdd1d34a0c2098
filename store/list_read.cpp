#include "store/list_read.h"

#include "common/numbers.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace garage {
namespace {

void append_whole(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Each cell is taken through one lookup of the store's value, straight into the run of cells. Gives
// the value the cell's text stands for when it is a number, NaN otherwise.
double append_cell(std::string& out, const Statement& row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    if (form == CellForm::text) {
        const std::string_view text = row.utf8(column);
        out.append(text.data(), text.size());
        return no_number;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored) {
        switch (cell.type) {
        case CellType::whole:
            append_whole(out, cell.whole);
            return static_cast<double>(cell.whole);
        case CellType::real:
            append_shortest_text(out, cell.real);
            return cell.real;
        case CellType::null:
            return no_number;
        default:
            out.append(cell.utf8.data(), cell.utf8.size());
            return no_number;
        }
    }
    if (form == CellForm::whole) {
        const std::int64_t whole = cell.type == CellType::whole ? cell.whole : row.whole(column);
        append_whole(out, whole);
        return static_cast<double>(whole);
    }
    const double decimal = cell.type == CellType::real ? cell.real : row.real(column);
    append_shortest_text(out, decimal);
    return decimal;
}

} // namespace

ListCells read_list_cells(std::string_view sql, std::span<const CellForm> forms, const QString* pattern)
{
    const auto session = open_store();
    auto query = session->prepare(sql);
    if (pattern)
        query->bind(1, *pattern);
    ListCells cells;
    const bool keep_numbers = std::find(forms.begin(), forms.end(), CellForm::as_stored) != forms.end();
    while (query->step()) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = append_cell(cells.text, *query, static_cast<int>(column), forms[column]);
            cells.end_cell();
            if (keep_numbers)
                cells.numbers.push_back(number);
        }
    }
    return cells;
}

ListCells read_named_list(std::string_view select, std::string_view name_column,
                          std::span<const CellForm> forms, const QString& filter)
{
    const SqlTexts& texts = store_texts();
    const std::string order = texts.in_stored_order("id");
    if (filter.isEmpty())
        return read_list_cells(std::string(select) + order, forms);
    const QString pattern = contains_pattern(filter);
    return read_list_cells(std::string(select) + " WHERE " + texts.matches(name_column, "?1") + order, forms,
                           &pattern);
}

} // namespace garage
