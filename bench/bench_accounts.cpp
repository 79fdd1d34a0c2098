#include "accounts/accounts_summary.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "store/store.h"

#include <QDate>
#include <QFile>
#include <benchmark/benchmark.h>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace garage::bench {
namespace {

struct Period
{
    std::string start, end;
};

int day_of(const std::string& date)
{
    return calendar_day(date).value_or(0);
}

sqlite3* open_bare()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return db;
}

template <typename OnRow> void scan(sqlite3* db, const char* sql, OnRow on_row)
{
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    while (sqlite3_step(query) == SQLITE_ROW)
        on_row(query);
    sqlite3_finalize(query);
}

std::string_view text_of(sqlite3_stmt* row, int column)
{
    return {reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
            static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

struct FloorRow
{
    std::string_view name;
    double sales = 0, profit = 0;
};

// The least any summary must do: each of the four tables read once, straight through, and joined
// in memory by hash maps, customers grouped by name in the order of their first line and every
// sum added in line order, as the summary's own bytes need.
double floor_summary(const Period& period, std::size_t& rows)
{
    const int first = day_of(period.start), last = day_of(period.end);
    sqlite3* db = open_bare();
    std::unordered_map<std::string, int> group_of_name;
    std::unordered_map<sqlite3_int64, int> group_of_customer;
    std::vector<std::string_view> names;
    scan(db, "SELECT id, name FROM customers", [&](sqlite3_stmt* row) {
        const auto entry =
            group_of_name.try_emplace(std::string(text_of(row, 1)), static_cast<int>(group_of_name.size()))
                .first;
        if (static_cast<std::size_t>(entry->second) == names.size())
            names.push_back(entry->first);
        group_of_customer[sqlite3_column_int64(row, 0)] = entry->second;
    });
    std::unordered_map<sqlite3_int64, int> group_of_invoice;
    scan(db, "SELECT id, customer_id, date FROM invoices", [&](sqlite3_stmt* row) {
        const std::optional<int> day = calendar_day(text_of(row, 2));
        const auto customer = group_of_customer.find(sqlite3_column_int64(row, 1));
        if (day && *day >= first && *day <= last && customer != group_of_customer.end())
            group_of_invoice.emplace(sqlite3_column_int64(row, 0), customer->second);
    });
    std::unordered_map<sqlite3_int64, double> cost_of_product;
    scan(db, "SELECT id, cost_price FROM products", [&](sqlite3_stmt* row) {
        cost_of_product.emplace(sqlite3_column_int64(row, 0), sqlite3_column_double(row, 1));
    });
    std::unordered_map<int, std::size_t> row_of_group;
    std::vector<FloorRow> csv_rows;
    double revenue = 0;
    scan(db, "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items",
         [&](sqlite3_stmt* row) {
             const auto invoice = group_of_invoice.find(sqlite3_column_int64(row, 0));
             if (invoice == group_of_invoice.end())
                 return;
             const auto cost = cost_of_product.find(sqlite3_column_int64(row, 1));
             if (cost == cost_of_product.end())
                 return;
             const double quantity = static_cast<double>(sqlite3_column_int64(row, 2));
             const double sale_price = sqlite3_column_double(row, 3);
             const auto [at, added] = row_of_group.try_emplace(invoice->second, csv_rows.size());
             if (added)
                 csv_rows.push_back({names[static_cast<std::size_t>(invoice->second)]});
             csv_rows[at->second].sales += sale_price * quantity;
             csv_rows[at->second].profit += (sale_price - cost->second) * quantity;
             revenue += sale_price * quantity;
         });
    sqlite3_close(db);
    rows = csv_rows.size();
    return revenue;
}

// The four-table join summed to one row: the least the store's own query engine does for it.
double sql_floor(const Period& period)
{
    sqlite3* db = open_bare();
    double revenue = 0;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT SUM(invoice_items.sale_price * invoice_items.quantity) "
                       "FROM invoices "
                       "JOIN customers ON invoices.customer_id = customers.id "
                       "JOIN invoice_items ON invoice_items.invoice_id = invoices.id "
                       "JOIN products ON invoice_items.product_id = products.id "
                       "WHERE invoices.date IN (SELECT value FROM json_each(?))",
                       -1, &query, nullptr);
    // The period's date texts, as the garage writes them.
    std::string dates = "[";
    for (QDate d = QDate::fromString(QString::fromStdString(period.start), "dd-MM-yyyy"),
               end = QDate::fromString(QString::fromStdString(period.end), "dd-MM-yyyy");
         d <= end; d = d.addDays(1))
        dates += (dates.size() > 1 ? ",\"" : "\"") + d.toString("dd-MM-yyyy").toStdString() + "\"";
    dates += "]";
    sqlite3_bind_text(query, 1, dates.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(query) == SQLITE_ROW)
        revenue = sqlite3_column_double(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return revenue;
}

// One scan of the invoice lines, each of their columns read: what any summary of any period must
// do at the least when the store keeps no index.
double lines_scan()
{
    sqlite3* db = open_bare();
    double sum = 0;
    scan(db, "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items",
         [&](sqlite3_stmt* row) {
             sum += static_cast<double>(sqlite3_column_int64(row, 0) + sqlite3_column_int64(row, 1) +
                                        sqlite3_column_int64(row, 2)) +
                    sqlite3_column_double(row, 3);
         });
    sqlite3_close(db);
    return sum;
}

// The summary from the click to the closed file, its outcome checked.
std::function<void()> summary_of(const Period& period, bool& written)
{
    return [&period, &written] {
        const QString start = QString::fromStdString(period.start), end = QString::fromStdString(period.end);
        written = calculate_and_export(Store(), start, end).outcome == SummaryOutcome::written;
    };
}

void check_against_floor(benchmark::State& state, const Period& period, bool written)
{
    std::size_t floor_rows = 0;
    const double floor_revenue = floor_summary(period, floor_rows);
    const PeriodTotals ours = gather_period(Store(), day_of(period.start), day_of(period.end));
    expect(state, written && ours.revenue == floor_revenue && ours.customers.size() == floor_rows,
           "the summary should give the floor's sums and rows");
    QFile::remove(
        summary_file_name(QString::fromStdString(period.start), QString::fromStdString(period.end)));
}

// The peak resident memory each side adds, once each after the timed turns.
void compare_memory(benchmark::State& state, const std::function<void()>& ours,
                    const std::function<void()>& bare)
{
    double before = watch_peak_resident();
    ours();
    const double ours_bytes = peak_resident() - before;
    before = watch_peak_resident();
    bare();
    const double bare_bytes = peak_resident() - before;
    state.counters["ours_peak_mb"] = ours_bytes / 1e6;
    state.counters["floor_peak_mb"] = bare_bytes / 1e6;
    state.counters["memory_ratio"] = ours_bytes / bare_bytes;
}

std::string invoice_date(const char* query)
{
    FileConnection connection;
    auto q = connection.prepare(query);
    if (!q.executeStep())
        throw std::runtime_error("the ten-year garage has no invoices");
    return q.getColumn(0).getString();
}

// Invoices are numbered in date order, so the first and last hold the ten years' ends, and the
// month is the one holding the 100,001st invoice.
Period whole_period()
{
    return {invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1"),
            invoice_date("SELECT date FROM invoices ORDER BY id DESC LIMIT 1")};
}

Period month_period()
{
    const QDate middle = QDate::fromString(
        QString::fromStdString(invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1 OFFSET 100000")),
        "dd-MM-yyyy");
    const QDate first = middle.addDays(1 - middle.day());
    return {first.toString("dd-MM-yyyy").toStdString(),
            first.addMonths(1).addDays(-1).toString("dd-MM-yyyy").toStdString()};
}

void whole_ten_years(benchmark::State& state)
{
    const Period period = whole_period();
    bool written = false;
    std::size_t rows = 0;
    const auto ours = summary_of(period, written);
    const auto bare = [&] { floor_summary(period, rows); };
    run_pair(state, {nothing, ours}, {nothing, bare});
    compare_memory(state, ours, bare);
    check_against_floor(state, period, written);
}

void whole_ten_years_sql(benchmark::State& state)
{
    const Period period = whole_period();
    bool written = false;
    double revenue = 0;
    run_pair(state, {nothing, summary_of(period, written)}, {nothing, [&] { revenue = sql_floor(period); }});
    expect(state, written && revenue > 0, "the period gave no summary");
    QFile::remove(
        summary_file_name(QString::fromStdString(period.start), QString::fromStdString(period.end)));
}

void one_month(benchmark::State& state)
{
    const Period period = month_period();
    bool written = false;
    run_pair(state, {nothing, summary_of(period, written)},
             {nothing, [] { benchmark::DoNotOptimize(lines_scan()); }});
    check_against_floor(state, period, written);
}

const Pair pairs[] = {
    {"whole_ten_years", whole_ten_years,
     "calculate_and_export over ten years / each table read once, joined by hash maps", 1.5, 7},
    {"one_month", one_month, "calculate_and_export over one month / one scan of the invoice lines", 1.5, 9},
    {"whole_ten_years_sql", whole_ten_years_sql,
     "calculate_and_export over ten years / the four-table SQL join summed to one row", 0, 5},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
