#include "invoicing/saved_invoices_store.h"

#include "store/list_read.h"
#include "store/store.h"

namespace garage {

ListCells saved_invoice_list_cells(const Store& store, const QString& filter)
{
    static constexpr CellForm forms[] = {CellForm::whole, CellForm::text, CellForm::text, CellForm::decimal};
    const SqlTexts& texts = store.texts();
    const std::string select = "SELECT invoices.id, customers.name, invoices.date, invoices.total "
                               "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id";
    const std::string order = texts.in_stored_order("invoices.id");
    if (filter.isEmpty())
        return read_list_cells(store, select + order, forms);
    // The identifier is matched through its decimal text.
    const std::string matching = " WHERE " + texts.matches("CAST(invoices.id AS TEXT)", "?1") + " OR " +
                                 texts.matches("customers.name", "?1") + " OR " +
                                 texts.matches("invoices.date", "?1");
    const QString pattern = contains_pattern(filter);
    return read_list_cells(store, select + matching + order, forms, &pattern);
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
