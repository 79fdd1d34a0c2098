// Each of the program's actions is timed beside the bare SQLite read of the same rows that it
// cannot avoid (open, prepare, step, copy out every text, close), in the same run; the "ratio"
// counter is the action's time over the bare read's.
#include "bench/ten_year_garage.h"
#include "bookings/bookings.h"
#include "common/list_view.h"
#include "customers/customer_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The rows of one query as the plain texts SQLite hands out; the parameter is bound when given.
std::vector<std::string> bare_read(const char* sql, const std::string* parameter)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("invoice_app.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the database");
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    if (parameter)
        sqlite3_bind_text(statement, 1, parameter->data(), static_cast<int>(parameter->size()),
                          SQLITE_TRANSIENT);
    std::vector<std::string> cells;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            cells.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return cells;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times the bare read and the action in each iteration, taking turns at going first so that
// neither always inherits the other's heap; the action's time is the one reported, and "ratio" is
// the action's total over the bare read's. What tidy does after the action (closing a window) is
// timed by neither.
template <typename Bare, typename Action, typename Tidy>
void paired(benchmark::State& state, Bare bare, Action action, Tidy tidy)
{
    double bare_total = 0, action_total = 0;
    bool bare_first = true;
    for (auto _ : state) {
        const auto time_bare = [&] {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(bare());
            bare_total += seconds_since(start);
        };
        if (bare_first)
            time_bare();
        const auto start = Clock::now();
        action();
        const double took = seconds_since(start);
        action_total += took;
        state.SetIterationTime(took);
        tidy();
        if (!bare_first)
            time_bare();
        bare_first = !bare_first;
    }
    state.counters["bare_ms"] =
        benchmark::Counter(bare_total * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(action_total / bare_total);
}

void no_tidy() {}

const char* const all_customers = "SELECT id, name, address1, address2, postcode, phone FROM customers";

void BM_OpenCustomerWindow(benchmark::State& state)
{
    QWidget* window = nullptr;
    paired(
        state, [] { return bare_read(all_customers, nullptr); }, [&] { window = open_customer_window(); },
        [&] { delete window; });
}
BENCHMARK(BM_OpenCustomerWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window's own Search, from the click to the refilled list.
void BM_SearchCustomersOneLetter(benchmark::State& state)
{
    const std::string pattern = "%a%";
    QWidget* window = open_customer_window();
    window->findChild<QLineEdit*>("customer_search_entry")->setText("a");
    auto* search = window->findChild<QPushButton*>("customer_search_button");
    paired(
        state,
        [&] {
            return bare_read(
                "SELECT id, name, address1, address2, postcode, phone FROM customers WHERE name LIKE ?",
                &pattern);
        },
        [&] { search->click(); }, no_tidy);
    state.counters["rows"] =
        benchmark::Counter(window->findChild<ListView*>("customer_list")->rows().rowCount());
    delete window;
}
BENCHMARK(BM_SearchCustomersOneLetter)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FetchBookingsOfOneDay(benchmark::State& state)
{
    ListView list({{"ID", "Booking ID", 100},
                   {"Name", "Customer Name"},
                   {"Description", "Job Description"},
                   {"Contact", "Contact"}});
    list.rows().define_tag("oddrow", QColor("#E8E8E8"));
    list.rows().define_tag("evenrow", QColor("#DFDFDF"));
    // A day from the middle of the ten years.
    const std::string day =
        bare_read("SELECT date FROM bookings ORDER BY id LIMIT 1 OFFSET 25000", nullptr).at(0);
    const QString day_text = QString::fromStdString(day);
    paired(
        state,
        [&] {
            return bare_read("SELECT id, name, job_description, contact FROM bookings WHERE date = ?", &day);
        },
        [&] { fetch_bookings(day_text, list); }, no_tidy);
    state.counters["rows"] = benchmark::Counter(list.rows().rowCount());
}
BENCHMARK(BM_FetchBookingsOfOneDay)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    garage::bench::enter_ten_year_garage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
