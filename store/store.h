#pragma once

#include "store/rows.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <vector>

namespace garage {

// Creates whichever of the five tables is missing; existing tables are left as they are.
void initialize_db();
// The same on a connection of the caller's, such as an empty in-memory database that then shows
// the tables as the program makes them.
void create_missing_tables(SQLite::Database& db);

std::vector<CustomerRow> fetch_customers();
std::vector<ProductRow> fetch_products();

// Runs one fixed statement whose one parameter is a row identifier, such as a deletion, as the
// action's whole change in one transaction.
void change_by_id(const char* statement, std::int64_t id);

// A text column of the current row, as UTF-8 text.
QString text_at(SQLite::Statement& row, int column);
// Binds a text as UTF-8, the way the store holds it.
void bind_text(SQLite::Statement& statement, int index, const QString& text);

// The LIKE pattern %text% of a search. LIKE stops reading a text at a NUL character, so a search
// text holding one would match as if cut there; it throws instead.
QString contains_pattern(const QString& text);

} // namespace garage
