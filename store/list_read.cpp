#include "store/list_read.h"

#include "common/numbers.h"
#include "store/store.h"

#include <charconv>

namespace garage {
namespace {

void append_whole(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Each cell is taken through one lookup of the store's value, straight into the run of cells.
void append_cell(std::string& out, const Statement& row, int column, CellForm form)
{
    if (form == CellForm::text) {
        const std::string_view text = row.utf8(column);
        out.append(text.data(), text.size());
        return;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored) {
        switch (cell.type) {
        case CellType::whole:
            append_whole(out, cell.whole);
            return;
        case CellType::real:
            append_shortest_text(out, cell.real);
            return;
        case CellType::null:
            return;
        default:
            out.append(cell.utf8.data(), cell.utf8.size());
            return;
        }
    }
    if (form == CellForm::whole)
        append_whole(out, cell.type == CellType::whole ? cell.whole : row.whole(column));
    else
        append_shortest_text(out, cell.type == CellType::real ? cell.real : row.real(column));
}

} // namespace

ListCells read_list_cells(std::string_view sql, std::span<const CellForm> forms, const QString* pattern)
{
    const auto session = open_store();
    auto query = session->prepare(sql);
    if (pattern)
        query->bind(1, *pattern);
    ListCells cells;
    while (query->step()) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            append_cell(cells.text, *query, static_cast<int>(column), forms[column]);
            cells.end_cell();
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
