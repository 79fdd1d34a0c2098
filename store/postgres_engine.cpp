#include "store/postgres_engine.h"

#include "store/changed_tables.h"
#include "store/password_mask.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace garage {
namespace {

constexpr Oid int8_oid = 20;
constexpr Oid int2_oid = 21;
constexpr Oid int4_oid = 23;
constexpr Oid float4_oid = 700;
constexpr Oid float8_oid = 701;
constexpr Oid numeric_oid = 1700;

// A server's message on one line, as every diagnostic is: libpq ends its messages with a line
// break and puts one between the servers it tried.
std::string one_line(const char* message)
{
    std::string line;
    bool space = false;
    for (const char* c = message; *c; ++c) {
        if (*c == '\n' || *c == '\r' || *c == '\t') {
            space = true;
            continue;
        }
        if (space && !line.empty())
            line += ' ';
        space = false;
        line += *c;
    }
    return line;
}

// Whether a statement changes the rows it names, as a missing right is told: a read that locks its
// rows needs the right to change them.
bool changes_rows(std::string_view sql)
{
    const std::size_t start = sql.find_first_not_of(" \t\n(");
    const std::string_view first = sql.substr(start == std::string_view::npos ? sql.size() : start, 6);
    const bool read = first == "SELECT" || first.starts_with("WITH");
    return !read || sql.find(" FOR UPDATE") != std::string_view::npos;
}

// The table a permission failure names ("permission denied for table customers"), or empty when it
// names something else, such as a sequence or a schema.
std::string denied_table(std::string_view message)
{
    constexpr std::string_view lead = "permission denied for table ";
    if (!message.starts_with(lead))
        return {};
    return std::string(message.substr(lead.size()));
}

StoreError error_of(PGconn* conn, const PGresult* result, std::string_view sql = {})
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    StoreFailure failure = StoreFailure::other;
    if (PQstatus(conn) == CONNECTION_BAD)
        failure = StoreFailure::connection_lost;
    else if (state && std::strcmp(state, "55P03") == 0) // lock_not_available: lock_timeout ran out
        failure = StoreFailure::lock_wait;
    // The primary message alone, without the statement and its caret that the full one quotes.
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!message || !*message)
        message = PQerrorMessage(conn);
    std::string line = without_passwords(one_line(message), conn);
    if (failure == StoreFailure::other && state &&
        std::strcmp(state, "42501") == 0) { // insufficient_privilege
        std::string table = denied_table(line);
        if (!table.empty())
            return StoreError(MissingRight{PQuser(conn), std::move(table), changes_rows(sql)}, line);
    }
    return StoreError(failure, line);
}

[[noreturn]] void fail(PGconn* conn, const PGresult* result, std::string_view sql = {})
{
    throw error_of(conn, result, sql);
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// How far a connection got before it failed, which tells the person where to look.
enum class Reached { nothing, tls, server };

// The connect_timeout the address gives, in seconds; 0 waits as long as the system does.
int connect_timeout(PGconn* conn)
{
    int seconds = 0;
    PQconninfoOption* options = PQconninfo(conn);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val)
            std::from_chars(o->val, o->val + std::strlen(o->val), seconds);
    PQconninfoFree(options);
    return seconds;
}

// A connection that is open, or the furthest stage any of the address's servers reached before it
// failed: the server taking the login request, or the TLS handshake before it.
struct Connection
{
    PGconn* conn;
    Reached reached = Reached::nothing;
    bool timed_out = false; // connect_timeout ran out, which libpq's own message does not say
};

// Connects as PQconnectdbParams does, noting how far it got.
Connection connect_noting(const char* const* keywords, const char* const* values)
{
    Connection c{PQconnectStartParams(keywords, values, 1)};
    if (!c.conn || PQstatus(c.conn) == CONNECTION_BAD)
        return c;
    const int timeout = connect_timeout(c.conn);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        switch (PQstatus(c.conn)) {
        case CONNECTION_SSL_STARTUP:
            if (c.reached == Reached::nothing)
                c.reached = Reached::tls;
            break;
        case CONNECTION_AWAITING_RESPONSE:
        case CONNECTION_AUTH_OK:
        case CONNECTION_SETENV:
        case CONNECTION_CHECK_WRITABLE:
        case CONNECTION_CONSUME:
        case CONNECTION_CHECK_TARGET:
        case CONNECTION_CHECK_STANDBY:
            c.reached = Reached::server;
            break;
        default:
            break;
        }
        if (polling == PGRES_POLLING_OK || polling == PGRES_POLLING_FAILED)
            return c;
        pollfd socket{PQsocket(c.conn),
                      static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int wait = -1;
        if (timeout > 0) {
            // One time-out for the whole address, where libpq gives one to each of its servers.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                c.timed_out = true;
                return c;
            }
            wait = static_cast<int>(left.count());
        }
        poll(&socket, 1, wait);
        polling = PQconnectPoll(c.conn);
    }
}

// Why a connection failed, and where the person at the desk looks to mend it.
std::string connect_failure(const Connection& c, const std::string& name, const std::string& why)
{
    // A server that took the connection and never answered within the time-out was not reached.
    const Reached reached = c.timed_out ? Reached::nothing : c.reached;
    if (reached == Reached::server && PQconnectionNeedsPassword(c.conn))
        return "the database server " + name +
               " refused the login: no password was found for it; put the role's password in ~/.pgpass "
               "on this desk: " +
               why;
    if (reached == Reached::server)
        return "the database server " + name +
               " refused the login; check the role and its password in ~/.pgpass and database.url, and "
               "the server's pg_hba.conf: " +
               why;
    if (reached == Reached::tls)
        return "could not set up TLS with the database server " + name +
               "; check sslmode and sslrootcert in database.url and the server's certificate: " + why;
    return "could not reach the database server " + name +
           "; check the address in database.url and that the server is running: " + why;
}

// The result of a command, which throws unless the command succeeded.
Result checked(PGconn* conn, PGresult* raw, std::string_view sql = {})
{
    Result result(raw, PQclear);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(conn, raw, sql);
    return result;
}

std::int64_t rows_affected(const PGresult* result)
{
    const char* text = PQcmdTuples(const_cast<PGresult*>(result));
    std::int64_t count = 0;
    std::from_chars(text, text + std::strlen(text), count);
    return count;
}

void run_simple(PGconn* conn, const char* sql)
{
    checked(conn, PQexec(conn, sql));
}

template <typename T> std::string big_endian_bytes(T value)
{
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    return bytes;
}

} // namespace

// One open connection to the server with the names of the statements prepared on it, which live
// as long as it does.
struct ServerConnection
{
    explicit ServerConnection(const std::string& uri);
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    ~ServerConnection() { PQfinish(conn); }

    // Whether it is still open and ready for an action, as far as can be told without sending
    // anything: a server that ended the session has said so, or closed the socket, by now.
    bool ready();

    const std::string* prepared_name(const std::vector<Oid>& types, const std::string& sql) const
    {
        const auto found = prepared.find(key(types, sql));
        return found == prepared.end() ? nullptr : &found->second;
    }
    // Texts made with values written in, such as a pid, would fill the server's memory one by one.
    bool has_room() const { return prepared.size() < 256; }
    std::string next_name() { return "garage_" + std::to_string(++prepared_count); }
    void remember(const std::vector<Oid>& types, const std::string& sql, const std::string& name)
    {
        prepared.emplace(key(types, sql), name);
    }

    // Before anything is sent: the read still receiving its rows takes in the rest.
    void settle()
    {
        if (receiving)
            receiving->take_in_the_rest();
    }

    PGconn* conn = nullptr;
    int backend = 0; // the server process of this connection
    bool broken = false;
    TableSet written;                           // the tables the open transaction has written
    std::vector<std::int64_t> invoices_written; // the invoices its writes named
    int unnamed_invoice_writes = 0;             // runs writing invoices that named no row yet
    // Takes in a run's writes: true when it wrote invoices, whose row it may name.
    bool wrote(TableSet tables)
    {
        written |= tables;
        if (!tables.meets({GarageTable::invoices}))
            return false;
        ++unnamed_invoice_writes;
        return true;
    }
    // What the open transaction's commit announces, and nothing to announce afterwards.
    Announcement take_written()
    {
        Announcement what{std::exchange(written, {}), std::exchange(invoices_written, {})};
        if (std::exchange(unnamed_invoice_writes, 0) > 0)
            what.invoices.reset();
        return what;
    }
    RowsUnderWay* receiving = nullptr; // the read whose rows are still coming in, if any

private:
    static std::string key(const std::vector<Oid>& types, const std::string& sql)
    {
        std::string k;
        for (const Oid type : types)
            k += std::to_string(type) + ',';
        return k + ';' + sql;
    }

    std::unordered_map<std::string, std::string> prepared;
    int prepared_count = 0;
};

namespace {

// Ends a pipeline whose answers have all been taken: its sync comes last.
void end_pipeline(ServerConnection& connection)
{
    Result sync(PQgetResult(connection.conn), PQclear);
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
        PQexitPipelineMode(connection.conn) != 1)
        connection.broken = true;
}

class PostgresStatement;
// Sends the statements in one pipeline with one sync, then takes each one's results; throws the
// first failure once every result is read.
void run_in_one_round_trip(ServerConnection& connection, std::span<PostgresStatement* const> statements);

class PostgresStatement : public Statement, private RowsUnderWay
{
public:
    // A statement to be kept is prepared on the connection the first time it runs there; one run
    // once, such as a table's creation, is sent with its text.
    PostgresStatement(ServerConnection& connection, std::string_view sql, bool keep)
        : connection_(connection), conn_(connection.conn), sql_(numbered_parameters(sql)), keep_(keep),
          writes_(TableSet::written_by(sql))
    {
    }
    PostgresStatement(const PostgresStatement&) = delete;
    PostgresStatement& operator=(const PostgresStatement&) = delete;
    ~PostgresStatement() override { abandon(); }

    void bind(int index, std::int64_t value) override { set(index, big_endian_bytes(value), int8_oid, 1); }
    void bind(int index, double value) override { set(index, big_endian_bytes(value), float8_oid, 1); }
    void bind(int index, std::string_view utf8) override
    {
        // The server's text cannot hold a NUL: refused here, so nothing of the action is stored.
        if (utf8.find('\0') != std::string_view::npos)
            throw StoreError(StoreFailure::refused,
                             "a text holding a NUL character cannot be stored in the database "
                             "(parameter " +
                                 std::to_string(index) + ")");
        // Of unknown type, so that the server takes the text as whatever its place in the statement
        // needs, as the embedded store does.
        set(index, std::string(utf8), 0, 0);
    }
    void bind_null(int index) override
    {
        set(index, {}, 0, 0);
        parameters_[static_cast<std::size_t>(index - 1)].null = true;
    }

    bool step() override
    {
        if (!ran_) {
            execute();
            ran_ = true;
        }
        // An answer sent for together with other statements comes whole.
        if (whole_) {
            if (at_ + 1 < PQntuples(whole_.get())) {
                ++at_;
                current_ = whole_.get();
                return true;
            }
            current_ = nullptr;
            return false;
        }
        at_ = 0;
        if (!taken_in_.empty()) {
            row_ = std::move(taken_in_.front());
            taken_in_.pop_front();
            current_ = row_.get();
            return true;
        }
        row_.reset();
        current_ = nullptr;
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
        if (connection_.receiving == this)
            row_ = next_row();
        current_ = row_.get();
        return row_ != nullptr;
    }
    void reset() override { abandon(); }
    void names_row(std::int64_t id) override
    {
        if (!std::exchange(row_unnamed_, false))
            return;
        --connection_.unnamed_invoice_writes;
        connection_.invoices_written.push_back(id);
    }
    std::int64_t changes() const override
    {
        const PGresult* end = whole_ ? whole_.get() : end_.get();
        return end ? rows_affected(end) : 0;
    }

    bool is_null(int column) const override { return PQgetisnull(current_, at_, column) != 0; }
    CellType type(int column) const override
    {
        if (is_null(column))
            return CellType::null;
        switch (PQftype(current_, column)) {
        case int8_oid:
        case int4_oid:
        case int2_oid:
            return CellType::whole;
        case float8_oid:
        case float4_oid:
        case numeric_oid:
            return CellType::real;
        default:
            return CellType::text;
        }
    }
    std::int64_t whole(int column) const override
    {
        const std::string_view text = utf8(column);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw_not_a(column, "a whole number");
        return value;
    }
    double real(int column) const override
    {
        // The server writes a double in its shortest text that reads back to the same bits.
        const std::string_view text = utf8(column);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw_not_a(column, "a number");
        return value;
    }
    std::string_view utf8(int column) const override
    {
        return {PQgetvalue(current_, at_, column),
                static_cast<std::size_t>(PQgetlength(current_, at_, column))};
    }

    Cell cell(int column) const override
    {
        switch (type(column)) {
        case CellType::whole:
            return {CellType::whole, whole(column), 0, {}};
        case CellType::real:
            return {CellType::real, 0, real(column), {}};
        case CellType::null:
            return {};
        default:
            return {CellType::text, 0, 0, utf8(column)};
        }
    }

private:
    struct Parameter
    {
        std::string bytes;
        Oid type = 0;
        int format = 0;
        bool null = true; // a parameter left unbound is NULL, as on the embedded store
    };

    void set(int index, std::string bytes, Oid type, int format)
    {
        if (index < 1)
            throw StoreError(StoreFailure::other,
                             "parameter index " + std::to_string(index) + " out of range");
        const auto at = static_cast<std::size_t>(index - 1);
        if (parameters_.size() <= at)
            parameters_.resize(at + 1);
        parameters_[at] = {std::move(bytes), type, format, false};
        abandon();
    }

    // The next row as its own result, or none once the read has ended; the answer that ends it is
    // kept for changes(). Every answer of the statement is taken before a failure is thrown, so the
    // connection is ready for the next one.
    Result next_row()
    {
        Result answer(PQgetResult(conn_), PQclear);
        if (answer && PQresultStatus(answer.get()) == PGRES_SINGLE_TUPLE)
            return answer;
        connection_.receiving = nullptr;
        while (PGresult* rest = PQgetResult(conn_))
            PQclear(rest);
        if (pipelined_) {
            pipelined_ = false;
            end_pipeline(connection_);
        }
        if (!answer)
            fail(conn_, nullptr);
        end_ = checked(conn_, answer.release(), sql_);
        return {nullptr, PQclear};
    }

    // Another statement is about to be sent on the connection: the rows still to come are kept
    // here until stepped to, and a failure among them waits for the step that would reach it.
    void take_in_the_rest() override
    {
        try {
            while (Result row = next_row())
                taken_in_.push_back(std::move(row));
        } catch (const StoreError&) {
            failure_ = std::current_exception();
        }
    }

    // Left part-way, the rest of the rows are read and dropped: cutting the read off would also
    // fail the transaction it belongs to.
    void abandon()
    {
        while (connection_.receiving == this) {
            try {
                next_row();
            } catch (const StoreError&) {
            }
        }
        taken_in_.clear();
        failure_ = nullptr;
        row_.reset();
        end_.reset();
        whole_.reset();
        current_ = nullptr;
        at_ = -1;
        ran_ = false;
    }

    // Its rows come back one at a time as the server sends them. A statement to be kept that the
    // connection has not prepared yet is prepared on the way, in the same round trip.
    void execute()
    {
        connection_.settle();
        row_unnamed_ = connection_.wrote(writes_);
        const Values values = values_of();
        const int n = static_cast<int>(values.types.size());
        const std::string* name = connection_.prepared_name(values.types, sql_);
        if (!name && keep_ && connection_.has_room()) {
            const std::string fresh = connection_.next_name();
            if (PQenterPipelineMode(conn_) != 1 ||
                PQsendPrepare(conn_, fresh.c_str(), sql_.c_str(), n, values.types.data()) != 1 ||
                PQsendQueryPrepared(conn_, fresh.c_str(), n, values.values.data(), values.lengths.data(),
                                    values.formats.data(), 0) != 1 ||
                PQpipelineSync(conn_) != 1) {
                connection_.broken = true;
                fail(conn_, nullptr);
            }
            Result prepared(PQgetResult(conn_), PQclear);
            while (PGresult* end = PQgetResult(conn_))
                PQclear(end);
            if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                const StoreError failure = error_of(conn_, prepared.get(), sql_);
                // The run that would have followed is skipped: its answer and the sync end the pipeline.
                while (PGresult* skipped = PQgetResult(conn_))
                    PQclear(skipped);
                end_pipeline(connection_);
                throw failure;
            }
            connection_.remember(values.types, sql_, fresh);
            pipelined_ = true;
        } else {
            const int sent =
                name ? PQsendQueryPrepared(conn_, name->c_str(), n, values.values.data(),
                                           values.lengths.data(), values.formats.data(), 0)
                     : PQsendQueryParams(conn_, sql_.c_str(), n, values.types.data(), values.values.data(),
                                         values.lengths.data(), values.formats.data(), 0);
            if (!sent)
                fail(conn_, nullptr);
        }
        PQsetSingleRowMode(conn_);
        connection_.receiving = this;
    }

    friend void run_in_one_round_trip(ServerConnection&, std::span<PostgresStatement* const>);

    // Queues the statement in the connection's pipeline: how many results it will give (two for
    // one that is prepared on the way), or 0 when it could not be queued.
    int send()
    {
        abandon();
        row_unnamed_ = connection_.wrote(writes_);
        sent_ = values_of();
        const int n = static_cast<int>(sent_.types.size());
        const std::string* name = connection_.prepared_name(sent_.types, sql_);
        preparing_.clear();
        if (!name && keep_ && connection_.has_room()) {
            preparing_ = connection_.next_name();
            if (PQsendPrepare(conn_, preparing_.c_str(), sql_.c_str(), n, sent_.types.data()) != 1)
                return 0;
            name = &preparing_;
        }
        const int queued =
            name ? PQsendQueryPrepared(conn_, name->c_str(), n, sent_.values.data(), sent_.lengths.data(),
                                       sent_.formats.data(), 0)
                 : PQsendQueryParams(conn_, sql_.c_str(), n, sent_.types.data(), sent_.values.data(),
                                     sent_.lengths.data(), sent_.formats.data(), 0);
        if (queued != 1)
            return 0;
        return preparing_.empty() ? 1 : 2;
    }
    // One result of what send() queued, in order.
    void receive(Result result, bool of_prepare)
    {
        if (of_prepare)
            connection_.remember(sent_.types, sql_, preparing_);
        else
            take(std::move(result));
    }

    [[noreturn]] void throw_not_a(int column, const char* what) const
    {
        throw StoreError(StoreFailure::other, "column " + std::to_string(column) + " holds \"" +
                                                  std::string(utf8(column)) + "\", not " + what);
    }

    struct Values
    {
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
    };
    // The bound parameters as libpq takes them, pointing into parameters_.
    Values values_of() const
    {
        const std::size_t count = parameters_.size();
        Values out{std::vector<Oid>(count), std::vector<const char*>(count), std::vector<int>(count),
                   std::vector<int>(count)};
        for (std::size_t i = 0; i < count; ++i) {
            const Parameter& p = parameters_[i];
            out.types[i] = p.type;
            out.values[i] = p.null ? nullptr : p.bytes.c_str();
            out.lengths[i] = static_cast<int>(p.bytes.size());
            out.formats[i] = p.format;
        }
        return out;
    }
    void take(Result result)
    {
        whole_ = std::move(result);
        at_ = -1;
        ran_ = true;
    }

    ServerConnection& connection_;
    PGconn* conn_;
    std::string sql_;
    bool keep_;
    TableSet writes_;          // the tables a run of it writes, for its transaction's announcement
    bool row_unnamed_ = false; // its last run wrote invoices and has not named the row
    Values sent_;
    std::string preparing_;
    std::vector<Parameter> parameters_;
    bool ran_ = false;
    bool pipelined_ = false;         // its first run, prepared on the way, ends with the pipeline's sync
    Result whole_{nullptr, PQclear}; // the whole answer, when it was sent together with others
    Result row_{nullptr, PQclear};   // the current row, as it came in
    std::deque<Result> taken_in_;    // rows that came in while another statement was sent
    std::exception_ptr failure_;     // and the failure that came after them
    Result end_{nullptr, PQclear};   // the answer that ended the statement
    const PGresult* current_ = nullptr;
    int at_ = -1;
};

void run_in_one_round_trip(ServerConnection& connection, std::span<PostgresStatement* const> statements)
{
    PGconn* conn = connection.conn;
    connection.settle();
    if (PQenterPipelineMode(conn) != 1)
        fail(conn, nullptr);
    std::vector<int> parts;
    bool sent = true;
    for (PostgresStatement* statement : statements) {
        parts.push_back(statement->send());
        if (parts.back() == 0) {
            sent = false;
            break;
        }
    }
    if (!sent || PQpipelineSync(conn) != 1) {
        // What was queued cannot be taken back: the connection goes with the action.
        connection.broken = true;
        fail(conn, nullptr);
    }
    std::optional<StoreError> failure;
    const auto lost = [&] {
        connection.broken = true;
        if (!failure)
            failure = error_of(conn, nullptr);
    };
    for (std::size_t i = 0; i < statements.size() && !connection.broken; ++i) {
        for (int part = 0; part < parts[i] && !connection.broken; ++part) {
            PGresult* raw = PQgetResult(conn);
            if (!raw) {
                lost();
                break;
            }
            Result result(raw, PQclear);
            while (PGresult* end = PQgetResult(conn))
                PQclear(end);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_PIPELINE_ABORTED)
                continue;
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (!failure)
                    failure = error_of(conn, raw, statements[i]->sql_);
                if (PQstatus(conn) == CONNECTION_BAD)
                    lost();
                continue;
            }
            statements[i]->receive(std::move(result), part + 1 < parts[i]);
        }
    }
    if (!connection.broken) {
        end_pipeline(connection);
        if (connection.broken)
            lost();
    }
    if (failure)
        throw *failure;
}

} // namespace

std::string numbered_parameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 8);
    int highest = 0;
    char quote = 0;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        const char c = sql[at];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        std::size_t digits = at + 1;
        while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9')
            ++digits;
        int number = highest + 1;
        if (digits > at + 1)
            std::from_chars(sql.data() + at + 1, sql.data() + digits, number);
        highest = std::max(highest, number);
        out += '$';
        out += std::to_string(number);
        at = digits - 1;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> connection_parameters(const std::string& uri)
{
    std::unordered_map<std::string, std::string> given;
    char* error = nullptr;
    if (PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &error)) {
        for (const PQconninfoOption* option = parsed; option->keyword; ++option)
            if (option->val)
                given.emplace(option->keyword, option->val);
        PQconninfoFree(parsed);
    }
    PQfreemem(error);
    // The desk shows as the program in the server's list of sessions unless the address names it.
    std::vector<std::pair<std::string, std::string>> parameters = {
        {"dbname", uri}, {"client_encoding", "UTF8"}, {"fallback_application_name", "corvane-billing"}};
    // A server that vanished without a word (a host restarted, a router that forgot the link) is
    // found in seconds rather than after TCP's quarter of an hour of retries.
    const std::pair<const char*, const char*> keepalives[] = {{"keepalives", "1"},
                                                              {"keepalives_idle", "5"},
                                                              {"keepalives_interval", "2"},
                                                              {"keepalives_count", "3"},
                                                              {"tcp_user_timeout", "15000"}};
    for (const auto& [keyword, value] : keepalives)
        if (!given.contains(keyword))
            parameters.emplace_back(keyword, value);
    // A long statement, such as a tenfold accounts summary, runs to its end: only the wait for
    // another desk's lock is bounded. Doubles are written in their shortest exact form.
    std::string options = given.contains("options") ? given["options"] + " " : "";
    options += "-c lock_timeout=" + std::to_string(lock_wait_ms) + "ms -c extra_float_digits=3";
    parameters.emplace_back("options", options);
    return parameters;
}

namespace {

// A connection with the program's parameters, noting how far it got.
Connection connect_with_parameters_noting(const std::string& uri)
{
    const auto parameters = connection_parameters(uri);
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return connect_noting(keywords.data(), values.data());
}

} // namespace

pg_conn* connect_with_parameters(const std::string& uri)
{
    return connect_with_parameters_noting(uri).conn;
}

ServerConnection::ServerConnection(const std::string& uri)
{
    const std::string name = address_name(uri);
    if (name == unreadable_address)
        throw StoreError(StoreFailure::connection_lost, "could not reach the database server " + name);
    const Connection connection = connect_with_parameters_noting(uri);
    conn = connection.conn;
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string why = connection.timed_out ? std::string("timeout expired")
                                                     : without_passwords(one_line(PQerrorMessage(conn)), uri);
        const std::string message = connect_failure(connection, name, why);
        PQfinish(conn);
        throw StoreError(StoreFailure::connection_lost, message);
    }
    const char* encoding = PQparameterStatus(conn, "server_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
        const std::string message = "the database \"" + std::string(PQdb(conn)) +
                                    "\" has the server encoding " + (encoding ? encoding : "(none)") +
                                    "; the garage's records need UTF8";
        PQfinish(conn);
        throw StoreError(StoreFailure::refused, message);
    }
    backend = PQbackendPID(conn);
}

bool ServerConnection::ready()
{
    if (broken || receiving || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE)
        return false;
    // The server's last word before it ends a session comes first, then the socket's end: each
    // reading takes what has arrived.
    const PQnoticeProcessor earlier = PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    for (int reading = 0; reading < 4 && PQstatus(conn) == CONNECTION_OK; ++reading) {
        pollfd socket{PQsocket(conn), POLLIN, 0};
        if (poll(&socket, 1, 0) <= 0)
            break;
        PQconsumeInput(conn);
    }
    while (PGnotify* notice = PQnotifies(conn))
        PQfreemem(notice);
    PQsetNoticeProcessor(conn, earlier, nullptr);
    return PQstatus(conn) == CONNECTION_OK;
}

PostgresSession::PostgresSession(const std::string& uri)
    : uri_(uri), connection_(std::make_unique<ServerConnection>(uri))
{
}

PostgresSession::PostgresSession(std::unique_ptr<ServerConnection> connection,
                                 std::shared_ptr<ServerConnections> lender)
    : uri_(lender->uri_), connection_(std::move(connection)), lender_(std::move(lender))
{
}

PostgresSession::~PostgresSession()
{
    if (lender_ && !lost_backend_)
        lender_->give_back(std::move(connection_));
}

std::unique_ptr<Statement> PostgresSession::prepare(std::string_view sql)
{
    return std::make_unique<PostgresStatement>(*connection_, sql, true);
}

void PostgresSession::execute(std::string_view sql)
{
    PostgresStatement(*connection_, sql, false).run();
}

void PostgresSession::send_together(const std::vector<Statement*>& statements)
{
    std::vector<PostgresStatement*> ours;
    for (Statement* statement : statements)
        ours.push_back(static_cast<PostgresStatement*>(statement));
    run_in_one_round_trip(*connection_, ours);
}

void PostgresSession::begin()
{
    connection_->settle();
    connection_->take_written();
    run_simple(connection_->conn, "BEGIN");
}

namespace {

// The announcement of a change as a transaction of its own, sent right after the change's COMMIT.
// The server lets one announcing transaction commit at a time, holding that turn until its commit
// is on disk: an announcement inside the change's own transaction would keep every other desk's
// save waiting behind each save's disk write, with its rows locked. An announcement's own commit
// need not wait for the disk, since a server that stops loses undelivered announcements anyway and
// the desks read everything again when they reconnect.
std::string announcing(const Announcement& written)
{
    return "BEGIN; SET LOCAL synchronous_commit TO off; NOTIFY " + std::string(change_channel) + ", '" +
           written.payload() + "'; COMMIT";
}

} // namespace

void PostgresSession::commit()
{
    connection_->settle();
    PGconn* conn = connection_->conn;
    // Sent in the same message as the COMMIT, the announcement takes no round trip of its own, and
    // the server runs it only once the COMMIT succeeded: a rolled-back change announces nothing. Its
    // payload names the tables written, so that a desk refills only the lists that show them, and
    // the invoices inserted or deleted, so that a list of them reads only those; the names are the
    // program's own and the identifiers numbers, with nothing to quote.
    const Announcement written = connection_->take_written();
    const bool announce = !written.tables.empty() && PQtransactionStatus(conn) == PQTRANS_INTRANS;
    const std::string end = announce ? "COMMIT; " + announcing(written) : "COMMIT";
    PGresult* answer = PQsendQuery(conn, end.c_str()) ? PQgetResult(conn) : nullptr;
    // Whether the server got COMMIT and stored the change before the connection went cannot be
    // told from here: the caller finds out on a new session before it reports anything, and that
    // session announces the change in case it was stored.
    if (PQstatus(conn) == CONNECTION_BAD) {
        PQclear(answer);
        lost_backend_ = connection_->backend;
        if (announce)
            lost_announcement_ = written;
        throw StoreError(StoreFailure::outcome_unknown, change_may_be_stored);
    }
    // The change is stored once its COMMIT succeeded, whatever becomes of its announcement.
    while (PGresult* more = PQgetResult(conn))
        PQclear(more);
    Result result = checked(conn, answer);
    // A transaction in which a statement failed ends in a rollback even when asked to commit.
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw StoreError(StoreFailure::other, "the transaction was rolled back, not committed");
}

void PostgresSession::rollback()
{
    connection_->settle();
    connection_->take_written();
    run_simple(connection_->conn, "ROLLBACK");
}

std::unique_ptr<Session> PostgresSession::open_again()
{
    std::unique_ptr<Session> again = lender_ ? lender_->open() : std::make_unique<PostgresSession>(uri_);
    if (lost_backend_)
        static_cast<PostgresSession&>(*again).wait_for_end_of(lost_backend_);
    // Once the lost process has ended, the change is stored or never will be; if it is, the other
    // desks hear of it even if its own announcement never ran. One that was not costs them a read.
    // An announcement that fails leaves the look-up to go on as before.
    if (lost_announcement_) {
        PGconn* conn = static_cast<PostgresSession&>(*again).connection_->conn;
        PQclear(PQexec(conn, announcing(*lost_announcement_).c_str()));
        if (PQtransactionStatus(conn) == PQTRANS_INERROR)
            PQclear(PQexec(conn, "ROLLBACK"));
    }
    return again;
}

ServerConnections::ServerConnections(std::string uri) : uri_(std::move(uri)) {}

ServerConnections::~ServerConnections() = default;

std::unique_ptr<Session> ServerConnections::open()
{
    std::unique_ptr<ServerConnection> connection;
    {
        const std::lock_guard lock(mutex_);
        connection = std::move(kept_);
    }
    // A kept connection that the server or the network ended is opened again, once.
    if (connection && !connection->ready())
        connection.reset();
    if (!connection) {
        connection = std::make_unique<ServerConnection>(uri_);
        const std::lock_guard lock(mutex_);
        own_backends_.insert(connection->backend);
    }
    return std::make_unique<PostgresSession>(std::move(connection), shared_from_this());
}

bool ServerConnections::is_own(int backend)
{
    const std::lock_guard lock(mutex_);
    return own_backends_.contains(backend);
}

void ServerConnections::give_back(std::unique_ptr<ServerConnection> connection)
{
    if (!connection || connection->broken || connection->receiving ||
        PQstatus(connection->conn) != CONNECTION_OK || PQtransactionStatus(connection->conn) != PQTRANS_IDLE)
        return;
    const std::lock_guard lock(mutex_);
    if (!kept_)
        kept_ = std::move(connection);
}

void PostgresSession::wait_for_end_of(int backend)
{
    // Cut off without a word, the old process may sit with its transaction open until TCP gives
    // up on it, or it may still be committing: ending it settles the outcome, and a commit under
    // way finishes before the process ends. The server may refuse to end it (a process of another
    // role), and then the wait alone tells.
    PGconn* conn = connection_->conn;
    const PQnoticeProcessor earlier = PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    try {
        auto end = prepare("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ?1");
        end->bind(1, backend);
        end->run();
    } catch (const StoreError& e) {
        if (e.failure() == StoreFailure::connection_lost)
            throw;
    }
    PQsetNoticeProcessor(conn, earlier, nullptr);
    auto present = prepare("SELECT 1 FROM pg_stat_activity WHERE pid = ?1");
    present->bind(1, backend);
    for (int waited_ms = 0; present->step(); waited_ms += 10) {
        if (waited_ms >= lock_wait_ms)
            throw StoreError(StoreFailure::outcome_unknown,
                             "the server process of the lost connection did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        present->reset();
    }
}

CopyIn::CopyIn(PostgresSession& session, const std::string& copy_statement) : conn_(session.connection_->conn)
{
    session.connection_->settle();
    session.connection_->wrote(TableSet::written_by(copy_statement));
    Result result(PQexec(conn_, copy_statement.c_str()), PQclear);
    if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
        fail(conn_, result.get());
}

CopyIn::~CopyIn()
{
    if (!open_)
        return;
    PQputCopyEnd(conn_, "the copy was abandoned");
    while (PGresult* rest = PQgetResult(conn_))
        PQclear(rest);
}

void CopyIn::put(std::string_view rows)
{
    if (PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1)
        fail(conn_, nullptr);
}

std::int64_t CopyIn::finish()
{
    open_ = false;
    if (PQputCopyEnd(conn_, nullptr) != 1)
        fail(conn_, nullptr);
    PGresult* first = PQgetResult(conn_);
    while (PGresult* rest = PQgetResult(conn_))
        PQclear(rest);
    return rows_affected(checked(conn_, first).get());
}

} // namespace garage
