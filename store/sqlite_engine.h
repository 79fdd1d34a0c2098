#pragma once

#include "store/engine.h"

struct sqlite3;

namespace garage {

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
