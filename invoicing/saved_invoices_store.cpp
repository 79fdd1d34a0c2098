#include "invoicing/saved_invoices_store.h"

#include "store/connection.h"
#include "store/list_read.h"
#include "store/store.h"

namespace garage {

ListCells saved_invoice_cells(const QString& search)
{
    static constexpr const char* all =
        "SELECT invoices.id, customers.name, invoices.date, invoices.total "
        "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id";
    static constexpr const char* matching =
        "SELECT invoices.id, customers.name, invoices.date, invoices.total "
        "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id "
        "WHERE invoices.id LIKE ?1 OR customers.name LIKE ?1 OR invoices.date LIKE ?1";
    static constexpr CellForm forms[] = {CellForm::whole, CellForm::text, CellForm::text, CellForm::decimal};

    if (search.isEmpty())
        return read_list_cells(all, forms);
    const QString pattern = contains_pattern(search);
    return read_list_cells(matching, forms, &pattern);
}

void delete_invoice(std::int64_t invoice_id)
{
    change_by_id("DELETE FROM invoices WHERE id = ?", invoice_id);
}

std::optional<InvoiceDocumentData> fetch_invoice_document(std::int64_t invoice_id)
{
    Connection connection;
    auto header = connection.prepare(
        "SELECT invoices.id, invoices.date, invoices.total, customers.name, customers.address1, "
        "customers.address2, customers.postcode "
        "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = ?");
    header.bind(1, invoice_id);
    if (!header.executeStep())
        return std::nullopt;
    InvoiceDocumentData data{text_at(header, 1),
                             header.getColumn(2).getDouble(),
                             text_at(header, 3),
                             text_at(header, 4),
                             text_at(header, 5),
                             text_at(header, 6),
                             {}};

    auto lines =
        connection.prepare("SELECT products.name, invoice_items.quantity, invoice_items.sale_price "
                           "FROM invoice_items INNER JOIN products ON invoice_items.product_id = products.id "
                           "WHERE invoice_items.invoice_id = ?");
    lines.bind(1, invoice_id);
    while (lines.executeStep())
        data.lines.push_back(
            {text_at(lines, 0), lines.getColumn(1).getInt64(), lines.getColumn(2).getDouble()});
    return data;
}

} // namespace garage
