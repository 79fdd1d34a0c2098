/*
 * Plain value types, one for each garage table, whose members follow the order of that table's
 * columns in store/schema.cpp; numbers start at zero and text is held as QString.
 */
#pragma once

#include <QString>
#include <cstdint>

namespace garage {

struct CustomerRow
{
    std::int64_t id = 0;
    QString name, address1, address2, postcode, phone;
};

struct ProductRow
{
    std::int64_t id = 0;
    QString name;
    double cost_price = 0;
    double sale_price = 0;
    std::int64_t stock = 0;
};

struct InvoiceRow
{
    std::int64_t id = 0;
    std::int64_t customer_id = 0;
    // Kept as text, as its TEXT column holds it.
    QString date;
    double total = 0;
    double vat = 0;
};

struct InvoiceLineRow
{
    std::int64_t id = 0;
    std::int64_t invoice_id = 0;
    std::int64_t product_id = 0;
    std::int64_t quantity = 0;
    double sale_price = 0;
};

struct BookingRow
{
    std::int64_t id = 0;
    QString name, date, job_description, contact;
};

} // namespace garage
