/*
 * Reads and writes the customers table. Adding and finding open a session of their own, while
 * listing, editing and removing hand their SQL or table name to shared store helpers. An edit
 * takes two steps: customer_edit pairs the filled and typed texts with their columns, and
 * update_customer passes such a list on to store_edit.
 */
#include "customers/customer_store.h"

#include "common/abandon.h"
#include "store/list_read.h"
#include "store/store.h"

namespace garage {
namespace {

// One form for each column of the SELECT in customer_list_cells, in the same order; a column added
// there needs its form here.
constexpr CellForm customer_forms[customer_cell_count] = {CellForm::whole, CellForm::text, CellForm::text,
                                                          CellForm::text,  CellForm::text, CellForm::text};

// Parameters 1 to 5 follow the column order of the INSERT. The id is left out, so the database
// assigns it.
void bind_details(Statement& statement, const CustomerRow& customer)
{
    statement.bind(1, customer.name);
    statement.bind(2, customer.address1);
    statement.bind(3, customer.address2);
    statement.bind(4, customer.postcode);
    statement.bind(5, customer.phone);
}

} // namespace

ListCells customer_list_cells(const Store& store, const QString& filter)
{
    return read_named_list(store, "SELECT id, name, address1, address2, postcode, phone FROM customers",
                           "name", customer_forms, filter);
}

std::int64_t insert_customer(const Store& store, const CustomerRow& customer)
{
    const auto session = store.open();
    Transaction transaction(*session);
    const std::int64_t id = insert_returning_id(
        *session,
        "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES (?1, ?2, ?3, ?4, ?5) "
        "RETURNING id",
        [&](Statement& insert) { bind_details(insert, customer); });
    // The lambda tells whether the new id is stored, in whichever session it is handed.
    commit_addition(
        *session, transaction, [&](Session& again) { return row_exists(again, "customers", id); },
        "The customer may have been saved: check Customer Management before saving them again.");
    return id;
}

std::optional<CustomerRow> find_customer(const Store& store, std::int64_t id)
{
    const auto session = store.open();
    auto query =
        session->prepare("SELECT id, name, address1, address2, postcode, phone FROM customers WHERE id = ?1");
    query->bind(1, id);
    if (!query->step())
        return std::nullopt;
    // Cells are read by position, so this order must follow the SELECT: 0 is the id, 5 the phone.
    return CustomerRow{query->whole(0), query->text(1), query->text(2),
                       query->text(3),  query->text(4), query->text(5)};
}

std::vector<EditedField> customer_edit(const CustomerRow& filled, const CustomerRow& typed)
{
    // Must keep the order of customer_labels, which is read with the same index: details[3], the
    // postcode, takes "Postcode:".
    const struct
    {
        const char* column;
        const QString CustomerRow::*text;
    } details[] = {{"name", &CustomerRow::name},
                   {"address1", &CustomerRow::address1},
                   {"address2", &CustomerRow::address2},
                   {"postcode", &CustomerRow::postcode},
                   {"phone", &CustomerRow::phone}};
    std::vector<EditedField> fields;
    for (std::size_t i = 0; i < std::size(details); ++i)
        fields.emplace_back(details[i].column, customer_labels[i], filled.*details[i].text,
                            typed.*details[i].text);
    return fields;
}

EditSave update_customer(const Store& store, std::int64_t id, std::span<const EditedField> fields)
{
    return store_edit(store, "customers", id, fields);
}

void remove_customer(const Store& store, std::int64_t id)
{
    remove_by_id(store, "DELETE FROM customers WHERE id = ?1", id);
}

} // namespace garage
