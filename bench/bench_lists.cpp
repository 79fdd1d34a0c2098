#include "bench/ten_year_garage.h"
#include "common/list_view.h"
#include "common/numbers.h"
#include "store/connection.h"
#include "store/store.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace garage::bench {
namespace {

// Each benchmark times the list's work and the bare work it cannot avoid in turns, in the same
// iterations, so a busy machine slows both alike; the ratios are of the median times. The wall clock
// is what the user waits; the thread's CPU time leaves out Qt's painting threads and the waits on them.
struct Side
{
    std::function<void()> prepare; // untimed: brings the data back to where the work starts
    std::function<void()> work;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times
{
    double wall = 0;
    double cpu = 0; // of this thread alone: what the work itself costs, without waits for other threads
};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Times time_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            thread_cpu_seconds() - cpu_start};
}

void run_pair(benchmark::State& state, const Side& ours, const Side& bare)
{
    std::vector<double> ours_wall, bare_wall, ours_cpu, bare_cpu;
    for (auto _ : state) {
        // Taking turns at going first keeps a warm cache from favouring either side.
        const bool bare_first = bare_wall.size() % 2 == 0;
        Times ours_time, bare_time;
        for (int turn = 0; turn < 2; ++turn) {
            const Side& side = (turn == 0) == bare_first ? bare : ours;
            side.prepare();
            (&side == &bare ? bare_time : ours_time) = time_of(side.work);
        }
        ours_wall.push_back(ours_time.wall);
        bare_wall.push_back(bare_time.wall);
        ours_cpu.push_back(ours_time.cpu);
        bare_cpu.push_back(bare_time.cpu);
        state.SetIterationTime(ours_time.wall);
    }
    state.counters["ours_ms"] = median(ours_wall) * 1e3;
    state.counters["bare_ms"] = median(bare_wall) * 1e3;
    state.counters["ratio"] = median(ours_wall) / median(bare_wall);
    state.counters["cpu_ratio"] = median(ours_cpu) / median(bare_cpu);
}

void nothing() {}

// The list has been filled or sorted for the user only when the view has caught up with it.
void let_the_view_respond()
{
    QCoreApplication::processEvents();
}

// The list at its own size, as a window lays it out.
void show(ListView& view)
{
    view.resize(view.sizeHint());
    view.show();
    let_the_view_respond();
}

void expect(benchmark::State& state, bool holds, const char* what)
{
    if (!holds)
        state.SkipWithError(what);
}

// As the customer window shows them: six text columns at the default width, never sorted.
std::vector<ListColumn> customer_columns()
{
    return {{"id", "ID"},
            {"name", "Name"},
            {"address1", "Address1"},
            {"address2", "Address2"},
            {"postcode", "Postcode"},
            {"phone", "Phone"}};
}

std::vector<ListRow> customer_rows(std::vector<CustomerRow> customers)
{
    std::vector<ListRow> rows;
    rows.reserve(customers.size());
    for (auto& c : customers) {
        // Appended one by one, so the texts move into the row rather than being shared and released.
        QStringList cells;
        cells.reserve(6);
        cells << QString::number(c.id) << std::move(c.name) << std::move(c.address1) << std::move(c.address2)
              << std::move(c.postcode) << std::move(c.phone);
        rows.push_back({std::move(cells), {}});
    }
    return rows;
}

// What any list of the customers must do at the least: read every row of the table, here into
// plain byte strings; read into QStrings instead, it shows what the texts alone cost a Qt list.
template <typename Text> struct BareCustomers
{
    std::vector<std::int64_t> ids;
    std::vector<Text> texts[5];
};

template <typename Text> BareCustomers<Text> read_customers_bare()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, address1, address2, postcode, phone FROM customers", -1, &query,
                       nullptr);
    BareCustomers<Text> read;
    while (sqlite3_step(query) == SQLITE_ROW) {
        read.ids.push_back(sqlite3_column_int64(query, 0));
        for (int c = 0; c < 5; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, c + 1));
            const int bytes = sqlite3_column_bytes(query, c + 1);
            if constexpr (std::is_same_v<Text, QString>)
                read.texts[c].push_back(QString::fromUtf8(text, bytes));
            else
                read.texts[c].emplace_back(text, static_cast<std::size_t>(bytes));
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return read;
}

const Side bare_customer_read = {nothing, [] {
                                     if (read_customers_bare<std::string>().ids.size() != 20'000)
                                         throw std::runtime_error(
                                             "the ten-year garage should hold 20,000 customers");
                                 }};

void customer_list_fill(benchmark::State& state)
{
    ListView view(customer_columns());
    show(view);
    run_pair(state,
             {// Each fill starts from the empty list of a newly opened window.
              [&] {
                  view.rows().clear();
                  let_the_view_respond();
              },
              [&] {
                  view.rows().set_rows(customer_rows(fetch_customers()));
                  let_the_view_respond();
              }},
             bare_customer_read);
    expect(state, view.rows().rowCount() == 20'000, "the list should show 20,000 customers");
}

void customer_fetch(benchmark::State& state)
{
    run_pair(state, {nothing, [] { benchmark::DoNotOptimize(fetch_customers().data()); }},
             bare_customer_read);
}

void customer_bare_read_into_qstrings(benchmark::State& state)
{
    run_pair(state, {nothing, [] { benchmark::DoNotOptimize(read_customers_bare<QString>().ids.data()); }},
             bare_customer_read);
}

// The saved invoices of ten years, as a list shows them.
struct InvoiceList
{
    std::vector<ListRow> rows;
    std::vector<QString> customer_names;
    std::vector<double> totals;
};

const InvoiceList& invoice_list()
{
    static const InvoiceList list = [] {
        InvoiceList l;
        Connection connection;
        auto query =
            connection.prepare("SELECT invoices.id, customers.name, invoices.date, invoices.total "
                               "FROM invoices JOIN customers ON customers.id = invoices.customer_id");
        while (query.executeStep()) {
            const double total = query.getColumn(3).getDouble();
            l.customer_names.push_back(text_at(query, 1));
            l.totals.push_back(total);
            l.rows.push_back({{QString::number(query.getColumn(0).getInt64()), l.customer_names.back(),
                               text_at(query, 2), shortest_text(total)},
                              {}});
        }
        return l;
    }();
    return list;
}

constexpr int id_column = 0;
constexpr int customer_column = 1;
constexpr int total_column = 3;

std::vector<ListColumn> invoice_columns()
{
    return {{"id", "ID", 80, true},
            {"customer", "Customer Name"},
            {"date", "Date", 100},
            {"total", "Total", 100, true}};
}

// The list in invoice order with one row selected, as the user leaves it before clicking a heading.
void fill_invoice_view(ListView& view)
{
    view.rows().set_rows(invoice_list().rows);
    view.selectionModel()->select(view.rows().index(10, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    let_the_view_respond();
}

template <typename Key>
void run_sort_pair(benchmark::State& state, const std::vector<Key>& column_keys,
                   const std::function<bool(ListModel&)>& sort_list)
{
    ListView view(invoice_columns());
    show(view);
    fill_invoice_view(view);
    std::vector<Key> keys;
    bool sorted = true;
    run_pair(state,
             {[&] {
                  view.rows().sort_by_number(id_column, false);
                  let_the_view_respond();
              },
              [&] {
                  sorted = sort_list(view.rows()) && sorted;
                  let_the_view_respond();
              }},
             {[&] { keys = column_keys; },
              [&] {
                  std::stable_sort(keys.begin(), keys.end());
                  benchmark::DoNotOptimize(keys.data());
              }});
    expect(state, view.rows().rowCount() == 200'000, "the ten-year garage should hold 200,000 invoices");
    expect(state, sorted, "every total should read as a number");
}

void invoice_sort_by_text(benchmark::State& state)
{
    run_sort_pair(state, invoice_list().customer_names, [](ListModel& rows) {
        rows.sort_by_text(customer_column, false);
        return true;
    });
}

void invoice_sort_by_number(benchmark::State& state)
{
    run_sort_pair(state, invoice_list().totals,
                  [](ListModel& rows) { return rows.sort_by_number(total_column, false); });
}

const struct Pair
{
    const char* name;
    void (*run)(benchmark::State&);
    const char* what;
    double target;
} pairs[] = {
    {"customer_list_fill", customer_list_fill, "fetch_customers + set_rows of 20,000 rows / bare SQLite read",
     1.5},
    {"customer_fetch", customer_fetch, "  of which fetch_customers alone / bare SQLite read", 0},
    {"customer_bare_read_into_qstrings", customer_bare_read_into_qstrings,
     "  and a bare SQLite read into QStrings / bare SQLite read", 0},
    {"invoice_sort_by_text", invoice_sort_by_text,
     "sort_by_text of 200,000 invoices / std::stable_sort of the names", 2.0},
    {"invoice_sort_by_number", invoice_sort_by_number,
     "sort_by_number of 200,000 invoices / std::stable_sort of the totals", 2.0},
};

// Prints the runs as usual and, once all have run, each pair's ratio against its target.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto ratio = run.counters.find("ratio");
            const auto cpu_ratio = run.counters.find("cpu_ratio");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && ratio != run.counters.end() &&
                cpu_ratio != run.counters.end())
                ratios_.push_back({run.run_name.function_name, ratio->second.value, cpu_ratio->second.value});
        }
    }

    void print_ratios() const
    {
        std::printf("\nRatios of median times, the list's work against the bare work in the same run\n"
                    "(wall clock, then this thread's CPU time):\n");
        for (const auto& [name, ratio, cpu_ratio] : ratios_)
            for (const auto& pair : pairs)
                if (name == pair.name && pair.target > 0)
                    std::printf("  %-70s %5.2f  %5.2f  (target at most %.1f: %s)\n", pair.what, ratio,
                                cpu_ratio, pair.target, ratio <= pair.target ? "met" : "MISSED");
                else if (name == pair.name)
                    std::printf("  %-70s %5.2f  %5.2f  (for comparison)\n", pair.what, ratio, cpu_ratio);
        std::fflush(stdout);
    }

private:
    struct Ratios
    {
        std::string name;
        double wall, cpu;
    };
    std::vector<Ratios> ratios_;
};

void register_benchmarks()
{
    for (const auto& pair : pairs)
        benchmark::RegisterBenchmark(pair.name, pair.run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
}

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    garage::bench::enter_ten_year_garage();
    garage::bench::register_benchmarks();
    garage::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
