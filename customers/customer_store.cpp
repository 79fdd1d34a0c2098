#include "customers/customer_store.h"

#include "common/abandon.h"
#include "store/connection.h"
#include "store/list_read.h"
#include "store/store.h"

namespace garage {
namespace {

constexpr CellForm customer_forms[customer_cell_count] = {CellForm::whole, CellForm::text, CellForm::text,
                                                          CellForm::text,  CellForm::text, CellForm::text};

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

ListCells all_customer_cells()
{
    return read_list_cells("SELECT id, name, address1, address2, postcode, phone FROM customers",
                           customer_forms);
}

ListCells customer_cells_named_like(const QString& text)
{
    if (text.isEmpty())
        return all_customer_cells();
    const QString pattern = contains_pattern(text);
    return read_list_cells(
        "SELECT id, name, address1, address2, postcode, phone FROM customers WHERE name LIKE ?1",
        customer_forms, &pattern);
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
