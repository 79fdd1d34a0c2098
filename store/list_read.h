#pragma once

#include "common/list_cells.h"

#include <QString>
#include <span>

namespace garage {

// How a listed column becomes the text of its cell.
enum class CellForm {
    text,      // the stored text, as SQLite gives it
    whole,     // a whole number in decimal
    decimal,   // a number in its shortest form (12.5, 10.0)
    as_stored, // by the type of the stored value, so a hand-edited number column shows its text
};

// Steps the query on a connection of its own and gives the columns of every row as one run of
// cells, as a list takes them. A list of the whole store is read this way on
// every open, search and reload: a text object per cell, or a row object between the store and
// the list, would cost a good part of the reading. The pattern, when given, is bound to ?1. When any
// column is read as stored, the cells come with the numbers the store held (ListCells::numbers).
ListCells read_list_cells(const char* sql, std::span<const CellForm> forms, const QString* pattern = nullptr);

} // namespace garage
