#include "app/command_line.h"

#include "store/backup.h"
#include "store/copy_database.h"
#include "store/engine.h"
#include "store/password_mask.h"
#include "store/store_choice.h"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <iostream>

namespace garage {
namespace {

const char* const usage =
    "Usage: corvane-billing [--database=URI] [--backup[=FILE] | --restore=FILE | --copy-database-to=URI]";

// Every line that may quote an option or a server's message, and so a database address.
void say(std::ostream& stream, const std::string& line)
{
    stream << mask_password(line) << std::endl;
}

int refuse(const QString& why)
{
    say(std::cerr, why.toStdString());
    std::cerr << usage << std::endl;
    return 1;
}

// A server keeps its own backups: copying a file would not hold its records.
int refuse_server_backup(const Store& store, const char* what)
{
    say(std::cerr, std::string("Cannot ") + what + ": the store is the PostgreSQL database " +
                       store.address() +
                       ", whose backups are made with the server's own pg_dump and restored with pg_restore");
    return 1;
}

int backup(const Store& store, const QString& to)
{
    if (store.on_server())
        return refuse_server_backup(store, "back up");
    try {
        const QString copy = backup_store(to);
        std::cout << "Backed up the store to " << copy.toStdString() << std::endl;
        return 0;
    } catch (const BackupFailure& e) {
        std::cerr << "Cannot back up: " << e.what() << std::endl;
        return 1;
    }
}

int restore(const Store& store, const QString& from)
{
    if (store.on_server())
        return refuse_server_backup(store, "restore");
    try {
        const Restored restored = restore_store(from);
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
    try {
        copy_database_to(Store::embedded(), Store::server(uri.toStdString()), std::cout);
        return 0;
    } catch (const std::exception& e) {
        say(std::cerr, std::string("Cannot copy: ") + e.what() + "; nothing was copied");
        return 1;
    }
}

// The option's value after name, or nothing when the option is not that one.
std::optional<QString> value_of(const QString& option, const QString& name)
{
    if (option == name || option.startsWith(name + "="))
        return option.mid(name.size() + 1);
    return std::nullopt;
}

} // namespace

std::optional<int> run_command_line(int argc, char** argv, Store& store)
{
    if (const char* file = std::getenv(database_url_file_variable))
        if (const std::string warning = readable_by_others_warning(file); !warning.empty())
            std::cerr << warning << std::endl;

    // Qt's own options take one dash (-platform, -style); the ones with two are ours.
    QStringList options;
    QStringList databases;
    QStringList others;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (value_of(argument, "--database"))
            databases << argument;
        else
            (argument.startsWith("--") ? options : others) << argument;
    }
    if (databases.size() > 1)
        return refuse("Give the database once: " + databases.join(' '));
    std::optional<std::string> database;
    if (!databases.isEmpty()) {
        const QString uri = *value_of(databases.front(), "--database");
        if (uri.isEmpty())
            return refuse("The option needs a database address: " + databases.front());
        database = uri.toStdString();
    }
    store = Store::at(store_uri(database, std::getenv(database_url_variable)));

    if (options.isEmpty())
        return std::nullopt;
    if (options.size() > 1 || !others.isEmpty())
        return refuse("Give one option at a time: " + (options + others).join(' '));
    const QString& option = options.front();
    if (option == "--backup")
        return backup(store, {});
    if (option.startsWith("--backup=") && option.size() > 9)
        return backup(store, option.mid(9));
    if (option.startsWith("--restore=") && option.size() > 10)
        return restore(store, option.mid(10));
    if (option == "--backup=" || option.startsWith("--restore"))
        return refuse("The option needs a file name: " + option);
    if (const std::optional<QString> uri = value_of(option, "--copy-database-to"))
        return uri->isEmpty() ? refuse("The option needs a database address: " + option) : copy_to(*uri);
    return refuse("Unknown option: " + option);
}

} // namespace garage
