#include "store/store.h"

#include "store/connection.h"
#include "store/raw_rows.h"

#include <sqlite3.h>
#include <stdexcept>

namespace garage {
namespace {

const struct
{
    const char* name;
    const char* create;
} tables[] = {
    {"customers",
     "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
     "address1 TEXT NOT NULL, address2 TEXT NOT NULL, postcode TEXT NOT NULL, phone TEXT NOT NULL)"},
    {"products", "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "cost_price REAL NOT NULL, sale_price REAL NOT NULL, stock INTEGER NOT NULL)"},
    {"invoices", "CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER NOT NULL, "
                 "date TEXT NOT NULL, total REAL NOT NULL, vat REAL NOT NULL, "
                 "FOREIGN KEY (customer_id) REFERENCES customers (id))"},
    {"invoice_items", "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "invoice_id INTEGER NOT NULL, product_id INTEGER NOT NULL, quantity INTEGER NOT NULL, "
                      "sale_price REAL NOT NULL, FOREIGN KEY (invoice_id) REFERENCES invoices (id), "
                      "FOREIGN KEY (product_id) REFERENCES products (id))"},
    {"bookings", "CREATE TABLE bookings (id INTEGER PRIMARY KEY, name TEXT NOT NULL, date TEXT NOT NULL, "
                 "job_description TEXT NOT NULL, contact TEXT NOT NULL)"},
};

} // namespace

QString text_at(SQLite::Statement& row, int column)
{
    const auto col = row.getColumn(column);
    return QString::fromUtf8(static_cast<const char*>(col.getBlob()), col.getBytes());
}

void bind_text(SQLite::Statement& statement, int index, const QString& text)
{
    statement.bind(index, text.toStdString());
}

QString contains_pattern(const QString& text)
{
    if (text.contains(QChar(0)))
        throw std::invalid_argument("a search text holding a NUL character cannot be matched");
    return '%' + text + '%';
}

void change_by_id(const char* statement, std::int64_t id)
{
    Connection connection;
    Transaction transaction(connection);
    auto change = connection.prepare(statement);
    change.bind(1, id);
    change.exec();
    transaction.commit();
}

void create_missing_tables(SQLite::Database& db)
{
    // Table names are the same whatever the case of their ASCII letters, as SQLite itself compares them.
    SQLite::Statement exists(db,
                             "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    for (const auto& table : tables) {
        exists.reset();
        exists.bind(1, table.name);
        if (!exists.executeStep())
            db.exec(table.create);
    }
}

void initialize_db()
{
    Connection connection;
    create_missing_tables(connection.db());
}

namespace {

// Every row of a whole table, each cell taken through one value lookup: a Create Invoice window
// reads 20,000 customers before it opens.
template <typename Row, typename MakeRow> std::vector<Row> read_whole_table(const char* sql, MakeRow make_row)
{
    std::vector<Row> rows;
    for_each_row(sql, nullptr, [&](sqlite3_stmt* row) { rows.push_back(make_row(row)); });
    return rows;
}

QString text_of(sqlite3_stmt* row, int column)
{
    sqlite3_value* value = sqlite3_column_value(row, column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

} // namespace

std::vector<CustomerRow> fetch_customers()
{
    return read_whole_table<CustomerRow>(
        "SELECT id, name, address1, address2, postcode, phone FROM customers", [](sqlite3_stmt* row) {
            return CustomerRow{sqlite3_column_int64(row, 0),
                               text_of(row, 1),
                               text_of(row, 2),
                               text_of(row, 3),
                               text_of(row, 4),
                               text_of(row, 5)};
        });
}

std::vector<ProductRow> fetch_products()
{
    return read_whole_table<ProductRow>(
        "SELECT id, name, cost_price, sale_price, stock FROM products", [](sqlite3_stmt* row) {
            return ProductRow{sqlite3_column_int64(row, 0), text_of(row, 1), sqlite3_column_double(row, 2),
                              sqlite3_column_double(row, 3), sqlite3_column_int64(row, 4)};
        });
}

} // namespace garage
