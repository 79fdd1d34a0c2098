#pragma once

#include "store/engine.h"
#include "store/rows.h"
#include "store/store_choice.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace garage::testing {

// Rows written straight into invoice_app.db of the working directory, as a case needs them, with
// bound values so that texts may hold any character and numbers keep every bit. A row's id of 0
// lets the store choose one; each call returns the id stored.
class Garage
{
public:
    // On that store, as it stands at each call: a fixture may give its store a server database in
    // SetUp.
    explicit Garage(const Store& store) : store_(&store) {}

    std::int64_t customer(const CustomerRow& row);
    // A customer of that name, at an address no case reads.
    std::int64_t customer(const QString& name);
    std::int64_t product(const ProductRow& row);
    // The invoice with its lines, each line's invoice_id set to the invoice's.
    std::int64_t invoice(const InvoiceRow& row, const std::vector<InvoiceLineRow>& lines = {});
    std::int64_t line(const InvoiceLineRow& row);
    std::int64_t booking(const BookingRow& row);
    // One invoice of one line for one unit price, of a product sold at that price.
    void sale(std::int64_t customer_id, const QString& date, double cost_price, double sale_price,
              std::int64_t quantity);

private:
    const Store* store_;
};

// Every customer and every product with all of its columns, in the order the store keeps them, as
// a case reads them back on that session.
std::vector<CustomerRow> fetch_customers(Session& session);
std::vector<ProductRow> fetch_products(Session& session);

} // namespace garage::testing
