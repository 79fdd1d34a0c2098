#include "store/schema.h"

#include <string_view>

namespace garage {

ColumnKind Column::kind() const
{
    const std::string_view type(declaration);
    if (type.starts_with("{real}"))
        return ColumnKind::real;
    if (type.starts_with("TEXT"))
        return ColumnKind::text;
    return ColumnKind::whole;
}

std::string TableSchema::column_list() const
{
    std::string list;
    for (const Column& column : columns)
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    return list;
}

bool TableSchema::issues_ids() const
{
    return std::string_view(columns.front().declaration) == "{issued_id}";
}

std::string TableSchema::create_statement(const SqlTexts& texts) const
{
    std::string body;
    for (const Column& column : columns)
        body += (body.empty() ? "" : ", ") + std::string(column.name) + " " + column.declaration;
    std::string statement = "CREATE TABLE " + std::string(name) + " (" + texts.table(body);
    for (const Reference& reference : references)
        statement += texts.reference(reference.column, reference.table);
    return statement + ")";
}

const std::vector<TableSchema>& garage_tables()
{
    static const std::vector<TableSchema> tables = {
        {"customers",
         {{"id", "{issued_id}"},
          {"name", "TEXT NOT NULL"},
          {"address1", "TEXT NOT NULL"},
          {"address2", "TEXT NOT NULL"},
          {"postcode", "TEXT NOT NULL"},
          {"phone", "TEXT NOT NULL"}},
         {}},
        {"products",
         {{"id", "{issued_id}"},
          {"name", "TEXT NOT NULL"},
          {"cost_price", "{real} NOT NULL"},
          {"sale_price", "{real} NOT NULL"},
          {"stock", "{whole} NOT NULL"}},
         {}},
        {"invoices",
         {{"id", "{issued_id}"},
          {"customer_id", "{whole} NOT NULL"},
          {"date", "TEXT NOT NULL"},
          {"total", "{real} NOT NULL"},
          {"vat", "{real} NOT NULL"}},
         {{"customer_id", "customers"}}},
        {"invoice_items",
         {{"id", "{issued_id}"},
          {"invoice_id", "{whole} NOT NULL"},
          {"product_id", "{whole} NOT NULL"},
          {"quantity", "{whole} NOT NULL"},
          {"sale_price", "{real} NOT NULL"}},
         {{"invoice_id", "invoices"}, {"product_id", "products"}}},
        // A booking's id is the table's own: the next one is one more than the highest stored.
        {"bookings",
         {{"id", "{assigned_id}"},
          {"name", "TEXT NOT NULL"},
          {"date", "TEXT NOT NULL"},
          {"job_description", "TEXT NOT NULL"},
          {"contact", "TEXT NOT NULL"}},
         {}},
    };
    return tables;
}

} // namespace garage
