// The program's actions on a PostgreSQL store, each timed beside the bare libpq work on the same
// rows that it cannot avoid (connect, send the same statement, copy out every text, disconnect), in
// the same run. The ten-year garage is copied onto the server named by GARAGE_BENCH_DATABASE_URL
// (bench/run_all.sh --postgres starts one) once, by the program's own copy.
#include "accounts/accounts_summary.h"
#include "bench/paired.h"
#include "common/list_view.h"
#include "common/vat.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_document.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_store.h"
#include "invoicing/saved_invoices_window.h"
#include "stock/stock_store.h"
#include "stock/stock_window.h"
#include "store/copy_database.h"
#include "store/engine.h"
#include "store/store_choice.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <iostream>
#include <libpq-fe.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

std::string server()
{
    const char* uri = std::getenv("GARAGE_BENCH_DATABASE_URL");
    if (!uri || !*uri)
        throw std::runtime_error(
            "GARAGE_BENCH_DATABASE_URL names no server: run bench/run_all.sh --postgres");
    return uri;
}

// One connection as the program opens one: UTF-8, the lock wait, doubles in their shortest form.
struct Bare
{
    Bare()
    {
        conn = PQconnectdb(server().c_str());
        if (PQstatus(conn) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(conn));
        run("SET client_encoding = 'UTF8'; SET lock_timeout = '5000ms'; SET extra_float_digits = 3");
    }
    ~Bare() { PQfinish(conn); }
    void run(const char* sql)
    {
        PGresult* r = PQexec(conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    PGresult* query(const std::string& sql, std::vector<std::string> parameters = {})
    {
        std::vector<const char*> values;
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
            PQclear(r);
            throw std::runtime_error(PQerrorMessage(conn));
        }
        return r;
    }
    // A statement run many times in one transaction, prepared once as the store prepares it.
    void prepare(const char* name, const char* sql)
    {
        PGresult* r = PQprepare(conn, name, sql, 0, nullptr);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    void run_prepared(const char* name, std::vector<std::string> parameters)
    {
        std::vector<const char*> values;
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        PGresult* r =
            PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    PGconn* conn = nullptr;
};

Texts bare_read(const std::string& sql, std::vector<std::string> parameters = {})
{
    Bare bare;
    PGresult* r = bare.query(sql, std::move(parameters));
    Texts cells;
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            cells.add(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, c)), PQgetlength(r, row, c));
    PQclear(r);
    return cells;
}

// The search rule as the store writes it, so the bare read runs the very same statement.
std::string like(const std::string& text)
{
    return postgres_texts.matches(text, "$1");
}

const std::string customers_sql = "SELECT id, name, address1, address2, postcode, phone FROM customers";
const std::string stock_sql = "SELECT id, name, sale_price, stock FROM products";
const std::string saved_sql =
    "SELECT invoices.id, customers.name, invoices.date, invoices.total FROM invoices "
    "INNER JOIN customers ON invoices.customer_id = customers.id";

// The window opened over an empty embedded store, so the bare side pays Qt's own making and
// painting of it and no reading.
void open_empty(const std::function<void()>& open)
{
    choose_store({});
    in_empty_garage(open);
    choose_store(server());
}

// From the click to the first paint of the window with its list filled, beside the bare reads of
// the same rows and the same window painted over an empty store. Gives the rows the bare side read.
std::size_t window_open_pair(benchmark::State& state, const char* name, const std::function<void()>& open,
                             const std::function<std::size_t()>& bare)
{
    const auto open_and_paint = [&] {
        open();
        let_the_window_paint(*window_named(name));
    };
    const auto close = [&] { close_windows_named(name); };
    std::size_t rows = 0;
    run_pair(state, {close, open_and_paint}, {close, [&] {
                                                  rows = bare();
                                                  open_empty(open_and_paint);
                                              }});
    close();
    return rows;
}

void open_customer_register(benchmark::State& state)
{
    const std::size_t rows = window_open_pair(
        state, "customer_window", [] { open_customer_window(); },
        [] { return bare_read(customers_sql + " ORDER BY id").size() / 6; });
    expect(state, rows == 20'000, "the server should hold the garage's customers");
}

void open_stock_levels(benchmark::State& state)
{
    const std::size_t rows = window_open_pair(state, "stock_window", view_stock_levels, [] {
        return bare_read(stock_sql + " ORDER BY id").size() / 4;
    });
    expect(state, rows == 5'000, "the server should hold the garage's products");
}

// The window reads every customer and every product for its two lists of entries.
void open_create_invoice(benchmark::State& state)
{
    const std::size_t rows = window_open_pair(state, "create_invoice_window", create_invoice_ui, [] {
        return bare_read(customers_sql + " ORDER BY id").size() / 6 +
               bare_read("SELECT id, name, cost_price, sale_price, stock FROM products ORDER BY id").size() /
                   5;
    });
    expect(state, rows == 25'000, "the server should hold the garage's customers and products");
}

void open_saved_invoices(benchmark::State& state)
{
    const std::size_t rows = window_open_pair(state, "saved_invoices_window", view_saved_invoices_ui, [] {
        return bare_read(saved_sql + " ORDER BY invoices.id").size() / 4;
    });
    expect(state, rows == 200'000, "the server should hold the garage's invoices");
}

void search_customers_one_letter(benchmark::State& state)
{
    const std::unique_ptr<QWidget> window(open_customer_window());
    window->findChild<QLineEdit*>("customer_search_entry")->setText("a");
    auto* search = window->findChild<QPushButton*>("customer_search_button");
    auto* list = window->findChild<ListView*>("customer_list");
    run_pair(state, list_refill(*search, *list),
             {nothing, [&] {
                  benchmark::DoNotOptimize(
                      bare_read(customers_sql + " WHERE " + like("name") + " ORDER BY id", {"%a%"}));
              }});
    state.counters["rows"] = list->rows().rowCount();
}

void read_stock_list(benchmark::State& state)
{
    run_pair(state, {nothing, [] { benchmark::DoNotOptimize(stock_list_cells({})); }},
             {nothing, [] { benchmark::DoNotOptimize(bare_read(stock_sql + " ORDER BY id")); }});
}

void read_saved_invoices(benchmark::State& state)
{
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells({}).size() / 4; }},
             {nothing, [] { benchmark::DoNotOptimize(bare_read(saved_sql + " ORDER BY invoices.id")); }});
    state.counters["rows"] = static_cast<double>(rows);
}

void search_saved_invoices(benchmark::State& state)
{
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells("12").size() / 4; }},
             {nothing, [] {
                  benchmark::DoNotOptimize(bare_read(
                      saved_sql + " WHERE " + like("CAST(invoices.id AS TEXT)") + " OR " +
                          like("customers.name") + " OR " + like("invoices.date") + " ORDER BY invoices.id",
                      {"%12%"}));
              }});
    state.counters["rows"] = static_cast<double>(rows);
}

// A document of one of the garage's invoices of 5 lines, written into a folder of its own with the
// garage's details and logo, beside the bare reads of its header and its lines.
void document_of_five_lines(benchmark::State& state)
{
    std::string invoice_id;
    {
        Bare bare;
        PGresult* r =
            bare.query("SELECT invoice_id FROM invoice_items GROUP BY invoice_id HAVING count(*) = 5 "
                       "ORDER BY invoice_id LIMIT 1");
        if (PQntuples(r) == 1)
            invoice_id = PQgetvalue(r, 0, 0);
        PQclear(r);
    }
    QTemporaryDir folder;
    const QString garage = QDir::currentPath();
    if (invoice_id.empty() || !folder.isValid() || !QDir::setCurrent(folder.path()))
        throw std::runtime_error("no invoice of 5 lines, or no folder for its document");
    write_letterhead();
    QString path;
    std::size_t lines = 0;
    run_pair(
        state, {nothing, [&] { path = generate_pdf(std::stoll(invoice_id)).value_or(QString()); }},
        {nothing, [&] {
             Bare bare;
             PGresult* header = bare.query(
                 "SELECT invoices.id, invoices.date, invoices.total, customers.name, "
                 "customers.address1, customers.address2, customers.postcode FROM invoices "
                 "INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = $1",
                 {invoice_id});
             benchmark::DoNotOptimize(std::string(PQgetvalue(header, 0, 3)));
             PQclear(header);
             PGresult* items = bare.query(
                 "SELECT products.name, invoice_items.quantity, invoice_items.sale_price FROM invoice_items "
                 "INNER JOIN products ON invoice_items.product_id = products.id "
                 "WHERE invoice_items.invoice_id = $1 ORDER BY invoice_items.id",
                 {invoice_id});
             Texts names;
             lines = static_cast<std::size_t>(PQntuples(items));
             for (int row = 0; row < PQntuples(items); ++row)
                 names.add(reinterpret_cast<const unsigned char*>(PQgetvalue(items, row, 0)),
                           PQgetlength(items, row, 0));
             benchmark::DoNotOptimize(names);
             PQclear(items);
         }});
    state.counters["file_kb"] = static_cast<double>(QFileInfo(path).size()) / 1024.0;
    QDir::setCurrent(garage);
    expect(state, !path.isEmpty() && lines == 5, "the document should be written whole");
}

std::vector<PendingItem> fifty_lines()
{
    std::vector<PendingItem> items;
    for (int i = 1; i <= 50; ++i)
        items.push_back({i, "Part", 10.0 + i, 1 + i % 3});
    return items;
}

// The statements a sale cannot avoid, in one transaction: the customer and each product's stock
// looked at under a row lock, the header, every line and its stock draw-down, the statements run
// for each line prepared once.
void bare_invoice_statements(const std::vector<PendingItem>& items)
{
    Bare bare;
    bare.run("BEGIN");
    PQclear(bare.query("SELECT 1 FROM customers WHERE id = $1", {"1"}));
    bare.prepare("stock", "SELECT stock FROM products WHERE id = $1 FOR UPDATE");
    bare.prepare("line", "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) "
                         "VALUES ($1, $2, $3, $4)");
    bare.prepare("draw_down", "UPDATE products SET stock = stock - $1 WHERE id = $2");
    for (const auto& item : items)
        bare.run_prepared("stock", {std::to_string(item.product_id)});
    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    std::ostringstream amount;
    amount.precision(17);
    amount << total;
    std::ostringstream vat;
    vat.precision(17);
    vat << total * vat_rate;
    PGresult* header = bare.query(
        "INSERT INTO invoices (customer_id, date, total, vat) VALUES ($1, $2, $3, $4) RETURNING id",
        {"1", "07-03-2026", amount.str(), vat.str()});
    const std::string invoice_id = PQgetvalue(header, 0, 0);
    PQclear(header);
    for (const auto& item : items) {
        std::ostringstream price;
        price.precision(17);
        price << item.sale_price;
        bare.run_prepared("line", {invoice_id, std::to_string(item.product_id), std::to_string(item.quantity),
                                   price.str()});
        bare.run_prepared("draw_down", {std::to_string(item.quantity), std::to_string(item.product_id)});
    }
    bare.run("COMMIT");
}

void create_invoice_of_fifty_lines(benchmark::State& state)
{
    const auto items = fifty_lines();
    run_pair(state, {nothing, [&] { benchmark::DoNotOptimize(create_invoice(1, items)); }},
             {nothing, [&] { bare_invoice_statements(items); }});
}

// Beside the times, the peak resident memory the summary adds on the server and on the embedded
// file the server's rows were copied from, once each after the timed turns.
void accounts_over_ten_years(benchmark::State& state)
{
    const auto summary = [] { benchmark::DoNotOptimize(gather_period(0, 99'991'231)); };
    run_pair(state, {nothing, summary},
             {nothing, [] {
                  for (const char* sql :
                       {"SELECT id, name FROM customers ORDER BY id",
                        "SELECT id, customer_id, date FROM invoices ORDER BY id",
                        "SELECT id, cost_price FROM products ORDER BY id",
                        "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items "
                        "ORDER BY id"})
                      benchmark::DoNotOptimize(bare_read(sql));
              }});
    double before = watch_peak_resident();
    summary();
    const double server_bytes = peak_resident() - before;
    choose_store({});
    before = watch_peak_resident();
    summary();
    const double file_bytes = peak_resident() - before;
    choose_store(server());
    state.counters["server_peak_mb"] = server_bytes / 1e6;
    state.counters["file_peak_mb"] = file_bytes / 1e6;
    state.counters["memory_ratio"] = server_bytes / file_bytes;
}

// Copies the garage onto the server once, and gives the products the fifty-line sale draws on
// stock enough for every turn.
void onto_the_server()
{
    {
        Bare bare;
        PGresult* r = bare.query("SELECT count(*) FROM pg_tables WHERE tablename = 'invoice_items'");
        const bool copied = std::string(PQgetvalue(r, 0, 0)) == "1";
        PQclear(r);
        if (!copied) {
            std::cerr << "Copying the ten-year garage onto the server" << std::endl;
            std::ostringstream progress;
            copy_database_to(server(), progress);
        }
        bare.run("UPDATE products SET stock = 1000000000 WHERE id <= 50");
        bare.run("VACUUM ANALYZE");
    }
    choose_store(server());
}

const Pair pairs[] = {
    {"postgres_open_customer_register", open_customer_register,
     "PostgreSQL: customer register, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_open_stock_levels", open_stock_levels,
     "PostgreSQL: Stock Levels, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_open_create_invoice", open_create_invoice,
     "PostgreSQL: Create Invoice, click to first paint / bare libpq reads + the window painted empty", 1.5},
    {"postgres_open_saved_invoices", open_saved_invoices,
     "PostgreSQL: Saved Invoices, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_search_customers_one_letter", search_customers_one_letter,
     "PostgreSQL: customer Search for \"a\" / bare libpq read of the same search", 1.5},
    {"postgres_read_stock_list", read_stock_list,
     "PostgreSQL: the stock list's read / bare libpq read of the same rows", 1.5},
    {"postgres_read_saved_invoices", read_saved_invoices,
     "PostgreSQL: the saved invoices list's read / bare libpq read of the join", 1.5},
    {"postgres_search_saved_invoices", search_saved_invoices,
     "PostgreSQL: saved invoices \"Go!\" with \"12\" / bare libpq read of the same search", 1.5},
    {"postgres_document_of_five_lines", document_of_five_lines,
     "PostgreSQL: generate_pdf of a 5-line invoice / bare libpq reads of its header and lines", 1.5},
    {"postgres_create_invoice_of_fifty_lines", create_invoice_of_fifty_lines,
     "PostgreSQL: create_invoice of 50 lines / the same bare statements in one transaction", 1.3},
    {"postgres_accounts_over_ten_years", accounts_over_ten_years,
     "PostgreSQL: the accounts reads over ten years / bare libpq reads of the four tables (memory: server / "
     "file, at most 1.2)",
     1.5},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs, garage::bench::onto_the_server);
}
