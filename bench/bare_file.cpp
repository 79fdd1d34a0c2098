/*
 * Runs a query straight on the SQLite store file and gathers its cells, row by row, into one
 * Texts. Failures to open or prepare are thrown with SQLite's own message.
 */
#include "bench/bare_file.h"

#include "store/engine.h"

#include <stdexcept>

namespace garage::bench {

BareFile::BareFile()
{
    if (sqlite3_open_v2(database_file, &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still yields a handle. The message is copied before the close,
        // which must happen here because a throwing constructor gets no destructor call.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "cannot open the store file";
        sqlite3_close(db_);
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(db_, lock_wait_ms);
}

BareFile::~BareFile()
{
    sqlite3_close(db_);
}

BareFile::Query::Query(sqlite3* db, const char* sql, const std::string* parameter)
{
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // SQLITE_STATIC binds without copying, so the caller's string must stay unchanged while the
    // query is stepped.
    if (parameter)
        sqlite3_bind_text(statement_, 1, parameter->data(), static_cast<int>(parameter->size()),
                          SQLITE_STATIC);
}

BareFile::Query::~Query()
{
    sqlite3_finalize(statement_);
}

Texts bare_read(const char* sql, const std::string* parameter, std::size_t reserve, std::size_t reserve_bytes)
{
    BareFile file;
    // Declared after file, so the statement is finalized before the connection closes.
    auto query = file.query(sql, parameter);
    Texts cells;
    bench::reserve(cells, reserve, reserve_bytes);
    const int columns = query.columns();
    while (query.step())
        for (int c = 0; c < columns; ++c)
            cells.add(query.text(c));
    return cells;
}

} // namespace garage::bench
