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

// The distinct products of the lines, in ascending order of their identifiers.
std::vector<std::int64_t> products_of(const std::vector<PendingItem>& items)
{
    std::vector<std::int64_t> ids;
    for (const auto& item : items)
        ids.push_back(item.product_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Count rows of a statement's text, each written by row from the number of its first parameter,
// the rows step parameters apart, joined by the separator.
template <typename Row>
std::string rows_of(std::size_t count, int step, Row row, std::string_view separator = ", ")
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += row(static_cast<int>(i) * step + 1);
    }
    return text;
}

std::string parameter(int number)
{
    std::string text(1, '?');
    text.append(std::to_string(number));
    return text;
}

// A statement takes only so many parameters: long invoices go in blocks, one statement each,
// which follow the same order.
constexpr std::size_t block = 300;

// The stock of the lines' products, one statement a block, in ascending order of the products;
// with lock, each product is locked until the transaction ends. Another desk selling the same
// products then waits until this sale is stored or refused, so the two never both take the last
// units. Every desk locks the products in ascending order in one statement, so two sales of the
// same products in other orders wait for each other rather than deadlock.
std::vector<std::unique_ptr<Statement>> stock_reads(Session& session, const std::vector<std::int64_t>& ids,
                                                    bool lock)
{
    std::vector<std::unique_ptr<Statement>> reads;
    for (std::size_t first = 0; first < ids.size(); first += block) {
        const std::size_t count = std::min(block, ids.size() - first);
        auto read =
            session.prepare("SELECT id, stock FROM products WHERE id IN (" + rows_of(count, 1, parameter) +
                            ") ORDER BY id" + (lock ? session.texts().lock_rows : ""));
        for (std::size_t i = 0; i < count; ++i)
            read->bind(static_cast<int>(i + 1), ids[first + i]);
        reads.push_back(std::move(read));
    }
    return reads;
}

// Refuses the sale unless the stock read covers every line, naming the first short line in the
// order the lines were drafted.
void test_stock(const std::vector<std::unique_ptr<Statement>>& reads, const std::vector<std::int64_t>& ids,
                const std::vector<PendingItem>& items)
{
    std::vector<std::int64_t> stock(ids.size());
    std::vector<bool> found(ids.size(), false);
    for (const auto& read : reads) {
        while (read->step()) {
            const auto at = static_cast<std::size_t>(
                std::lower_bound(ids.begin(), ids.end(), read->whole(0)) - ids.begin());
            stock[at] = read->whole(1);
            found[at] = true;
        }
    }
    for (const auto& line : items) {
        const auto at =
            static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), line.product_id) - ids.begin());
        const auto sold = quantity_of(line.product_id, items, 0);
        if (!found[at] || !sold || *sold > stock[at])
            throw InvoiceRefused(InvoiceRefused::Reason::not_enough_stock, line.name);
    }
}

// Another desk may have sold or deleted a product, or deleted the customer, since the lines
// were added; this looks again on the server, in one round trip. The products are locked only
// later, with the writes, where their stock is looked at once more.
void test_still_sellable(Session& session, std::int64_t customer_id, const std::vector<PendingItem>& items,
                         const std::vector<std::int64_t>& ids)
{
    auto customer = session.prepare("SELECT 1 FROM customers WHERE id = ?1");
    customer->bind(1, customer_id);
    const auto reads = stock_reads(session, ids, false);
    std::vector<Statement*> together{customer.get()};
    for (const auto& read : reads)
        together.push_back(read.get());
    session.send_together(together);
    if (!customer->step())
        throw InvoiceRefused(InvoiceRefused::Reason::customer_not_found, {});
    test_stock(reads, ids, items);
}

// The invoice's lines, one statement a block, each line naming the invoice just inserted.
void add_lines(Session& session, const std::vector<PendingItem>& items,
               std::vector<std::unique_ptr<Statement>>& writes)
{
    const std::string invoice = session.texts().last_id_of("invoices");
    for (std::size_t first = 0; first < items.size(); first += block) {
        const std::size_t count = std::min(block, items.size() - first);
        auto lines = session.prepare(
            "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES " +
            rows_of(count, 3, [&](int p) {
                return "(" + invoice + ", " + parameter(p) + ", " + parameter(p + 1) + ", " +
                       parameter(p + 2) + ")";
            }));
        for (std::size_t i = 0; i < count; ++i) {
            const PendingItem& item = items[first + i];
            const int p = static_cast<int>(i) * 3 + 1;
            lines->bind(p, item.product_id);
            lines->bind(p + 1, item.quantity);
            lines->bind(p + 2, item.sale_price);
        }
        writes.push_back(std::move(lines));
    }
}

// Each product's stock drawn down by all its lines, one statement a block.
void draw_down(Session& session, const std::vector<PendingItem>& items,
               std::vector<std::unique_ptr<Statement>>& writes)
{
    const std::vector<std::int64_t> ids = products_of(items);
    for (std::size_t first = 0; first < ids.size(); first += block) {
        const std::size_t count = std::min(block, ids.size() - first);
        auto update = session.prepare(
            "UPDATE products SET stock = stock - CASE id " +
            rows_of(
                count, 2, [](int p) { return "WHEN " + parameter(p) + " THEN " + parameter(p + 1); }, " ") +
            " END WHERE id IN (" + rows_of(count, 2, parameter) + ")");
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t id = ids[first + i];
            update->bind(static_cast<int>(i) * 2 + 1, id);
            // The sum fits: a sum that does not was refused as short of stock.
            update->bind(static_cast<int>(i) * 2 + 2, *quantity_of(id, items, 0));
        }
        writes.push_back(std::move(update));
    }
}

// Each product's stock drawn down by all its lines, one short statement run again for each
// product, taken in the order of its first line so that the first short line is the one named.
// The statement draws down only a stock that covers the sum, counted as the whole number the store
// reads from a hand-edited stock, so it checks and takes the stock in one step: the embedded
// store's write transaction already holds the whole file, and nothing else sells in between.
void draw_down_checked(Session& session, const std::vector<PendingItem>& items)
{
    auto update = session.prepare(
        "UPDATE products SET stock = stock - ?1 WHERE id = ?2 AND CAST(stock AS INTEGER) >= ?1");
    for (auto line = items.begin(); line != items.end(); ++line) {
        const auto earlier = [&](const PendingItem& item) { return item.product_id == line->product_id; };
        if (std::any_of(items.begin(), line, earlier))
            continue;
        const auto sold = quantity_of(line->product_id, items, 0);
        if (sold) {
            update->bind(1, *sold);
            update->bind(2, line->product_id);
            update->run();
        }
        if (!sold || update->changes() == 0)
            throw InvoiceRefused(InvoiceRefused::Reason::not_enough_stock, line->name);
    }
}

// The invoice's lines, one short statement run again for each line.
void add_lines_one_by_one(Session& session, std::int64_t invoice_id, const std::vector<PendingItem>& items)
{
    auto line = session.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?1, ?2, ?3, ?4)");
    line->bind(1, invoice_id);
    for (const PendingItem& item : items) {
        line->bind(2, item.product_id);
        line->bind(3, item.quantity);
        line->bind(4, item.sale_price);
        line->run();
    }
}

// The identifier the store issued the new invoice, for the announcement of its commit.
std::int64_t issued_invoice_id(Statement& header)
{
    if (!header.step())
        throw StoreError(StoreFailure::other, "the store gave no identifier for the new row");
    const std::int64_t invoice_id = header.whole(0);
    header.names_row(invoice_id);
    header.run();
    return invoice_id;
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
    const bool row_by_row = session->texts().changes_row_by_row;
    const std::vector<std::int64_t> ids = products_of(items);
    if (row_by_row) {
        if (!row_exists(*session, "customers", customer_id))
            throw InvoiceRefused(InvoiceRefused::Reason::customer_not_found, {});
        draw_down_checked(*session, items);
    } else {
        test_still_sellable(*session, customer_id, items, ids);
    }

    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    // Every document of the invoice adds VAT to its total; an amount past the largest number
    // would print as infinite.
    if (!std::isfinite(total + total * vat_rate))
        throw Abandon("the invoice total is too large to be written as an amount");

    auto header = session->prepare(
        "INSERT INTO invoices (customer_id, date, total, vat) VALUES (?1, ?2, ?3, ?4) RETURNING id");
    header->bind(1, customer_id);
    header->bind(2, day_text(today()));
    header->bind(3, total);
    header->bind(4, total * vat_rate);
    std::int64_t invoice_id = 0;
    if (row_by_row) {
        invoice_id = issued_invoice_id(*header);
        add_lines_one_by_one(*session, invoice_id, items);
    } else {
        // The header, its lines and the stock they take go to the server together. Its products
        // are locked there just before their stock is drawn down, so that another desk's sale of
        // them waits only for this one's last round trip and its commit.
        std::vector<std::unique_ptr<Statement>> lines;
        add_lines(*session, items, lines);
        auto locks = stock_reads(*session, ids, true);
        std::vector<std::unique_ptr<Statement>> draws;
        draw_down(*session, items, draws);
        std::vector<Statement*> together{header.get()};
        for (const auto* run : {&lines, &locks, &draws})
            for (const auto& statement : *run)
                together.push_back(statement.get());
        session->send_together(together);
        invoice_id = issued_invoice_id(*header);
        for (const auto& write : lines)
            write->run();
        // Another desk may have sold the last units since they were looked at; the transaction,
        // ended unstored, then takes its lines and its draw-down back.
        test_stock(locks, ids, items);
        for (const auto& write : draws)
            write->run();
    }
    commit_addition(
        *session, transaction, [&](Session& again) { return row_exists(again, "invoices", invoice_id); },
        "The invoice may have been saved: check the Invoices window before saving it again.");
    return invoice_id;
}

} // namespace garage
