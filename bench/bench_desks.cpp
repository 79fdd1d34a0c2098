// Desks at work at the same time on one store, each a process of its own as each desk is: 1, 8
// and 32 desks saving 5-line invoices over 50 busy products, as many reading the Saved Invoices
// list, and 8 saving beside 8 reading; on the embedded file (a copy of the ten-year garage) and on
// the server named by GARAGE_BENCH_DATABASE_URL, where bench_postgres has copied the garage. For
// each it prints the actions done a second, the median and the 99th percentile of a desk's wait,
// and the actions that failed and of those the deadlocks. Each desk works for
// GARAGE_BENCH_DESK_SECONDS (10 by default) and at most a fixed number of actions.
#include "bench/ten_year_garage.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_store.h"
#include "store/engine.h"
#include "store/store.h"
#include "store/store_choice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace garage::bench {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

enum class Work { save, read };

enum Outcome : int { done = 0, failed = 1, deadlock = 2 };

// One action of a desk, as the desk writes it down for the tally.
struct Record
{
    int work;
    int outcome;
    double seconds;
    double ended; // seconds since the start
};

constexpr int busy_products = 50;
constexpr int most_actions = 100'000;

int desk_seconds()
{
    const char* seconds = std::getenv("GARAGE_BENCH_DESK_SECONDS");
    return seconds && *seconds ? std::max(1, std::atoi(seconds)) : 10;
}

// A sale of 5 of the busy products, none twice, to one of the garage's customers.
void save_one(const Store& store, std::mt19937& random)
{
    std::vector<int> products(busy_products);
    for (int i = 0; i < busy_products; ++i)
        products[static_cast<std::size_t>(i)] = i + 1;
    std::shuffle(products.begin(), products.end(), random);
    std::vector<PendingItem> items;
    for (int i = 0; i < 5; ++i) {
        const int id = products[static_cast<std::size_t>(i)];
        items.push_back({id, "Part", 10.0 + id, 1 + static_cast<std::int64_t>(random() % 3)});
    }
    create_invoice(store, 1 + static_cast<std::int64_t>(random() % 20'000), items);
}

Outcome act(const Store& store, Work work, std::mt19937& random)
{
    try {
        if (work == Work::save)
            save_one(store, random);
        else if (saved_invoice_list_cells(store, {}).size() == 0)
            return failed;
        return done;
    } catch (const StoreError& e) {
        return std::string(e.what()).find("deadlock") != std::string::npos ? deadlock : failed;
    } catch (const std::exception&) {
        return failed;
    }
}

// A desk's life in its own process: it waits for the word to start, works until the time is up,
// and writes its records into its file. It works on a store of its own at the garage's address,
// with its own connection on a server.
[[noreturn]] void desk(const Store& garage, Work work, int number, int start_word, clock::time_point until,
                       const fs::path& into)
{
    const Store store =
        garage.on_server() ? Store::server(garage.address()) : Store::embedded(garage.address());
    char go;
    const bool told = read(start_word, &go, 1) >= 0;
    close(start_word);
    std::mt19937 random(static_cast<unsigned>(number) * 7919u + 17u);
    std::vector<Record> records;
    const auto start = clock::now();
    while (told && clock::now() < until && records.size() < most_actions) {
        const auto began = clock::now();
        const Outcome outcome = act(store, work, random);
        const auto ended = clock::now();
        records.push_back({static_cast<int>(work), outcome,
                           std::chrono::duration<double>(ended - began).count(),
                           std::chrono::duration<double>(ended - start).count()});
    }
    std::ofstream file(into, std::ios::binary);
    file.write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size() * sizeof(Record)));
    file.close();
    std::_Exit(file ? 0 : 1);
}

double quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const double at = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

struct Tally
{
    double per_second = 0;
    double median_ms = 0;
    double p99_ms = 0;
    int failed = 0;
    int deadlocks = 0;
};

// Runs the desks at once, each doing its work, and gives the tally of each kind of work.
std::vector<Tally> run_desks(const Store& store, const std::vector<Work>& desks, const fs::path& folder)
{
    int start_pipe[2];
    if (pipe(start_pipe) != 0)
        throw std::runtime_error("no pipe to start the desks");
    const auto until = clock::now() + std::chrono::seconds(1 + desk_seconds());
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < desks.size(); ++i) {
        std::cout << std::flush;
        const pid_t child = fork();
        if (child < 0)
            throw std::runtime_error("cannot start a desk");
        if (child == 0) {
            close(start_pipe[1]);
            desk(store, desks[i], static_cast<int>(i), start_pipe[0], until,
                 folder / ("desk_" + std::to_string(i) + ".records"));
        }
        children.push_back(child);
    }
    close(start_pipe[0]);
    // Every desk is waiting on the pipe: closing it starts them all at once.
    close(start_pipe[1]);
    // A desk caught in a wait the lock wait does not bound is ended well after its time.
    const auto give_up = until + std::chrono::seconds(60);
    std::size_t running = children.size();
    while (running > 0) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            --running;
            continue;
        }
        if (clock::now() > give_up) {
            for (const pid_t child : children)
                kill(child, SIGKILL);
            while (waitpid(-1, &status, 0) > 0) {
            }
            throw std::runtime_error("a desk was still working a minute after its time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<Record> records;
    for (std::size_t i = 0; i < desks.size(); ++i) {
        const fs::path path = folder / ("desk_" + std::to_string(i) + ".records");
        std::ifstream file(path, std::ios::binary);
        Record r{};
        while (file.read(reinterpret_cast<char*>(&r), sizeof r))
            records.push_back(r);
        fs::remove(path);
    }
    std::vector<Tally> tallies(2);
    for (const Work work : {Work::save, Work::read}) {
        std::vector<double> waits;
        double last = 0;
        Tally& tally = tallies[static_cast<std::size_t>(work)];
        for (const Record& r : records) {
            if (r.work != static_cast<int>(work))
                continue;
            waits.push_back(r.seconds * 1e3);
            last = std::max(last, r.ended);
            tally.failed += r.outcome != done;
            tally.deadlocks += r.outcome == deadlock;
        }
        tally.per_second = last > 0 ? static_cast<double>(waits.size() - tally.failed) / last : 0;
        tally.median_ms = quantile(waits, 0.5);
        tally.p99_ms = quantile(waits, 0.99);
    }
    return tallies;
}

void print_row(const char* engine, const std::string& desks, const std::string& action, const Tally& t)
{
    std::printf("| bench_desks | %s | %s | %s | %.1f | %.1f | %.1f | %d | %d |\n", engine, desks.c_str(),
                action.c_str(), t.per_second, t.median_ms, t.p99_ms, t.failed, t.deadlocks);
    std::fflush(stdout);
}

const char* const save_text = "save of 5 lines over 50 products";
const char* const read_text = "Saved Invoices list read";

void run_engine(const Store& store, const char* engine, const fs::path& folder)
{
    for (const Work work : {Work::save, Work::read}) {
        double one_desk = 0;
        for (const int count : {1, 8, 32}) {
            std::cerr << engine << ": " << count << " desks" << std::endl;
            const Tally t = run_desks(store, std::vector<Work>(static_cast<std::size_t>(count), work),
                                      folder)[static_cast<std::size_t>(work)];
            if (count == 1)
                one_desk = t.per_second;
            std::string action = work == Work::save ? save_text : read_text;
            if (count > 1 && one_desk > 0) {
                char times[48];
                std::snprintf(times, sizeof times, " (%.1f times one desk's)", t.per_second / one_desk);
                action += times;
            }
            print_row(engine, std::to_string(count), action, t);
        }
    }
    std::vector<Work> mixed(8, Work::save);
    mixed.insert(mixed.end(), 8, Work::read);
    const std::vector<Tally> t = run_desks(store, mixed, folder);
    print_row(engine, "8 + 8", std::string(save_text) + ", beside 8 reading", t[0]);
    print_row(engine, "8 + 8", std::string(read_text) + ", beside 8 saving", t[1]);
}

// Gives the busy products stock enough for every sale of the run.
void stock_up(const Store& store)
{
    auto session = store.open();
    Transaction transaction(*session);
    session->execute("UPDATE products SET stock = 1000000000 WHERE id <= 50");
    transaction.commit();
}

int run()
{
    std::cerr << "desks on " << std::thread::hardware_concurrency() << " cores" << std::endl;
    enter_ten_year_garage();
    const fs::path garage = fs::current_path();
    char pattern[] = "/tmp/garage-bench-desks.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no folder for the desks");
    const fs::path folder = pattern;
    try {
        // The sales change the garage, so the embedded desks work on a copy of it.
        fs::copy_file(garage / database_file, folder / database_file);
        fs::current_path(folder);
        stock_up(Store());
        run_engine(Store(), "embedded", folder);
        const char* server = std::getenv("GARAGE_BENCH_DATABASE_URL");
        if (server && *server) {
            // Its connection ends here, before the desks start in processes of their own.
            stock_up(Store::server(server));
            run_engine(Store::server(server), "PostgreSQL", folder);
        }
    } catch (...) {
        fs::current_path(garage);
        fs::remove_all(folder);
        throw;
    }
    fs::current_path(garage);
    fs::remove_all(folder);
    return 0;
}

} // namespace
} // namespace garage::bench

int main()
{
    try {
        return garage::bench::run();
    } catch (const std::exception& e) {
        std::cerr << "bench_desks: " << e.what() << std::endl;
        return 1;
    }
}
