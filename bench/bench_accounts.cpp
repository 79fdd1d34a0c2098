#include "accounts/accounts_summary.h"
#include "bench/ten_year_garage.h"
#include "common/modal.h"
#include "store/connection.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

// Takes the boxes of a run without showing them, keeping the last one to check the run's outcome.
class QuietModal : public Modal
{
public:
    void info(const QString& title, const QString&) override { last_ = title; }
    void error(const QString& title, const QString&) override { last_ = title; }
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    std::optional<std::int64_t> ask_whole_number(const QString&, const QString&, std::int64_t,
                                                 std::int64_t) override
    {
        return std::nullopt;
    }
    QString last_;
};

struct Period
{
    std::string start, end;
};

// The bare work any summary must do: one statement that joins the lines of the period and sums
// them per customer name, read to the end.
double bare_summary(const Period& period)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT customers.name, SUM(invoice_items.sale_price * invoice_items.quantity), "
                       "SUM((invoice_items.sale_price - products.cost_price) * invoice_items.quantity) "
                       "FROM invoices "
                       "JOIN customers ON invoices.customer_id = customers.id "
                       "JOIN invoice_items ON invoice_items.invoice_id = invoices.id "
                       "JOIN products ON invoice_items.product_id = products.id "
                       "WHERE substr(invoices.date, 7, 4) || substr(invoices.date, 4, 2) || "
                       "substr(invoices.date, 1, 2) BETWEEN ? AND ? "
                       "GROUP BY customers.name",
                       -1, &query, nullptr);
    auto sortable = [](const std::string& d) { return d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2); };
    const std::string first = sortable(period.start), last = sortable(period.end);
    sqlite3_bind_text(query, 1, first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 2, last.c_str(), -1, SQLITE_TRANSIENT);
    double revenue = 0;
    while (sqlite3_step(query) == SQLITE_ROW)
        revenue += sqlite3_column_double(query, 1);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return revenue;
}

double seconds_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The summary from the click to the closed file, timed in turns with the bare statement so a
// busy machine slows both alike; the ratio is of the median times.
void summary_against_bare(benchmark::State& state, const Period& period)
{
    QuietModal boxes;
    install_modal(&boxes);
    std::vector<double> ours, bare;
    double bare_revenue = 0;
    for (auto _ : state) {
        const bool bare_first = bare.size() % 2 == 0;
        double ours_time = 0, bare_time = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == bare_first)
                bare_time = seconds_of([&] { bare_revenue = bare_summary(period); });
            else
                ours_time = seconds_of([&] {
                    calculate_and_export(QString::fromStdString(period.start),
                                         QString::fromStdString(period.end));
                });
        }
        ours.push_back(ours_time);
        bare.push_back(bare_time);
        state.SetIterationTime(ours_time);
    }
    install_modal(nullptr);
    if (boxes.last_ != "Export Successful" || bare_revenue <= 0)
        state.SkipWithError("the period gave no summary");
    QFile::remove(
        summary_file_name(QString::fromStdString(period.start), QString::fromStdString(period.end)));
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["bare_ms"] = median(bare) * 1e3;
    state.counters["ratio"] = median(ours) / median(bare);
}

std::string invoice_date(const char* query)
{
    Connection connection;
    auto q = connection.prepare(query);
    if (!q.executeStep())
        throw std::runtime_error("the ten-year garage has no invoices");
    return q.getColumn(0).getString();
}

struct Pair
{
    const char* name;
    const char* what;
    double target;
};
const Pair pairs[] = {
    {"whole_ten_years", "calculate_and_export over ten years / one SQL join summed per name", 1.5},
    {"one_month", "calculate_and_export over one month / one SQL join summed per name", 1.5},
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && ratio != run.counters.end())
                ratios_.emplace_back(run.run_name.function_name, ratio->second.value);
        }
    }

    void print_ratios() const
    {
        std::printf("\nRatios of median times, the summary against the bare statement in the same run:\n");
        for (const auto& [name, ratio] : ratios_)
            for (const auto& pair : pairs)
                if (name == pair.name)
                    std::printf("  %-70s %5.2f  (target at most %.1f: %s)\n", pair.what, ratio, pair.target,
                                ratio <= pair.target ? "met" : "MISSED");
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, double>> ratios_;
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    using namespace garage::bench;
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    enter_ten_year_garage();
    // Invoices are numbered in date order, so the first and last hold the ten years' ends.
    const Period whole{invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1"),
                       invoice_date("SELECT date FROM invoices ORDER BY id DESC LIMIT 1")};
    const std::string middle = invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1 OFFSET 100000");
    const QDate first_of_month =
        QDate::fromString(QString::fromStdString(middle), "dd-MM-yyyy")
            .addDays(1 - QDate::fromString(QString::fromStdString(middle), "dd-MM-yyyy").day());
    const Period month{first_of_month.toString("dd-MM-yyyy").toStdString(),
                       first_of_month.addMonths(1).addDays(-1).toString("dd-MM-yyyy").toStdString()};
    const Period periods[] = {whole, month};
    for (std::size_t i = 0; i < std::size(pairs); ++i)
        benchmark::RegisterBenchmark(
            pairs[i].name,
            [period = periods[i]](benchmark::State& state) { summary_against_bare(state, period); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
