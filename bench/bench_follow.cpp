// How long Customer Management, open on one desk, takes to show a customer that another desk saved:
// from the save's commit to the refilled list, while 1 and then 5 other desks save a customer ten
// times a second each. Run on the server named by GARAGE_BENCH_DATABASE_URL, where bench_postgres
// has copied the ten-year garage, so each refill reads its whole register. Prints the median and
// the 95th percentile of the waits, and how many refills the list ran.
#include "common/list_view.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "store/engine.h"
#include "store/postgres_engine.h"
#include "store/store.h"
#include "store/store_choice.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace garage::bench {
namespace {

using clock = std::chrono::steady_clock;

constexpr int saves_per_desk = 40;
constexpr const char* marker = "bench follow ";

struct Round
{
    std::vector<double> waits_ms;
    int refills = 0;
    int missed = 0;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

Round one_round(const std::string& uri, ListView& list, int desks, int round)
{
    std::mutex mutex;
    std::map<QString, clock::time_point> committed;
    std::map<QString, clock::time_point> shown;
    Round result;
    const QString this_round = QString("%1r%2 ").arg(marker).arg(round);
    const auto look = QObject::connect(&list.rows(), &QAbstractItemModel::modelReset, [&] {
        ++result.refills;
        const auto now = clock::now();
        const ListModel& rows = list.rows();
        // The new customers come last in the register's order.
        const int tail = std::max(0, rows.rowCount() - desks * saves_per_desk - 10);
        for (int row = rows.rowCount() - 1; row >= tail; --row) {
            const QString name = rows.cell_text(row, 1);
            if (name.startsWith(this_round))
                shown.emplace(name, now);
        }
    });
    std::vector<std::thread> savers;
    for (int desk = 0; desk < desks; ++desk)
        savers.emplace_back([&, desk] {
            const Store store = Store::server(uri);
            for (int n = 0; n < saves_per_desk; ++n) {
                const QString name = this_round + QString("d%1 n%2").arg(desk).arg(n);
                insert_customer(store, {0, name, "1 Road", "Town", "AB1 2CD", "0111"});
                const auto at = clock::now();
                {
                    const std::lock_guard lock(mutex);
                    committed.emplace(name, at);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    QTimer wake;
    wake.start(std::chrono::milliseconds(10));
    const auto deadline = clock::now() + std::chrono::seconds(60);
    const auto expected = static_cast<std::size_t>(desks * saves_per_desk);
    while (shown.size() < expected && clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto& saver : savers)
        saver.join();
    QObject::disconnect(look);
    for (const auto& [name, at] : committed) {
        const auto found = shown.find(name);
        if (found == shown.end()) {
            ++result.missed;
            continue;
        }
        // A refill can read the row before the saving desk has heard its commit's answer.
        result.waits_ms.push_back(
            std::max(0.0, std::chrono::duration<double, std::milli>(found->second - at).count()));
    }
    return result;
}

int run(int argc, char** argv)
{
    const char* uri = std::getenv("GARAGE_BENCH_DATABASE_URL");
    if (!uri || !*uri)
        throw std::runtime_error(
            "GARAGE_BENCH_DATABASE_URL names no server: run bench/run_all.sh --postgres");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const Store watcher = Store::server(uri);
    // On a server that bench_postgres has not filled, an empty register.
    initialize_db(watcher);
    QWidget* window = open_customer_window(watcher);
    auto* list = window->findChild<ListView*>("customer_list");
    std::printf("| program | desks saving | saves | median ms | p95 ms | refills | not shown |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    int round = 0;
    for (const int desks : {1, 5}) {
        const Round r = one_round(uri, *list, desks, round++);
        std::printf("| bench_follow | %d | %zu | %.1f | %.1f | %d | %d |\n", desks, r.waits_ms.size(),
                    percentile(r.waits_ms, 0.5), percentile(r.waits_ms, 0.95), r.refills, r.missed);
        std::fflush(stdout);
    }
    delete window;
    PostgresSession(uri).execute("DELETE FROM customers WHERE name LIKE '" + std::string(marker) + "%'");
    return 0;
}

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    try {
        return garage::bench::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "bench_follow: " << e.what() << std::endl;
        return 1;
    }
}
