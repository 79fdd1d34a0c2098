#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace garage {

// Why a backup or a restore did not happen. The store is as it was, and a backup that failed
// left no file behind.
class BackupFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Copies the working directory's store into `to`, a file that must not exist yet, or when `to`
// is empty into backups/invoice_app-YYYY-MM-DD-HHMMSS.db for the time `at`, with -2, -3, ...
// before ".db" while that name is taken. The copy goes through SQLite's online backup from a
// read-only connection, so it is whole and consistent while another copy of the program writes.
// It is written as .backup-<process>-<n>.tmp in the same folder, readable by its owner alone, and
// takes its name only once it passes the integrity check, never over an existing file; what
// stopped backups left there is removed first. Returns the absolute path of the copy.
QString backup_store(const QString& to, const QDateTime& at = QDateTime::currentDateTime());

// Why `file` cannot stand in for the store (not a sound SQLite file, short of one of the five
// tables or of one of their columns, or holding a row those tables cannot hold); nothing when it
// can.
std::optional<QString> unfit_for_restore(const QString& file);

struct Restored
{
    // Where the earlier store was kept, nothing when there was none.
    std::optional<QString> kept;
    // What the file held beyond the program's own tables and columns, and so did not come in
    // ("trigger on_save", "column products.notes").
    QStringList left_out;
};

// Replaces the store with the rows of `from`: checks the file and copies its rows into tables made
// as a new store has them, through one connection in one read transaction; then backs up the
// current store as backup_store does, then puts the new tables in through the online backup,
// which changes the store in one step under SQLite's own locking and keeps the store's mode.
Restored restore_store(const QString& from, const QDateTime& at = QDateTime::currentDateTime());

} // namespace garage
