#pragma once

#include "store/engine.h"

#include <sqlite3.h>
#include <utility>

namespace garage {

// Throws the store failure that an embedded store's result code names.
[[noreturn]] void fail_on_embedded_store(sqlite3* db, int rc);

// A statement on the embedded file. Its stepping and its cells are written here, so that a read
// that knows it has this statement (see for_each_row) takes each cell without a call through the
// store interface.
class SqliteStatement final : public Statement
{
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement() override;

    void bind(int index, std::int64_t value) override;
    void bind(int index, double value) override;
    void bind(int index, std::string_view utf8) override;
    void bind_null(int index) override;

    bool step() override
    {
        if (finished_)
            return false;
        started_ = true;
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        finished_ = true;
        if (rc != SQLITE_DONE)
            fail_on_embedded_store(db_, rc);
        changes_ = sqlite3_changes64(db_);
        return false;
    }
    void reset() override;
    std::int64_t changes() const override { return changes_; }

    bool is_null(int column) const override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    CellType type(int column) const override;
    std::int64_t whole(int column) const override { return sqlite3_column_int64(statement_, column); }
    double real(int column) const override { return sqlite3_column_double(statement_, column); }
    std::string_view utf8(int column) const override
    {
        // One value lookup for the text and its length, as the list reads need it.
        sqlite3_value* value = sqlite3_column_value(statement_, column);
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (!text)
            return {};
        return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
    }
    Cell cell(int column) const override
    {
        sqlite3_value* value = sqlite3_column_value(statement_, column);
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return {CellType::whole, sqlite3_value_int64(value), 0, {}};
        case SQLITE_FLOAT:
            return {CellType::real, 0, sqlite3_value_double(value), {}};
        case SQLITE_NULL:
            return {};
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            return {CellType::text, 0, 0,
                    text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                         : std::string_view()};
        }
        }
    }

private:
    void rearm();

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    std::int64_t changes_ = 0;
};

// Steps the statement to its end and hands it to on_row at each row, as its own type when it is
// the embedded store's: a read of many rows then costs no call through the interface per cell.
// on_row takes the row as const auto&.
template <typename OnRow> void for_each_row(Statement& statement, OnRow&& on_row)
{
    if (auto* embedded = dynamic_cast<SqliteStatement*>(&statement)) {
        while (embedded->step())
            on_row(std::as_const(*embedded));
        return;
    }
    while (statement.step())
        on_row(std::as_const(statement));
}

// Makes an empty file at path that only its owner may read and write, unless something is there
// already. SQLite takes such a file as a new database and gives its journal the same mode, so the
// garage's records never depend on the mode of the folder they are kept in. 0 when it was made,
// else the system's error (EEXIST when something is there).
int create_private_file(const char* path);

// A session on the embedded database file, opened (and created when missing) with the lock wait
// on every statement, and closed with the session. A session is used by one thread only (each
// action, on whichever thread, opens its own), so it is opened without SQLite's lock around every
// call on the connection.
class SqliteSession : public Session
{
public:
    explicit SqliteSession(const char* path);
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;
    ~SqliteSession() override;

    std::unique_ptr<Statement> prepare(std::string_view sql) override;
    void execute(std::string_view sql) override;
    const SqlTexts& texts() const override { return sqlite_texts; }
    std::unique_ptr<Session> open_again() override;

private:
    void begin() override;
    void commit() override;
    void rollback() override;

    sqlite3* db_ = nullptr;
};

// The embedded store's LIKE on two texts that end in a NUL: % any run of characters, _ one
// character, ASCII letters in either case. A character is a byte with the bytes after it that only
// continue one, so a text that is not UTF-8 still matches by a rule; no pattern length caps it.
bool embedded_like(const unsigned char* pattern, const unsigned char* text);

} // namespace garage
