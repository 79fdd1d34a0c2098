#include "store/store.h"

#include "store/connection.h"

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

void initialize_db()
{
    Connection connection;
    auto exists = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const auto& table : tables) {
        exists.reset();
        exists.bind(1, table.name);
        if (!exists.executeStep())
            connection.db().exec(table.create);
    }
}

std::vector<CustomerRow> fetch_customers()
{
    Connection connection;
    auto query = connection.prepare("SELECT id, name, address1, address2, postcode, phone FROM customers");
    std::vector<CustomerRow> rows;
    while (query.executeStep())
        rows.push_back({query.getColumn(0).getInt64(), text_at(query, 1), text_at(query, 2),
                        text_at(query, 3), text_at(query, 4), text_at(query, 5)});
    return rows;
}

std::vector<ProductRow> fetch_products()
{
    Connection connection;
    auto query = connection.prepare("SELECT id, name, cost_price, sale_price, stock FROM products");
    std::vector<ProductRow> rows;
    while (query.executeStep())
        rows.push_back({query.getColumn(0).getInt64(), text_at(query, 1), query.getColumn(2).getDouble(),
                        query.getColumn(3).getDouble(), query.getColumn(4).getInt64()});
    return rows;
}

} // namespace garage
