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

    // Another desk selling the same products waits here until this sale is stored or refused, so
    // the two never both take the last units. Every desk locks the products in ascending order in
    // one statement, so two sales of the same products in other orders wait for each other rather
    // than deadlock.
    std::vector<std::int64_t> ids;
    for (const auto& item : items)
        ids.push_back(item.product_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<std::int64_t> stock(ids.size());
    std::vector<bool> found(ids.size(), false);
    // In blocks, as a statement takes only so many parameters; the blocks follow the same order.
    constexpr std::size_t block = 500;
    for (std::size_t first = 0; first < ids.size(); first += block) {
        const std::size_t count = std::min(block, ids.size() - first);
        std::string placeholders;
        for (std::size_t i = 0; i < count; ++i)
            placeholders += (i ? ", ?" : "?") + std::to_string(i + 1);
        auto products = session.prepare("SELECT id, stock FROM products WHERE id IN (" + placeholders +
                                        ") ORDER BY id" + session.texts().lock_rows);
        for (std::size_t i = 0; i < count; ++i)
            products->bind(static_cast<int>(i + 1), ids[first + i]);
        while (products->step()) {
            const auto at = static_cast<std::size_t>(
                std::lower_bound(ids.begin(), ids.end(), products->whole(0)) - ids.begin());
            stock[at] = products->whole(1);
            found[at] = true;
        }
    }

    // Checked in the order the lines were drafted, so the first short line is the one named.
    for (const auto& line : items) {
        const auto at =
            static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), line.product_id) - ids.begin());
        const auto sold = quantity_of(line.product_id, items, 0);
        if (!found[at] || !sold || *sold > stock[at])
            throw InvoiceRefused(InvoiceRefused::Reason::not_enough_stock, line.name);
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

std::optional<ProductOnHand> read_product(const Store& store, std::int64_t product_id)
{
    const auto session = store.open();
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

std::int64_t create_invoice(const Store& store, std::int64_t customer_id,
                            const std::vector<PendingItem>& items)
{
    const auto session = store.open();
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
    commit_addition(
        *session, transaction, [&](Session& again) { return row_exists(again, "invoices", invoice_id); },
        "The invoice may have been saved: check the Invoices window before saving it again.");
    return invoice_id;
}

} // namespace garage
