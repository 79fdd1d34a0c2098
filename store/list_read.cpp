#include "store/list_read.h"

#include "common/numbers.h"
#include "store/raw_rows.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sqlite3.h>

namespace garage {
namespace {

void append_whole(std::string& out, sqlite3_int64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_text(std::string& out, sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    out.append(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The cell is read through the column's value, taking the connection's lock once a cell rather
// than once for its type and again for its content; the connection is the action's own, used by
// this thread alone. Gives the value the cell's text stands for when it is a number, NaN otherwise.
double append_cell(std::string& out, sqlite3_stmt* row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    sqlite3_value* value = sqlite3_column_value(row, column);
    if (form == CellForm::as_stored) {
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            form = CellForm::whole;
            break;
        case SQLITE_FLOAT:
            form = CellForm::decimal;
            break;
        case SQLITE_NULL:
            return no_number;
        default:
            form = CellForm::text;
        }
    }
    switch (form) {
    case CellForm::whole: {
        const sqlite3_int64 whole = sqlite3_value_int64(value);
        append_whole(out, whole);
        return static_cast<double>(whole);
    }
    case CellForm::decimal: {
        const double decimal = sqlite3_value_double(value);
        append_shortest_text(out, decimal);
        return decimal;
    }
    default:
        append_text(out, value);
        return no_number;
    }
}

} // namespace

ListCells read_list_cells(const char* sql, std::span<const CellForm> forms, const QString* pattern)
{
    ListCells cells;
    const bool keep_numbers = std::find(forms.begin(), forms.end(), CellForm::as_stored) != forms.end();
    for_each_row(sql, pattern, [&](sqlite3_stmt* row) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = append_cell(cells.text, row, static_cast<int>(column), forms[column]);
            cells.end_cell();
            if (keep_numbers)
                cells.numbers.push_back(number);
        }
    });
    return cells;
}

} // namespace garage
