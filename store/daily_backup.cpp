/*
 * Takes one backup a day into the daily folder and thins out the older ones. The file names are
 * the only record of which days are covered: they are parsed into a map sorted by day, which
 * serves both the keeping rule and the search for the newest backup after a failure. The rule
 * itself only works on names and a date; files are deleted by the caller, and only once today's
 * backup is there.
 */
#include "store/daily_backup.h"

#include "common/save_file.h"
#include "store/backup.h"
#include "store/engine.h"
#include "store/store_choice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>

namespace garage {
namespace {

const QRegularExpression daily_name("^invoice_app-(\\d{4}-\\d\\d-\\d\\d)\\.db$");

// The day of each daily backup among names, by the name it was taken under.
std::map<QDate, QString> days_of(const QStringList& names)
{
    std::map<QDate, QString> days;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = daily_name.match(name);
        if (!match.hasMatch())
            continue;
        // The pattern checks digits only, so a name such as invoice_app-2024-02-30.db gets this
        // far and is dropped as no real day.
        const QDate day = QDate::fromString(match.captured(1), "yyyy-MM-dd");
        if (day.isValid())
            days.emplace(day, name);
    }
    return days;
}

QString day_name(const QDate& day)
{
    return QString("invoice_app-%1.db").arg(day.toString("yyyy-MM-dd"));
}

QStringList daily_names()
{
    return QDir(daily_backups_folder).entryList(QDir::Files);
}

} // namespace

QStringList daily_backups_to_remove(const QStringList& names, const QDate& today)
{
    const std::map<QDate, QString> days = days_of(names);
    std::set<QDate> keep;
    std::vector<QDate> newest_first;
    // Walking the map backwards puts the newest day first, which both the count of seven and
    // keep_newest_in rely on. Days after today are kept without using up one of the seven places.
    for (auto day = days.rbegin(); day != days.rend(); ++day) {
        if (day->first > today)
            keep.insert(day->first);
        else
            newest_first.push_back(day->first);
    }
    for (std::size_t i = 0; i < newest_first.size() && i < 7; ++i)
        keep.insert(newest_first[i]);
    const auto keep_newest_in = [&](const QDate& first, const QDate& last) {
        // The first day found in the range is its newest; a range without a backup keeps nothing.
        const auto found = std::find_if(newest_first.begin(), newest_first.end(),
                                        [&](const QDate& day) { return day >= first && day <= last; });
        if (found != newest_first.end())
            keep.insert(*found);
    };
    // dayOfWeek is 1 for Monday, so Wednesday 15 May 2024 gives 13 May, and the four weeks reach
    // back to 22 April.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    for (int week = 0; week < 4; ++week)
        keep_newest_in(monday.addDays(-7 * week), monday.addDays(-7 * week + 6));
    const QDate first_of_month(today.year(), today.month(), 1);
    for (int month = 0; month < 12; ++month) {
        const QDate first = first_of_month.addMonths(-month);
        // The day before the next month's first is the month's last, whatever its length.
        keep_newest_in(first, first.addMonths(1).addDays(-1));
    }
    QStringList remove;
    for (const auto& [day, name] : days)
        if (!keep.contains(day))
            remove << name;
    return remove;
}

DailyBackup take_daily_backup(const Store& store, const QDate& today)
{
    DailyBackup outcome;
    // A folder the program has not made its store in yet holds nothing to keep.
    if (!store.on_server() && !QFileInfo::exists(database_file)) {
        outcome.line =
            QString("Nothing to back up yet: there is no %1 in %2").arg(database_file, QDir::currentPath());
        return outcome;
    }
    const QString path = QString(daily_backups_folder) + "/" + day_name(today);
    try {
        // The outer folder comes first because the daily one lies inside it. A failure here is
        // thrown as BackupFailure to share the handling below.
        if (!make_private_folder("backups") || !make_private_folder(daily_backups_folder))
            throw BackupFailure(QString("cannot create the folder %1")
                                    .arg(QDir::current().absoluteFilePath(daily_backups_folder))
                                    .toStdString());
        if (QFileInfo::exists(path)) {
            outcome.line = "Today's backup is already in " + QFileInfo(path).absoluteFilePath();
        } else {
            outcome.line = "Backed up the store to " + backup_store(store, path);
        }
        outcome.taken = true;
    } catch (const BackupFailure& e) {
        outcome.failed = true;
        outcome.line = QString("Cannot back up: ") + e.what();
        const std::map<QDate, QString> days = days_of(daily_names());
        // The map is searched from its latest day, passing over days after today, which would
        // otherwise hide that the real backups are old.
        const auto newest =
            std::find_if(days.rbegin(), days.rend(), [&](const auto& day) { return day.first <= today; });
        if (newest == days.rend())
            outcome.alert =
                QString("The daily backup failed, and there is no daily backup yet: %1").arg(e.what());
        else if (newest->first.daysTo(today) > 7)
            outcome.alert = QString("The daily backup failed, and the newest one is from %1: %2")
                                .arg(newest->first.toString("dd-MM-yyyy"), e.what());
        // Leaving here skips the removal, so a failed backup never costs an older one.
        return outcome;
    }
    for (const QString& name : daily_backups_to_remove(daily_names(), today)) {
        const QString old = QString(daily_backups_folder) + "/" + name;
        QFile::remove(old);
        // The settings file that belongs to a backup goes with it.
        QFile::remove(settings_beside(old));
    }
    return outcome;
}

} // namespace garage
