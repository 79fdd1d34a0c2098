// How long a list open on one desk takes to show a row that another desk saved: from the save's
// commit to the refilled list, while 1 and then 5 other desks save ten times a second each. The
// lists followed are Customer Management's register (the desks save customers) and Saved Invoices
// (the desks save invoices; each refill reads every invoice of the garage). Run on the server named
// by GARAGE_BENCH_DATABASE_URL, where bench_postgres has copied the ten-year garage: a case fails
// unless the server holds the garage's customers and invoices. Each save seen is one run's
// iteration, its wait the iteration's time; the counters give the median and the 95th percentile
// of the waits, and how many refills the list ran and how often.
#include "bench/paired.h"
#include "bench/table_rows.h"
#include "bench/ten_year_garage.h"
#include "common/list_view.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_window.h"
#include "store/engine.h"
#include "store/store.h"
#include "store/store_choice.h"

#include <QApplication>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace garage::bench {
namespace {

using clock = std::chrono::steady_clock;

// The saves seen in one run, whichever desks save them: at 5 desks, 40 from each.
constexpr int saves_seen = 200;
constexpr auto save_gap = std::chrono::milliseconds(100);
// Far beyond the second a list may take: a save not shown by then is never shown.
constexpr auto longest_wait = std::chrono::seconds(30);
constexpr const char* marker = "bench follow ";

std::string server_address()
{
    const char* uri = std::getenv("GARAGE_BENCH_DATABASE_URL");
    return uri ? uri : "";
}

std::int64_t count_of(const Store& store, const char* sql)
{
    auto session = store.open();
    const auto statement = session->prepare(sql);
    if (!statement->step())
        throw std::runtime_error(std::string("no answer to ") + sql);
    return statement->whole(0);
}

// What a round adds: how its rows are told from the list's rows before it, and the statements that
// take them back out, so the next round finds the garage as it was.
struct Round
{
    std::function<bool(const ListModel& rows, int row)> ours;
    std::vector<std::string> removal;
};

// A list open on the watching desk, and what the other desks save into it.
struct FollowedList
{
    const char* window;
    const char* list;
    std::function<void(const Store&)> open;
    // Taken before a round starts.
    std::function<Round(const Store& server)> round_from_now;
    // Saves the desk's n-th row of the round on its own store, and gives the text of the row's
    // key_column.
    std::function<QString(const Store& desk, int desk_number, int n, std::mt19937& random)> save;
    int key_column;
};

// The customers saved in a round are named for it; they come last in the register's order.
const FollowedList customer_register{
    "customer_window",
    "customer_list",
    [](const Store& store) { open_customer_window(store); },
    [](const Store&) -> Round {
        return {[](const ListModel& rows, int row) { return rows.cell_text(row, 1).startsWith(marker); },
                {"DELETE FROM customers WHERE name LIKE 'bench follow %'"}};
    },
    [](const Store& desk, int number, int n, std::mt19937&) {
        const QString name = QString("%1d%2 n%3").arg(marker).arg(number).arg(n);
        insert_customer(desk, {0, name, "1 Road", "Town", "AB1 2CD", "0111"});
        return name;
    },
    1};

// The invoices saved in a round are numbered after every invoice before it, and come last. Each
// sells one of the busy products, whose stock bench_postgres has raised for every sale.
const FollowedList saved_invoices{
    "saved_invoices_window",
    "saved_invoices_list",
    view_saved_invoices_ui,
    [](const Store& server) -> Round {
        const std::int64_t after = count_of(server, "SELECT COALESCE(MAX(id), 0) FROM invoices");
        return {
            [after](const ListModel& rows, int row) { return rows.cell_text(row, 0).toLongLong() > after; },
            {"DELETE FROM invoice_items WHERE invoice_id > " + std::to_string(after),
             "DELETE FROM invoices WHERE id > " + std::to_string(after)}};
    },
    [](const Store& desk, int number, int, std::mt19937& random) {
        const PendingItem line{1 + number, "Part", 10.0, 1};
        return QString::number(
            create_invoice(desk, 1 + static_cast<std::int64_t>(random() % 20'000), {line}));
    },
    0};

// The garage's own customers and invoices, as the ten-year garage's file holds them.
std::pair<std::int64_t, std::int64_t> rows_of_the_garage()
{
    SQLite::Database file(database_file, SQLite::OPEN_READONLY);
    return {file.execAndGet("SELECT count(*) FROM customers").getInt64(),
            file.execAndGet("SELECT count(*) FROM invoices").getInt64()};
}

// Why the server is not the ten-year garage's, or nothing when it is: a refill of an empty list
// would say nothing of the garage's lists.
std::string not_the_garage(const Store& server)
{
    const auto [customers, invoices] = rows_of_the_garage();
    std::int64_t held_customers = 0, held_invoices = 0;
    try {
        held_customers =
            count_of(server, "SELECT count(*) FROM customers WHERE name NOT LIKE 'bench follow %'");
        held_invoices = count_of(server, "SELECT count(*) FROM invoices");
    } catch (const StoreError& e) {
        return std::string("the server holds no garage (") + e.what() +
               "): bench_postgres copies the ten-year garage onto it first";
    }
    if (held_customers == customers && held_invoices >= invoices)
        return {};
    return "the server holds " + std::to_string(held_customers) + " customers and " +
           std::to_string(held_invoices) + " invoices, not the ten-year garage's " +
           std::to_string(customers) + " and " + std::to_string(invoices) +
           ": bench_postgres copies the garage onto it first";
}

// What the watching desk saw of the other desks' saves.
struct Watch
{
    std::mutex mutex;
    std::map<QString, clock::time_point> committed;
    std::map<QString, clock::time_point> shown;
    std::map<QString, bool> taken;
    std::vector<std::string> failed_saves;
    std::vector<clock::time_point> refills;
};

// The wait of one save both committed and shown and not yet taken, in seconds, or none yet.
std::optional<double> next_wait(Watch& watch)
{
    const std::lock_guard lock(watch.mutex);
    for (const auto& [key, at] : watch.shown) {
        const auto saved = watch.committed.find(key);
        if (saved == watch.committed.end() || watch.taken[key])
            continue;
        watch.taken[key] = true;
        // A refill can read the row before the saving desk has heard its commit's answer.
        return std::max(0.0, std::chrono::duration<double>(at - saved->second).count());
    }
    return std::nullopt;
}

// One iteration is one save seen on the list, its time the wait from the commit to the refill.
void follow(benchmark::State& state, const FollowedList& followed)
{
    const std::string uri = server_address();
    if (uri.empty()) {
        state.SkipWithError("GARAGE_BENCH_DATABASE_URL names no server: run bench/run_all.sh --postgres");
        return;
    }
    const Store server = Store::server(uri);
    if (const std::string why = not_the_garage(server); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int desks = static_cast<int>(state.range(0));
    const int saves_per_desk = (saves_seen + desks - 1) / desks;
    followed.open(server);
    QWidget* window = window_named(followed.window);
    auto* list = window ? window->findChild<ListView*>(followed.list) : nullptr;
    if (!list) {
        close_windows_named(followed.window);
        state.SkipWithError("the window opened without its list");
        return;
    }
    let_the_view_respond();
    const Round round = followed.round_from_now(server);

    Watch watch;
    const ListModel& rows = list->rows();
    const auto look = QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] {
        const auto now = clock::now();
        const std::lock_guard lock(watch.mutex);
        watch.refills.push_back(now);
        const int tail = std::max(0, rows.rowCount() - desks * saves_per_desk - 10);
        for (int row = rows.rowCount() - 1; row >= tail; --row)
            if (round.ours(rows, row))
                watch.shown.emplace(rows.cell_text(row, followed.key_column), now);
    });
    const auto began = clock::now();
    std::atomic<bool> stop = false;
    std::vector<std::thread> savers;
    for (int desk = 0; desk < desks; ++desk)
        savers.emplace_back([&, desk] {
            const Store own = Store::server(uri);
            std::mt19937 random(static_cast<unsigned>(desk) * 7919u + 17u);
            for (int n = 0; n < saves_per_desk && !stop; ++n) {
                std::this_thread::sleep_until(began + n * save_gap);
                try {
                    const QString key = followed.save(own, desk, n, random);
                    const auto at = clock::now();
                    const std::lock_guard lock(watch.mutex);
                    watch.committed.emplace(key, at);
                } catch (const std::exception& e) {
                    const std::lock_guard lock(watch.mutex);
                    watch.failed_saves.push_back(e.what());
                }
            }
        });
    // Wakes the loop to match commits heard after their refill.
    QTimer wake;
    wake.start(std::chrono::milliseconds(10));
    std::vector<double> waits;
    for (auto _ : state) {
        std::optional<double> wait;
        const auto deadline = clock::now() + longest_wait;
        while (!(wait = next_wait(watch)) && clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!wait) {
            stop = true;
            break;
        }
        waits.push_back(*wait * 1e3);
        state.SetIterationTime(*wait);
    }
    for (auto& saver : savers)
        saver.join();
    QObject::disconnect(look);
    const int listed = rows.rowCount();
    close_windows_named(followed.window);
    {
        const auto session = server.open();
        Transaction transaction(*session);
        for (const std::string& statement : round.removal)
            session->execute(statement);
        transaction.commit();
    }
    if (waits.size() < static_cast<std::size_t>(saves_seen)) {
        std::string why = std::to_string(saves_seen - waits.size()) + " of " + std::to_string(saves_seen) +
                          " saves never showed on the list";
        if (!watch.failed_saves.empty())
            why +=
                ", " + std::to_string(watch.failed_saves.size()) + " failed: " + watch.failed_saves.front();
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["median_ms"] = quantile(waits, 0.5);
    state.counters["p95_ms"] = quantile(waits, 0.95);
    state.counters["max_ms"] = *std::max_element(waits.begin(), waits.end());
    // The list's pace between its first refill and its last, and the closest two came together.
    const auto& refills = watch.refills;
    state.counters["refills"] = static_cast<double>(refills.size());
    if (refills.size() > 1) {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < refills.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(refills[i] - refills[i - 1]).count());
        state.counters["closest_refills_ms"] = *std::min_element(gaps.begin(), gaps.end());
        state.counters["refills_per_s"] =
            static_cast<double>(gaps.size()) /
            std::chrono::duration<double>(refills.back() - refills.front()).count();
    }
    state.counters["rows"] = listed;
}

void follow_registration(benchmark::internal::Benchmark* b)
{
    b->ArgName("desks")
        ->Arg(1)
        ->Arg(5)
        ->Iterations(saves_seen)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(follow, customer_register, customer_register)->Apply(follow_registration);
BENCHMARK_CAPTURE(follow, saved_invoices, saved_invoices)->Apply(follow_registration);

// The table's row: list, desks saving, saves seen, median, p95 and longest wait, refills, refills a
// second, the shortest time between two refills, rows in the list.
std::vector<std::string> rows(const benchmark::BenchmarkReporter::Run& run)
{
    const std::string& args = run.run_name.args;
    const bool invoices = run.run_name.function_name.find("saved_invoices") != std::string::npos;
    const auto at = [&](const char* name, const char* format = "%.1f") {
        return figure(counter(run, name), format);
    };
    return {joined({invoices ? "Saved Invoices" : "Customer Management", args.substr(args.find(':') + 1),
                    figure(static_cast<double>(run.iterations), "%.0f"), at("median_ms"), at("p95_ms"),
                    at("max_ms"), at("refills", "%.0f"), at("refills_per_s", "%.2f"),
                    at("closest_refills_ms"), at("rows", "%.0f")})};
}

int run(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    enter_ten_year_garage();
    return run_with_table(argc, argv, "bench_follow", rows);
}

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::main_of("bench_follow", argc, argv, garage::bench::run);
}
