#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace garage {

class Store;

// Where the backups that the desktop menu's start takes by themselves are kept, one a day.
inline constexpr const char* daily_backups_folder = "backups/daily";

// The daily backups among names (invoice_app-YYYY-MM-DD.db) that the keeping rule lets go on
// today: it keeps the newest 7, the newest of each of the last 4 weeks (Monday to Sunday, this
// one included) and the newest of each of the last 12 months (this one included). A name of
// another form, or of a day after today, is never let go.
QStringList daily_backups_to_remove(const QStringList& names, const QDate& today);

struct DailyBackup
{
    bool taken = false;  // today's backup is there, taken now or earlier today
    bool failed = false; // a backup was due and could not be taken
    QString line;        // the one line that says what happened
    // Why the person should be told at once: the backup failed and the newest good daily backup
    // is more than 7 days old, or there is none.
    std::optional<QString> alert;
};

// Takes today's daily backup of the store unless one is there, as backup_store takes a
// backup, then removes the older daily backups the keeping rule lets go. Nothing but daily
// backups is ever removed. An embedded store that is not there yet is nothing to back up.
DailyBackup take_daily_backup(const Store& store, const QDate& today);

} // namespace garage
