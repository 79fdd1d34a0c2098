#pragma once

#include "store/changed_tables.h"
#include "store/engine.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct pg_conn;

namespace garage {

struct ServerConnection;
class ServerConnections;

// A read whose rows are still coming in on its connection. Nothing else can be sent there until
// they have all been taken in, so the session has it take in the rest first.
class RowsUnderWay
{
public:
    virtual void take_in_the_rest() = 0;

protected:
    ~RowsUnderWay() = default;
};

// A session on a PostgreSQL database, given by a libpq connection URI (or key/value string).
// libpq is the server's own C library. Every statement's rows are handed over one at a time as
// they arrive, so a read of the whole garage (the accounts summary, the saved invoices, the copy's
// check) holds its current row rather than the whole result, and the list reads copy each cell
// straight from it. A short read costs the same single exchange either way, so no statement needs
// to be marked as large; only a statement sent while another read is part-way makes the session
// keep that read's remaining rows until they are stepped to.
//
// It refuses a database whose server encoding is not UTF8, talks UTF-8, and waits at most the lock
// wait for each lock (lock_timeout) while leaving long statements alone. Whole numbers are bound
// as bigint and doubles as double precision, sent in binary and read back in their shortest exact
// text, so a double comes back bit for bit; a text holding a NUL is refused before it is sent.
// Each statement text is prepared on its connection once, the first time it runs there; statements
// sent together come back whole.
class PostgresSession : public Session
{
public:
    // On a connection of its own, closed with the session.
    explicit PostgresSession(const std::string& uri);
    PostgresSession(std::unique_ptr<ServerConnection> connection, std::shared_ptr<ServerConnections> lender);
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;
    ~PostgresSession() override;

    std::unique_ptr<Statement> prepare(std::string_view sql) override;
    void execute(std::string_view sql) override;
    const SqlTexts& texts() const override { return postgres_texts; }
    std::unique_ptr<Session> open_again() override;
    void send_together(const std::vector<Statement*>& statements) override;

private:
    friend class CopyIn;
    void begin() override;
    void commit() override;
    void rollback() override;

    // Ends the server process of a session whose COMMIT lost its answer and waits until it is gone.
    void wait_for_end_of(int backend);

    std::string uri_;
    std::unique_ptr<ServerConnection> connection_;
    std::shared_ptr<ServerConnections> lender_; // where the connection goes back when the action ends
    int lost_backend_ = 0; // the server process, once a COMMIT sent to it lost its answer
    std::optional<Announcement> lost_announcement_; // what that COMMIT would have announced
};

// A desk's connection to its server, kept open between actions and lent to one action at a time.
// A connection found broken when it is lent is opened again, before anything is sent on it; an
// action that opens while the kept one is lent gets one of its own, which is kept in its place
// when none is. A connection that broke, or that an action left inside a transaction, is closed.
class ServerConnections : public std::enable_shared_from_this<ServerConnections>
{
public:
    explicit ServerConnections(std::string uri);
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;
    ~ServerConnections();

    std::unique_ptr<Session> open();
    // Whether that server process is one of this desk's connections, so that its announcements
    // are the desk's own.
    bool is_own(int backend);

private:
    friend class PostgresSession;
    void give_back(std::unique_ptr<ServerConnection> connection);

    std::string uri_;
    std::mutex mutex_;
    std::unique_ptr<ServerConnection> kept_;
    std::unordered_set<int> own_backends_;
};

// The channel on which a desk announces the changes it commits.
inline constexpr const char* change_channel = "garage_changes";

// The libpq connection parameters of an address: the address itself, with the session settings of
// every desk merged into its start-up options, and keepalives that find a vanished server within
// 15 s wherever the address sets none of its own.
std::vector<std::pair<std::string, std::string>> connection_parameters(const std::string& uri);
// A new libpq connection made with those parameters, to be checked and finished by the caller.
pg_conn* connect_with_parameters(const std::string& uri);

// Rows sent into a table by COPY ... FROM STDIN inside the session's open transaction, the quick
// way in for a whole garage: put() takes rows in COPY's text form, finish() ends the copy and
// returns the rows the server took. Dropped before finish(), the copy is abandoned, which fails
// the transaction.
class CopyIn
{
public:
    CopyIn(PostgresSession& session, const std::string& copy_statement);
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;
    ~CopyIn();

    void put(std::string_view rows);
    std::int64_t finish();

private:
    pg_conn* conn_;
    bool open_ = true;
};

// The statement text with the embedded store's parameters ?1, ?2 ... and ? written as PostgreSQL's
// $1, $2 ...; question marks inside quoted literals and names stay as they are.
std::string numbered_parameters(std::string_view sql);

} // namespace garage
