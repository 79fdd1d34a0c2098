#pragma once

#include "store/engine.h"

#include <string>

struct pg_conn;

namespace garage {

// A session on a PostgreSQL database, given by a libpq connection URI (or key/value string).
// libpq is the server's own C library: results come back whole as one block of cells, which the
// list reads copy straight from, with no object per row or cell in between.
//
// It refuses a database whose server encoding is not UTF8, talks UTF-8, and waits at most the lock
// wait for each lock (lock_timeout) while leaving long statements alone. Whole numbers are bound
// as bigint and doubles as double precision, sent in binary and read back in their shortest exact
// text, so a double comes back bit for bit; a text holding a NUL is refused before it is sent.
class PostgresSession : public Session
{
public:
    explicit PostgresSession(const std::string& uri);
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;
    ~PostgresSession() override;

    std::unique_ptr<Statement> prepare(std::string_view sql) override;
    void execute(std::string_view sql) override;
    const SqlTexts& texts() const override { return postgres_texts; }

private:
    void begin() override;
    void commit() override;
    void rollback() override;

    pg_conn* conn_ = nullptr;
    int prepared_count_ = 0; // statements prepared on the server, which names them by number
};

// The statement text with the embedded store's parameters ?1, ?2 ... and ? written as PostgreSQL's
// $1, $2 ...; question marks inside quoted literals and names stay as they are.
std::string numbered_parameters(std::string_view sql);

} // namespace garage
