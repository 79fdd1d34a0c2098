#include "store/store.h"

#include "store/schema.h"
#include "store/settings_rows.h"

#include <iostream>
#include <optional>
#include <stdexcept>

namespace garage {

QString contains_pattern(const QString& text)
{
    if (text.contains(QChar(0)))
        throw std::invalid_argument("a search text holding a NUL character cannot be matched");
    return '%' + text + '%';
}

void remove_by_id(const Store& store, std::string_view statement, std::int64_t id)
{
    const auto session = store.open();
    Transaction transaction(*session);
    auto change = session->prepare(statement);
    change->bind(1, id);
    change->run();
    change->names_row(id);
    transaction.commit();
}

void commit_addition(Session& session, Transaction& transaction, const std::function<bool(Session&)>& stored,
                     const char* may_be_saved)
{
    try {
        transaction.commit();
        return;
    } catch (const StoreError& e) {
        if (e.failure() != StoreFailure::outcome_unknown)
            throw;
    }
    bool found = false;
    try {
        found = stored(*session.open_again());
    } catch (const StoreError&) {
        throw StoreError(StoreFailure::outcome_unknown, may_be_saved);
    }
    if (!found)
        throw StoreError(
            StoreFailure::connection_lost,
            "the connection to the server was lost before the save was stored; nothing was stored");
}

bool row_exists(Session& session, std::string_view table, std::int64_t id)
{
    auto query = session.prepare("SELECT 1 FROM " + std::string(table) + " WHERE id = ?1");
    query->bind(1, id);
    return query->step();
}

namespace {

// A server keeps the garage's settings for every desk. One set up before it did has no table for
// them, which a desk's role cannot create: that desk goes on with its own settings file. Gives why
// the table could not be made.
std::optional<std::string> create_settings_table(Session& session)
{
    if (has_settings_table(session))
        return std::nullopt;
    session.execute("SAVEPOINT settings_table");
    try {
        session.execute(settings_table().create_statement(session.texts()));
        session.execute("RELEASE SAVEPOINT settings_table");
    } catch (const StoreError& e) {
        if (e.failure() != StoreFailure::other)
            throw;
        session.execute("ROLLBACK TO SAVEPOINT settings_table");
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> create_missing_tables(Session& session)
{
    // One transaction: another desk starting at the same moment waits, then finds the tables made.
    Transaction transaction(session);
    if (*session.texts().lock_tables_creation)
        session.execute(session.texts().lock_tables_creation);
    auto exists = session.prepare(session.texts().table_exists);
    for (const TableSchema& table : garage_tables()) {
        exists->reset();
        exists->bind(1, table.name);
        if (exists->step())
            continue;
        try {
            session.execute(table.create_statement(session.texts()));
        } catch (const StoreError& e) {
            throw StoreError(e.failure(), "the table " + std::string(table.name) +
                                              " is missing and cannot be created: " + e.what());
        }
    }
    exists.reset(); // the check ends before the commit
    std::optional<std::string> no_settings_table;
    if (*session.texts().table_layout)
        no_settings_table = create_settings_table(session);
    // Tables of another layout would take the desk's start and fail every save after it.
    check_table_layouts(session);
    transaction.commit();
    return no_settings_table;
}

void initialize_db(const Store& store)
{
    const auto session = store.open();
    const std::optional<std::string> no_settings_table = create_missing_tables(*session);
    // A role without its rights on a table would start with empty lists and saves that fail.
    check_table_rights(*session, store.name());
    if (const std::optional<std::string>& why = no_settings_table)
        std::cerr << "The database " << store.name()
                  << " has no table garage_settings, and this desk cannot create it (" << *why
                  << "): this desk keeps reading its own garage_settings.txt until the garage's database "
                     "owner starts the program once"
                  << std::endl;
}

namespace {

Choices choices_of(Statement& query)
{
    Choices choices;
    while (query.step()) {
        choices.ids.push_back(query.whole(0));
        choices.names.add(query.utf8(1));
    }
    return choices;
}

} // namespace

InvoiceChoices fetch_invoice_choices(const Store& store, TableSet lists)
{
    const auto session = store.open();
    // One read transaction around both reads, all of it sent to a server at once.
    const std::string order = session->texts().in_stored_order("id");
    const bool customers_asked = lists.meets({GarageTable::customers});
    const bool products_asked = lists.meets({GarageTable::products});
    auto begin = session->prepare(session->texts().begin_read);
    auto customers = customers_asked ? session->prepare("SELECT id, name FROM customers" + order) : nullptr;
    auto products = products_asked ? session->prepare("SELECT id, name FROM products" + order) : nullptr;
    auto end = session->prepare("COMMIT");
    std::vector<Statement*> together{begin.get()};
    for (Statement* read : {customers.get(), products.get()})
        if (read)
            together.push_back(read);
    together.push_back(end.get());
    session->send_together(together);
    begin->run();
    InvoiceChoices choices;
    if (customers)
        choices.customers = choices_of(*customers);
    if (products)
        choices.products = choices_of(*products);
    end->run();
    return choices;
}

} // namespace garage
