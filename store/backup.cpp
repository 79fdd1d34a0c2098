#include "store/backup.h"

#include "common/save_file.h"
#include "store/engine.h"
#include "store/schema.h"
#include "store/sqlite_engine.h"
#include "store/store.h"
#include "store/store_choice.h"
#include "store/table_figures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace garage {
namespace {

// The same wait as every action of the program, for a lock another copy holds.
constexpr int busy_wait_ms = 5000;

[[noreturn]] void fail(const QString& why)
{
    throw BackupFailure(why.toStdString());
}

QString system_error(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

SQLite::Database open_read_only(const QString& path)
{
    return SQLite::Database(path.toStdString(), SQLite::OPEN_READONLY, busy_wait_ms);
}

// A private database of its own, deleted by SQLite when it closes, also when the program is killed.
SQLite::Database open_scratch()
{
    return SQLite::Database("", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

// Nothing when the check answers "ok" alone, else the first thing it found.
std::optional<QString> integrity_problem(SQLite::Database& db)
{
    SQLite::Statement check(db, "PRAGMA integrity_check");
    QStringList found;
    while (check.executeStep())
        found << QString::fromStdString(check.getColumn(0).getString());
    if (found == QStringList{"ok"})
        return std::nullopt;
    return found.value(0, "no answer");
}

// The whole of `source` into `destination` in one step of the online backup: SQLite holds a read
// lock on the source and the write lock on the destination for the length of the copy, so the
// copy is of one committed state and the destination changes all at once or not at all.
void copy_database(SQLite::Database& source, SQLite::Database& destination)
{
    sqlite3* to = destination.getHandle();
    // The step's failure comes back through the destination; in full, to tell a journal that
    // needs undoing from the other refusals to write.
    sqlite3_extended_result_codes(to, 1);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", source.getHandle(), "main");
    if (!backup)
        fail(sqlite3_errmsg(to));
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    // A read-only connection cannot undo what a killed writer left in the file, and reads nothing
    // rather than half of a change.
    if (stepped == SQLITE_READONLY_ROLLBACK)
        fail("a change that a copy of the program left unfinished when it stopped must be undone first: "
             "start the program once, then try again");
    if (stepped != SQLITE_DONE)
        fail(sqlite3_errstr(stepped));
}

// A backup is written as .backup-<process>-<n>.tmp beside where it goes and takes its own name
// only once it is whole, so a copy stopped half-way never looks like a backup.
const QRegularExpression unfinished_copy("^\\.backup-(\\d+)-\\d+\\.tmp(-journal)?$");

bool process_running(qint64 process)
{
    // A process of another user cannot be signalled, but it runs.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

// Removes what backups of stopped processes left in folder; a running backup's file stays.
void remove_unfinished_copies(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = unfinished_copy.match(name);
        if (match.hasMatch() && !process_running(match.captured(1).toLongLong()))
            QFile::remove(dir.filePath(name));
    }
}

QString start_copy_in(const QString& folder)
{
    const QString stem = QDir(folder).filePath(QString(".backup-%1-").arg(::getpid()));
    for (int n = 1;; ++n) {
        const QString path = QString("%1%2.tmp").arg(stem).arg(n);
        const int error = create_private_file(QFile::encodeName(path).constData());
        if (error == 0)
            return path;
        if (error != EEXIST)
            fail(QString("cannot create %1: %2").arg(path, system_error(error)));
    }
}

// Gives the finished copy at `from` the name `to` unless something has that name; 0 when done,
// else the system's error (EEXIST when the name is taken).
int name_copy(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the exclusive rename still refuses a link over an existing name.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

void make_backups_folder()
{
    if (!make_private_folder("backups"))
        fail(QString("cannot create the folder %1").arg(QDir::current().absoluteFilePath("backups")));
}

// The name the copy at `from` took in backups/ for the time `at`: the first of
// invoice_app-<at>.db, -2, -3, ... that no file has.
QString name_in_backups(const QString& from, const QDateTime& at)
{
    const QString stem = "backups/invoice_app-" + at.toString("yyyy-MM-dd-HHmmss");
    for (int n = 1;; ++n) {
        const QString path = n == 1 ? stem + ".db" : QString("%1-%2.db").arg(stem).arg(n);
        const int error = name_copy(from, path);
        if (error == 0)
            return path;
        if (error != EEXIST)
            fail(QString("cannot create %1: %2").arg(path, system_error(error)));
    }
}

bool something_at(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QStringList column_names(SQLite::Database& db, const QString& table)
{
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?)");
    columns.bind(1, table.toStdString());
    QStringList names;
    while (columns.executeStep())
        names << QString::fromStdString(columns.getColumn(0).getString());
    return names;
}

// The highest identifier `file` ever issued in table, 0 when it kept none.
std::int64_t issued_in(SQLite::Database& file, const char* table)
{
    if (!file.tableExists("sqlite_sequence"))
        return 0;
    SQLite::Statement issued(file, "SELECT max(seq) FROM sqlite_sequence WHERE name = ? COLLATE NOCASE");
    issued.bind(1, table);
    return issued.executeStep() ? issued.getColumn(0).getInt64() : 0;
}

using Prepared = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Prepared prepare(SQLite::Database& db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db.getHandle()));
    return {statement, sqlite3_finalize};
}

// Copies the rows of table from `file` into `into` as they are, cell by cell, in the program's
// columns.
void copy_rows(SQLite::Database& file, SQLite::Database& into, const TableSchema& table, const QString& name)
{
    const std::string columns = table.column_list();
    std::string places;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        places += i == 0 ? "?" : ", ?";
    const Prepared rows = prepare(file, "SELECT " + columns + " FROM main." + table.name);
    const Prepared insert = prepare(into, "INSERT INTO " + std::string(table.name) + " (" + columns +
                                              ") VALUES (" + places + ")");
    const int count = static_cast<int>(table.columns.size());
    int stepped;
    while ((stepped = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.get(), 0) == SQLITE_NULL)
            fail(QString("a row of %1 in %2 has no id").arg(table.name, name));
        for (int i = 0; i < count; ++i)
            sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(rows.get(), i));
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            fail(QString("the row %1 of %2 in %3 cannot be copied: %4")
                     .arg(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0)), table.name, name,
                          sqlite3_errmsg(into.getHandle())));
        sqlite3_reset(insert.get());
    }
    if (stepped != SQLITE_DONE)
        fail(QString("%1: %2").arg(name, sqlite3_errmsg(file.getHandle())));
    if (!table.issues_ids())
        return;
    // No identifier the file issued, even to a row since deleted, is issued again.
    const std::int64_t issued = issued_in(file, table.name);
    SQLite::Statement raise(into, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
    raise.bind(1, static_cast<std::int64_t>(issued));
    raise.bind(2, table.name);
    if (raise.exec() == 0 && issued > 0) {
        SQLite::Statement add(into, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
        add.bind(1, table.name);
        add.bind(2, static_cast<std::int64_t>(issued));
        add.exec();
    }
}

// Checks `file` and copies its rows into the program's own tables, made in `into` as a new store
// has them, all through one connection in one read transaction, so that what was checked is what
// is copied. Nothing else of the file is taken: its triggers, views, indexes, tables and columns
// of its own, its journal mode and its page size stay behind and are named in what it returns.
QStringList take_rows(const QString& file, SQLite::Database& into)
{
    const QFileInfo info(file);
    if (!info.isFile())
        fail(QString("there is no file %1").arg(file));
    if (info.canonicalFilePath() == QFileInfo(database_file).canonicalFilePath())
        fail(QString("%1 is the store itself").arg(file));
    QStringList left_out;
    try {
        SQLite::Database source = open_read_only(file);
        // The file's own definitions may name functions; none of them runs here.
        source.exec("PRAGMA trusted_schema = OFF");
        source.exec("BEGIN");
        if (const std::optional<QString> problem = integrity_problem(source))
            fail(QString("%1 failed its integrity check: %2").arg(file, *problem));

        SQLite::Statement objects(source,
                                  "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite^_%' "
                                  "ESCAPE '^' ORDER BY type, name");
        while (objects.executeStep()) {
            const std::string type = objects.getColumn(0).getString();
            const QString name = QString::fromStdString(objects.getColumn(1).getString());
            const bool ours =
                type == "table" &&
                std::any_of(garage_tables().begin(), garage_tables().end(), [&](const TableSchema& table) {
                    return name.compare(table.name, Qt::CaseInsensitive) == 0;
                });
            if (!ours)
                left_out << QString::fromStdString(type) + " " + name;
        }

        into.exec("BEGIN");
        for (const TableSchema& table : garage_tables())
            into.exec(table.create_statement(sqlite_texts));
        for (const TableSchema& table : garage_tables()) {
            // A virtual table has no pages of its own in the file, and a view is no table.
            SQLite::Statement found(source,
                                    "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ? "
                                    "COLLATE NOCASE");
            found.bind(1, table.name);
            if (!found.executeStep() || found.getColumn(0).getInt64() <= 0)
                fail(QString("%1 has no table %2").arg(file, table.name));
            const QStringList held = column_names(source, table.name);
            const QStringList wanted = column_names(into, table.name);
            for (const QString& column : wanted)
                if (!held.contains(column, Qt::CaseInsensitive))
                    fail(QString("the table %1 in %2 has no column %3").arg(table.name, file, column));
            for (const QString& column : held)
                if (!wanted.contains(column, Qt::CaseInsensitive))
                    left_out << QString("column %1.%2").arg(table.name, column);
            copy_rows(source, into, table, file);
        }
        into.exec("COMMIT");
        source.exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        fail(QString("%1: %2").arg(file, e.what()));
    }
    return left_out;
}

void bind_cell(Statement& statement, int index, const Cell& cell)
{
    switch (cell.type) {
    case CellType::whole:
        statement.bind(index, cell.whole);
        return;
    case CellType::real:
        statement.bind(index, cell.real);
        return;
    case CellType::text:
        statement.bind(index, cell.utf8);
        return;
    case CellType::null:
        statement.bind_null(index);
        return;
    }
}

std::string placeholders(const TableSchema& table)
{
    std::string places;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        places += i == 0 ? "?" : ", ?";
    return places;
}

// The rows of table from the server into the file, and the highest identifier the server issued
// in it, deleted rows' included, so that a restore never issues one again.
void copy_server_rows(Session& server, Session& file, const TableSchema& table)
{
    if (table.issues_ids()) {
        auto issued =
            server.prepare("SELECT pg_sequence_last_value(pg_get_serial_sequence(?1, 'id')::regclass)");
        issued->bind(1, table.name);
        if (issued->step() && !issued->is_null(0)) {
            auto keep = file.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
            keep->bind(1, table.name);
            keep->bind(2, issued->whole(0));
            keep->run();
        }
    }
    const std::string columns = table.column_list();
    auto rows = server.prepare("SELECT " + columns + " FROM " + table.name + " ORDER BY id");
    auto insert = file.prepare("INSERT INTO " + std::string(table.name) + " (" + columns + ") VALUES (" +
                               placeholders(table) + ")");
    const int count = static_cast<int>(table.columns.size());
    while (rows->step()) {
        insert->reset();
        for (int c = 0; c < count; ++c)
            bind_cell(*insert, c + 1, rows->cell(c));
        insert->run();
    }
}

// Writes the server's records into the empty file at copy and checks them against the server in
// the same snapshot; the server's settings, when it keeps them.
std::optional<SettingsRows> write_server_copy(Session& server, const QString& copy)
{
    server.execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    SqliteSession file(QFile::encodeName(copy).constData());
    {
        Transaction transaction(file);
        for (const TableSchema& table : garage_tables())
            file.execute(table.create_statement(sqlite_texts));
        for (const TableSchema& table : garage_tables())
            copy_server_rows(server, file, table);
        transaction.commit();
    }
    QStringList mismatches;
    for (const TableSchema& table : garage_tables()) {
        const Figures held = figures_of(server, table);
        const Figures copied = figures_of(file, table);
        if (held != copied)
            mismatches << QString("%1 has %2 on the server but %3 in the copy")
                              .arg(table.name, QString::fromStdString(figures_text(held)),
                                   QString::fromStdString(figures_text(copied)));
    }
    if (!mismatches.isEmpty())
        fail("the copy does not match the server: " + mismatches.join("; "));
    std::optional<SettingsRows> settings;
    if (has_settings_table(server))
        settings = read_settings_rows(server);
    server.execute("COMMIT");
    return settings;
}

} // namespace

QString settings_beside(const QString& backup)
{
    return backup + ".settings.txt";
}

QString backup_store(const Store& from, const QString& to, const QDateTime& at)
{
    const bool server = from.on_server();
    // The server is reached before anything is made here, so that a server that is down leaves
    // no folder behind.
    std::unique_ptr<Session> server_session;
    if (server) {
        try {
            server_session = from.open();
        } catch (const StoreError& e) {
            fail(e.what());
        }
        if (!to.isEmpty() && (something_at(to) || something_at(settings_beside(to))))
            fail(QString("%1 already exists").arg(something_at(to) ? to : settings_beside(to)));
    } else {
        // Only an existing store is opened, and only for reading, so none is ever made here.
        if (!QFileInfo(database_file).isFile())
            fail(QString("there is no %1 in %2").arg(database_file, QDir::currentPath()));
    }
    std::optional<SQLite::Database> store;
    try {
        if (!server)
            store.emplace(open_read_only(database_file));
    } catch (const SQLite::Exception& e) {
        fail(QString("cannot open %1: %2").arg(database_file, e.what()));
    }
    if (!to.isEmpty() && something_at(to))
        fail(QString("%1 already exists").arg(to));
    if (to.isEmpty())
        make_backups_folder();
    const QString folder = to.isEmpty() ? QString("backups") : QFileInfo(to).path();
    remove_unfinished_copies(folder);
    const QString copy = start_copy_in(folder);
    QString path = to;
    try {
        std::optional<SettingsRows> settings;
        if (server)
            settings = write_server_copy(*server_session, copy);
        {
            SQLite::Database written(copy.toStdString(), SQLite::OPEN_READWRITE, busy_wait_ms);
            if (!server)
                copy_database(*store, written);
            if (const std::optional<QString> problem = integrity_problem(written))
                fail("the copy failed its integrity check: " + *problem);
        }
        if (to.isEmpty())
            path = name_in_backups(copy, at);
        else if (const int error = name_copy(copy, to); error == EEXIST)
            fail(QString("%1 already exists").arg(to));
        else if (error != 0)
            fail(QString("cannot create %1: %2").arg(to, system_error(error)));
        if (settings && !settings->empty()) {
            const std::string lines = settings_lines(*settings);
            if (const std::optional<QString> failure = save_whole_file(
                    settings_beside(path), QByteArray(lines.data(), static_cast<qsizetype>(lines.size())))) {
                QFile::remove(path);
                fail(QString("cannot create %1: %2").arg(settings_beside(path), *failure));
            }
        }
    } catch (const std::exception& e) {
        QFile::remove(copy + "-journal");
        QFile::remove(copy);
        fail(e.what());
    }
    return QFileInfo(path).absoluteFilePath();
}

std::optional<QString> unfit_for_restore(const QString& file)
{
    try {
        SQLite::Database scratch = open_scratch();
        take_rows(file, scratch);
    } catch (const BackupFailure& e) {
        return QString(e.what());
    }
    return std::nullopt;
}

Restored restore_store(const Store& store, const QString& from, const QDateTime& at)
{
    SQLite::Database incoming = open_scratch();
    const QStringList left_out = take_rows(from, incoming);
    std::optional<QString> kept;
    const bool had_store = QFileInfo::exists(database_file);
    if (had_store) {
        try {
            kept = backup_store(store, {}, at);
        } catch (const BackupFailure& e) {
            fail(
                QString("the store could not be backed up first, so it was left as it is: %1").arg(e.what()));
        }
    }
    try {
        // The rows go into the store's own file, which so keeps its mode; a new one is made private.
        if (!had_store)
            create_private_file(database_file);
        SQLite::Database file(database_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_wait_ms);
        copy_database(incoming, file);
    } catch (const std::exception& e) {
        if (!had_store)
            QFile::remove(database_file);
        fail(kept ? QString("%1; the store is as it was, and a copy of it is in %2").arg(e.what(), *kept)
                  : QString(e.what()));
    }
    return {kept, left_out};
}

} // namespace garage

namespace garage {
namespace {

// Stops unless this desk's role owns every garage table the server has, as the role that made
// them does: a desk's role may change rows, never replace a garage's records.
void check_owner(const Store& store, Session& server)
{
    std::string names;
    for (const TableSchema* table : server_tables())
        names.append(names.empty() ? "" : ",").append(table->name);
    auto foreign =
        server.prepare("SELECT current_user, count(*) FILTER (WHERE NOT pg_has_role(current_user, "
                       "tableowner, 'USAGE')), count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                       "current_schema() AND tablename = ANY (string_to_array(?1, ','))");
    foreign->bind(1, names);
    foreign->step();
    if (foreign->whole(1) > 0)
        fail(QString("the database role %1 does not own the garage's tables on %2; a restore replaces every "
                     "record, so it is run as the garage's database owner")
                 .arg(foreign->text(0), QString::fromStdString(store.name())));
}

bool holds_garage_tables(Session& server)
{
    auto exists = server.prepare(server.texts().table_exists);
    for (const TableSchema& table : garage_tables()) {
        exists->reset();
        exists->bind(1, table.name);
        if (exists->step())
            return true;
    }
    return false;
}

// The rows of table in the checked file into the server, and its sequence set past the highest
// identifier the file holds or ever issued.
void put_rows(SQLite::Database& incoming, Session& server, const TableSchema& table)
{
    const std::string columns = table.column_list();
    server.execute("DELETE FROM " + std::string(table.name));
    auto insert = server.prepare("INSERT INTO " + std::string(table.name) + " (" + columns + ") VALUES (" +
                                 placeholders(table) + ")");
    const Prepared rows = prepare(incoming, "SELECT " + columns + " FROM " + table.name + " ORDER BY id");
    const int count = static_cast<int>(table.columns.size());
    std::int64_t highest = 0;
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        insert->reset();
        highest = std::max<std::int64_t>(highest, sqlite3_column_int64(rows.get(), 0));
        for (int c = 0; c < count; ++c) {
            sqlite3_stmt* row = rows.get();
            switch (sqlite3_column_type(row, c)) {
            case SQLITE_INTEGER:
                insert->bind(c + 1, static_cast<std::int64_t>(sqlite3_column_int64(row, c)));
                break;
            case SQLITE_FLOAT:
                insert->bind(c + 1, sqlite3_column_double(row, c));
                break;
            case SQLITE_NULL:
                insert->bind_null(c + 1);
                break;
            default:
                insert->bind(c + 1,
                             std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, c)),
                                              static_cast<std::size_t>(sqlite3_column_bytes(row, c))));
            }
        }
        insert->run();
    }
    if (!table.issues_ids())
        return;
    const std::int64_t next_after = std::max(highest, issued_in(incoming, table.name));
    auto advance = server.prepare("SELECT setval(pg_get_serial_sequence(?1, 'id'), ?2::bigint, ?3)");
    advance->bind(1, table.name);
    advance->bind(2, std::max<std::int64_t>(next_after, 1));
    advance->bind(3, next_after > 0 ? "true" : "false");
    advance->run();
}

} // namespace

Restored restore_server_store(const Store& store, const QString& from,
                              const std::optional<SettingsRows>& settings, const QDateTime& at)
{
    std::unique_ptr<Session> server;
    try {
        server = store.open();
    } catch (const StoreError& e) {
        fail(e.what());
    }
    SQLite::Database incoming = open_scratch();
    const QStringList left_out = take_rows(from, incoming);
    std::optional<QString> kept;
    try {
        check_owner(store, *server);
        if (holds_garage_tables(*server)) {
            try {
                kept = backup_store(store, {}, at);
            } catch (const BackupFailure& e) {
                fail(QString("the store could not be backed up first, so it was left as it is: %1")
                         .arg(e.what()));
            }
        }
        create_missing_tables(*server);
        Transaction transaction(*server);
        for (const TableSchema& table : garage_tables())
            put_rows(incoming, *server, table);
        if (settings) {
            server->execute("DELETE FROM garage_settings");
            write_settings_rows(*server, *settings);
        }
        transaction.commit();
    } catch (const StoreError& e) {
        fail(kept ? QString("%1; the store is as it was, and a copy of it is in %2").arg(e.what(), *kept)
                  : QString(e.what()));
    }
    return {kept, left_out};
}

} // namespace garage
