#include "bench/bare_file.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "common/vat.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_store.h"
#include "store/store.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace garage;

constexpr int line_count = 50;

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A connection as every action of the program opens one: the garage's file, the 5 s busy wait, used
// by one thread.
sqlite3* open_garage()
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    return statement;
}

QWidget* create_invoice_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "create_invoice_window")
            return w;
    return nullptr;
}

// The one window open; its combo boxes' pop-ups, top-level widgets too, go with it.
void close_create_invoice_window()
{
    delete create_invoice_window();
    bench::let_the_view_respond();
}

void open_and_paint()
{
    create_invoice_ui(Store());
    bench::let_the_window_paint(*create_invoice_window());
}

// What no window can avoid: one read transaction on one connection around the same two
// whole-table reads of what the choices show: their identifiers as numbers and their names as
// texts, kept in room made for the size the last turn took.
std::size_t bare_customer_and_product_reads()
{
    static std::size_t cells = 0;
    static std::size_t bytes = 0;
    bench::BareFile file;
    std::vector<std::int64_t> ids;
    ids.reserve(cells);
    bench::Texts texts;
    bench::reserve(texts, cells, bytes);
    file.query("BEGIN").step();
    for (const char* sql : {"SELECT id, name FROM customers", "SELECT id, name FROM products"}) {
        bench::BareFile::Query rows = file.query(sql);
        while (rows.step()) {
            ids.push_back(rows.whole(0));
            texts.add(rows.text(1));
        }
    }
    file.query("COMMIT").step();
    cells = texts.size();
    bytes = texts.text.size();
    return texts.size();
}

// Opening the window reads every customer's and every product's identifier and name, builds the two lists of
// entries and lays out the form: from the click to its first paint, beside the bare reads and the same window
// painted over an empty store.
void open_create_invoice_window(benchmark::State& state)
{
    std::size_t cells = 0;
    bench::run_pair(state, {close_create_invoice_window, open_and_paint},
                    {close_create_invoice_window, [&] {
                         cells = bare_customer_and_product_reads();
                         bench::in_empty_garage(open_and_paint);
                     }});
    close_create_invoice_window();
    const bench::GarageCounts counts = bench::garage_counts();
    bench::grows_with(state, cells);
    bench::expect(state, cells == static_cast<std::size_t>(counts.customers + counts.products),
                  "the garage should offer all its customers and products");
}

std::vector<PendingItem> fifty_lines()
{
    std::vector<PendingItem> items;
    for (int i = 1; i <= line_count; ++i)
        items.push_back({i, "Part", 10.0 + i, 1 + i % 3});
    return items;
}

// The same header, lines and stock changes as bare statements in one transaction, with the checks
// no save can leave out: the write lock held, the customer must still be there and each product
// must still have the stock its line takes, or nothing is stored. Each line's draw-down checks its
// own stock in the same step, and the lines name distinct products, so no sum is needed.
void bare_invoice_statements(const std::vector<PendingItem>& items)
{
    const std::string date = "07-03-2026";
    const sqlite3_int64 customer_id = 1;
    sqlite3* db = open_garage();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    const auto refuse = [&](const char* why) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        throw std::runtime_error(why);
    };
    sqlite3_stmt* customer = prepare(db, "SELECT 1 FROM customers WHERE id = ?");
    sqlite3_bind_int64(customer, 1, customer_id);
    const bool customer_found = sqlite3_step(customer) == SQLITE_ROW;
    sqlite3_finalize(customer);
    if (!customer_found)
        refuse("customer not found");
    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    sqlite3_stmt* header =
        prepare(db, "INSERT INTO invoices (customer_id, date, total, vat) VALUES (?, ?, ?, ?)");
    sqlite3_bind_int64(header, 1, customer_id);
    sqlite3_bind_text(header, 2, date.c_str(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(header, 3, total);
    sqlite3_bind_double(header, 4, total * vat_rate);
    check(sqlite3_step(header), db);
    sqlite3_finalize(header);
    const sqlite3_int64 invoice_id = sqlite3_last_insert_rowid(db);
    sqlite3_stmt* line = prepare(
        db, "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?, ?, ?, ?)");
    sqlite3_stmt* draw_down =
        prepare(db, "UPDATE products SET stock = stock - ?1 WHERE id = ?2 AND CAST(stock AS INTEGER) >= ?1");
    sqlite3_bind_int64(line, 1, invoice_id);
    bool stocked = true;
    for (const auto& item : items) {
        sqlite3_reset(line);
        sqlite3_bind_int64(line, 2, item.product_id);
        sqlite3_bind_int64(line, 3, item.quantity);
        sqlite3_bind_double(line, 4, item.sale_price);
        check(sqlite3_step(line), db);
        sqlite3_reset(draw_down);
        sqlite3_bind_int64(draw_down, 1, item.quantity);
        sqlite3_bind_int64(draw_down, 2, item.product_id);
        check(sqlite3_step(draw_down), db);
        if (sqlite3_changes(db) == 0) {
            stocked = false;
            break;
        }
    }
    sqlite3_finalize(line);
    sqlite3_finalize(draw_down);
    if (!stocked)
        refuse("not enough stock");
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void create_invoice_of_fifty_lines(benchmark::State& state)
{
    const auto items = fifty_lines();
    bench::run_pair(state,
                    {bench::nothing, [&] { benchmark::DoNotOptimize(create_invoice(Store(), 1, items)); }},
                    {bench::nothing, [&] { bare_invoice_statements(items); }});
    // The same 50 lines, however many invoices the garage already holds.
    bench::grows_with(state, items.size());
}

const bench::Pair pairs[] = {
    {"open_create_invoice_window", open_create_invoice_window,
     "Create Invoice, click to first paint / bare reads + the window painted empty", 1.3},
    {"create_invoice_of_fifty_lines", create_invoice_of_fifty_lines,
     "create_invoice of 50 lines / the same bare statements and checks in one transaction", 1.2},
};

// A folder of this run's own: two runs at once must not remove each other's copy.
fs::path scratch_folder()
{
    return fs::temp_directory_path() / ("bench_create_invoice." + std::to_string(::getpid()));
}

// Saving invoices changes the garage, so the benchmarks work on a copy of it with enough stock
// for every run.
void enter_scratch_copy()
{
    const fs::path scratch = scratch_folder();
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::copy_file(database_file, scratch / database_file);
    fs::current_path(scratch);
    sqlite3* db = open_garage();
    check(
        sqlite3_exec(db, "UPDATE products SET stock = 1000000000 WHERE id <= 50", nullptr, nullptr, nullptr),
        db);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    const int status = bench::run_pairs(argc, argv, pairs, enter_scratch_copy);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(scratch_folder());
    return status;
}
