#pragma once

#include "store/settings_rows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace garage {

class Store;

// Why a backup or a restore did not happen. The store is as it was, and a backup that failed
// left no file behind.
class BackupFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Copies the store into `to`, a file that must not exist yet, or when `to`
// is empty into backups/invoice_app-YYYY-MM-DD-HHMMSS.db for the time `at`, with -2, -3, ...
// before ".db" while that name is taken. The copy goes through SQLite's online backup from a
// read-only connection, so it is whole and consistent while another copy of the program writes.
// It is written as .backup-<process>-<n>.tmp in the same folder, readable by its owner alone, and
// takes its name only once it passes the integrity check, never over an existing file; what
// stopped backups left there is removed first. Returns the absolute path of the copy.
// With a server store the copy is a file of the same form: the five tables made as the program
// makes them, every row as the server held it at one moment, read in one read-only transaction,
// and the identifiers the server issued kept in sqlite_sequence; before it takes its name, its row
// counts and checksums are compared with the server's in that transaction. The server's settings
// go beside it as <copy>.settings.txt.
QString backup_store(const Store& from, const QString& to,
                     const QDateTime& at = QDateTime::currentDateTime());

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

// Replaces the embedded store with the rows of `from`: checks the file and copies its rows into tables made
// as a new store has them, through one connection in one read transaction; then backs up the
// current store as backup_store does, then puts the new tables in through the online backup,
// which changes the store in one step under SQLite's own locking and keeps the store's mode.
Restored restore_store(const Store& store, const QString& from,
                       const QDateTime& at = QDateTime::currentDateTime());

// Where the settings of a backup are kept beside it.
QString settings_beside(const QString& backup);

// Replaces the records of the store's server with the rows of `from`, checked as restore_store
// checks them, after backing the server up as backup_store does: in one transaction, the rows of
// the five tables, and the settings when there are any, with every sequence set past the highest
// identifier. An empty database gets its tables first. Only the role that owns the garage's
// tables may do it.
Restored restore_server_store(const Store& store, const QString& from,
                              const std::optional<SettingsRows>& settings,
                              const QDateTime& at = QDateTime::currentDateTime());

} // namespace garage
