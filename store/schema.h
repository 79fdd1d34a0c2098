#pragma once

#include "store/engine.h"

#include <string>
#include <vector>

namespace garage {

// What a column holds, as both engines store it.
enum class ColumnKind { whole, real, text };

struct Column
{
    const char* name;
    // Its type and constraint, with the types that differ between the engines written as the
    // placeholders of SqlTexts::table ({issued_id}, {assigned_id}, {whole}, {real}).
    const char* declaration;
    ColumnKind kind() const;
};

// A column that refers to the id of another table: declared, never enforced.
struct Reference
{
    const char* column;
    const char* table;
};

struct TableSchema
{
    const char* name;
    std::vector<Column> columns;
    std::vector<Reference> references;

    std::string column_list() const; // "id, name, ..." in table order
    // True when the store issues the identifiers, which are then never issued again.
    bool issues_ids() const;
    // The CREATE TABLE statement of this table for the engine of texts.
    std::string create_statement(const SqlTexts& texts) const;
};

// The five tables of a garage, in the order they are created, one definition for both engines.
const std::vector<TableSchema>& garage_tables();
// The garage's settings, one row a key, which a server keeps beside the five tables so that every
// desk prints with the same letterhead; the embedded store keeps its settings file instead.
const TableSchema& settings_table();
// The tables a server holds: the five, then the settings table.
std::vector<const TableSchema*> server_tables();

// Throws a StoreError naming every table of the five (and the settings table, where the server has
// it) on the session's server whose columns, their
// types, NULL rule or identity, or its primary key differ from the definition above, and how. A
// column of its own the program does not know is harmless unless an insert without it fails. The
// embedded store's tables are taken as they are.
void check_table_layouts(Session& session);

// Throws a StoreError naming the first of the five tables on the session's server that its role
// may not read, or may not change (insert, update, delete), then the settings table, where the
// server has it, when the role may not read it or insert and update its rows, and the server by
// its name. Without these rights a desk would start with empty lists and saves that fail.
void check_table_rights(Session& session, const std::string& server);

} // namespace garage
