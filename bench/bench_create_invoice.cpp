#include "bench/ten_year_garage.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_store.h"
#include "store/connection.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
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

// A connection as every action of the program opens one: the garage's file, the 5 s busy wait.
sqlite3* open_garage()
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    return statement;
}

// Opening the window reads every customer and every product, builds the two lists of entries
// and lays out the form.
void open_create_invoice_window(benchmark::State& state)
{
    for (auto _ : state) {
        create_invoice_ui();
        state.PauseTiming();
        // The one window open; its combo boxes' pop-ups, top-level widgets too, go with it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "create_invoice_window") {
                delete w;
                break;
            }
        state.ResumeTiming();
    }
}

// What no window can avoid: stepping through the same two whole-table reads, each on its own
// connection, and touching every column.
void bare_customer_and_product_reads(benchmark::State& state)
{
    const char* reads[] = {"SELECT id, name, address1, address2, postcode, phone FROM customers",
                           "SELECT id, name, cost_price, sale_price, stock FROM products"};
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const char* sql : reads) {
            sqlite3* db = open_garage();
            sqlite3_stmt* query = prepare(db, sql);
            const int columns = sqlite3_column_count(query);
            while (sqlite3_step(query) == SQLITE_ROW)
                for (int c = 0; c < columns; ++c) {
                    benchmark::DoNotOptimize(sqlite3_column_text(query, c));
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(query, c));
                }
            sqlite3_finalize(query);
            sqlite3_close(db);
        }
        benchmark::DoNotOptimize(bytes);
    }
}

std::vector<PendingItem> fifty_lines()
{
    std::vector<PendingItem> items;
    for (int i = 1; i <= line_count; ++i)
        items.push_back({i, "Part", 10.0 + i, 1 + i % 3});
    return items;
}

void create_invoice_of_fifty_lines(benchmark::State& state)
{
    const auto items = fifty_lines();
    for (auto _ : state)
        benchmark::DoNotOptimize(create_invoice(1, items));
}

// The same header, lines and stock changes as bare statements in one transaction.
void bare_invoice_statements(benchmark::State& state)
{
    const auto items = fifty_lines();
    const std::string date = "07-03-2026";
    for (auto _ : state) {
        sqlite3* db = open_garage();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        double total = 0;
        for (const auto& item : items)
            total += static_cast<double>(item.quantity) * item.sale_price;
        sqlite3_stmt* header =
            prepare(db, "INSERT INTO invoices (customer_id, date, total, vat) VALUES (?, ?, ?, ?)");
        sqlite3_bind_int64(header, 1, 1);
        sqlite3_bind_text(header, 2, date.c_str(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(header, 3, total);
        sqlite3_bind_double(header, 4, total * 0.2);
        check(sqlite3_step(header), db);
        sqlite3_finalize(header);
        const sqlite3_int64 invoice_id = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* line = prepare(
            db,
            "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (?, ?, ?, ?)");
        sqlite3_stmt* draw_down = prepare(db, "UPDATE products SET stock = stock - ? WHERE id = ?");
        for (const auto& item : items) {
            sqlite3_reset(line);
            sqlite3_bind_int64(line, 1, invoice_id);
            sqlite3_bind_int64(line, 2, item.product_id);
            sqlite3_bind_int64(line, 3, item.quantity);
            sqlite3_bind_double(line, 4, item.sale_price);
            check(sqlite3_step(line), db);
            sqlite3_reset(draw_down);
            sqlite3_bind_int64(draw_down, 1, item.quantity);
            sqlite3_bind_int64(draw_down, 2, item.product_id);
            check(sqlite3_step(draw_down), db);
        }
        sqlite3_finalize(line);
        sqlite3_finalize(draw_down);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
}

// Keeps each benchmark's time per iteration so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void print_ratio(const std::string& measured, const std::string& bare, double target) const
    {
        const auto m = seconds_.find(measured), b = seconds_.find(bare);
        if (m == seconds_.end() || b == seconds_.end() || b->second <= 0)
            return;
        std::cout << measured << " / " << bare << " = " << m->second / b->second << " (target at most "
                  << target << ")" << std::endl;
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // Saving invoices changes the garage, so the benchmarks work on a copy of it with enough
    // stock for every run.
    bench::enter_ten_year_garage();
    const fs::path scratch = fs::temp_directory_path() / "bench_create_invoice";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::copy_file(database_file, scratch / database_file);
    fs::current_path(scratch);
    {
        sqlite3* db = open_garage();
        check(sqlite3_exec(db, "UPDATE products SET stock = 1000000000 WHERE id <= 50", nullptr, nullptr,
                           nullptr),
              db);
        sqlite3_close(db);
    }

    benchmark::RegisterBenchmark("open_create_invoice_window", open_create_invoice_window)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bare_customer_and_product_reads", bare_customer_and_product_reads)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("create_invoice_of_fifty_lines", create_invoice_of_fifty_lines)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bare_invoice_statements", bare_invoice_statements)
        ->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("open_create_invoice_window", "bare_customer_and_product_reads", 1.5);
    reporter.print_ratio("create_invoice_of_fifty_lines", "bare_invoice_statements", 1.3);
    benchmark::Shutdown();

    fs::current_path(fs::temp_directory_path());
    fs::remove_all(scratch);
    return 0;
}
