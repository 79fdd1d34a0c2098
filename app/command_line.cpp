/*
 * Turns the program's arguments into a chosen store and at most one store command.
 * run_command_line sorts the arguments into databases, two-dash options and the rest, sets the
 * caller's store, and only then checks the option and hands it to the helper that does the work.
 * The helpers print their outcome and return 0 or 1, which becomes the exit status. An empty
 * result instead tells the caller to go on and start the windows.
 */
#include "app/command_line.h"

#include "common/clock.h"
#include "common/desktop_notification.h"
#include "settings/settings_file.h"
#include "store/backup.h"
#include "store/copy_database.h"
#include "store/daily_backup.h"
#include "store/engine.h"
#include "store/password_mask.h"
#include "store/store.h"
#include "store/store_choice.h"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <iostream>

namespace garage {
namespace {

const char* const usage =
    "Usage: corvane-billing [--database=URI] [--backup[=FILE] [--notify] | --daily-backup | --restore=FILE | "
    "--copy-database-to=URI]";

const char* const options_help =
    "  --database=URI          keep the records on the PostgreSQL database of this address\n"
    "  --backup[=FILE]         copy the store into FILE, by default into backups/\n"
    "  --notify                with --backup, say on the desktop where the copy went or why it failed\n"
    "  --daily-backup          copy the store into backups/daily/ unless today's copy is there, and keep\n"
    "                          the newest 7 days, 4 weeks and 12 months of those copies\n"
    "  --restore=FILE          replace the store with FILE, after backing it up\n"
    "  --copy-database-to=URI  copy the store into an empty PostgreSQL database\n"
    "  --help                  show these options\n"
    "  --version               show the program's name and version";

// An argument as a refusal quotes it: an address, or a value that libpq would take for one, by
// what libpq reads in it and never as typed; anything else as it stands.
QString shown_argument(const QString& argument)
{
    const qsizetype equals = argument.indexOf('=');
    if (argument.startsWith("--") && equals > 0)
        return argument.left(equals + 1) + shown_argument(argument.mid(equals + 1));
    const std::string text = argument.toStdString();
    // An '=' alone is enough to count as an address, because libpq also accepts keyword strings
    // such as "host=db dbname=garage".
    if (text.starts_with("postgresql://") || text.starts_with("postgres://") || argument.contains('='))
        return QString::fromStdString(address_name(text));
    return argument;
}

QString shown_arguments(const QStringList& arguments)
{
    QStringList shown;
    for (const QString& argument : arguments)
        shown << shown_argument(argument);
    return shown.join(' ');
}

// Gives the failing exit status back, so a caller can refuse and return in one statement.
int refuse(const QString& why)
{
    std::cerr << why.toStdString() << std::endl;
    std::cerr << usage << std::endl;
    return 1;
}

// Only BackupFailure becomes a message and status 1; any other exception leaves run_command_line.
// The desktop notice comes in addition to the printed line, on success and on failure alike.
int backup(const Store& store, const QString& to, bool notify)
{
    try {
        const QString copy = backup_store(store, to);
        std::cout << "Backed up the store to " << copy.toStdString() << std::endl;
        if (notify)
            notify_desktop("Corvane Billing backed up the store", "The copy is in " + copy);
        return 0;
    } catch (const BackupFailure& e) {
        std::cerr << "Cannot back up: " << e.what() << std::endl;
        if (notify)
            notify_desktop("Corvane Billing could not back up the store", QString::fromStdString(e.what()));
        return 1;
    }
}

int daily_backup(const Store& store)
{
    const DailyBackup outcome = take_daily_backup(store, today());
    (outcome.failed ? std::cerr : std::cout) << outcome.line.toStdString() << std::endl;
    // The alert is separate from the failure: the exit status follows failed alone, whether or not
    // there is an alert to show.
    if (outcome.alert)
        notify_desktop("Corvane Billing could not take the daily backup", *outcome.alert);
    return outcome.failed ? 1 : 0;
}

int restore(const Store& store, const QString& from)
{
    try {
        // A store on a server is also given the settings rows read from beside the backup file;
        // the embedded store is restored from the file alone.
        const Restored restored =
            store.on_server() ? restore_server_store(store, from, settings_file_rows(settings_beside(from)))
                              : restore_store(store, from);
        if (restored.kept)
            std::cout << "Backed up the store to " << restored.kept->toStdString() << std::endl;
        std::cout << "Restored the store from " << from.toStdString();
        if (!restored.left_out.isEmpty())
            std::cout << ", leaving out what the program does not make: "
                      << restored.left_out.join(", ").toStdString();
        std::cout << std::endl;
        return 0;
    } catch (const BackupFailure& e) {
        std::cerr << "Cannot restore: " << e.what() << std::endl;
        return 1;
    }
}

// The copy always starts from the file of the working directory, whichever store the desk is on.
int copy_to(const QString& uri)
{
    // Both stores are opened inside the try, so a failure to open either is reported like a failed
    // copy. When there are no settings rows to read, an empty set goes along.
    try {
        copy_database_to(Store::embedded(), Store::server(uri.toStdString()), std::cout,
                         settings_file_rows().value_or(SettingsRows()));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Cannot copy: " << e.what() << "; nothing was copied" << std::endl;
        return 1;
    }
}

// The option's value after name, or nothing when the option is not that one.
std::optional<QString> value_of(const QString& option, const QString& name)
{
    // A bare "--database" and "--database=" both give an empty value, since mid past the end is
    // empty, and the caller refuses it. A longer name such as "--databases" gives nothing, as an
    // '=' must follow the name.
    if (option == name || option.startsWith(name + "="))
        return option.mid(name.size() + 1);
    return std::nullopt;
}

} // namespace

std::optional<int> run_command_line(int argc, char** argv, Store& store)
{
    // The warning goes to standard error and stops nothing; the run continues with the file as it
    // is.
    if (const char* file = std::getenv(database_url_file_variable))
        if (const std::string warning = readable_by_others_warning(file); !warning.empty())
            std::cerr << warning << std::endl;

    // Qt's own options take one dash (-platform, -style); the ones with two are ours.
    QStringList options;
    // Holds the whole arguments, not just their values, so that a refusal can quote them with the
    // option's name.
    QStringList databases;
    QStringList others;
    bool notify = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (value_of(argument, "--database"))
            databases << argument;
        else if (argument == "--notify")
            notify = true;
        else
            (argument.startsWith("--") ? options : others) << argument;
    }
    // A repeated or empty database is refused before the store is assigned, so the caller's store
    // stays as it was.
    if (databases.size() > 1)
        return refuse("Give the database once: " + shown_arguments(databases));
    std::optional<std::string> database;
    if (!databases.isEmpty()) {
        const QString uri = *value_of(databases.front(), "--database");
        if (uri.isEmpty())
            return refuse("The option needs a database address: " + shown_argument(databases.front()));
        database = uri.toStdString();
    }
    // Must come before the commands below, which work on this store, and before the empty return,
    // after which the windows use it.
    store = Store::at(store_uri(database, std::getenv(database_url_variable)));

    // Comes before the test for no options, so that "--notify" by itself is refused instead of
    // opening the windows.
    if (notify && (options.size() != 1 || !options.front().startsWith("--backup")))
        return refuse("The option --notify goes with --backup alone");
    // Arguments in others do not prevent the windows from starting, so "-platform offscreen" gets
    // through here.
    if (options.isEmpty())
        return std::nullopt;
    // Beside a command, stray arguments are refused: "--backup copy.db" would otherwise ignore the
    // name and write to the default place.
    if (options.size() > 1 || !others.isEmpty())
        return refuse("Give one option at a time: " + shown_arguments(options + others));
    const QString& option = options.front();
    if (option == "--help") {
        std::cout << usage << '\n' << options_help << std::endl;
        return 0;
    }
    if (option == "--version") {
        std::cout << "Corvane Billing " << GARAGE_VERSION << std::endl;
        return 0;
    }
    if (option == "--backup")
        return backup(store, {}, notify);
    // "--backup=" is 9 characters long, so a longer option has a file name starting at index 9.
    // For "--restore=" below the count is 10.
    if (option.startsWith("--backup=") && option.size() > 9)
        return backup(store, option.mid(9), notify);
    if (option == "--daily-backup")
        return daily_backup(store);
    if (option.startsWith("--restore=") && option.size() > 10)
        return restore(store, option.mid(10));
    // Reached by the forms without a file name, which the tests above let through: "--backup=",
    // "--restore" and "--restore=".
    if (option == "--backup=" || option.startsWith("--restore"))
        return refuse("The option needs a file name: " + shown_argument(option));
    if (const std::optional<QString> uri = value_of(option, "--copy-database-to"))
        return uri->isEmpty() ? refuse("The option needs a database address: " + option) : copy_to(*uri);
    return refuse("Unknown option: " + shown_argument(option));
}

} // namespace garage
