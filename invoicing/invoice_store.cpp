#include "invoicing/invoice_store.h"

#include "common/abandon.h"
#include "common/clock.h"
#include "common/numbers.h"
#include "store/connection.h"
#include "store/store.h"

#include <algorithm>
#include <cmath>

namespace garage {
namespace {

// The quantities of a product's lines added to start; nothing when the sum passes the largest
// whole number, which no stock can cover, not even a stock of that largest number itself.
std::optional<std::int64_t> quantity_of(std::int64_t product_id, const std::vector<PendingItem>& items,
                                        std::int64_t start)
{
    std::int64_t sum = start;
    for (const auto& item : items)
        if (item.product_id == product_id && __builtin_add_overflow(sum, item.quantity, &sum))
            return std::nullopt;
    return sum;
}

// Another window may have sold or deleted a product, or deleted the customer, since the lines
// were added; this looks again under the write lock, before anything is written.
void test_still_sellable(Connection& connection, std::int64_t customer_id,
                         const std::vector<PendingItem>& items)
{
    auto customer = connection.prepare("SELECT 1 FROM customers WHERE id = ?");
    customer.bind(1, customer_id);
    if (!customer.executeStep())
        throw InvoiceRefused(InvoiceRefused::Reason::customer_not_found, {});

    auto product = connection.prepare("SELECT stock FROM products WHERE id = ?");
    for (auto line = items.begin(); line != items.end(); ++line) {
        const bool seen = std::any_of(items.begin(), line, [&](const PendingItem& earlier) {
            return earlier.product_id == line->product_id;
        });
        if (seen)
            continue;
        product.reset();
        product.bind(1, line->product_id);
        const auto sold = quantity_of(line->product_id, items, 0);
        if (!product.executeStep() || !sold || *sold > product.getColumn(0).getInt64())
            throw InvoiceRefused(InvoiceRefused::Reason::not_enough_stock, line->name);
    }
}

} // namespace

std::optional<std::int64_t> identifier_in(const QString& entry_text)
{
    const qsizetype hyphen = entry_text.indexOf(QLatin1Char('-'));
    return parse_whole(hyphen < 0 ? entry_text : entry_text.left(hyphen));
}

QString entry_text(std::int64_t id, const QString& name)
{
    return QString::number(id) + " - " + name;
}

std::optional<ProductOnHand> read_product(std::int64_t product_id)
{
    Connection connection;
    auto query = connection.prepare("SELECT name, sale_price, stock FROM products WHERE id = ?");
    query.bind(1, product_id);
    if (!query.executeStep())
        return std::nullopt;
    return ProductOnHand{text_at(query, 0), query.getColumn(1).getDouble(), query.getColumn(2).getInt64()};
}

bool line_fits_stock(std::int64_t quantity, std::int64_t product_id, const std::vector<PendingItem>& pending,
                     std::int64_t stock)
{
    const auto sold = quantity_of(product_id, pending, quantity);
    return quantity >= 1 && sold && *sold <= stock;
}

InvoiceRefused::InvoiceRefused(Reason reason, QString product_name)
    : std::runtime_error(reason == Reason::customer_not_found
                             ? "customer not found"
                             : "not enough stock for " + product_name.toStdString()),
      reason_(reason), product_name_(std::move(product_name))
{
}

std::int64_t create_invoice(std::int64_t customer_id, const std::vector<PendingItem>& items)
{
    Connection connection;
    Transaction transaction(connection);
    test_still_sellable(connection, customer_id, items);

    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    // Every document of the invoice adds VAT to its total; an amount past the largest number
    // would print as infinite.
    if (!std::isfinite(total + total * 0.2))
        throw Abandon("the invoice total is too large to be written as an amount");

    auto header =
        connection.prepare("INSERT INTO invoices (customer_id, date, total, vat) VALUES (?, ?, ?, ?)");
    header.bind(1, customer_id);
    bind_text(header, 2, day_text(today()));
    header.bind(3, total);
    header.bind(4, total * 0.2);
    header.exec();
    const std::int64_t invoice_id = connection.db().getLastInsertRowid();

    auto line = connection.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?, ?, ?, ?)");
    auto draw_down = connection.prepare("UPDATE products SET stock = stock - ? WHERE id = ?");
    for (const auto& item : items) {
        line.reset();
        line.bind(1, invoice_id);
        line.bind(2, item.product_id);
        line.bind(3, item.quantity);
        line.bind(4, item.sale_price);
        line.exec();
        draw_down.reset();
        draw_down.bind(1, item.quantity);
        draw_down.bind(2, item.product_id);
        draw_down.exec();
    }
    transaction.commit();
    return invoice_id;
}

} // namespace garage
