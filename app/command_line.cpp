#include "app/command_line.h"

#include "store/backup.h"

#include <QString>
#include <QStringList>
#include <iostream>

namespace garage {
namespace {

const char* const usage = "Usage: corvane-billing [--backup[=FILE] | --restore=FILE]";

int refuse(const QString& why)
{
    std::cerr << why.toStdString() << '\n' << usage << std::endl;
    return 1;
}

int backup(const QString& to)
{
    try {
        const QString copy = backup_store(to);
        std::cout << "Backed up the store to " << copy.toStdString() << std::endl;
        return 0;
    } catch (const BackupFailure& e) {
        std::cerr << "Cannot back up: " << e.what() << std::endl;
        return 1;
    }
}

int restore(const QString& from)
{
    try {
        const std::optional<QString> kept = restore_store(from);
        if (kept)
            std::cout << "Backed up the store to " << kept->toStdString() << std::endl;
        std::cout << "Restored the store from " << from.toStdString() << std::endl;
        return 0;
    } catch (const BackupFailure& e) {
        std::cerr << "Cannot restore: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace

std::optional<int> run_command_line(int argc, char** argv)
{
    // Qt's own options take one dash (-platform, -style); the ones with two are ours.
    QStringList options;
    QStringList others;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        (argument.startsWith("--") ? options : others) << argument;
    }
    if (options.isEmpty())
        return std::nullopt;
    if (options.size() > 1 || !others.isEmpty())
        return refuse("Give one option at a time: " + (options + others).join(' '));
    const QString& option = options.front();
    if (option == "--backup")
        return backup({});
    if (option.startsWith("--backup=") && option.size() > 9)
        return backup(option.mid(9));
    if (option.startsWith("--restore=") && option.size() > 10)
        return restore(option.mid(10));
    if (option == "--backup=" || option.startsWith("--restore"))
        return refuse("The option needs a file name: " + option);
    return refuse("Unknown option: " + option);
}

} // namespace garage
