#include "invoicing/saved_invoices_store.h"

#include "store/id_table.h"
#include "store/list_read.h"
#include "store/store.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace garage {

namespace {

constexpr CellForm invoice_forms[] = {CellForm::whole, CellForm::text, CellForm::text, CellForm::decimal};
constexpr int no_customer = -1;
constexpr int total_column = 3;

// The embedded store would find each invoice's customer by one seek into the customers; the
// customers read once, by identifier, and the invoices read straight through give the same rows
// in the same order in a time that grows only as the store does. Both reads see one snapshot.
ListCells invoices_joined_in_memory(const Store& store, const QString* pattern)
{
    const auto session = store.open();
    const SqlTexts& texts = session->texts();
    const ReadTransaction reads(*session);

    ListCells names;
    std::vector<bool> name_matches;
    IdTable<int> customer_at(no_customer);
    {
        auto customers = session->prepare("SELECT id, name" +
                                          (pattern ? ", " + texts.matches("name", "?1") : std::string()) +
                                          " FROM customers" + texts.in_stored_order("id"));
        if (pattern)
            customers->bind(1, *pattern);
        ListCellWriter writer(names);
        while (customers->step()) {
            const auto id = key_of(*customers, 0);
            if (!id)
                continue;
            customer_at.put(*id, static_cast<int>(names.size()));
            writer.add(*customers, 1, CellForm::text);
            if (pattern)
                name_matches.push_back(customers->whole(2) != 0);
        }
        writer.finish();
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
    auto invoices = session->prepare(
        "SELECT id, customer_id, date, total" +
        (pattern ? ", " + texts.matches("CAST(id AS TEXT)", "?1") + " OR " + texts.matches("date", "?1")
                 : std::string()) +
        " FROM invoices" + texts.in_stored_order("id"));
    if (pattern)
        invoices->bind(1, *pattern);
    ListCellWriter writer(cells, 4 * rows_expected, rows_expected * (name_bytes + 28));
    while (invoices->step()) {
        const auto customer_id = key_of(*invoices, 1);
        const int customer = customer_id ? customer_at.find(*customer_id) : no_customer;
        if (customer == no_customer ||
            (pattern && invoices->whole(4) == 0 && !name_matches[static_cast<std::size_t>(customer)]))
            continue;
        writer.add(*invoices, 0, invoice_forms[0]);
        writer.add(names[static_cast<std::size_t>(customer)]);
        writer.add(*invoices, 2, invoice_forms[2]);
        // The list sorts by the totals as read, not as it would read them back from their texts.
        cells.numbers.push_back(writer.add(*invoices, 3, invoice_forms[3]));
    }
    writer.finish();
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
