#include "store/backup.h"

#include "store/engine.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <sqlite3.h>

namespace garage {
namespace {

// The same wait as every action of the program, for a lock another copy holds.
constexpr int busy_wait_ms = 5000;

[[noreturn]] void fail(const QString& why)
{
    throw BackupFailure(why.toStdString());
}

SQLite::Database open_read_only(const QString& path)
{
    return SQLite::Database(path.toStdString(), SQLite::OPEN_READONLY, busy_wait_ms);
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

// Creates `path` empty, so that no other backup takes the same name; false when it is taken.
bool reserve(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return false;
    fail(QString("cannot create %1: %2").arg(path, file.errorString()));
}

QString reserve_in_backups(const QDateTime& at)
{
    if (!QDir().mkpath("backups"))
        fail(QString("cannot create the folder %1").arg(QDir::current().absoluteFilePath("backups")));
    const QString stem = "backups/invoice_app-" + at.toString("yyyy-MM-dd-HHmmss");
    for (int n = 1;; ++n) {
        const QString path = n == 1 ? stem + ".db" : QString("%1-%2.db").arg(stem).arg(n);
        if (reserve(path))
            return path;
    }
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

} // namespace

QString backup_store(const QString& to, const QDateTime& at)
{
    // Only an existing store is opened, and only for reading, so none is ever made here.
    if (!QFileInfo(database_file).isFile())
        fail(QString("there is no %1 in %2").arg(database_file, QDir::currentPath()));
    std::optional<SQLite::Database> store;
    try {
        store.emplace(open_read_only(database_file));
    } catch (const SQLite::Exception& e) {
        fail(QString("cannot open %1: %2").arg(database_file, e.what()));
    }
    QString path = to;
    if (path.isEmpty())
        path = reserve_in_backups(at);
    else if (!reserve(path))
        fail(QString("%1 already exists").arg(path));
    try {
        SQLite::Database copy(path.toStdString(), SQLite::OPEN_READWRITE, busy_wait_ms);
        copy_database(*store, copy);
        if (const std::optional<QString> problem = integrity_problem(copy))
            fail("the copy failed its integrity check: " + *problem);
    } catch (const std::exception& e) {
        QFile::remove(path + "-journal");
        QFile::remove(path);
        fail(e.what());
    }
    return QFileInfo(path).absoluteFilePath();
}

std::optional<QString> unfit_for_restore(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return QString("there is no file %1").arg(file);
    if (info.canonicalFilePath() == QFileInfo(database_file).canonicalFilePath())
        return QString("%1 is the store itself").arg(file);
    try {
        SQLite::Database db = open_read_only(file);
        if (const std::optional<QString> problem = integrity_problem(db))
            return QString("%1 failed its integrity check: %2").arg(file, *problem);
        // The tables as this program makes them, so the check follows the store's own schema.
        SQLite::Database model(":memory:", SQLite::OPEN_READWRITE);
        for (const TableSchema& table : garage_tables())
            model.exec(table.create_statement(sqlite_texts));
        SQLite::Statement tables(
            model, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
        while (tables.executeStep()) {
            const QString table = QString::fromStdString(tables.getColumn(0).getString());
            const QStringList held = column_names(db, table);
            if (held.isEmpty())
                return QString("%1 has no table %2").arg(file, table);
            for (const QString& column : column_names(model, table))
                if (!held.contains(column))
                    return QString("the table %1 in %2 has no column %3").arg(table, file, column);
        }
    } catch (const SQLite::Exception& e) {
        return QString("%1: %2").arg(file, e.what());
    }
    return std::nullopt;
}

std::optional<QString> restore_store(const QString& from, const QDateTime& at)
{
    if (const std::optional<QString> why = unfit_for_restore(from))
        fail(*why);
    std::optional<QString> kept;
    const bool had_store = QFileInfo::exists(database_file);
    if (had_store) {
        try {
            kept = backup_store({}, at);
        } catch (const BackupFailure& e) {
            fail(
                QString("the store could not be backed up first, so it was left as it is: %1").arg(e.what()));
        }
    }
    try {
        SQLite::Database source = open_read_only(from);
        SQLite::Database store(database_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_wait_ms);
        copy_database(source, store);
    } catch (const std::exception& e) {
        if (!had_store)
            QFile::remove(database_file);
        fail(kept ? QString("%1; the store is as it was, and a copy of it is in %2").arg(e.what(), *kept)
                  : QString(e.what()));
    }
    return kept;
}

} // namespace garage
