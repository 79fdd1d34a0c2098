#include "invoicing/saved_invoices_store.h"

#include "store/id_table.h"
#include "store/list_read.h"
#include "store/store.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garage {

namespace {

constexpr CellForm invoice_forms[] = {CellForm::whole, CellForm::text, CellForm::text, CellForm::decimal};
constexpr int total_column = 3;

// Where a customer's name lies among the names read, and whether it matches the search.
struct CustomerName
{
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool matches = false;
};
constexpr std::uint32_t no_customer = UINT32_MAX;

// An invoice as read, until its customer's name is at hand.
struct PendingInvoice
{
    std::int64_t id = 0;
    std::optional<std::int64_t> customer_id;
    double total = 0;
    bool matches = false;
    CustomerName name;
    bool listed = false;
};

// Invoices taken from the store before their names are looked up: enough that the names' lookups
// overlap each other, few enough that their names stay near at hand until they are written.
constexpr std::size_t invoices_at_a_time = 256;

// The embedded store would find each invoice's customer by one seek into the customers; the
// customers read once, by identifier, and the invoices read straight through give the same rows
// in the same order in a time that grows only as the store does. Both reads see one snapshot.
// An invoice's customer is anywhere among the names, so at hundreds of thousands of customers
// each lookup is a wait on main memory; the invoices are taken a few hundred at a time and their
// customers, then their names, asked for together before any is written, so those waits overlap.
ListCells invoices_joined_in_memory(const Store& store, const QString* pattern)
{
    const auto session = store.open();
    const SqlTexts& texts = session->texts();
    const ReadTransaction reads(*session);

    ListCells names;
    IdTable<CustomerName> customer_at(CustomerName{0, no_customer, false});
    {
        auto customers = session->prepare("SELECT id, name" +
                                          (pattern ? ", " + texts.matches("name", "?1") : std::string()) +
                                          " FROM customers" + texts.in_stored_order("id"));
        if (pattern)
            customers->bind(1, *pattern);
        ListCellWriter writer(names);
        std::uint32_t start = 0;
        while (customers->step()) {
            const auto id = key_of(*customers, 0);
            if (!id)
                continue;
            writer.add(*customers, 1, CellForm::text);
            const std::uint32_t end = names.ends.back();
            customer_at.put(*id, {start, end - start, pattern && customers->whole(2) != 0});
            start = end;
        }
    }

    // The invoices' identifiers are issued one after another, so the highest tells about how many
    // rows the whole list will have; the cells are made room for at once, the names as long as the
    // customers' are on average and an identifier, a date and a total in about 28 bytes: a list made
    // room for much beyond its length gives the room back by copying itself.
    std::size_t rows_expected = 0;
    if (!pattern) {
        auto highest = session->prepare("SELECT max(id) FROM invoices");
        if (highest->step() && highest->type(0) == CellType::whole)
            rows_expected = static_cast<std::size_t>(std::clamp<std::int64_t>(highest->whole(0), 0, 1 << 24));
    }
    const std::size_t name_bytes = names.size() == 0 ? 0 : names.text.size() / names.size();
    ListCells cells;
    cells.number_columns = {total_column};
    cells.numbers.reserve(rows_expected);
    prefer_large_pages(cells.numbers.data(), cells.numbers.capacity() * sizeof(double));
    auto invoices = session->prepare(
        "SELECT id, customer_id, date, total" +
        (pattern ? ", " + texts.matches("CAST(id AS TEXT)", "?1") + " OR " + texts.matches("date", "?1")
                 : std::string()) +
        " FROM invoices" + texts.in_stored_order("id"));
    if (pattern)
        invoices->bind(1, *pattern);
    ListCellWriter writer(cells, 4 * rows_expected, rows_expected * (name_bytes + 28));
    std::vector<PendingInvoice> pending(invoices_at_a_time);
    ListCells dates;
    dates.text.reserve(invoices_at_a_time * 16);
    dates.ends.reserve(invoices_at_a_time);
    for (bool more = true; more;) {
        std::size_t taken = 0;
        dates.text.clear();
        dates.ends.clear();
        while (taken < invoices_at_a_time && (more = invoices->step())) {
            PendingInvoice& invoice = pending[taken++];
            invoice.id = invoices->whole(0);
            invoice.customer_id = key_of(*invoices, 1);
            dates.add(invoices->utf8(2));
            invoice.total = invoices->real(3);
            invoice.matches = pattern && invoices->whole(4) != 0;
        }
        for (std::size_t i = 0; i < taken; ++i)
            if (pending[i].customer_id)
                customer_at.fetch_ahead(*pending[i].customer_id);
        for (std::size_t i = 0; i < taken; ++i) {
            PendingInvoice& invoice = pending[i];
            invoice.name = invoice.customer_id ? customer_at.find(*invoice.customer_id)
                                               : CustomerName{0, no_customer, false};
            // A search lists only some of the invoices: only their names are brought near.
            invoice.listed =
                invoice.name.length != no_customer && (!pattern || invoice.matches || invoice.name.matches);
            if (invoice.listed)
                __builtin_prefetch(names.text.data() + invoice.name.start);
        }
        for (std::size_t i = 0; i < taken; ++i) {
            const PendingInvoice& invoice = pending[i];
            if (!invoice.listed)
                continue;
            writer.add_whole(invoice.id);
            writer.add(std::string_view(names.text).substr(invoice.name.start, invoice.name.length));
            writer.add(dates[i]);
            // The list sorts by the totals as read, not as it would read them back from their texts.
            writer.add_decimal(invoice.total);
            cells.numbers.push_back(invoice.total);
        }
    }
    return cells;
}

const std::string joined_select = "SELECT invoices.id, customers.name, invoices.date, invoices.total "
                                  "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id";

std::optional<QString> pattern_of(const QString& filter)
{
    return filter.isEmpty() ? std::nullopt : std::optional<QString>(contains_pattern(filter));
}

// The identifier is matched through its decimal text.
std::string matching(const SqlTexts& texts)
{
    return texts.matches("CAST(invoices.id AS TEXT)", "?1") + " OR " + texts.matches("customers.name", "?1") +
           " OR " + texts.matches("invoices.date", "?1");
}

} // namespace

ListCells saved_invoice_list_cells(const Store& store, const QString& filter)
{
    const SqlTexts& texts = store.texts();
    const std::optional<QString> pattern = pattern_of(filter);
    if (texts.joins_in_memory)
        return invoices_joined_in_memory(store, pattern ? &*pattern : nullptr);
    const std::string order = texts.in_stored_order("invoices.id");
    if (!pattern)
        return read_list_cells(store, joined_select + order, invoice_forms);
    return read_list_cells(store, joined_select + " WHERE " + matching(texts) + order, invoice_forms,
                           &*pattern);
}

ListCells saved_invoice_rows_cells(const Store& store, const QString& filter,
                                   std::span<const std::int64_t> invoice_ids)
{
    if (invoice_ids.empty())
        return {};
    // The list of identifiers is made one of a few lengths, the last one repeated, so that the
    // server keeps a few statements prepared rather than one for every count.
    std::vector<std::int64_t> ids(invoice_ids.begin(), invoice_ids.end());
    ids.resize(std::bit_ceil(ids.size()), ids.back());
    const SqlTexts& texts = store.texts();
    const std::optional<QString> pattern = pattern_of(filter);
    const int first = pattern ? 2 : 1;
    std::string listed;
    for (std::size_t i = 0; i < ids.size(); ++i)
        listed += (i == 0 ? "?" : ", ?") + std::to_string(first + static_cast<int>(i));
    const std::string where = " WHERE invoices.id IN (" + listed + ")" +
                              (pattern ? " AND (" + matching(texts) + ")" : std::string());
    return read_list_cells(store, joined_select + where + " ORDER BY invoices.id", invoice_forms,
                           pattern ? &*pattern : nullptr, ids);
}

void remove_invoice(const Store& store, std::int64_t invoice_id)
{
    remove_by_id(store, "DELETE FROM invoices WHERE id = ?1", invoice_id);
}

std::optional<InvoiceDocumentData> fetch_invoice_document(const Store& store, std::int64_t invoice_id)
{
    const auto session = store.open();
    auto header = session->prepare(
        "SELECT invoices.id, invoices.date, invoices.total, customers.name, customers.address1, "
        "customers.address2, customers.postcode "
        "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = ?1");
    header->bind(1, invoice_id);
    if (!header->step())
        return std::nullopt;
    InvoiceDocumentData data{header->text(1),
                             header->real(2),
                             header->text(3),
                             header->text(4),
                             header->text(5),
                             header->text(6),
                             {}};

    auto lines =
        session->prepare("SELECT products.name, invoice_items.quantity, invoice_items.sale_price "
                         "FROM invoice_items INNER JOIN products ON invoice_items.product_id = products.id "
                         "WHERE invoice_items.invoice_id = ?1" +
                         session->texts().in_stored_order("invoice_items.id"));
    lines->bind(1, invoice_id);
    while (lines->step())
        data.lines.push_back({lines->text(0), lines->whole(1), lines->real(2)});
    return data;
}

} // namespace garage
