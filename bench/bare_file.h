#pragma once

#include "bench/paired.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace garage::bench {

// The store file as a floor reads it: straight through SQLite, opened as the program's sessions
// open it or better (read only, with the lock wait, and without SQLite's lock around every call,
// since a floor runs on one thread), and closed with it.
class BareFile
{
public:
    BareFile();
    BareFile(const BareFile&) = delete;
    BareFile& operator=(const BareFile&) = delete;
    ~BareFile();

    // A statement on the file, finalized with it; the parameter, when given, is bound to ?1.
    class Query
    {
    public:
        Query(sqlite3* db, const char* sql, const std::string* parameter);
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;
        ~Query();
        void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
        bool step() { return sqlite3_step(statement_) == SQLITE_ROW; }
        std::int64_t whole(int column) const { return sqlite3_column_int64(statement_, column); }
        double real(int column) const { return sqlite3_column_double(statement_, column); }
        // One lookup for the text and its length.
        std::string_view text(int column) const
        {
            sqlite3_value* value = sqlite3_column_value(statement_, column);
            const auto* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(value));
            return {utf8 ? utf8 : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
        }
        int columns() const { return sqlite3_column_count(statement_); }

    private:
        sqlite3_stmt* statement_ = nullptr;
    };

    Query query(const char* sql, const std::string* parameter = nullptr) { return {db_, sql, parameter}; }

private:
    sqlite3* db_ = nullptr;
};

// Every cell of the query's rows as its text, end to end, into room made for reserve cells of
// reserve_bytes texts: the least any list of those rows must do.
Texts bare_read(const char* sql, const std::string* parameter = nullptr, std::size_t reserve = 0,
                std::size_t reserve_bytes = 0);

} // namespace garage::bench
