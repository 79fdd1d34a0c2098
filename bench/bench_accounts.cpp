#include "accounts/accounts_summary.h"
#include "bench/bare_file.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "store/store.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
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

// Grows a table indexed by dense identifiers to hold id, filling with absent, into the room made for
// it where there is some, and notes in ids the identifiers it must hold.
template <typename T> T& at_id(std::vector<T>& table, std::int64_t id, T absent, std::size_t& ids)
{
    const auto at = static_cast<std::size_t>(id);
    if (at >= table.size())
        table.resize(std::max({at + 1, table.capacity(), 2 * table.size()}), absent);
    ids = std::max(ids, at + 1);
    return table[at];
}

struct FloorRow
{
    double sales = 0, profit = 0;
};

// The tables' sizes an earlier read found, for which a floor makes its arrays up front.
struct TableSizes
{
    std::size_t customers = 0, name_bytes = 0, customer_ids = 0, invoice_ids = 0, product_ids = 0;
};

// The least any summary must do: each of the four tables read once, straight through, and joined
// in memory through arrays indexed by their dense identifiers; customers grouped by name (a hash of
// the names where they lie) in the order of their first line, and every sum added in line order,
// as the summary's own bytes need.
double floor_summary(const Period& period, std::size_t& rows, TableSizes& sizes)
{
    const int first = day_of(period.start), last = day_of(period.end);
    constexpr int absent = -1;
    BareFile file;
    Texts names;
    std::vector<int> group_of_customer, group_of_invoice;
    std::vector<double> cost_of_product;
    reserve(names, sizes.customers, sizes.name_bytes);
    group_of_customer.reserve(sizes.customer_ids);
    group_of_invoice.reserve(sizes.invoice_ids);
    cost_of_product.reserve(sizes.product_ids);
    TableSizes found;
    {
        auto customers = file.query("SELECT id, name FROM customers");
        while (customers.step()) {
            at_id(group_of_customer, customers.whole(0), absent, found.customer_ids) =
                static_cast<int>(names.size());
            names.add(customers.text(1));
        }
    }
    // Grouped once all are read, so the names the hash views stay where they lie.
    std::unordered_map<std::string_view, int> group_of_name;
    group_of_name.reserve(names.size());
    std::vector<int> group_at(names.size());
    for (std::size_t c = 0; c < names.size(); ++c)
        group_at[c] =
            group_of_name.try_emplace(names[c], static_cast<int>(group_of_name.size())).first->second;
    for (int& group : group_of_customer)
        if (group != absent)
            group = group_at[static_cast<std::size_t>(group)];
    {
        std::string last_date;
        bool in_period = false;
        auto invoices = file.query("SELECT id, customer_id, date FROM invoices");
        while (invoices.step()) {
            const std::string_view date = invoices.text(2);
            if (date != last_date) {
                last_date = date;
                const std::optional<int> day = calendar_day(date);
                in_period = day && *day >= first && *day <= last;
            }
            const auto customer = static_cast<std::size_t>(invoices.whole(1));
            at_id(group_of_invoice, invoices.whole(0), absent, found.invoice_ids) =
                in_period && customer < group_of_customer.size() ? group_of_customer[customer] : absent;
        }
    }
    {
        auto products = file.query("SELECT id, cost_price FROM products");
        while (products.step())
            at_id(cost_of_product, products.whole(0), std::numeric_limits<double>::quiet_NaN(),
                  found.product_ids) = products.real(1);
    }
    // Lines some dozens at a time, each one's cost and its group's sums fetched ahead as it is
    // read and summed in line order, as the summary does: at many products and customers their
    // tables no longer stay in the processor's caches.
    struct Line
    {
        int group;
        std::size_t product;
        double quantity, sale_price;
    };
    std::array<Line, 64> batch;
    std::size_t batched = 0;
    std::vector<FloorRow> sums(group_of_name.size());
    std::vector<bool> listed(group_of_name.size());
    std::size_t listed_rows = 0;
    double revenue = 0;
    const auto sum_batch = [&] {
        for (std::size_t i = 0; i < batched; ++i) {
            const Line& line = batch[i];
            const double cost = cost_of_product[line.product];
            if (std::isnan(cost))
                continue;
            const auto at = static_cast<std::size_t>(line.group);
            if (!listed[at]) {
                listed[at] = true;
                ++listed_rows;
            }
            sums[at].sales += line.sale_price * line.quantity;
            sums[at].profit += (line.sale_price - cost) * line.quantity;
            revenue += line.sale_price * line.quantity;
        }
        batched = 0;
    };
    auto lines = file.query("SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items");
    while (lines.step()) {
        const auto invoice = static_cast<std::size_t>(lines.whole(0));
        const int group = invoice < group_of_invoice.size() ? group_of_invoice[invoice] : absent;
        if (group == absent)
            continue;
        const auto product = static_cast<std::size_t>(lines.whole(1));
        if (product >= cost_of_product.size())
            continue;
        __builtin_prefetch(&cost_of_product[product]);
        __builtin_prefetch(&sums[static_cast<std::size_t>(group)]);
        batch[batched++] = {group, product, static_cast<double>(lines.whole(2)), lines.real(3)};
        if (batched == batch.size())
            sum_batch();
    }
    sum_batch();
    rows = listed_rows;
    found.customers = names.size();
    found.name_bytes = names.text.size();
    sizes = found;
    return revenue;
}

// The four-table join summed to one row: the least the store's own query engine does for it.
double sql_floor(const Period& period)
{
    // The period's date texts, as the garage writes them.
    std::string dates = "[";
    for (QDate d = QDate::fromString(QString::fromStdString(period.start), "dd-MM-yyyy"),
               end = QDate::fromString(QString::fromStdString(period.end), "dd-MM-yyyy");
         d <= end; d = d.addDays(1))
        dates += (dates.size() > 1 ? ",\"" : "\"") + d.toString("dd-MM-yyyy").toStdString() + "\"";
    dates += "]";
    BareFile file;
    auto query = file.query("SELECT SUM(invoice_items.sale_price * invoice_items.quantity) "
                            "FROM invoices "
                            "JOIN customers ON invoices.customer_id = customers.id "
                            "JOIN invoice_items ON invoice_items.invoice_id = invoices.id "
                            "JOIN products ON invoice_items.product_id = products.id "
                            "WHERE invoices.date IN (SELECT value FROM json_each(?1))",
                            &dates);
    return query.step() ? query.real(0) : 0;
}

// One scan of the invoice lines, each of their columns read: what any summary of any period must
// do at the least when the store keeps no index.
double lines_scan()
{
    BareFile file;
    double sum = 0;
    auto lines = file.query("SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items");
    while (lines.step())
        sum += static_cast<double>(lines.whole(0) + lines.whole(1) + lines.whole(2)) + lines.real(3);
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
    // Every summary reads the whole store's invoice lines, whatever its period.
    grows_with_invoice_lines(state);
    std::size_t floor_rows = 0;
    TableSizes sizes;
    const double floor_revenue = floor_summary(period, floor_rows, sizes);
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
    TableSizes sizes;
    floor_summary(period, rows, sizes);
    const auto bare = [&] { floor_summary(period, rows, sizes); };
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
    grows_with_invoice_lines(state);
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
     "calculate_and_export over ten years / each table read once, joined through arrays by identifier", 1.2,
     7},
    {"one_month", one_month, "calculate_and_export over one month / one scan of the invoice lines", 1.2, 9},
    {"whole_ten_years_sql", whole_ten_years_sql,
     "calculate_and_export over ten years / the four-table SQL join summed to one row", 0, 5},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
