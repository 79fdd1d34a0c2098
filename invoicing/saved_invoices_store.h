#pragma once

#include "common/list_cells.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace garage {

class Store;

// The saved invoices list, four UTF-8 cells an invoice (identifier, customer name, date, total in
// its shortest form), for the invoices whose customer still exists and whose identifier,
// customer name or date contains the filter as a LIKE pattern (so % and _ act as wildcards), in
// the store's order; all of them for an empty filter.
ListCells saved_invoice_list_cells(const Store& store, const QString& filter);
// The rows of that list for the invoices named alone, in identifier order: an invoice left out has
// been deleted, has no customer or does not match the filter.
ListCells saved_invoice_rows_cells(const Store& store, const QString& filter,
                                   std::span<const std::int64_t> invoice_ids);

// Deletes the invoice header only: its lines stay behind, unreachable, and keep their stock.
void remove_invoice(const Store& store, std::int64_t invoice_id);

struct DocumentLine
{
    QString product_name;
    std::int64_t quantity = 0;
    double sale_price = 0;
};

// What an invoice document prints, as the store holds it at this moment.
struct InvoiceDocumentData
{
    QString date;
    double total = 0;
    QString customer_name, customer_address1, customer_address2, customer_postcode;
    // Lines whose product has been deleted are left out; their amount stays in the total.
    std::vector<DocumentLine> lines;
};

// Nothing when the invoice or its customer no longer exists.
std::optional<InvoiceDocumentData> fetch_invoice_document(const Store& store, std::int64_t invoice_id);

} // namespace garage
