// Desks at work at the same time on one store, each a process of its own as each desk is: 1, 8
// and 32 desks saving 5-line invoices over 50 busy products, as many reading the Saved Invoices
// list, and 8 saving beside 8 reading; on the embedded file (a copy of the ten-year garage) and on
// the server named by GARAGE_BENCH_DATABASE_URL, where bench_postgres has copied the garage. For
// each it prints the actions done a second, the median and the 99th percentile of a desk's wait,
// and the actions that failed and of those the deadlocks. Each desk works for
// GARAGE_BENCH_DESK_SECONDS (10 by default) and at most a fixed number of actions. One round of the
// desks is one run of a case, its figures the case's counters, and each case adds its rows to the
// table that bench/run_all.sh prints.
#include "bench/table_rows.h"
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
#include <map>
#include <optional>
#include <random>
#include <sched.h>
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

enum Engine : int { embedded = 0, server = 1 };

const char* const engine_names[] = {"embedded", "PostgreSQL"};

// Where the desks write their records, and the working directory holding the embedded desks' store:
// a fresh copy of the ten-year garage, since their sales change it.
fs::path& embedded_folder()
{
    static fs::path folder;
    return folder;
}

// The store of the case's engine, or none, the case failed, when no server was named.
std::optional<Store> store_of(benchmark::State& state)
{
    if (state.range(0) == embedded)
        return Store();
    const char* address = std::getenv("GARAGE_BENCH_DATABASE_URL");
    if (!address || !*address) {
        state.SkipWithError("GARAGE_BENCH_DATABASE_URL names no server: run bench/run_all.sh --postgres");
        return std::nullopt;
    }
    return Store::server(address);
}

void count(benchmark::State& state, const char* work, const Tally& t)
{
    const std::string name(work);
    state.counters[name + "_per_s"] = t.per_second;
    state.counters[name + "_median_ms"] = t.median_ms;
    state.counters[name + "_p99_ms"] = t.p99_ms;
    state.counters[name + "_failed"] = t.failed;
    state.counters[name + "_deadlocks"] = t.deadlocks;
}

const char* work_name(Work work)
{
    return work == Work::save ? "save" : "read";
}

// One round of desks all doing the same work, for a time: its tally, and its throughput against
// one desk's in the same run.
template <Work work> void desks_at_work(benchmark::State& state)
{
    const std::optional<Store> store = store_of(state);
    if (!store)
        return;
    static std::map<std::int64_t, double> one_desk;
    const auto desks = static_cast<std::size_t>(state.range(1));
    Tally t;
    for (auto _ : state)
        t = run_desks(*store, std::vector<Work>(desks, work),
                      embedded_folder())[static_cast<std::size_t>(work)];
    count(state, work_name(work), t);
    if (desks == 1)
        one_desk[state.range(0)] = t.per_second;
    else if (one_desk[state.range(0)] > 0)
        state.counters["times_one_desk"] = t.per_second / one_desk[state.range(0)];
}

// One round of 8 desks saving beside 8 reading Saved Invoices.
void saving_beside_reading(benchmark::State& state)
{
    const std::optional<Store> store = store_of(state);
    if (!store)
        return;
    std::vector<Work> mixed(8, Work::save);
    mixed.insert(mixed.end(), 8, Work::read);
    std::vector<Tally> t;
    for (auto _ : state)
        t = run_desks(*store, mixed, embedded_folder());
    count(state, "save", t[0]);
    count(state, "read", t[1]);
}

// Each engine in turn, at each number of desks; one round is one run.
void on_each_engine(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> desks)
{
    b->ArgNames({"engine", "desks"})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    for (const std::int64_t engine : {embedded, server})
        for (const std::int64_t count : desks)
            b->Args({engine, count});
}

BENCHMARK(desks_at_work<Work::save>)->Name("desks_saving")->Apply([](auto* b) {
    on_each_engine(b, {1, 8, 32});
});
BENCHMARK(desks_at_work<Work::read>)->Name("desks_reading")->Apply([](auto* b) {
    on_each_engine(b, {1, 8, 32});
});
BENCHMARK(saving_beside_reading)->Name("desks_saving_beside_reading")->Apply([](auto* b) {
    on_each_engine(b, {16});
});

const char* const save_text = "save of 5 lines over 50 products";
const char* const read_text = "Saved Invoices list read";

std::string row(const benchmark::BenchmarkReporter::Run& run, const char* work, const std::string& desks,
                const std::string& action)
{
    const auto at = [&](const char* what, const char* format = "%.1f") {
        return figure(counter(run, (std::string(work) + what).c_str()), format);
    };
    const bool on_server = run.run_name.args.find("engine:1") != std::string::npos;
    return joined({engine_names[on_server], desks, action, at("_per_s"), at("_median_ms"), at("_p99_ms"),
                   at("_failed", "%.0f"), at("_deadlocks", "%.0f")});
}

// The table's rows: engine, desks, action, actions/s, median and p99 ms, failures, deadlocks.
std::vector<std::string> rows(const benchmark::BenchmarkReporter::Run& run)
{
    const std::string& args = run.run_name.args;
    const std::string desks = args.substr(args.find("desks:") + 6);
    if (run.run_name.function_name == "desks_saving_beside_reading")
        return {row(run, "save", "8 + 8", std::string(save_text) + ", beside 8 reading"),
                row(run, "read", "8 + 8", std::string(read_text) + ", beside 8 saving")};
    const bool saving = run.run_name.function_name == "desks_saving";
    std::string action = saving ? save_text : read_text;
    const double times = counter(run, "times_one_desk");
    if (!std::isnan(times))
        action += " (" + figure(times) + " times one desk's)";
    return {row(run, saving ? "save" : "read", desks, action)};
}

// Gives the busy products stock enough for every sale of the run.
void stock_up(const Store& store)
{
    auto session = store.open();
    Transaction transaction(*session);
    session->execute("UPDATE products SET stock = 1000000000 WHERE id <= 50");
    transaction.commit();
}

int run(int argc, char** argv)
{
    cpu_set_t cores;
    // The cores this run may use, which taskset may have narrowed from the machine's.
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    std::cerr << "desks on " << usable << " of " << std::thread::hardware_concurrency() << " cores"
              << std::endl;
    enter_ten_year_garage();
    char pattern[] = "/tmp/garage-bench-desks.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no folder for the desks");
    embedded_folder() = pattern;
    const fs::path garage = fs::current_path();
    struct Removed
    {
        fs::path garage;
        ~Removed()
        {
            fs::current_path(garage);
            fs::remove_all(embedded_folder());
        }
    } removed{garage};
    fs::copy_file(garage / database_file, embedded_folder() / database_file);
    fs::current_path(embedded_folder());
    stock_up(Store());
    const char* server = std::getenv("GARAGE_BENCH_DATABASE_URL");
    // Its connection ends here, before the desks start in processes of their own.
    if (server && *server)
        stock_up(Store::server(server));
    return run_with_table(argc, argv, "bench_desks", rows);
}

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::main_of("bench_desks", argc, argv, garage::bench::run);
}
