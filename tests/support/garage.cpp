#include "support/garage.h"

#include "store/connection.h"
#include "store/store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>

namespace garage::testing {
namespace {

// The id column is bound only when the case chose one, so the store picks the rest.
std::int64_t insert(const char* statement, std::int64_t id,
                    const std::function<void(SQLite::Statement&)>& bind)
{
    SQLite::Database db(database_file, SQLite::OPEN_READWRITE);
    SQLite::Statement s(db, statement);
    if (id)
        s.bind(1, id);
    bind(s);
    s.exec();
    return db.getLastInsertRowid();
}

} // namespace

std::int64_t Garage::customer(const CustomerRow& row)
{
    return insert(
        "INSERT INTO customers (id, name, address1, address2, postcode, phone) VALUES (?, ?, ?, ?, ?, ?)",
        row.id, [&](SQLite::Statement& s) {
            bind_text(s, 2, row.name);
            bind_text(s, 3, row.address1);
            bind_text(s, 4, row.address2);
            bind_text(s, 5, row.postcode);
            bind_text(s, 6, row.phone);
        });
}

std::int64_t Garage::customer(const QString& name)
{
    return customer({.name = name,
                     .address1 = "1 High Street",
                     .address2 = "Leeds",
                     .postcode = "LS1 1AA",
                     .phone = "07700 900123"});
}

std::int64_t Garage::product(const ProductRow& row)
{
    return insert("INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES (?, ?, ?, ?, ?)",
                  row.id, [&](SQLite::Statement& s) {
                      bind_text(s, 2, row.name);
                      s.bind(3, row.cost_price);
                      s.bind(4, row.sale_price);
                      s.bind(5, row.stock);
                  });
}

std::int64_t Garage::invoice(const InvoiceRow& row, const std::vector<InvoiceLineRow>& lines)
{
    const std::int64_t id =
        insert("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (?, ?, ?, ?, ?)", row.id,
               [&](SQLite::Statement& s) {
                   s.bind(2, row.customer_id);
                   bind_text(s, 3, row.date);
                   s.bind(4, row.total);
                   s.bind(5, row.vat);
               });
    for (InvoiceLineRow item : lines) {
        item.invoice_id = id;
        line(item);
    }
    return id;
}

std::int64_t Garage::line(const InvoiceLineRow& row)
{
    return insert("INSERT INTO invoice_items (id, invoice_id, product_id, quantity, sale_price) "
                  "VALUES (?, ?, ?, ?, ?)",
                  row.id, [&](SQLite::Statement& s) {
                      s.bind(2, row.invoice_id);
                      s.bind(3, row.product_id);
                      s.bind(4, row.quantity);
                      s.bind(5, row.sale_price);
                  });
}

std::int64_t Garage::booking(const BookingRow& row)
{
    return insert("INSERT INTO bookings (id, name, date, job_description, contact) VALUES (?, ?, ?, ?, ?)",
                  row.id, [&](SQLite::Statement& s) {
                      bind_text(s, 2, row.name);
                      bind_text(s, 3, row.date);
                      bind_text(s, 4, row.job_description);
                      bind_text(s, 5, row.contact);
                  });
}

void Garage::sale(std::int64_t customer_id, const QString& date, double cost_price, double sale_price,
                  std::int64_t quantity)
{
    const std::int64_t part =
        product({.name = "part", .cost_price = cost_price, .sale_price = sale_price, .stock = 10});
    invoice({.customer_id = customer_id, .date = date},
            {{.product_id = part, .quantity = quantity, .sale_price = sale_price}});
}

} // namespace garage::testing
