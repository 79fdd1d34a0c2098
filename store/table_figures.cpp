/*
 * Reduces a table to a row count and a checksum, so that the same table in two stores can be
 * compared without holding its rows. figures_of feeds the cells to a Checksum row by row, and
 * figures_text prints the result.
 */
#include "store/table_figures.h"

#include <charconv>

namespace garage {

std::string figures_text(const Figures& figures)
{
    char hex[17];
    const auto end = std::to_chars(hex, hex + 16, figures.checksum, 16).ptr;
    // to_chars drops leading zeros and writes no ending NUL, so the digits are taken up to end and
    // padded to 16: checksum 0xab prints as fourteen zeros and then ab.
    return std::to_string(figures.rows) + " rows, checksum " + std::string(16 - (end - hex), '0') +
           std::string(hex, end);
}

Figures figures_of(Session& target, const TableSchema& table)
{
    // The checksum depends on the order of rows and columns, so both are fixed here.
    const auto rows =
        target.prepare("SELECT " + table.column_list() + " FROM " + table.name + " ORDER BY id");
    Figures figures;
    Checksum checksum;
    const int columns = static_cast<int>(table.columns.size());
    while (rows->step()) {
        ++figures.rows;
        for (int c = 0; c < columns; ++c) {
            // Null is asked first, as it has a tag of its own: a null text and an empty one give
            // different checksums.
            if (rows->is_null(c)) {
                checksum.null();
                continue;
            }
            switch (table.columns[static_cast<std::size_t>(c)].kind()) {
            case ColumnKind::whole:
                checksum.whole(rows->whole(c));
                break;
            case ColumnKind::real:
                checksum.real(rows->real(c));
                break;
            case ColumnKind::text:
                checksum.text(rows->utf8(c));
                break;
            }
        }
    }
    figures.checksum = checksum.value();
    return figures;
}

} // namespace garage
