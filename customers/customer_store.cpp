#include "customers/customer_store.h"

#include "common/guard.h"
#include "store/connection.h"
#include "store/store.h"

#include <SQLiteCpp/Exception.h>
#include <memory>
#include <sqlite3.h>

namespace garage {
namespace {

QString text_of(sqlite3_stmt* row, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(row, column));
}

// Reads the six columns straight from SQLite into the texts of the list: the whole register is
// read on every open, search and reload, and a wrapper object per cell, or a row object between
// the store and the list, costs a good part of the reading.
std::vector<QString> read_customer_cells(const char* sql, const QString* name_pattern)
{
    Connection connection;
    sqlite3* db = connection.db().getHandle();
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (name_pattern) {
        const QByteArray utf8 = name_pattern->toUtf8();
        if (const int rc =
                sqlite3_bind_text(raw, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
            rc != SQLITE_OK)
            throw SQLite::Exception(db, rc);
    }
    std::vector<QString> cells;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        cells.push_back(QString::number(sqlite3_column_int64(raw, 0)));
        for (int column = 1; column < customer_cell_count; ++column)
            cells.push_back(text_of(raw, column));
    }
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db, rc);
    return cells;
}

CustomerRow customer_at(SQLite::Statement& query)
{
    return {query.getColumn(0).getInt64(),
            text_at(query, 1),
            text_at(query, 2),
            text_at(query, 3),
            text_at(query, 4),
            text_at(query, 5)};
}

void bind_details(SQLite::Statement& statement, const CustomerRow& customer)
{
    bind_text(statement, 1, customer.name);
    bind_text(statement, 2, customer.address1);
    bind_text(statement, 3, customer.address2);
    bind_text(statement, 4, customer.postcode);
    bind_text(statement, 5, customer.phone);
}

} // namespace

std::vector<QString> all_customer_cells()
{
    return read_customer_cells("SELECT id, name, address1, address2, postcode, phone FROM customers",
                               nullptr);
}

std::vector<QString> customer_cells_named_like(const QString& text)
{
    if (text.isEmpty())
        return all_customer_cells();
    const QString pattern = contains_pattern(text);
    return read_customer_cells(
        "SELECT id, name, address1, address2, postcode, phone FROM customers WHERE name LIKE ?", &pattern);
}

std::int64_t insert_customer(const CustomerRow& customer)
{
    Connection connection;
    Transaction transaction(connection);
    auto insert = connection.prepare(
        "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES (?, ?, ?, ?, ?)");
    bind_details(insert, customer);
    insert.exec();
    const auto id = connection.db().getLastInsertRowid();
    transaction.commit();
    return id;
}

std::optional<CustomerRow> find_customer(std::int64_t id)
{
    Connection connection;
    auto query = connection.prepare(
        "SELECT id, name, address1, address2, postcode, phone FROM customers WHERE id = ?");
    query.bind(1, id);
    if (!query.executeStep())
        return std::nullopt;
    return customer_at(query);
}

void update_customer(const CustomerRow& customer)
{
    Connection connection;
    Transaction transaction(connection);
    auto update = connection.prepare(
        "UPDATE customers SET name = ?, address1 = ?, address2 = ?, postcode = ?, phone = ? WHERE id = ?");
    bind_details(update, customer);
    update.bind(6, customer.id);
    if (update.exec() == 0)
        throw Abandon("customer " + std::to_string(customer.id) + " is no longer stored");
    transaction.commit();
}

void remove_customer(std::int64_t id)
{
    change_by_id("DELETE FROM customers WHERE id = ?", id);
}

} // namespace garage
