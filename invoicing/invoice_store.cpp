#include "invoicing/invoice_store.h"

#include "common/abandon.h"
#include "common/clock.h"
#include "common/day_text.h"
#include "common/numbers.h"
#include "common/vat.h"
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
void test_still_sellable(Session& session, std::int64_t customer_id, const std::vector<PendingItem>& items)
{
    auto customer = session.prepare("SELECT 1 FROM customers WHERE id = ?1");
    customer->bind(1, customer_id);
    if (!customer->step())
        throw InvoiceRefused(InvoiceRefused::Reason::customer_not_found, {});

    // Another desk selling the same product waits here until this sale is stored or refused, so
    // the two never both take the last units.
    auto product =
        session.prepare("SELECT stock FROM products WHERE id = ?1" + std::string(session.texts().lock_rows));
    for (auto line = items.begin(); line != items.end(); ++line) {
        const bool seen = std::any_of(items.begin(), line, [&](const PendingItem& earlier) {
            return earlier.product_id == line->product_id;
        });
        if (seen)
            continue;
        product->reset();
        product->bind(1, line->product_id);
        const auto sold = quantity_of(line->product_id, items, 0);
        if (!product->step() || !sold || *sold > product->whole(0))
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
    const auto session = open_store();
    auto query = session->prepare("SELECT name, sale_price, stock FROM products WHERE id = ?1");
    query->bind(1, product_id);
    if (!query->step())
        return std::nullopt;
    return ProductOnHand{query->text(0), query->real(1), query->whole(2)};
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
    const auto session = open_store();
    Transaction transaction(*session);
    test_still_sellable(*session, customer_id, items);

    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    // Every document of the invoice adds VAT to its total; an amount past the largest number
    // would print as infinite.
    if (!std::isfinite(total + total * vat_rate))
        throw Abandon("the invoice total is too large to be written as an amount");

    const std::int64_t invoice_id = insert_returning_id(
        *session, "INSERT INTO invoices (customer_id, date, total, vat) VALUES (?1, ?2, ?3, ?4) RETURNING id",
        [&](Statement& header) {
            header.bind(1, customer_id);
            header.bind(2, day_text(today()));
            header.bind(3, total);
            header.bind(4, total * vat_rate);
        });

    auto line = session->prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?1, ?2, ?3, ?4)");
    auto draw_down = session->prepare("UPDATE products SET stock = stock - ?1 WHERE id = ?2");
    for (const auto& item : items) {
        line->bind(1, invoice_id);
        line->bind(2, item.product_id);
        line->bind(3, item.quantity);
        line->bind(4, item.sale_price);
        line->run();
        draw_down->bind(1, item.quantity);
        draw_down->bind(2, item.product_id);
        draw_down->run();
    }
    transaction.commit();
    return invoice_id;
}

} // namespace garage
