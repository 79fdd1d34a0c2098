#include "store/store.h"

#include "store/password_mask.h"
#include "store/schema.h"
#include "store/store_choice.h"

#include <stdexcept>

namespace garage {

std::unique_ptr<Session> open_store()
{
    return open_session(chosen_store());
}

std::string store_name()
{
    return chosen_store().empty() ? std::string(database_file) : address_name(chosen_store());
}

const SqlTexts& store_texts()
{
    return chosen_store().empty() ? sqlite_texts : postgres_texts;
}

QString contains_pattern(const QString& text)
{
    if (text.contains(QChar(0)))
        throw std::invalid_argument("a search text holding a NUL character cannot be matched");
    return '%' + text + '%';
}

void remove_by_id(std::string_view statement, std::int64_t id)
{
    const auto session = open_store();
    Transaction transaction(*session);
    auto change = session->prepare(statement);
    change->bind(1, id);
    change->run();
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

void create_missing_tables(Session& session)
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
    // Tables of another layout would take the desk's start and fail every save after it.
    check_table_layouts(session);
    check_table_rights(session, store_name());
    transaction.commit();
}

void initialize_db()
{
    const auto session = open_store();
    create_missing_tables(*session);
}

std::vector<CustomerRow> fetch_customers()
{
    const auto session = open_store();
    auto query = session->prepare("SELECT id, name, address1, address2, postcode, phone FROM customers" +
                                  session->texts().in_stored_order("id"));
    std::vector<CustomerRow> rows;
    while (query->step())
        rows.push_back({query->whole(0), query->text(1), query->text(2), query->text(3), query->text(4),
                        query->text(5)});
    return rows;
}

std::vector<ProductRow> fetch_products()
{
    const auto session = open_store();
    auto query = session->prepare("SELECT id, name, cost_price, sale_price, stock FROM products" +
                                  session->texts().in_stored_order("id"));
    std::vector<ProductRow> rows;
    while (query->step())
        rows.push_back({query->whole(0), query->text(1), query->real(2), query->real(3), query->whole(4)});
    return rows;
}

} // namespace garage
