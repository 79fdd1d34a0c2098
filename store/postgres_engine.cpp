#include "store/postgres_engine.h"

#include "store/password_mask.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <thread>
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

[[noreturn]] void fail(PGconn* conn, const PGresult* result, std::string_view sql = {})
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
            throw StoreError(MissingRight{PQuser(conn), std::move(table), changes_rows(sql)}, line);
    }
    throw StoreError(failure, line);
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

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

class PostgresStatement : public Statement
{
public:
    PostgresStatement(PGconn* conn, std::string_view sql, int& prepared_count)
        : conn_(conn), sql_(numbered_parameters(sql)), prepared_count_(prepared_count)
    {
    }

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
        if (!result_) {
            execute();
            row_ = -1;
        }
        if (row_ < rows_)
            ++row_;
        return row_ < rows_;
    }
    void reset() override { result_.reset(); }
    std::int64_t changes() const override
    {
        if (!result_)
            return 0;
        return rows_affected(result_.get());
    }

    bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    CellType type(int column) const override
    {
        if (is_null(column))
            return CellType::null;
        switch (PQftype(result_.get(), column)) {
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
        return {PQgetvalue(result_.get(), row_, column),
                static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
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
        result_.reset();
    }

    // A statement run once is sent with its text; one run again, such as the insert of each line of
    // an invoice, is prepared on the server once and then only given its values.
    void execute()
    {
        const std::size_t count = parameters_.size();
        std::vector<Oid> types(count);
        std::vector<const char*> values(count);
        std::vector<int> lengths(count);
        std::vector<int> formats(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Parameter& p = parameters_[i];
            types[i] = p.type;
            values[i] = p.null ? nullptr : p.bytes.c_str();
            lengths[i] = static_cast<int>(p.bytes.size());
            formats[i] = p.format;
        }
        const int n = static_cast<int>(count);
        if (runs_++ == 0) {
            first_types_ = types;
        } else if (prepared_name_.empty() && types == first_types_) {
            const std::string name = "garage_" + std::to_string(++prepared_count_);
            checked(conn_, PQprepare(conn_, name.c_str(), sql_.c_str(), n, types.data()));
            prepared_name_ = name;
        }
        if (!prepared_name_.empty() && types == first_types_)
            result_ = checked(conn_,
                              PQexecPrepared(conn_, prepared_name_.c_str(), n, values.data(), lengths.data(),
                                             formats.data(), 0),
                              sql_);
        else
            result_ = checked(conn_,
                              PQexecParams(conn_, sql_.c_str(), n, types.data(), values.data(),
                                           lengths.data(), formats.data(), 0),
                              sql_);
        rows_ = PQntuples(result_.get());
    }

    [[noreturn]] void throw_not_a(int column, const char* what) const
    {
        throw StoreError(StoreFailure::other, "column " + std::to_string(column) + " holds \"" +
                                                  std::string(utf8(column)) + "\", not " + what);
    }

    PGconn* conn_;
    std::string sql_;
    int& prepared_count_;
    int runs_ = 0;
    std::vector<Oid> first_types_;
    std::string prepared_name_;
    std::vector<Parameter> parameters_;
    Result result_{nullptr, PQclear};
    int rows_ = 0;
    int row_ = -1;
};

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

PostgresSession::PostgresSession(const std::string& uri) : uri_(uri)
{
    // The desk shows as the program in the server's list of sessions unless the URI names it.
    const char* keywords[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
    const char* values[] = {uri.c_str(), "UTF8", "corvane-billing", nullptr};
    const std::string name = address_name(uri);
    if (name == unreadable_address)
        throw StoreError(StoreFailure::connection_lost, "could not reach the database server " + name);
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = without_passwords(one_line(PQerrorMessage(conn_)), uri);
        PQfinish(conn_);
        throw StoreError(StoreFailure::connection_lost,
                         "could not reach the database server " + name + ": " + why);
    }
    const char* encoding = PQparameterStatus(conn_, "server_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
        const std::string message = "the database \"" + std::string(PQdb(conn_)) +
                                    "\" has the server encoding " + (encoding ? encoding : "(none)") +
                                    "; the garage's records need UTF8";
        PQfinish(conn_);
        throw StoreError(StoreFailure::refused, message);
    }
    try {
        // A long statement, such as a tenfold accounts summary, runs to its end: only the wait for
        // another desk's lock is bounded. Doubles are written in their shortest exact form.
        run_simple(conn_,
                   ("SET lock_timeout = '" + std::to_string(lock_wait_ms) + "ms'; SET extra_float_digits = 3")
                       .c_str());
    } catch (...) {
        PQfinish(conn_);
        throw;
    }
    backend_ = PQbackendPID(conn_);
}

PostgresSession::~PostgresSession()
{
    PQfinish(conn_);
}

std::unique_ptr<Statement> PostgresSession::prepare(std::string_view sql)
{
    return std::make_unique<PostgresStatement>(conn_, sql, prepared_count_);
}

void PostgresSession::execute(std::string_view sql)
{
    PostgresStatement(conn_, sql, prepared_count_).run();
}

void PostgresSession::begin()
{
    run_simple(conn_, "BEGIN");
}

void PostgresSession::commit()
{
    PGresult* answer = PQexec(conn_, "COMMIT");
    // Whether the server got COMMIT and stored the change before the connection went cannot be
    // told from here: the caller finds out on a new session before it reports anything.
    if (PQstatus(conn_) == CONNECTION_BAD) {
        PQclear(answer);
        lost_backend_ = backend_;
        throw StoreError(StoreFailure::outcome_unknown, change_may_be_stored);
    }
    Result result = checked(conn_, answer);
    // A transaction in which a statement failed ends in a rollback even when asked to commit.
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw StoreError(StoreFailure::other, "the transaction was rolled back, not committed");
}

void PostgresSession::rollback()
{
    run_simple(conn_, "ROLLBACK");
}

std::unique_ptr<Session> PostgresSession::open_again()
{
    auto again = std::make_unique<PostgresSession>(uri_);
    if (lost_backend_)
        again->wait_for_end_of(lost_backend_);
    return again;
}

void PostgresSession::wait_for_end_of(int backend)
{
    // Cut off without a word, the old process may sit with its transaction open until TCP gives
    // up on it, or it may still be committing: ending it settles the outcome, and a commit under
    // way finishes before the process ends. The server may refuse to end it (a process of another
    // role), and then the wait alone tells.
    const std::string pid = std::to_string(backend);
    const PQnoticeProcessor earlier = PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    try {
        execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = " + pid);
    } catch (const StoreError& e) {
        if (e.failure() == StoreFailure::connection_lost)
            throw;
    }
    PQsetNoticeProcessor(conn_, earlier, nullptr);
    auto present = prepare("SELECT 1 FROM pg_stat_activity WHERE pid = " + pid);
    for (int waited_ms = 0; present->step(); waited_ms += 10) {
        if (waited_ms >= lock_wait_ms)
            throw StoreError(StoreFailure::outcome_unknown,
                             "the server process of the lost connection did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        present->reset();
    }
}

CopyIn::CopyIn(PostgresSession& session, const std::string& copy_statement) : conn_(session.conn_)
{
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
