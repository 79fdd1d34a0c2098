#pragma once

#include "common/list_cells.h"
#include "store/engine.h"

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace garage {

class Store;

// How a listed column becomes the text of its cell.
enum class CellForm {
    text,             // the stored text, as the store gives it
    whole,            // a whole number in decimal
    decimal,          // a number in its shortest form (12.5, 10.0)
    as_stored,        // by the type of the stored value, so a hand-edited number column shows its text
    as_stored_number, // the same, with the number the store held kept beside it (ListCells::numbers)
};

// Writes the cells of rows a reader steps itself, as read_list_cells writes them: for a list joined
// in memory from reads of its own. Each cell is in place as soon as it is added.
class ListCellWriter
{
public:
    // Room is made at once for about cells cells of bytes bytes, as a reader that knows roughly
    // how long its list will be tells it, so a long list is not copied as it grows.
    explicit ListCellWriter(ListCells& cells, std::size_t cells_expected = 0, std::size_t bytes_expected = 0);
    ListCellWriter(const ListCellWriter&) = delete;
    ListCellWriter& operator=(const ListCellWriter&) = delete;

    // The row's cell of that column in its form; the value its text stands for when it is a
    // number, NaN otherwise.
    double add(const Statement& row, int column, CellForm form);
    void add(std::string_view utf8)
    {
        std::string& text = cells_.text;
        if (text.capacity() - text.size() < utf8.size())
            make_room(utf8.size());
        text.append(utf8);
        cells_.end_cell();
    }
    // A number taken from the row earlier, as the whole and decimal forms write it.
    void add_whole(std::int64_t value);
    void add_decimal(double value);

private:
    // Room for at least bytes more, in large pages where it is large, with what is written kept.
    void make_room(std::size_t bytes);

    ListCells& cells_;
};

// Asks the system to back a large buffer that has not been written yet with large pages: a list of
// millions of cells then takes a few hundred page faults instead of a hundred thousand, and
// reading it in any order does not miss the processor's page table cache at every step.
void prefer_large_pages(const void* data, std::size_t bytes);

// Steps the query on a session of its own and gives the columns of every row as one run of cells,
// as a list takes them. A list of the whole store is read this way on every open, search and
// reload: a text object per cell, or a row object between the store and the list, would cost a
// good part of the reading. The pattern, when given, is bound to ?1, and the identifiers to the
// parameters after it. The columns read as stored numbers come with the numbers the store held
// (ListCells::numbers).
ListCells read_list_cells(const Store& store, std::string_view sql, std::span<const CellForm> forms,
                          const QString* pattern = nullptr, std::span<const std::int64_t> ids = {});

// The list of a whole table read by select (one table, keyed by id), in the order the store keeps
// it: every row for an empty filter, otherwise the rows whose name_column contains the filter, with
// % and _ in it acting as wildcards and ASCII letters matching either case.
ListCells read_named_list(const Store& store, std::string_view select, std::string_view name_column,
                          std::span<const CellForm> forms, const QString& filter);

} // namespace garage
