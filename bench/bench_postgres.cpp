// The program's actions on a PostgreSQL store, each timed beside the bare libpq work on the same
// rows that it cannot avoid (connect, send the same statement, copy out every text, disconnect), in
// the same run. The ten-year garage is copied onto the server named by GARAGE_BENCH_DATABASE_URL
// (bench/run_all.sh --postgres starts one) once, by the program's own copy. Each action's round
// trips are counted by a relay between the desk and that server.
//
// With GARAGE_BENCH_DELAY_MS set, the desk reaches the server instead through a link of that round
// trip (GARAGE_BENCH_DELAYED_URL in TLS, GARAGE_BENCH_DELAYED_PLAIN_URL in plain TCP), and each
// window opening and save is timed beside its floor: the same work through the loopback on a
// connection already open, from inside the server's network namespace GARAGE_BENCH_FLOOR_NETNS,
// plus one round trip of the link for each the action cannot avoid.
#include "accounts/accounts_summary.h"
#include "bench/paired.h"
#include "bench/round_trip_proxy.h"
#include "common/list_view.h"
#include "common/vat.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_document.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_store.h"
#include "invoicing/saved_invoices_window.h"
#include "stock/stock_store.h"
#include "stock/stock_window.h"
#include "store/copy_database.h"
#include "store/engine.h"
#include "store/store_choice.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <sched.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace garage::bench {
namespace {

std::string address_in(const char* variable)
{
    const char* uri = std::getenv(variable);
    if (!uri || !*uri)
        throw std::runtime_error(std::string(variable) + " names no server: run bench/run_all.sh --postgres");
    return uri;
}

// The server as the desk reaches it when no link is delayed, in TLS.
std::string server()
{
    return address_in("GARAGE_BENCH_DATABASE_URL");
}

std::string plain_server()
{
    return address_in("GARAGE_BENCH_PLAIN_DATABASE_URL");
}

const Store& desk();

// Where a bare connection's socket lives: the floor's connections use the server's loopback,
// which from the desk's network namespace only that namespace's own sockets reach.
enum class Where { floor, desk };

PGconn* connect_from(Where where, const std::string& uri)
{
    const char* floor = std::getenv("GARAGE_BENCH_FLOOR_NETNS");
    if (where == Where::desk || !floor || !*floor)
        return PQconnectdb(uri.c_str());
    // A socket stays in the namespace it was made in, so only the connecting thread moves there and
    // back.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(("/run/netns/" + std::string(floor)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || there < 0 || setns(there, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter the network namespace " + std::string(floor));
    PGconn* conn = PQconnectdb(uri.c_str());
    const bool back = setns(own, CLONE_NEWNET) == 0;
    close(own);
    close(there);
    if (!back)
        throw std::runtime_error("cannot return to the desk's network namespace");
    return conn;
}

// One connection as the program opens one: UTF-8, the lock wait, doubles in their shortest form.
struct Bare
{
    explicit Bare(const std::string& uri = server(), Where where = Where::floor)
    {
        conn = connect_from(where, uri);
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(conn);
            PQfinish(conn);
            throw std::runtime_error(why);
        }
        run("SET client_encoding = 'UTF8'; SET lock_timeout = '5000ms'; SET extra_float_digits = 3");
    }
    ~Bare() { PQfinish(conn); }
    void run(const char* sql)
    {
        PGresult* r = PQexec(conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    PGresult* query(const std::string& sql, std::vector<std::string> parameters = {})
    {
        std::vector<const char*> values;
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
            PQclear(r);
            throw std::runtime_error(PQerrorMessage(conn));
        }
        return r;
    }
    // A statement run many times, prepared once on the connection.
    void prepare(const char* name, const char* sql)
    {
        if (!prepared.insert(name).second)
            return;
        PGresult* r = PQprepare(conn, name, sql, 0, nullptr);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    void run_prepared(const char* name, std::vector<std::string> parameters)
    {
        std::vector<const char*> values;
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        PGresult* r =
            PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(conn));
    }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;
    PGconn* conn = nullptr;
    std::set<std::string> prepared;
};

Texts read_rows(Bare& bare, const std::string& sql, std::vector<std::string> parameters = {})
{
    PGresult* r = bare.query(sql, std::move(parameters));
    Texts cells;
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            cells.add(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, c)), PQgetlength(r, row, c));
    PQclear(r);
    return cells;
}

Texts bare_read(const std::string& sql, std::vector<std::string> parameters = {})
{
    Bare bare;
    return read_rows(bare, sql, std::move(parameters));
}

// The search rule as the store writes it, so the bare read runs the very same statement.
std::string like(const std::string& text)
{
    return postgres_texts.matches(text, "$1");
}

const std::string customers_sql = "SELECT id, name, address1, address2, postcode, phone FROM customers";
const std::string stock_sql = "SELECT id, name, sale_price, stock FROM products";
const std::string saved_sql =
    "SELECT invoices.id, customers.name, invoices.date, invoices.total FROM invoices "
    "INNER JOIN customers ON invoices.customer_id = customers.id";

// The window opened over an empty embedded store, so the bare side pays Qt's own making and
// painting of it and no reading.
void open_empty(const std::function<void(const Store&)>& open)
{
    in_empty_garage([&] { open(Store()); });
}

// The host and port of a libpq address, and the same address with another host and port.
struct Address
{
    std::string host;
    int port = 5432;
};

Address address_of(const std::string& uri)
{
    Address address;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        const std::string why = error ? error : "out of memory";
        PQfreemem(error);
        throw std::runtime_error("the address " + uri + " cannot be read: " + why);
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && std::string(o->keyword) == "host")
            address.host = o->val;
        else if (o->val && std::string(o->keyword) == "port")
            address.port = std::stoi(o->val);
    PQconninfoFree(options);
    return address;
}

std::string with_address(const std::string& uri, const Address& address)
{
    std::string conninfo;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr);
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        std::string value = o->val ? o->val : "";
        if (std::string(o->keyword) == "host")
            value = address.host;
        else if (std::string(o->keyword) == "port")
            value = std::to_string(address.port);
        if (value.empty())
            continue;
        std::string quoted;
        for (const char c : value)
            quoted += c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
        conninfo += std::string(o->keyword) + "='" + quoted + "' ";
    }
    PQconninfoFree(options);
    return conninfo;
}

// The round trips of one run of the action, counted by a relay in front of the server, in TLS
// and in plain TCP. The action runs once uncounted first, so that a connection kept from one action
// to the next is counted as a desk at work meets it. Counted once for each pair, named by pair,
// however often the benchmark runs it.
void count_round_trips(benchmark::State& state, const std::string& pair,
                       const std::function<void(const Store&)>& action)
{
    static std::map<std::string, std::map<std::string, long>> counted;
    auto& counts = counted[pair];
    if (counts.empty())
        for (const auto& [figure, uri] :
             {std::pair{"round_trips", server()}, std::pair{"round_trips_plain_tcp", plain_server()}}) {
            const Address upstream = address_of(uri);
            RoundTripProxy proxy(upstream.host, upstream.port);
            const Store through_proxy = Store::server(with_address(uri, {"127.0.0.1", proxy.port()}));
            action(through_proxy);
            proxy.take_count();
            action(through_proxy);
            counts[figure] = proxy.take_count();
        }
    for (const auto& [figure, count] : counts)
        state.counters[figure] = static_cast<double>(count);
}

// A window as a person opens it from the main window, with the bare reads of the rows it lists.
struct WindowOpening
{
    const char* name; // the window's object name
    std::function<void(const Store&)> open;
    std::function<std::size_t(Bare&)> bare_reads; // gives the rows read
    int reads;                                    // the list reads it needs, each a round trip
    std::size_t rows;                             // at least these, as the garage was copied
    const char* rows_missing;
};

const WindowOpening customer_register{
    "customer_window",
    [](const Store& store) { open_customer_window(store); },
    [](Bare& bare) { return read_rows(bare, customers_sql + " ORDER BY id").size() / 6; },
    1,
    20'000,
    "the server should hold the garage's customers"};

const WindowOpening stock_levels{
    "stock_window",
    view_stock_levels,
    [](Bare& bare) { return read_rows(bare, stock_sql + " ORDER BY id").size() / 4; },
    1,
    5'000,
    "the server should hold the garage's products"};

// The window reads every customer and every product for its two lists of entries.
const WindowOpening create_invoice_window{
    "create_invoice_window",
    create_invoice_ui,
    [](Bare& bare) {
        return read_rows(bare, customers_sql + " ORDER BY id").size() / 6 +
               read_rows(bare, "SELECT id, name, cost_price, sale_price, stock FROM products ORDER BY id")
                       .size() /
                   5;
    },
    2,
    25'000,
    "the server should hold the garage's customers and products"};

const WindowOpening saved_invoices_window{
    "saved_invoices_window",
    view_saved_invoices_ui,
    [](Bare& bare) { return read_rows(bare, saved_sql + " ORDER BY invoices.id").size() / 4; },
    1,
    200'000,
    "the server should hold the garage's invoices"};

// From the click to the first paint of the window with its list filled, beside the bare reads of
// the same rows and the same window painted over an empty store.
void window_open_pair(benchmark::State& state, const WindowOpening& window, const Store& desk,
                      const std::function<std::size_t()>& bare)
{
    const auto open_and_paint = [&](const Store& store) {
        window.open(store);
        let_the_window_paint(*window_named(window.name));
    };
    const auto close = [&] { close_windows_named(window.name); };
    std::size_t rows = 0;
    run_pair(state, {close, [&] { open_and_paint(desk); }}, {close, [&] {
                                                                 rows = bare();
                                                                 open_empty(open_and_paint);
                                                             }});
    close();
    // The sales of earlier pairs and of the desks benchmark add to the garage's invoices.
    expect(state, rows >= window.rows, window.rows_missing);
}

// On the loopback, the bare side connects for the window as the program does today, and reads.
void window_open_on_loopback(benchmark::State& state, const WindowOpening& window)
{
    window_open_pair(state, window, desk(), [&] {
        Bare bare;
        return window.bare_reads(bare);
    });
    count_round_trips(state, window.name, [&](const Store& store) {
        window.open(store);
        let_the_window_paint(*window_named(window.name));
        close_windows_named(window.name);
    });
}

void open_customer_register(benchmark::State& state)
{
    window_open_on_loopback(state, customer_register);
}

void open_stock_levels(benchmark::State& state)
{
    window_open_on_loopback(state, stock_levels);
}

void open_create_invoice(benchmark::State& state)
{
    window_open_on_loopback(state, create_invoice_window);
}

void open_saved_invoices(benchmark::State& state)
{
    window_open_on_loopback(state, saved_invoices_window);
}

void search_customers_one_letter(benchmark::State& state)
{
    const std::unique_ptr<QWidget> window(open_customer_window(desk()));
    window->findChild<QLineEdit*>("customer_search_entry")->setText("a");
    auto* search = window->findChild<QPushButton*>("customer_search_button");
    auto* list = window->findChild<ListView*>("customer_list");
    run_pair(state, list_refill(*search, *list),
             {nothing, [&] {
                  benchmark::DoNotOptimize(
                      bare_read(customers_sql + " WHERE " + like("name") + " ORDER BY id", {"%a%"}));
              }});
    state.counters["rows"] = list->rows().rowCount();
    // The search's own read, on a store of its own through the counting relay.
    count_round_trips(state, "customer search",
                      [](const Store& store) { benchmark::DoNotOptimize(customer_list_cells(store, "a")); });
}

void read_stock_list(benchmark::State& state)
{
    run_pair(state, {nothing, [] { benchmark::DoNotOptimize(stock_list_cells(desk(), {})); }},
             {nothing, [] { benchmark::DoNotOptimize(bare_read(stock_sql + " ORDER BY id")); }});
    count_round_trips(state, "stock list",
                      [](const Store& store) { benchmark::DoNotOptimize(stock_list_cells(store, {})); });
}

void read_saved_invoices(benchmark::State& state)
{
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells(desk(), {}).size() / 4; }},
             {nothing, [] { benchmark::DoNotOptimize(bare_read(saved_sql + " ORDER BY invoices.id")); }});
    state.counters["rows"] = static_cast<double>(rows);
    count_round_trips(state, "saved invoices list", [](const Store& store) {
        benchmark::DoNotOptimize(saved_invoice_list_cells(store, {}));
    });
}

void search_saved_invoices(benchmark::State& state)
{
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells(desk(), "12").size() / 4; }},
             {nothing, [] {
                  benchmark::DoNotOptimize(bare_read(
                      saved_sql + " WHERE " + like("CAST(invoices.id AS TEXT)") + " OR " +
                          like("customers.name") + " OR " + like("invoices.date") + " ORDER BY invoices.id",
                      {"%12%"}));
              }});
    state.counters["rows"] = static_cast<double>(rows);
    count_round_trips(state, "saved invoices search", [](const Store& store) {
        benchmark::DoNotOptimize(saved_invoice_list_cells(store, "12"));
    });
}

// A document of one of the garage's invoices of 5 lines, written into a folder of its own with the
// garage's details and logo, beside the bare reads of its header and its lines.
void document_of_five_lines(benchmark::State& state)
{
    std::string invoice_id;
    {
        Bare bare;
        PGresult* r =
            bare.query("SELECT invoice_id FROM invoice_items GROUP BY invoice_id HAVING count(*) = 5 "
                       "ORDER BY invoice_id LIMIT 1");
        if (PQntuples(r) == 1)
            invoice_id = PQgetvalue(r, 0, 0);
        PQclear(r);
    }
    QTemporaryDir folder;
    const QString garage = QDir::currentPath();
    if (invoice_id.empty() || !folder.isValid() || !QDir::setCurrent(folder.path()))
        throw std::runtime_error("no invoice of 5 lines, or no folder for its document");
    write_letterhead();
    QString path;
    std::size_t lines = 0;
    run_pair(
        state, {nothing, [&] { path = generate_pdf(desk(), std::stoll(invoice_id)).value_or(QString()); }},
        {nothing, [&] {
             Bare bare;
             PGresult* header = bare.query(
                 "SELECT invoices.id, invoices.date, invoices.total, customers.name, "
                 "customers.address1, customers.address2, customers.postcode FROM invoices "
                 "INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = $1",
                 {invoice_id});
             benchmark::DoNotOptimize(std::string(PQgetvalue(header, 0, 3)));
             PQclear(header);
             PGresult* items = bare.query(
                 "SELECT products.name, invoice_items.quantity, invoice_items.sale_price FROM invoice_items "
                 "INNER JOIN products ON invoice_items.product_id = products.id "
                 "WHERE invoice_items.invoice_id = $1 ORDER BY invoice_items.id",
                 {invoice_id});
             Texts names;
             lines = static_cast<std::size_t>(PQntuples(items));
             for (int row = 0; row < PQntuples(items); ++row)
                 names.add(reinterpret_cast<const unsigned char*>(PQgetvalue(items, row, 0)),
                           PQgetlength(items, row, 0));
             benchmark::DoNotOptimize(names);
             PQclear(items);
         }});
    state.counters["file_kb"] = static_cast<double>(QFileInfo(path).size()) / 1024.0;
    count_round_trips(state, "document", [&](const Store& store) {
        benchmark::DoNotOptimize(generate_pdf(store, std::stoll(invoice_id)));
    });
    QDir::setCurrent(garage);
    expect(state, !path.isEmpty() && lines == 5, "the document should be written whole");
}

// A sale of that many lines, one for each of the first products, whose stock never runs out.
std::vector<PendingItem> lines_of(int count)
{
    std::vector<PendingItem> items;
    for (int i = 1; i <= count; ++i)
        items.push_back({i, "Part", 10.0 + i, 1 + i % 3});
    return items;
}

// The statements a sale cannot avoid, in one transaction: the customer and each product's stock
// looked at under a row lock, the header, every line and its stock draw-down, the statements run
// for each line prepared once on the connection.
void bare_invoice_statements(Bare& bare, const std::vector<PendingItem>& items)
{
    bare.run("BEGIN");
    PQclear(bare.query("SELECT 1 FROM customers WHERE id = $1", {"1"}));
    bare.prepare("stock", "SELECT stock FROM products WHERE id = $1 FOR UPDATE");
    bare.prepare("line", "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) "
                         "VALUES ($1, $2, $3, $4)");
    bare.prepare("draw_down", "UPDATE products SET stock = stock - $1 WHERE id = $2");
    for (const auto& item : items)
        bare.run_prepared("stock", {std::to_string(item.product_id)});
    double total = 0;
    for (const auto& item : items)
        total += static_cast<double>(item.quantity) * item.sale_price;
    std::ostringstream amount;
    amount.precision(17);
    amount << total;
    std::ostringstream vat;
    vat.precision(17);
    vat << total * vat_rate;
    PGresult* header = bare.query(
        "INSERT INTO invoices (customer_id, date, total, vat) VALUES ($1, $2, $3, $4) RETURNING id",
        {"1", "07-03-2026", amount.str(), vat.str()});
    const std::string invoice_id = PQgetvalue(header, 0, 0);
    PQclear(header);
    for (const auto& item : items) {
        std::ostringstream price;
        price.precision(17);
        price << item.sale_price;
        bare.run_prepared("line", {invoice_id, std::to_string(item.product_id), std::to_string(item.quantity),
                                   price.str()});
        bare.run_prepared("draw_down", {std::to_string(item.quantity), std::to_string(item.product_id)});
    }
    bare.run("COMMIT");
}

// On the loopback, the bare side connects for the sale as the program does today.
void create_invoice_on_loopback(benchmark::State& state, int lines)
{
    const auto items = lines_of(lines);
    run_pair(state, {nothing, [&] { benchmark::DoNotOptimize(create_invoice(desk(), 1, items)); }},
             {nothing, [&] {
                  Bare bare;
                  bare_invoice_statements(bare, items);
              }});
    count_round_trips(state, "sale of " + std::to_string(lines),
                      [&](const Store& store) { benchmark::DoNotOptimize(create_invoice(store, 1, items)); });
}

void create_invoice_of_five_lines(benchmark::State& state)
{
    create_invoice_on_loopback(state, 5);
}

void create_invoice_of_fifty_lines(benchmark::State& state)
{
    create_invoice_on_loopback(state, 50);
}

// Beside the times, the peak resident memory the summary adds on the server and on the embedded
// file the server's rows were copied from, once each after the timed turns.
void accounts_over_ten_years(benchmark::State& state)
{
    const auto summary = [](const Store& store) {
        benchmark::DoNotOptimize(gather_period(store, 0, 99'991'231));
    };
    run_pair(state, {nothing, [&] { summary(desk()); }},
             {nothing, [] {
                  for (const char* sql :
                       {"SELECT id, name FROM customers ORDER BY id",
                        "SELECT id, customer_id, date FROM invoices ORDER BY id",
                        "SELECT id, cost_price FROM products ORDER BY id",
                        "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items "
                        "ORDER BY id"})
                      benchmark::DoNotOptimize(bare_read(sql));
              }});
    count_round_trips(state, "accounts", summary);
    double before = watch_peak_resident();
    summary(desk());
    const double server_bytes = peak_resident() - before;
    before = watch_peak_resident();
    summary(Store());
    const double file_bytes = peak_resident() - before;
    state.counters["server_peak_mb"] = server_bytes / 1e6;
    state.counters["file_peak_mb"] = file_bytes / 1e6;
    state.counters["memory_ratio"] = server_bytes / file_bytes;
}

// The round trip of the delayed link, as GARAGE_BENCH_DELAY_MS asks for it; none without one.
std::chrono::duration<double, std::milli> link_delay()
{
    const char* ms = std::getenv("GARAGE_BENCH_DELAY_MS");
    return std::chrono::duration<double, std::milli>(ms && *ms ? std::stod(ms) : 0.0);
}

// The desk's address of the server through the delayed link.
std::string delayed_server(bool tls)
{
    return address_in(tls ? "GARAGE_BENCH_DELAYED_URL" : "GARAGE_BENCH_DELAYED_PLAIN_URL");
}

std::string loopback_server(bool tls)
{
    return tls ? server() : plain_server();
}

// The desk the benchmarks time: through the delayed link when there is one, made once and kept open
// as a desk keeps its store.
const Store& desk()
{
    static const Store store = Store::server(link_delay().count() > 0 ? delayed_server(true) : server());
    return store;
}

// Waits out the time to the microsecond: asleep for most of it, then watching the clock, so the
// floor carries its round trips without a sleep's overshoot.
void wait_exactly(std::chrono::duration<double, std::milli> time)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(time);
    if (time > std::chrono::milliseconds(2))
        std::this_thread::sleep_until(until - std::chrono::milliseconds(1));
    while (clock::now() < until) {
    }
}

// The round trip the desk meets on the link: the fastest of a few empty statements on a
// connection already open.
double link_round_trip_ms(const std::string& uri)
{
    Bare link(uri, Where::desk);
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        link.run("SELECT 1");
        fastest = std::min(
            fastest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

void delayed_figures(benchmark::State& state, bool tls, int unavoidable_round_trips)
{
    state.counters["link_rtt_ms"] = link_round_trip_ms(delayed_server(tls));
    state.counters["floor_round_trips"] = unavoidable_round_trips;
}

// Through the delayed link, beside the same bare reads through the loopback on a connection already
// open, one round trip of the link for each list read, and the window painted empty.
template <const WindowOpening& window, bool tls> void window_open_delayed(benchmark::State& state)
{
    Bare floor(loopback_server(tls));
    {
        const Store on_link = Store::server(delayed_server(tls));
        window_open_pair(state, window, on_link, [&] {
            const std::size_t rows = window.bare_reads(floor);
            wait_exactly(window.reads * link_delay());
            return rows;
        });
    }
    delayed_figures(state, tls, window.reads);
}

// A sale's round trips that no desk can avoid: the customer checked with the products locked, the
// header with its lines and their draw-down, COMMIT, and BEGIN's answer before them.
constexpr int save_round_trips = 4;

template <bool tls> void create_invoice_of_five_lines_delayed(benchmark::State& state)
{
    const auto items = lines_of(5);
    Bare floor(loopback_server(tls));
    {
        const Store on_link = Store::server(delayed_server(tls));
        run_pair(state, {nothing, [&] { benchmark::DoNotOptimize(create_invoice(on_link, 1, items)); }},
                 {nothing, [&] {
                      bare_invoice_statements(floor, items);
                      wait_exactly(save_round_trips * link_delay());
                  }});
    }
    delayed_figures(state, tls, save_round_trips);
}

#define GARAGE_WINDOW_FLOOR                                                                                  \
    " / bare read on an open loopback connection + a round trip each + the window painted empty"

// Each delayed action in TLS and in plain TCP.
const struct
{
    const char* name;
    void (*tls)(benchmark::State&);
    void (*plain)(benchmark::State&);
    const char* what;
} delayed_actions[] = {
    {"open_customer_register", window_open_delayed<customer_register, true>,
     window_open_delayed<customer_register, false>,
     "customer register, click to first paint" GARAGE_WINDOW_FLOOR},
    {"open_stock_levels", window_open_delayed<stock_levels, true>, window_open_delayed<stock_levels, false>,
     "Stock Levels, click to first paint" GARAGE_WINDOW_FLOOR},
    {"open_create_invoice", window_open_delayed<create_invoice_window, true>,
     window_open_delayed<create_invoice_window, false>,
     "Create Invoice, click to first paint" GARAGE_WINDOW_FLOOR},
    {"open_saved_invoices", window_open_delayed<saved_invoices_window, true>,
     window_open_delayed<saved_invoices_window, false>,
     "Saved Invoices, click to first paint" GARAGE_WINDOW_FLOOR},
    {"create_invoice_of_five_lines", create_invoice_of_five_lines_delayed<true>,
     create_invoice_of_five_lines_delayed<false>,
     "create_invoice of 5 lines / the bare statements on an open loopback connection + 4 round trips"},
};

// The delayed pairs, in TLS with their targets and in plain TCP beside them, named with the link's
// round trip.
std::vector<Pair> delayed_pairs()
{
    static std::deque<std::string> texts;
    const std::string link = std::to_string(static_cast<int>(link_delay().count())) + " ms round trip, ";
    std::vector<Pair> pairs;
    for (const bool tls : {true, false})
        for (const auto& action : delayed_actions) {
            const char* name =
                texts.emplace_back(std::string("postgres_delayed_") + (tls ? "tls_" : "plain_") + action.name)
                    .c_str();
            const char* what =
                texts.emplace_back("PostgreSQL, " + link + (tls ? "TLS: " : "plain TCP: ") + action.what)
                    .c_str();
            pairs.push_back({name, tls ? action.tls : action.plain, what, tls ? 1.3 : 0.0, 5});
        }
    return pairs;
}

// Copies the garage onto the server once, and gives the products the sales draw on stock enough for
// every turn. The desk works through the delayed link when there is one.
void onto_the_server()
{
    {
        Bare bare;
        PGresult* r = bare.query("SELECT count(*) FROM pg_tables WHERE tablename = 'invoice_items'");
        const bool copied = std::string(PQgetvalue(r, 0, 0)) == "1";
        PQclear(r);
        if (!copied) {
            std::cerr << "Copying the ten-year garage onto the server" << std::endl;
            std::ostringstream progress;
            copy_database_to(Store(), desk(), progress);
        }
        bare.run("UPDATE products SET stock = 1000000000 WHERE id <= 50");
        bare.run("VACUUM ANALYZE");
    }
}

const Pair pairs[] = {
    {"postgres_open_customer_register", open_customer_register,
     "PostgreSQL: customer register, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_open_stock_levels", open_stock_levels,
     "PostgreSQL: Stock Levels, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_open_create_invoice", open_create_invoice,
     "PostgreSQL: Create Invoice, click to first paint / bare libpq reads + the window painted empty", 1.5},
    {"postgres_open_saved_invoices", open_saved_invoices,
     "PostgreSQL: Saved Invoices, click to first paint / bare libpq read + the window painted empty", 1.5},
    {"postgres_search_customers_one_letter", search_customers_one_letter,
     "PostgreSQL: customer Search for \"a\" / bare libpq read of the same search", 1.5},
    {"postgres_read_stock_list", read_stock_list,
     "PostgreSQL: the stock list's read / bare libpq read of the same rows", 1.5},
    {"postgres_read_saved_invoices", read_saved_invoices,
     "PostgreSQL: the saved invoices list's read / bare libpq read of the join", 1.5},
    {"postgres_search_saved_invoices", search_saved_invoices,
     "PostgreSQL: saved invoices \"Go!\" with \"12\" / bare libpq read of the same search", 1.5},
    {"postgres_document_of_five_lines", document_of_five_lines,
     "PostgreSQL: generate_pdf of a 5-line invoice / bare libpq reads of its header and lines", 1.5},
    {"postgres_create_invoice_of_five_lines", create_invoice_of_five_lines,
     "PostgreSQL: create_invoice of 5 lines / the same bare statements in one transaction", 1.3},
    {"postgres_create_invoice_of_fifty_lines", create_invoice_of_fifty_lines,
     "PostgreSQL: create_invoice of 50 lines / the same bare statements in one transaction", 1.3},
    {"postgres_accounts_over_ten_years", accounts_over_ten_years,
     "PostgreSQL: the accounts reads over ten years / bare libpq reads of the four tables (memory: server / "
     "file, at most 1.2)",
     1.5},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    using namespace garage::bench;
    if (link_delay().count() > 0) {
        const std::vector<Pair> delayed = delayed_pairs();
        return run_pairs(argc, argv, delayed, onto_the_server);
    }
    return run_pairs(argc, argv, pairs, onto_the_server);
}
