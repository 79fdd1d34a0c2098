// The program's actions on a PostgreSQL store, each timed beside the least libpq work on the same
// rows that gives the same result, in the same run: on a connection opened once before the timed
// turns with the program's own start-up options, statements prepared once, values in their binary
// form, and the fewest round trips the result allows (one for the reads of a list, the statements of
// a save pipelined as the program sends them). The ten-year garage is copied onto the server named
// by GARAGE_BENCH_DATABASE_URL (bench/run_all.sh --postgres starts one) once, by the program's own
// copy. Each action's round trips are counted by a relay between the desk and that server.
//
// With GARAGE_BENCH_DELAY_MS set, the desk reaches the server instead through a link of that round
// trip (GARAGE_BENCH_DELAYED_URL in TLS, GARAGE_BENCH_DELAYED_PLAIN_URL in plain TCP), and each
// window opening and save is timed beside its floor: the same floor through the loopback on a
// connection already open, from inside the server's network namespace GARAGE_BENCH_FLOOR_NETNS,
// plus one round trip of the link for each the action cannot avoid.
#include "accounts/accounts_summary.h"
#include "bench/paired.h"
#include "bench/round_trip_proxy.h"
#include "common/follow.h"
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
#include "store/postgres_engine.h"
#include "store/store_choice.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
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

// Opens a connection with the start-up options the program's own connections carry (UTF-8, the
// lock wait, doubles in their shortest form), so nothing is set after the connection is made.
PGconn* connect_as_the_program(const std::string& uri)
{
    const auto parameters = connection_parameters(uri);
    // Ended by a null keyword.
    std::vector<const char*> keywords(parameters.size() + 1, nullptr);
    std::vector<const char*> values(parameters.size() + 1, nullptr);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        keywords[i] = parameters[i].first.c_str();
        values[i] = parameters[i].second.c_str();
    }
    return PQconnectdbParams(keywords.data(), values.data(), 1);
}

// Where a bare connection's socket lives: the floor's connections use the server's loopback,
// which from the desk's network namespace only that namespace's own sockets reach.
enum class Where { floor, desk };

PGconn* connect_from(Where where, const std::string& uri)
{
    const char* floor = std::getenv("GARAGE_BENCH_FLOOR_NETNS");
    if (where == Where::desk || !floor || !*floor)
        return connect_as_the_program(uri);
    // A socket stays in the namespace it was made in, so only the connecting thread moves there and
    // back.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(("/run/netns/" + std::string(floor)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || there < 0 || setns(there, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter the network namespace " + std::string(floor));
    PGconn* conn = connect_as_the_program(uri);
    const bool back = setns(own, CLONE_NEWNET) == 0;
    close(own);
    close(there);
    if (!back)
        throw std::runtime_error("cannot return to the desk's network namespace");
    return conn;
}

constexpr Oid int8_oid = 20;
constexpr Oid float8_oid = 701;
constexpr Oid unknown_oid = 0; // a text the server takes as its place in the statement needs

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// Values bound in their binary form, as the program binds its numbers; texts as they are. The
// bytes are written into room made once, so a statement's values cost no allocation each.
class Values
{
public:
    explicit Values(std::size_t count)
    {
        bytes_.reserve(8 * count);
        places_.reserve(count);
        lengths_.reserve(count);
        formats_.reserve(count);
    }
    void add(std::int64_t whole) { add_bits(static_cast<std::uint64_t>(whole)); }
    void add(double real) { add_bits(std::bit_cast<std::uint64_t>(real)); }
    void add(const std::string& utf8)
    {
        texts_.push_back(utf8.c_str());
        places_.push_back(-1 - static_cast<std::ptrdiff_t>(texts_.size() - 1));
        lengths_.push_back(static_cast<int>(utf8.size()));
        formats_.push_back(0);
    }
    int count() const { return static_cast<int>(places_.size()); }
    // The values as libpq takes them, once every one has been added.
    const char* const* values()
    {
        pointers_.resize(places_.size());
        for (std::size_t i = 0; i < places_.size(); ++i)
            pointers_[i] = places_[i] >= 0 ? bytes_.data() + places_[i]
                                           : texts_[static_cast<std::size_t>(-1 - places_[i])];
        return pointers_.data();
    }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    void add_bits(std::uint64_t bits)
    {
        places_.push_back(static_cast<std::ptrdiff_t>(bytes_.size()));
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<char>(bits >> shift));
        lengths_.push_back(8);
        formats_.push_back(1);
    }

    std::string bytes_;
    std::vector<const char*> texts_;
    std::vector<std::ptrdiff_t> places_; // into bytes_, or -1 - the text's number
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<const char*> pointers_;
};

// A statement prepared once on a floor's connection, run by its name.
struct Prepared
{
    std::string name;
};

// One connection opened as the program opens one, kept for every turn of a pair.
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
    }
    ~Bare() { PQfinish(conn); }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    Result checked(PGresult* raw) const
    {
        Result result(raw, PQclear);
        const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(conn));
        return result;
    }
    // A statement sent with its text, for the work around the pairs.
    void run(const char* sql) { checked(PQexec(conn, sql)); }
    Result query(const std::string& sql, const std::vector<std::string>& parameters = {})
    {
        std::vector<const char*> values;
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        return checked(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0));
    }
    // Prepares the statement now, before any turn, with the types of its values.
    Prepared prepare(const std::string& sql, const std::vector<Oid>& types = {})
    {
        Prepared statement{"floor_" + std::to_string(++prepared)};
        checked(PQprepare(conn, statement.name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                          types.data()));
        return statement;
    }
    // One statement in one round trip, its rows whole and in binary.
    Result run(const Prepared& statement, Values* values = nullptr)
    {
        return checked(PQexecPrepared(
            conn, statement.name.c_str(), values ? values->count() : 0, values ? values->values() : nullptr,
            values ? values->lengths() : nullptr, values ? values->formats() : nullptr, 1));
    }

    // Statements sent one after another in one pipeline with one sync: one round trip for all. Each
    // one's result comes back whole, its rows in binary, and is handed to take as soon as it is in,
    // while the next ones are still arriving.
    struct Call
    {
        const Prepared* statement;
        Values* values = nullptr;
    };
    void together(std::initializer_list<Call> calls, const std::function<void(std::size_t, Result)>& take)
    {
        if (PQenterPipelineMode(conn) != 1)
            throw std::runtime_error(PQerrorMessage(conn));
        for (const Call& call : calls)
            if (PQsendQueryPrepared(conn, call.statement->name.c_str(),
                                    call.values ? call.values->count() : 0,
                                    call.values ? call.values->values() : nullptr,
                                    call.values ? call.values->lengths() : nullptr,
                                    call.values ? call.values->formats() : nullptr, 1) != 1)
                throw std::runtime_error(PQerrorMessage(conn));
        if (PQpipelineSync(conn) != 1)
            throw std::runtime_error(PQerrorMessage(conn));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Result result = checked(PQgetResult(conn));
            while (PGresult* end = PQgetResult(conn))
                PQclear(end);
            take(i, std::move(result));
        }
        Result sync(PQgetResult(conn), PQclear);
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) != 1)
            throw std::runtime_error("the pipeline did not end with its sync");
    }
    std::vector<Result> together(std::initializer_list<Call> calls)
    {
        std::vector<Result> results;
        results.reserve(calls.size());
        together(calls, [&](std::size_t, Result result) { results.push_back(std::move(result)); });
        return results;
    }

    PGconn* conn = nullptr;
    int prepared = 0;
};

// The loopback floors' connection, in TLS as the desk's, opened before the first turn and kept.
Bare& loopback()
{
    static Bare bare;
    return bare;
}

std::int64_t whole_at(const PGresult* r, int row, int column)
{
    std::uint64_t bits = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, column));
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | bytes[i];
    return static_cast<std::int64_t>(bits);
}

double real_at(const PGresult* r, int row, int column)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(whole_at(r, row, column)));
}

// A list's cells as the program's list holds them, from a binary result: whole numbers in decimal,
// amounts in their shortest fixed text, texts as they are; the numbers of the columns a list sorts
// by kept beside. Room is made once for every cell.
struct Cells
{
    Texts texts;
    std::vector<double> numbers;
};

// A list's cells from one row of a binary result, as a list holds them.
void add_row(Cells& cells, const PGresult* r, int row, const std::vector<Oid>& types,
             const std::vector<bool>& keep)
{
    for (int c = 0; c < static_cast<int>(types.size()); ++c) {
        const auto at = static_cast<std::size_t>(c);
        if (PQgetisnull(r, row, c)) {
            cells.texts.add(std::string_view());
            if (keep[at])
                cells.numbers.push_back(0);
        } else if (types[at] == int8_oid) {
            const std::int64_t whole = whole_at(r, row, c);
            cells.texts.add(whole);
            if (keep[at])
                cells.numbers.push_back(static_cast<double>(whole));
        } else if (types[at] == float8_oid) {
            const double real = real_at(r, row, c);
            cells.texts.add(real);
            if (keep[at])
                cells.numbers.push_back(real);
        } else {
            cells.texts.add(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, c)),
                            PQgetlength(r, row, c));
        }
    }
}

Cells cells_of(const PGresult* r, const std::vector<int>& kept_numbers = {})
{
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    std::vector<Oid> types(static_cast<std::size_t>(columns));
    std::vector<bool> keep(static_cast<std::size_t>(columns), false);
    for (int c = 0; c < columns; ++c)
        types[static_cast<std::size_t>(c)] = PQftype(r, c);
    for (const int c : kept_numbers)
        keep[static_cast<std::size_t>(c)] = true;
    std::size_t bytes = 0;
    for (int c = 0; c < columns; ++c)
        if (types[static_cast<std::size_t>(c)] == int8_oid ||
            types[static_cast<std::size_t>(c)] == float8_oid)
            bytes += 24 * static_cast<std::size_t>(rows);
        else
            for (int row = 0; row < rows; ++row)
                bytes += static_cast<std::size_t>(PQgetlength(r, row, c));
    Cells cells;
    reserve(cells.texts, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), bytes);
    cells.numbers.reserve(static_cast<std::size_t>(rows) * kept_numbers.size());
    for (int row = 0; row < rows; ++row)
        add_row(cells, r, row, types, keep);
    return cells;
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

// A list read on a floor's connection: its statement prepared once, then one round trip a turn.
// The rows are taken one at a time as they arrive, so the cells are written while the server is
// still sending (quicker than waiting for the whole result, however long the list), into room made
// for as many as the turn before read.
struct ListFloor
{
    Prepared statement;
    std::vector<int> kept_numbers;
    mutable std::size_t cells_before = 0;
    mutable std::size_t bytes_before = 0;
    std::size_t read(Bare& bare, Values* values = nullptr) const
    {
        PGconn* conn = bare.conn;
        if (PQsendQueryPrepared(conn, statement.name.c_str(), values ? values->count() : 0,
                                values ? values->values() : nullptr, values ? values->lengths() : nullptr,
                                values ? values->formats() : nullptr, 1) != 1 ||
            PQsetSingleRowMode(conn) != 1)
            throw std::runtime_error(PQerrorMessage(conn));
        Cells cells;
        reserve(cells.texts, cells_before, bytes_before);
        std::vector<Oid> types;
        std::vector<bool> keep;
        std::size_t rows = 0;
        while (PGresult* raw = PQgetResult(conn)) {
            Result row(raw, PQclear);
            if (PQresultStatus(raw) != PGRES_SINGLE_TUPLE) {
                bare.checked(row.release());
                continue;
            }
            if (types.empty()) {
                types.resize(static_cast<std::size_t>(PQnfields(raw)));
                keep.assign(types.size(), false);
                for (std::size_t c = 0; c < types.size(); ++c)
                    types[c] = PQftype(raw, static_cast<int>(c));
                for (const int c : kept_numbers)
                    keep[static_cast<std::size_t>(c)] = true;
                cells.numbers.reserve(cells_before / types.size() * kept_numbers.size());
            }
            add_row(cells, raw, 0, types, keep);
            ++rows;
        }
        cells_before = cells.texts.size();
        bytes_before = cells.texts.text.size();
        benchmark::DoNotOptimize(cells);
        return rows;
    }
};

ListFloor customers_floor(Bare& bare)
{
    return {bare.prepare(customers_sql + " ORDER BY id"), {}};
}

ListFloor stock_floor(Bare& bare)
{
    return {bare.prepare(stock_sql + " ORDER BY id"), {2, 3}};
}

ListFloor saved_floor(Bare& bare)
{
    return {bare.prepare(saved_sql + " ORDER BY invoices.id"), {3}};
}

// Both lists of Create Invoice as they stood at one moment: the read transaction and both reads in
// one round trip, each row's identifier taken as a number and its name as a text, which is all the
// window's choices show.
struct CustomersAndProductsFloor
{
    explicit CustomersAndProductsFloor(Bare& bare)
        : begin(bare.prepare(postgres_texts.begin_read)),
          customers(bare.prepare("SELECT id, name FROM customers ORDER BY id")),
          products(bare.prepare("SELECT id, name FROM products ORDER BY id")), end(bare.prepare("COMMIT"))
    {
    }
    std::size_t read(Bare& bare) const
    {
        std::size_t rows = 0;
        bare.together({{&begin}, {&customers}, {&products}, {&end}}, [&](std::size_t at, Result answer) {
            if (at == 1 || at == 2)
                rows += choices_of(answer.get());
        });
        return rows;
    }
    static std::size_t choices_of(const PGresult* p)
    {
        const int rows = PQntuples(p);
        Texts names;
        std::size_t bytes = 0;
        for (int row = 0; row < rows; ++row)
            bytes += static_cast<std::size_t>(PQgetlength(p, row, 1));
        reserve(names, static_cast<std::size_t>(rows), bytes);
        std::vector<std::int64_t> ids;
        ids.reserve(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            ids.push_back(whole_at(p, row, 0));
            names.add(reinterpret_cast<const unsigned char*>(PQgetvalue(p, row, 1)), PQgetlength(p, row, 1));
        }
        benchmark::DoNotOptimize(names);
        benchmark::DoNotOptimize(ids);
        return static_cast<std::size_t>(rows);
    }
    Prepared begin, customers, products, end;
};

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

// The main window's bookings follow the other desks' saves all the time a desk runs, so the desk
// already listens on the server when a person opens a window from it.
class MainWindowFollowing
{
public:
    explicit MainWindowFollowing(const Store& store)
    {
        follow_changes(&bookings_, store, {GarageTable::bookings}, [] {});
    }

private:
    QObject bookings_;
};

// The round trips of one run of the action, counted by a relay in front of the server, in TLS
// and in plain TCP. The action runs once uncounted first, so that a connection kept from one action
// to the next is counted as a desk at work meets it; a window opens with the desk already listening,
// as its main window keeps it. Counted once for each pair, named by pair, however often the benchmark
// runs it.
void count_round_trips(benchmark::State& state, const std::string& pair,
                       const std::function<void(const Store&)>& action, bool window = false)
{
    static std::map<std::string, std::map<std::string, long>> counted;
    auto& counts = counted[pair];
    if (counts.empty())
        for (const auto& [figure, uri] :
             {std::pair{"round_trips", server()}, std::pair{"round_trips_plain_tcp", plain_server()}}) {
            const Address upstream = address_of(uri);
            RoundTripProxy proxy(upstream.host, upstream.port);
            const Store through_proxy = Store::server(with_address(uri, {"127.0.0.1", proxy.port()}));
            std::optional<MainWindowFollowing> main_window;
            if (window)
                main_window.emplace(through_proxy);
            action(through_proxy);
            proxy.take_count();
            action(through_proxy);
            counts[figure] = proxy.take_count();
        }
    for (const auto& [figure, count] : counts)
        state.counters[figure] = static_cast<double>(count);
}

// A window as a person opens it from the main window, with the bare reads of the rows it lists.
// A window as a person opens it from the main window, with the floor's reads of the rows it lists.
struct WindowOpening
{
    const char* name; // the window's object name
    std::function<void(const Store&)> open;
    // Prepares the floor's statements on the connection and gives one turn's reads, which give the
    // rows read.
    std::function<std::function<std::size_t()>(Bare&)> floor;
    int round_trips;  // of its reads, which no desk can avoid: one, however many lists it reads
    std::size_t rows; // at least these, as the garage was copied
    const char* rows_missing;
};

template <ListFloor (*list)(Bare&)> std::function<std::size_t()> list_reads(Bare& bare)
{
    return [&bare, floor = list(bare)] { return floor.read(bare); };
}

const WindowOpening customer_register{"customer_window",
                                      [](const Store& store) { open_customer_window(store); },
                                      list_reads<customers_floor>,
                                      1,
                                      20'000,
                                      "the server should hold the garage's customers"};

const WindowOpening stock_levels{"stock_window",
                                 view_stock_levels,
                                 list_reads<stock_floor>,
                                 1,
                                 5'000,
                                 "the server should hold the garage's products"};

// The window reads every customer and every product for its two lists of entries.
const WindowOpening create_invoice_window{"create_invoice_window",
                                          create_invoice_ui,
                                          [](Bare& bare) -> std::function<std::size_t()> {
                                              return [&bare, floor = CustomersAndProductsFloor(bare)] {
                                                  return floor.read(bare);
                                              };
                                          },
                                          1,
                                          25'000,
                                          "the server should hold the garage's customers and products"};

const WindowOpening saved_invoices_window{"saved_invoices_window",
                                          view_saved_invoices_ui,
                                          list_reads<saved_floor>,
                                          1,
                                          200'000,
                                          "the server should hold the garage's invoices"};

// From the click to the first paint of the window with its list filled, beside the floor's reads of
// the same rows and the same window painted over an empty store.
void window_open_pair(benchmark::State& state, const WindowOpening& window, const Store& desk,
                      const std::function<std::size_t()>& bare)
{
    const MainWindowFollowing main_window(desk);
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

void window_open_on_loopback(benchmark::State& state, const WindowOpening& window)
{
    window_open_pair(state, window, desk(), window.floor(loopback()));
    count_round_trips(
        state, window.name,
        [&](const Store& store) {
            window.open(store);
            let_the_window_paint(*window_named(window.name));
            close_windows_named(window.name);
        },
        true);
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

// A search's floor: the same statement prepared once, its pattern bound as the program binds it.
std::size_t search_read(Bare& bare, const ListFloor& floor, const char* pattern)
{
    Values values(1);
    const std::string text = pattern;
    values.add(text);
    return floor.read(bare, &values);
}

void search_customers_one_letter(benchmark::State& state)
{
    const std::unique_ptr<QWidget> window(open_customer_window(desk()));
    window->findChild<QLineEdit*>("customer_search_entry")->setText("a");
    auto* search = window->findChild<QPushButton*>("customer_search_button");
    auto* list = window->findChild<ListView*>("customer_list");
    Bare& bare = loopback();
    const ListFloor floor{
        bare.prepare(customers_sql + " WHERE " + like("name") + " ORDER BY id", {unknown_oid}), {}};
    run_pair(state, list_refill(*search, *list), {nothing, [&] { search_read(bare, floor, "%a%"); }});
    state.counters["rows"] = list->rows().rowCount();
    // The search's own read, on a store of its own through the counting relay.
    count_round_trips(state, "customer search",
                      [](const Store& store) { benchmark::DoNotOptimize(customer_list_cells(store, "a")); });
}

void read_stock_list(benchmark::State& state)
{
    Bare& bare = loopback();
    const ListFloor floor = stock_floor(bare);
    run_pair(state, {nothing, [] { benchmark::DoNotOptimize(stock_list_cells(desk(), {})); }},
             {nothing, [&] { floor.read(bare); }});
    count_round_trips(state, "stock list",
                      [](const Store& store) { benchmark::DoNotOptimize(stock_list_cells(store, {})); });
}

void read_saved_invoices(benchmark::State& state)
{
    Bare& bare = loopback();
    const ListFloor floor = saved_floor(bare);
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells(desk(), {}).size() / 4; }},
             {nothing, [&] { floor.read(bare); }});
    state.counters["rows"] = static_cast<double>(rows);
    count_round_trips(state, "saved invoices list", [](const Store& store) {
        benchmark::DoNotOptimize(saved_invoice_list_cells(store, {}));
    });
}

void search_saved_invoices(benchmark::State& state)
{
    Bare& bare = loopback();
    const ListFloor floor{bare.prepare(saved_sql + " WHERE " + like("CAST(invoices.id AS TEXT)") + " OR " +
                                           like("customers.name") + " OR " + like("invoices.date") +
                                           " ORDER BY invoices.id",
                                       {unknown_oid}),
                          {3}};
    std::size_t rows = 0;
    run_pair(state, {nothing, [&] { rows = saved_invoice_list_cells(desk(), "12").size() / 4; }},
             {nothing, [&] { search_read(bare, floor, "%12%"); }});
    state.counters["rows"] = static_cast<double>(rows);
    count_round_trips(state, "saved invoices search", [](const Store& store) {
        benchmark::DoNotOptimize(saved_invoice_list_cells(store, "12"));
    });
}

// A document of one of the garage's invoices of 5 lines, written into a folder of its own with the
// garage's details and logo, beside the floor's reads of its header and its lines: both in one
// round trip.
void document_of_five_lines(benchmark::State& state)
{
    Bare& bare = loopback();
    std::string invoice_id;
    {
        const Result r =
            bare.query("SELECT invoice_id FROM invoice_items GROUP BY invoice_id HAVING count(*) = 5 "
                       "ORDER BY invoice_id LIMIT 1");
        if (PQntuples(r.get()) == 1)
            invoice_id = PQgetvalue(r.get(), 0, 0);
    }
    QTemporaryDir folder;
    const QString garage = QDir::currentPath();
    if (invoice_id.empty() || !folder.isValid() || !QDir::setCurrent(folder.path()))
        throw std::runtime_error("no invoice of 5 lines, or no folder for its document");
    write_letterhead();
    const Prepared header =
        bare.prepare("SELECT invoices.id, invoices.date, invoices.total, customers.name, customers.address1, "
                     "customers.address2, customers.postcode FROM invoices "
                     "INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = $1",
                     {int8_oid});
    const Prepared items = bare.prepare(
        "SELECT products.name, invoice_items.quantity, invoice_items.sale_price FROM invoice_items "
        "INNER JOIN products ON invoice_items.product_id = products.id "
        "WHERE invoice_items.invoice_id = $1 ORDER BY invoice_items.id",
        {int8_oid});
    const std::int64_t id = std::stoll(invoice_id);
    QString path;
    std::size_t lines = 0;
    run_pair(
        state, {nothing, [&] { path = generate_pdf(desk(), id).value_or(QString()); }},
        {nothing, [&] {
             Values of_header(1);
             of_header.add(id);
             Values of_lines(1);
             of_lines.add(id);
             const std::vector<Result> answers = bare.together({{&header, &of_header}, {&items, &of_lines}});
             const Cells heading = cells_of(answers[0].get());
             const Cells named = cells_of(answers[1].get(), {1, 2});
             lines = static_cast<std::size_t>(PQntuples(answers[1].get()));
             benchmark::DoNotOptimize(heading);
             benchmark::DoNotOptimize(named);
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

// The statements of a sale as the program sends them, prepared once on the connection for a sale
// of that many lines and products: BEGIN; the customer's check with its products locked, in one
// round trip; the header, its lines and the stock they draw down, in one round trip; COMMIT.
struct SaleFloor
{
    SaleFloor(Bare& bare, std::size_t lines, std::size_t products)
    {
        std::string list;
        std::string cases;
        for (std::size_t i = 0; i < products; ++i) {
            list += (i ? ", $" : "$") + std::to_string(i + 1);
            cases += " WHEN $" + std::to_string(2 * i + 1) + " THEN $" + std::to_string(2 * i + 2);
        }
        customer = bare.prepare("SELECT 1 FROM customers WHERE id = $1", {int8_oid});
        lock = bare.prepare("SELECT id, stock FROM products WHERE id IN (" + list + ") ORDER BY id" +
                                postgres_texts.lock_rows,
                            std::vector<Oid>(products, int8_oid));
        header = bare.prepare(
            "INSERT INTO invoices (customer_id, date, total, vat) VALUES ($1, $2, $3, $4) RETURNING id",
            {int8_oid, unknown_oid, float8_oid, float8_oid});
        std::string values;
        std::vector<Oid> line_types;
        for (std::size_t i = 0; i < lines; ++i) {
            const std::size_t p = 3 * i + 1;
            values += std::string(i ? ", " : "") + "(" + postgres_texts.last_id_of("invoices") + ", $" +
                      std::to_string(p) + ", $" + std::to_string(p + 1) + ", $" + std::to_string(p + 2) + ")";
            line_types.insert(line_types.end(), {int8_oid, int8_oid, float8_oid});
        }
        add_lines = bare.prepare(
            "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES " + values,
            line_types);
        std::string ids;
        for (std::size_t i = 0; i < products; ++i)
            ids += (i ? ", $" : "$") + std::to_string(2 * i + 1);
        draw_down = bare.prepare("UPDATE products SET stock = stock - CASE id" + cases +
                                     " END WHERE id IN (" + ids + ")",
                                 std::vector<Oid>(2 * products, int8_oid));
    }

    // Saves the sale and gives its invoice's identifier.
    std::int64_t save(Bare& bare, const std::vector<PendingItem>& items) const
    {
        // Each product once, in ascending order, with the quantity all its lines take.
        std::vector<std::pair<std::int64_t, std::int64_t>> taken;
        taken.reserve(items.size());
        for (const PendingItem& item : items)
            taken.emplace_back(item.product_id, item.quantity);
        std::sort(taken.begin(), taken.end());
        std::size_t products = 0;
        for (std::size_t i = 0; i < taken.size(); ++i)
            if (products > 0 && taken[products - 1].first == taken[i].first)
                taken[products - 1].second += taken[i].second;
            else
                taken[products++] = taken[i];
        taken.resize(products);

        bare.run("BEGIN");
        Values of_customer(1);
        of_customer.add(std::int64_t{1});
        Values of_lock(products);
        for (const auto& [id, quantity] : taken)
            of_lock.add(id);
        const std::vector<Result> looked = bare.together({{&customer, &of_customer}, {&lock, &of_lock}});
        const PGresult* stock = looked[1].get();
        if (PQntuples(looked[0].get()) != 1 || static_cast<std::size_t>(PQntuples(stock)) != products)
            throw std::runtime_error("the floor's sale found no customer or not every product");
        for (int row = 0; row < PQntuples(stock); ++row)
            if (whole_at(stock, row, 1) < taken[static_cast<std::size_t>(row)].second)
                throw std::runtime_error("the floor's sale ran out of stock");

        double total = 0;
        for (const PendingItem& item : items)
            total += static_cast<double>(item.quantity) * item.sale_price;
        Values of_header(4);
        of_header.add(std::int64_t{1});
        of_header.add(date);
        of_header.add(total);
        of_header.add(total * vat_rate);
        Values of_lines(3 * items.size());
        for (const PendingItem& item : items) {
            of_lines.add(item.product_id);
            of_lines.add(item.quantity);
            of_lines.add(item.sale_price);
        }
        Values of_draw_down(2 * products);
        for (const auto& [id, quantity] : taken) {
            of_draw_down.add(id);
            of_draw_down.add(quantity);
        }
        const std::vector<Result> written =
            bare.together({{&header, &of_header}, {&add_lines, &of_lines}, {&draw_down, &of_draw_down}});
        const std::int64_t invoice = whole_at(written[0].get(), 0, 0);
        const Result committed = bare.checked(PQexec(bare.conn, "COMMIT"));
        if (std::strcmp(PQcmdStatus(committed.get()), "COMMIT") != 0)
            throw std::runtime_error("the floor's sale was rolled back");
        return invoice;
    }

    Prepared customer, lock, header, add_lines, draw_down;
    std::string date = "07-03-2026";
};

std::size_t products_in(const std::vector<PendingItem>& items)
{
    std::vector<std::int64_t> ids;
    for (const PendingItem& item : items)
        ids.push_back(item.product_id);
    std::sort(ids.begin(), ids.end());
    return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

void create_invoice_on_loopback(benchmark::State& state, int lines)
{
    const auto items = lines_of(lines);
    Bare& bare = loopback();
    const SaleFloor sale(bare, items.size(), products_in(items));
    run_pair(state, {nothing, [&] { benchmark::DoNotOptimize(create_invoice(desk(), 1, items)); }},
             {nothing, [&] { benchmark::DoNotOptimize(sale.save(bare, items)); }});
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

// The accounts' four tables as they stood at one moment: the read transaction and the four reads in
// one round trip, their rows taken one at a time as they arrive, so the values are taken while the
// server is still sending and no table is held whole. Every value is read, the numbers as numbers,
// and folded into one sum: the least any summary does with them before its own joining and adding.
struct AccountsFloor
{
    explicit AccountsFloor(Bare& bare)
        : begin(bare.prepare(postgres_texts.begin_read)),
          customers(bare.prepare("SELECT id, name FROM customers ORDER BY id")),
          invoices(bare.prepare("SELECT id, customer_id, date FROM invoices ORDER BY id")),
          products(bare.prepare("SELECT id, cost_price FROM products ORDER BY id")),
          lines(bare.prepare(
              "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items ORDER BY id")),
          end(bare.prepare("COMMIT"))
    {
    }
    void read(Bare& bare) const
    {
        PGconn* conn = bare.conn;
        const Prepared* calls[] = {&begin, &customers, &invoices, &products, &lines, &end};
        if (PQenterPipelineMode(conn) != 1)
            throw std::runtime_error(PQerrorMessage(conn));
        for (const Prepared* call : calls)
            if (PQsendQueryPrepared(conn, call->name.c_str(), 0, nullptr, nullptr, nullptr, 0) != 1)
                throw std::runtime_error(PQerrorMessage(conn));
        if (PQpipelineSync(conn) != 1)
            throw std::runtime_error(PQerrorMessage(conn));
        double sum = 0;
        for (const Prepared* call : calls) {
            const bool rows = call != &begin && call != &end;
            if (rows && PQsetSingleRowMode(conn) != 1)
                throw std::runtime_error(PQerrorMessage(conn));
            while (PGresult* raw = PQgetResult(conn)) {
                Result answer(raw, PQclear);
                if (PQresultStatus(raw) == PGRES_SINGLE_TUPLE)
                    sum += take_row(raw);
                else
                    bare.checked(answer.release());
            }
        }
        Result sync(PQgetResult(conn), PQclear);
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) != 1)
            throw std::runtime_error("the pipeline did not end with its sync");
        benchmark::DoNotOptimize(sum);
    }
    // The numbers come as their shortest texts, fewer bytes to carry and decrypt than their binary
    // form, and are read back here.
    static double take_row(const PGresult* r)
    {
        double sum = 0;
        const int columns = PQnfields(r);
        for (int c = 0; c < columns; ++c) {
            const char* value = PQgetvalue(r, 0, c);
            const int bytes = PQgetlength(r, 0, c);
            const Oid type = PQftype(r, c);
            if (type == int8_oid) {
                std::int64_t whole = 0;
                std::from_chars(value, value + bytes, whole);
                sum += static_cast<double>(whole);
            } else if (type == float8_oid) {
                double real = 0;
                std::from_chars(value, value + bytes, real);
                sum += real;
            } else {
                sum += static_cast<unsigned char>(value[0]) + bytes;
            }
        }
        return sum;
    }
    Prepared begin, customers, invoices, products, lines, end;
};

// Beside the times, the peak resident memory the summary adds on the server and on the embedded
// file the server's rows were copied from, once each after the timed turns.
void accounts_over_ten_years(benchmark::State& state)
{
    const auto summary = [](const Store& store) {
        benchmark::DoNotOptimize(gather_period(store, 0, 99'991'231));
    };
    Bare& bare = loopback();
    const AccountsFloor floor(bare);
    run_pair(state, {nothing, [&] { summary(desk()); }}, {nothing, [&] { floor.read(bare); }});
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

// The median time of a few runs of work, untimed by the pair: for the figures beside it.
double median_ms(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void delayed_figures(benchmark::State& state, bool tls, int unavoidable_round_trips)
{
    state.counters["link_rtt_ms"] = link_round_trip_ms(delayed_server(tls));
    state.counters["floor_round_trips"] = unavoidable_round_trips;
}

// The desk through the delayed link, its connection opened before the timed turns as a desk at
// work keeps it open.
Store desk_on_link(bool tls)
{
    Store on_link = Store::server(delayed_server(tls));
    on_link.open();
    return on_link;
}

// Through the delayed link, beside its floor through the same link: the floor's reads on a
// connection already open there (one round trip, however many lists), and the window painted
// empty. The link carries a read's bytes at its own rate, after its delay, and no desk can beat
// that; the floor's reads through the loopback plus one round trip of the link, which counts only
// the delay, are given beside as loopback_reads_plus_round_trips_ms.
template <const WindowOpening& window, bool tls> void window_open_delayed(benchmark::State& state)
{
    {
        Bare on_link(delayed_server(tls), Where::desk);
        const std::function<std::size_t()> reads = window.floor(on_link);
        const Store desk = desk_on_link(tls);
        window_open_pair(state, window, desk, reads);
    }
    delayed_figures(state, tls, window.round_trips);
    Bare floor(loopback_server(tls));
    const std::function<std::size_t()> reads = window.floor(floor);
    state.counters["loopback_reads_plus_round_trips_ms"] =
        median_ms([&] { reads(); }) + window.round_trips * link_delay().count();
}

// A sale's round trips that no desk can avoid: the customer checked with the products locked, the
// header with its lines and their draw-down, COMMIT, and BEGIN's answer before them.
constexpr int save_round_trips = 4;

// Beside the same pipelined statements through the same link on a connection already open there;
// those statements through the loopback plus four round trips of the link are given beside.
template <bool tls> void create_invoice_of_five_lines_delayed(benchmark::State& state)
{
    const auto items = lines_of(5);
    {
        Bare on_link(delayed_server(tls), Where::desk);
        const SaleFloor sale(on_link, items.size(), products_in(items));
        const Store desk = desk_on_link(tls);
        run_pair(state, {nothing, [&] { benchmark::DoNotOptimize(create_invoice(desk, 1, items)); }},
                 {nothing, [&] { benchmark::DoNotOptimize(sale.save(on_link, items)); }});
    }
    delayed_figures(state, tls, save_round_trips);
    Bare floor(loopback_server(tls));
    const SaleFloor sale(floor, items.size(), products_in(items));
    state.counters["loopback_save_plus_round_trips_ms"] =
        median_ms([&] { benchmark::DoNotOptimize(sale.save(floor, items)); }) +
        save_round_trips * link_delay().count();
}

#define GARAGE_WINDOW_FLOOR                                                                                  \
    " / floor reads on a connection open through the same link + the window painted empty"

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
     "create_invoice of 5 lines / the same pipelined statements on a connection open through the same link"},
};

// Each side's turns in a delayed pair: a turn takes the link's round trips, and with five a single
// turn held up on the link moved the median by a tenth.
constexpr int delayed_turns = 11;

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
            pairs.push_back({name, tls ? action.tls : action.plain, what, tls ? 1.3 : 0.0, delayed_turns});
        }
    return pairs;
}

// Copies the garage onto the server once, and gives the products the sales draw on stock enough for
// every turn. The desk works through the delayed link when there is one.
void onto_the_server()
{
    {
        Bare bare;
        const Result r = bare.query("SELECT count(*) FROM pg_tables WHERE tablename = 'invoice_items'");
        const bool copied = std::string(PQgetvalue(r.get(), 0, 0)) == "1";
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
     "PostgreSQL: customer register, click to first paint / one prepared read on an open connection + the "
     "window painted empty",
     1.5},
    {"postgres_open_stock_levels", open_stock_levels,
     "PostgreSQL: Stock Levels, click to first paint / one prepared read on an open connection + the window "
     "painted empty",
     1.5},
    {"postgres_open_create_invoice", open_create_invoice,
     "PostgreSQL: Create Invoice, click to first paint / both prepared reads in one round trip on an open "
     "connection + the window painted empty",
     1.5},
    {"postgres_open_saved_invoices", open_saved_invoices,
     "PostgreSQL: Saved Invoices, click to first paint / one prepared read on an open connection + the "
     "window painted empty",
     1.5},
    {"postgres_search_customers_one_letter", search_customers_one_letter,
     "PostgreSQL: customer Search for \"a\" / the same search prepared, on an open connection", 1.5},
    {"postgres_read_stock_list", read_stock_list,
     "PostgreSQL: the stock list's read / the same read prepared, on an open connection", 1.5},
    {"postgres_read_saved_invoices", read_saved_invoices,
     "PostgreSQL: the saved invoices list's read / the join prepared, on an open connection", 1.5},
    {"postgres_search_saved_invoices", search_saved_invoices,
     "PostgreSQL: saved invoices \"Go!\" with \"12\" / the same search prepared, on an open connection", 1.5},
    {"postgres_document_of_five_lines", document_of_five_lines,
     "PostgreSQL: generate_pdf of a 5-line invoice / its header and lines read in one round trip on an open "
     "connection",
     1.5},
    {"postgres_create_invoice_of_five_lines", create_invoice_of_five_lines,
     "PostgreSQL: create_invoice of 5 lines / the same pipelined statements prepared, on an open connection",
     1.3},
    {"postgres_create_invoice_of_fifty_lines", create_invoice_of_fifty_lines,
     "PostgreSQL: create_invoice of 50 lines / the same pipelined statements prepared, on an open connection",
     1.3},
    {"postgres_accounts_over_ten_years", accounts_over_ten_years,
     "PostgreSQL: the accounts reads over ten years / the four tables' reads streamed in one round trip "
     "on an open connection (memory: server / file, at most 1.2)",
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
