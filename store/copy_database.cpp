/*
 * Copies a garage from its SQLite file into an empty PostgreSQL database, all or nothing. Source
 * holds one read snapshot of the file while TargetTransaction holds one transaction on the server,
 * so both sides stand still from the emptiness check to the commit. Each table is streamed through
 * COPY as escaped text while a checksum of the same cells is built up, then read back from the
 * server and compared. Settings are written last, and a CopyFailure at any step before the commit
 * unwinds into a rollback.
 */
#include "store/copy_database.h"

#include "store/engine.h"
#include "store/postgres_engine.h"
#include "store/schema.h"
#include "store/store_choice.h"
#include "store/table_figures.h"

#include <QDir>
#include <QFileInfo>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace garage {
namespace {

constexpr std::int64_t progress_every = 100000;
// 1,048,576 bytes. The size is tested only after a whole row is appended, so a buffer can exceed
// this by part of a row, and a row is never split between two puts.
constexpr std::size_t send_at = 1 << 20;

// Well-formed UTF-8 as the server takes it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        int length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads length - 1 more bytes: a character cut off
        // by the end of the text is refused instead of read past.
        if (bytes.size() - at < static_cast<std::size_t>(length))
            return false;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // The lead byte alone does not rule these out. E0 80 80 decodes to 0, an overlong form
        // below 0x800, and ED A0 80 decodes to 0xD800, a surrogate. Two-byte forms need no such
        // test, because leads C0 and C1 were already refused.
        if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
            (length == 4 && (code < 0x10000 || code > 0x10ffff)))
            return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// A cell in COPY's text form: backslash, tab and line ends escaped, NULL as \N.
void append_copy_text(std::string& out, std::string_view text)
{
    // Going byte by byte cannot damage a longer character, since in UTF-8 every byte of one is
    // 0x80 or above. A text that reads \N leaves here as \\N and so stays distinct from NULL.
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

template <typename T> void append_number(std::string& out, T value)
{
    // Room enough for the longest int64, 20 characters, and for a double, which to_chars writes in
    // the shortest form that reads back to the same value, whatever the locale.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

const char* stored_kind(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "a whole number";
    case SQLITE_FLOAT:
        return "a number with a fraction";
    case SQLITE_BLOB:
        return "a blob";
    default:
        return "a text";
    }
}

using SqliteHandle = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The working directory's file, opened so that it cannot be changed, inside one read transaction.
class Source
{
public:
    explicit Source(const std::string& file) : file_(file), db_(nullptr, sqlite3_close)
    {
        if (!QFileInfo::exists(QString::fromStdString(file)))
            throw CopyFailure("there is no " + file + " in " + QDir::currentPath().toStdString());
        sqlite3* db = nullptr;
        const int status = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Taken over before the status is looked at: SQLite usually hands out a handle even when
        // opening fails, and it has to be closed, while fail() reads the error message from it.
        db_.reset(db);
        if (status != SQLITE_OK)
            fail();
        // Set before the first statement, so that the opening read already waits for a lock
        // instead of failing at once.
        sqlite3_busy_timeout(db, lock_wait_ms);
        run("BEGIN");
        // The read transaction takes its snapshot at its first read.
        run("SELECT COUNT(*) FROM sqlite_master");
    }

    SqliteStatement prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            fail();
        return {statement, sqlite3_finalize};
    }
    // True while there is a row, false at the end. An error throws, so a read that breaks off
    // cannot pass for the end of a table.
    bool step(sqlite3_stmt* statement)
    {
        const int status = sqlite3_step(statement);
        if (status != SQLITE_ROW && status != SQLITE_DONE)
            fail();
        return status == SQLITE_ROW;
    }
    std::int64_t whole(const std::string& sql)
    {
        const SqliteStatement statement = prepare(sql);
        return step(statement.get()) ? sqlite3_column_int64(statement.get(), 0) : 0;
    }

    // The highest identifier the file ever issued in table, deleted rows included.
    std::int64_t issued(const char* table)
    {
        // SQLite creates sqlite_sequence only with the first AUTOINCREMENT table, and preparing a
        // query on a missing table would throw.
        if (whole("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'") == 0)
            return 0;
        const SqliteStatement statement = prepare("SELECT seq FROM sqlite_sequence WHERE name = ?1");
        // SQLITE_STATIC makes no copy, so table must outlive the statement, which ends with this
        // call.
        sqlite3_bind_text(statement.get(), 1, table, -1, SQLITE_STATIC);
        return step(statement.get()) ? sqlite3_column_int64(statement.get(), 0) : 0;
    }

private:
    void run(const char* sql)
    {
        const SqliteStatement statement = prepare(sql);
        step(statement.get());
    }
    [[noreturn]] void fail() const
    {
        throw CopyFailure(file_ + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "cannot be opened"));
    }

    std::string file_;
    SqliteHandle db_;
};

// Takes one cell of the file into the COPY text and the checksum, or stops the copy naming it when
// the server cannot store it.
void take_cell(sqlite3_stmt* row, int index, const TableSchema& table, std::int64_t id, std::string& out,
               Checksum& checksum)
{
    // The same index addresses the result row and table.columns, so the query must select the
    // columns in that order.
    const Column& column = table.columns[static_cast<std::size_t>(index)];
    // Read before any sqlite3_column_ call that may convert the value, after which SQLite leaves
    // the reported type undefined.
    const int type = sqlite3_column_type(row, index);
    const auto refuse = [&](const std::string& why) {
        throw CopyFailure("in " + std::string(table.name) + ", row " + std::to_string(id) + ", column " +
                          column.name + ": " + why + ", which the database server cannot store");
    };
    if (type == SQLITE_NULL) {
        // Appended directly, since append_copy_text would double the backslash and turn the NULL
        // into a text.
        out += "\\N";
        checksum.null();
        return;
    }
    switch (column.kind()) {
    case ColumnKind::whole:
        if (type != SQLITE_INTEGER)
            refuse(std::string(stored_kind(type)) + " in a whole-number column");
        append_number(out, sqlite3_column_int64(row, index));
        checksum.whole(sqlite3_column_int64(row, index));
        return;
    case ColumnKind::real:
        // A whole number is accepted as well and read as a double, so 3 is sent and summed as the
        // real 3.
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            refuse(std::string(stored_kind(type)) + " in a number column");
        append_number(out, sqlite3_column_double(row, index));
        checksum.real(sqlite3_column_double(row, index));
        return;
    case ColumnKind::text: {
        // No stored kind is refused here: SQLite renders a number as its text, and a blob passes
        // if its bytes do. The pointer is null for an empty value, which becomes an empty text
        // rather than NULL.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));
        const std::string_view text(bytes ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(row, index)));
        // The view carries the stored length instead of stopping at the first NUL, which is what
        // lets this search find one.
        if (text.find('\0') != std::string_view::npos)
            refuse("a text holding a NUL character");
        if (!is_utf8(text))
            refuse("bytes that are not UTF-8");
        append_copy_text(out, text);
        // The checksum takes the text before escaping, because it is compared with values read
        // back from the server, where the escapes are gone.
        checksum.text(text);
        return;
    }
    }
}

// Sends the table's rows from the file to the server, in id order; the file's figures.
Figures copy_table(Source& source, PostgresSession& target, const TableSchema& table,
                   std::int64_t& highest_id, std::ostream& out)
{
    const std::string name = table.name;
    const std::int64_t total = source.whole("SELECT COUNT(*) FROM " + name);
    out << "Copying " << name << ": " << total << " rows" << std::endl;
    const SqliteStatement rows =
        source.prepare("SELECT " + table.column_list() + " FROM " + name + " ORDER BY id");
    CopyIn copy(target, "COPY " + name + " (" + table.column_list() + ") FROM STDIN");
    Figures figures;
    Checksum checksum;
    std::string data;
    const int columns = static_cast<int>(table.columns.size());
    while (source.step(rows.get())) {
        const std::int64_t id = sqlite3_column_int64(rows.get(), 0);
        // Rows come in id order, so the last one assigned is the highest. An empty table leaves
        // the caller's value as it was.
        highest_id = id;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                data += '\t';
            take_cell(rows.get(), c, table, id, data, checksum);
        }
        data += '\n';
        if (data.size() >= send_at) {
            copy.put(data);
            data.clear();
        }
        // The row is counted here whether or not a line is printed. A table of 250,000 rows
        // reports at 100,000 and 200,000; one of exactly 200,000 reports only at 100,000.
        if (++figures.rows % progress_every == 0 && figures.rows < total)
            out << "  " << name << ": " << figures.rows << " of " << total << " rows" << std::endl;
    }
    // Sends what is left below send_at, without which the last rows would be missing from the
    // count checked next.
    copy.put(data);
    const std::int64_t taken = copy.finish();
    if (taken != figures.rows)
        throw CopyFailure("the server took " + std::to_string(taken) + " of the " +
                          std::to_string(figures.rows) + " rows of " + name);
    figures.checksum = checksum.value();
    return figures;
}

bool exists(Session& session, const char* table)
{
    const auto found = session.prepare(session.texts().table_exists);
    found->bind(1, table);
    return found->step();
}

// Stops unless every table of the target that exists is empty, before anything is created.
void check_empty(Session& target)
{
    for (const TableSchema* table : server_tables()) {
        // A missing table is skipped, as selecting from it would fail and abort the whole
        // transaction on the server.
        if (!exists(target, table->name))
            continue;
        const auto any = target.prepare("SELECT 1 FROM " + std::string(table->name) + " LIMIT 1");
        if (any->step())
            throw CopyFailure("the database already holds records in " + std::string(table->name) +
                              "; a garage is copied only into an empty database");
    }
}

// The one transaction on the target, rolled back unless committed. Written out here rather than
// through Transaction, which the program cannot link beside the embedded store's older one until
// every feature store has moved onto the engines.
class TargetTransaction
{
public:
    explicit TargetTransaction(Session& target) : target_(target) { target_.execute("BEGIN"); }
    TargetTransaction(const TargetTransaction&) = delete;
    TargetTransaction& operator=(const TargetTransaction&) = delete;
    ~TargetTransaction()
    {
        if (!open_)
            return;
        // May run while a CopyFailure is unwinding, when a second exception leaving the destructor
        // would end the program.
        try {
            target_.execute("ROLLBACK");
        } catch (...) {
            // The session is closed next, which discards the rows all the same.
        }
    }
    void commit()
    {
        target_.execute("COMMIT");
        // Reached only if COMMIT did not throw, so a failed commit still gets its ROLLBACK.
        open_ = false;
    }

private:
    Session& target_;
    bool open_ = true;
};

} // namespace

void copy_database_to(const Store& from, const Store& to, std::ostream& out, const SettingsRows& settings)
{
    if (from.on_server() || !to.on_server())
        throw CopyFailure("a garage is copied from its file into a PostgreSQL database");
    Source source(from.address());
    // A connection of the copy's own, closed once the copy is done.
    PostgresSession target(to.address());
    // Declared after target and so destroyed before it: the rollback runs while the session is
    // still open.
    TargetTransaction transaction(target);
    check_empty(target);
    // Creating tables is part of the transaction in PostgreSQL, so a copy that fails later takes
    // these tables away again.
    for (const TableSchema& table : garage_tables())
        if (!exists(target, table.name))
            target.execute(table.create_statement(target.texts()));
    if (!exists(target, settings_table().name))
        target.execute(settings_table().create_statement(target.texts()));
    // An empty table of another layout would take the rows and fail every save after them.
    check_table_layouts(target);

    std::vector<Figures> file_figures;
    for (const TableSchema& table : garage_tables()) {
        std::int64_t highest_id = 0;
        file_figures.push_back(copy_table(source, target, table, highest_id, out));
        // The next identifier continues past the highest the file ever issued, since a deleted
        // row's identifier is never issued again.
        if (table.issues_ids()) {
            // With rows up to 40 but 57 once issued, the sequence is set to 57 and the next new
            // row gets 58.
            const std::int64_t next_after = std::max(highest_id, source.issued(table.name));
            // Zero means that no identifier was ever issued. The sequence then keeps its own
            // start, as setval refuses a value below the sequence's minimum, which is normally 1.
            if (next_after > 0) {
                const auto advance =
                    target.prepare("SELECT setval(pg_get_serial_sequence(?1, 'id'), ?2::bigint)");
                advance->bind(1, table.name);
                advance->bind(2, next_after);
                advance->run();
            }
        }
    }

    std::string mismatches;
    std::vector<std::string> verified;
    // file_figures was filled in garage_tables() order, so index i pairs each table with its own
    // figures. Every table is compared before anything is thrown, and one message names all the
    // mismatches.
    for (std::size_t i = 0; i < garage_tables().size(); ++i) {
        const TableSchema& table = garage_tables()[i];
        // Read over the session that holds the transaction, the only one that can see the rows
        // before the commit.
        const Figures copied = figures_of(target, table);
        if (copied == file_figures[i])
            verified.push_back("Verified " + std::string(table.name) + ": " + figures_text(copied) +
                               " in the file and in the database");
        else
            mismatches += std::string(mismatches.empty() ? "" : "; ") + table.name + " has " +
                          figures_text(file_figures[i]) + " in the file but " + figures_text(copied) +
                          " in the database";
    }
    if (!mismatches.empty())
        throw CopyFailure("the copy does not match the file: " + mismatches);
    // Every desk on the server then prints with the letterhead of this one.
    write_settings_rows(target, settings);
    // Compares only the number of settings, not their values, and does so while a rollback is
    // still possible.
    if (read_settings_rows(target).size() != settings.size())
        throw CopyFailure("the server did not keep every setting of the settings file");
    transaction.commit();
    // Held back until after the commit, so that no table is reported as verified and then rolled
    // back.
    for (const std::string& line : verified)
        out << line << '\n';
    if (!settings.empty())
        out << "Copied the " << settings.size() << " settings of garage_settings.txt" << '\n';
    out << "Copied " << from.name() << " into " << to.name() << std::endl;
}

} // namespace garage
