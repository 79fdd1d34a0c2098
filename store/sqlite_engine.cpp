#include "store/sqlite_engine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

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

void like_function(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const unsigned char* pattern = sqlite3_value_text(arguments[0]);
    const unsigned char* text = sqlite3_value_text(arguments[1]);
    if (!pattern || !text)
        return sqlite3_result_null(context);
    sqlite3_result_int(context, embedded_like(pattern, text) ? 1 : 0);
}

} // namespace

void fail_on_embedded_store(sqlite3* db, int rc)
{
    const int primary = rc & 0xff;
    const StoreFailure failure =
        primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? StoreFailure::lock_wait : StoreFailure::other;
    throw StoreError(failure, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

namespace {

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        fail_on_embedded_store(db, rc);
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db)
{
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement_);
}

void SqliteStatement::bind(int index, std::int64_t value)
{
    rearm();
    check(db_, sqlite3_bind_int64(statement_, index, value));
}

void SqliteStatement::bind(int index, double value)
{
    rearm();
    check(db_, sqlite3_bind_double(statement_, index, value));
}

void SqliteStatement::bind(int index, std::string_view utf8)
{
    rearm();
    check(db_,
          sqlite3_bind_text64(statement_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::bind_null(int index)
{
    rearm();
    check(db_, sqlite3_bind_null(statement_, index));
}

void SqliteStatement::reset()
{
    sqlite3_reset(statement_);
    started_ = false;
    finished_ = false;
}

CellType SqliteStatement::type(int column) const
{
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        return CellType::whole;
    case SQLITE_FLOAT:
        return CellType::real;
    case SQLITE_NULL:
        return CellType::null;
    default:
        return CellType::text;
    }
}

// A new binding takes effect on the next run, as on the server: a statement that has begun is
// made ready to run again.
void SqliteStatement::rearm()
{
    if (started_)
        reset();
}

namespace {

} // namespace

int create_private_file(const char* path)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return errno;
    ::close(file);
    return 0;
}

namespace {

bool is_character(const unsigned char* at, std::size_t length, unsigned char c)
{
    return length == 1 && *at == c;
}

// Two characters are the same only with the same number of bytes, so neither is read past its end.
bool same_character(const unsigned char* a, std::size_t a_length, const unsigned char* b,
                    std::size_t b_length)
{
    return a_length == b_length && folded(*a) == folded(*b) && std::memcmp(a + 1, b + 1, a_length - 1) == 0;
}

std::size_t pattern_character_at(const unsigned char* pattern)
{
    return *pattern ? character_at(pattern) : 0;
}

// The first place from text where the pattern's next character can match. A character of one byte
// other than a wildcard matches only where that byte, or a letter's other case, stands; such a
// byte never continues another character, so a search for "a" skips to it rather than trying every
// character of a long name in turn.
const unsigned char* next_try(const unsigned char* pattern, const unsigned char* text)
{
    const unsigned char c = *pattern;
    if (c == 0 || c >= 0x80 || c == '%' || c == '_')
        return text;
    const unsigned char lower = folded(c);
    const auto upper = static_cast<unsigned char>(lower >= 'a' && lower <= 'z' ? lower - 32 : lower);
    while (*text && *text != lower && *text != upper)
        ++text;
    return text;
}

} // namespace

bool embedded_like(const unsigned char* pattern, const unsigned char* text)
{
    const unsigned char* star = nullptr;
    const unsigned char* resume = nullptr;
    while (*text) {
        const std::size_t p = pattern_character_at(pattern);
        const std::size_t t = character_at(text);
        if (is_character(pattern, p, '%')) {
            star = ++pattern;
            // A pattern that ends in % matches whatever is left of the text.
            if (*star == 0)
                return true;
            resume = next_try(star, text);
            text = resume;
        } else if (p && (is_character(pattern, p, '_') || same_character(pattern, p, text, t))) {
            pattern += p;
            text += t;
        } else if (star) {
            pattern = star;
            resume = next_try(star, resume + character_at(resume));
            text = resume;
        } else {
            return false;
        }
    }
    while (is_character(pattern, pattern_character_at(pattern), '%'))
        ++pattern;
    return *pattern == 0;
}

SqliteSession::SqliteSession(const char* path)
{
    // Whatever stops the file being made here stops SQLite too, which says why.
    create_private_file(path);
    const int rc = sqlite3_open_v2(path, &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        throw StoreError(StoreFailure::other, message);
    }
    sqlite3_busy_timeout(db_, lock_wait_ms);
    sqlite3_create_function(db_, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, like_function,
                            nullptr, nullptr);
}

SqliteSession::~SqliteSession()
{
    sqlite3_close_v2(db_);
}

std::unique_ptr<Statement> SqliteSession::prepare(std::string_view sql)
{
    return std::make_unique<SqliteStatement>(db_, sql);
}

void SqliteSession::execute(std::string_view sql)
{
    SqliteStatement(db_, sql).run();
}

// The write lock is taken when the transaction begins, so an action waits for another copy of the
// program up front rather than half-way.
void SqliteSession::begin()
{
    execute("BEGIN IMMEDIATE");
}

void SqliteSession::commit()
{
    execute("COMMIT");
}

void SqliteSession::rollback()
{
    execute("ROLLBACK");
}

std::unique_ptr<Session> SqliteSession::open_again()
{
    // The embedded store's commit always gives its answer; the same file is opened again.
    return std::make_unique<SqliteSession>(sqlite3_db_filename(db_, "main"));
}

} // namespace garage
