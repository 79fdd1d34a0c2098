#pragma once

#include "common/list_cells.h"
#include "store/changed_tables.h"
#include "store/engine.h"
#include "store/rows.h"
#include "store/store_choice.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garage {

// Creates whichever of the five tables is missing; existing tables are left as they are. Throws
// StoreError when a table is missing and cannot be created, such as by a desk's role on a server
// that may only read and write the tables, when a table on a server has another layout, or when the
// desk's role may not read or change one of them.
void initialize_db(const Store& store);
// The same on a session of the caller's. A server also gets the settings table; when the desk's role
// cannot create it, the tables are made all the same and this gives why, for the desk to say that
// it keeps its own settings file.
std::optional<std::string> create_missing_tables(Session& session);

// Customers or products as the Create Invoice window offers them for choosing: their identifiers,
// and their names in the store's UTF-8, end to end, made into text only for the entries shown, so
// thousands of customers cost no object each.
struct Choices
{
    std::vector<std::int64_t> ids;
    ListCells names;

    std::size_t size() const { return ids.size(); }
    QString name(std::size_t row) const
    {
        const std::string_view bytes = names[row];
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
};
// The window's customers and products as they stood at one moment, with only what its choices show:
// addresses, prices and stock are not carried from a server for thousands of rows never shown.
struct InvoiceChoices
{
    Choices customers;
    Choices products;
};
// Only the lists of the tables asked for are read; the others stay empty.
InvoiceChoices fetch_invoice_choices(const Store& store, TableSet lists = TableSet::every());

// Runs one fixed deletion whose one parameter is a row identifier as the action's whole change, in
// one transaction whose announcement names that row.
void remove_by_id(const Store& store, std::string_view statement, std::int64_t id);

// Runs an insert that ends in RETURNING id, with its parameters bound by bind, and gives the
// identifier of the new row.
template <typename Bind> std::int64_t insert_returning_id(Session& session, std::string_view sql, Bind bind)
{
    auto insert = session.prepare(sql);
    bind(*insert);
    if (!insert->step())
        throw StoreError(StoreFailure::other, "the store gave no identifier for the new row");
    const std::int64_t id = insert->whole(0);
    insert->run();
    return id;
}

// Commits the transaction of an action that adds one record. When the answer to COMMIT is lost,
// stored() looks on a new session whether the record is there: if it is, the save went through
// and this returns as after any commit; if not, nothing was stored and it throws as a failed save.
// When the store cannot be reached to find out, it throws StoreFailure::outcome_unknown with
// may_be_saved, which tells the person where to look.
void commit_addition(Session& session, Transaction& transaction, const std::function<bool(Session&)>& stored,
                     const char* may_be_saved);
// Whether the table holds a row with that identifier.
bool row_exists(Session& session, std::string_view table, std::int64_t id);

// The LIKE pattern %text% of a search. LIKE stops reading a text at a NUL character, so a search
// text holding one would match as if cut there; it throws instead.
QString contains_pattern(const QString& text);

} // namespace garage
