/*
 * Inserts test rows with parameterised SQL and reads customers and products back. The row methods
 * of Garage hand a table, a column list and a binding callback to one shared insert(), which opens
 * a session of its own, builds the statement and returns the identifier the database reports. An
 * invoice has to be stored before its lines, because they carry its identifier. The fetch
 * functions work on a session the caller already holds and fill the row fields by position.
 */
#include "support/garage.h"

#include "store/store.h"
#include "support/test_server.h"

#include <functional>
#include <string>

namespace garage::testing {
namespace {

// Binds the row's columns after the identifier from ?1 on; the identifier is given only when the
// case chose one, so the store picks the rest.
std::int64_t insert(const Store& store, const std::string& table, const std::string& columns, int count,
                    std::int64_t id, const std::function<void(Statement&)>& bind)
{
    const auto session = store.open();
    // A count of 4 gives "?1, ?2, ?3, ?4", so columns must name exactly count columns and bind
    // must fill those same numbers.
    std::string values;
    for (int i = 1; i <= count; ++i)
        values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    std::string id_column;
    std::string id_value;
    if (id) {
        id_column = ", id";
        // The identifier takes the number after the last column, ?5 when count is 4, which the
        // later bind to count + 1 relies on.
        id_value = ", ?" + std::to_string(count + 1);
    } else if (table == "bookings") {
        // A booking without a chosen identifier gets SQL text spliced in here instead of a
        // parameter, so nothing is bound for it.
        id_column = ", id";
        id_value = ", " + session->texts().next_id_of(table);
    }
    auto s = session->prepare("INSERT INTO " + table + " (" + columns + id_column + ") VALUES (" + values +
                              id_value + ") RETURNING id");
    bind(*s);
    if (id)
        s->bind(count + 1, id);
    s->step();
    // RETURNING makes the insert yield one row, whose only column is the identifier, whether it
    // was given or chosen by the store. It is read before run() is called on the same statement.
    const std::int64_t stored = s->whole(0);
    s->run();
    // A server's identity column does not see an identifier given by hand: it is moved past it, as
    // the embedded store moves on past the highest identifier it holds.
    if (id && table != "bookings" && store.on_server())
        session->execute("SELECT setval(pg_get_serial_sequence('" + table +
                         "', 'id'), (SELECT max(id) FROM " + table + "))");
    return stored;
}

} // namespace

std::int64_t Garage::customer(const CustomerRow& row)
{
    return insert(*store_, "customers", "name, address1, address2, postcode, phone", 5, row.id,
                  [&](Statement& s) {
                      s.bind(1, row.name);
                      s.bind(2, row.address1);
                      s.bind(3, row.address2);
                      s.bind(4, row.postcode);
                      s.bind(5, row.phone);
                  });
}

std::int64_t Garage::customer(const QString& name)
{
    // The braces with named fields select the CustomerRow overload, so this does not call itself.
    return customer({.name = name,
                     .address1 = "1 High Street",
                     .address2 = "Leeds",
                     .postcode = "LS1 1AA",
                     .phone = "07700 900123"});
}

std::int64_t Garage::product(const ProductRow& row)
{
    return insert(*store_, "products", "name, cost_price, sale_price, stock", 4, row.id, [&](Statement& s) {
        s.bind(1, row.name);
        s.bind(2, row.cost_price);
        s.bind(3, row.sale_price);
        s.bind(4, row.stock);
    });
}

std::int64_t Garage::invoice(const InvoiceRow& row, const std::vector<InvoiceLineRow>& lines)
{
    // The total and vat are stored as row gives them and are not worked out from lines.
    const std::int64_t id =
        insert(*store_, "invoices", "customer_id, date, total, vat", 4, row.id, [&](Statement& s) {
            s.bind(1, row.customer_id);
            s.bind(2, row.date);
            s.bind(3, row.total);
            s.bind(4, row.vat);
        });
    for (InvoiceLineRow item : lines) {
        // The loop variable is a copy, so an invoice_id the caller put in a line is overridden
        // here without touching the caller's vector.
        item.invoice_id = id;
        line(item);
    }
    return id;
}

std::int64_t Garage::line(const InvoiceLineRow& row)
{
    return insert(*store_, "invoice_items", "invoice_id, product_id, quantity, sale_price", 4, row.id,
                  [&](Statement& s) {
                      s.bind(1, row.invoice_id);
                      s.bind(2, row.product_id);
                      s.bind(3, row.quantity);
                      s.bind(4, row.sale_price);
                  });
}

std::int64_t Garage::booking(const BookingRow& row)
{
    return insert(*store_, "bookings", "name, date, job_description, contact", 4, row.id, [&](Statement& s) {
        s.bind(1, row.name);
        s.bind(2, row.date);
        s.bind(3, row.job_description);
        s.bind(4, row.contact);
    });
}

void Garage::sale(std::int64_t customer_id, const QString& date, double cost_price, double sale_price,
                  std::int64_t quantity)
{
    // Each call adds another product named "part". Its stock is written as 10 and not lowered by
    // the sale: a quantity of 3 still leaves 10.
    const std::int64_t part =
        product({.name = "part", .cost_price = cost_price, .sale_price = sale_price, .stock = 10});
    invoice({.customer_id = customer_id, .date = date},
            {{.product_id = part, .quantity = quantity, .sale_price = sale_price}});
}

std::vector<CustomerRow> fetch_customers(Session& session)
{
    // The order of the selected columns must follow the order of CustomerRow's fields, since the
    // rows below are built by position.
    auto query = session.prepare("SELECT id, name, address1, address2, postcode, phone FROM customers" +
                                 session.texts().in_stored_order("id"));
    std::vector<CustomerRow> rows;
    while (query->step())
        rows.push_back({query->whole(0), query->text(1), query->text(2), query->text(3), query->text(4),
                        query->text(5)});
    return rows;
}

std::vector<ProductRow> fetch_products(Session& session)
{
    auto query = session.prepare("SELECT id, name, cost_price, sale_price, stock FROM products" +
                                 session.texts().in_stored_order("id"));
    std::vector<ProductRow> rows;
    while (query->step())
        rows.push_back({query->whole(0), query->text(1), query->real(2), query->real(3), query->whole(4)});
    return rows;
}

} // namespace garage::testing
