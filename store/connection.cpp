#include "store/connection.h"

#include <cstring>
#include <sqlite3.h>

namespace garage {
namespace {

// The length of the UTF-8 character that starts at text.
std::size_t character_at(const unsigned char* text)
{
    std::size_t n = 1;
    while ((text[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

unsigned char folded(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// SQL LIKE as SQLite has it (% any run of characters, _ one character, ASCII letters in either
// case), without SQLite's cap of 50,000 bytes on a pattern, so that a search text of any length
// is matched whole.
bool like(const unsigned char* pattern, const unsigned char* text)
{
    const unsigned char* star = nullptr;
    const unsigned char* resume = nullptr;
    while (*text) {
        if (*pattern == '%') {
            star = ++pattern;
            resume = text;
        } else if (*pattern == '_' ||
                   (*pattern && folded(*pattern) == folded(*text) &&
                    (*pattern < 0x80 || std::memcmp(pattern, text, character_at(text)) == 0))) {
            const std::size_t step = *pattern == '_' ? character_at(text) : character_at(pattern);
            pattern += *pattern == '_' ? 1 : step;
            text += step;
        } else if (star) {
            pattern = star;
            resume += character_at(resume);
            text = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '%')
        ++pattern;
    return *pattern == 0;
}

void like_function(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const unsigned char* pattern = sqlite3_value_text(arguments[0]);
    const unsigned char* text = sqlite3_value_text(arguments[1]);
    if (!pattern || !text)
        return sqlite3_result_null(context);
    sqlite3_result_int(context, like(pattern, text) ? 1 : 0);
}

} // namespace

Connection::Connection() : db_(database_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000)
{
    sqlite3_create_function(db_.getHandle(), "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            like_function, nullptr, nullptr);
}

Transaction::Transaction(Connection& connection) : db_(connection.db())
{
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // The connection is closed next, which discards the changes all the same.
    }
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace garage
