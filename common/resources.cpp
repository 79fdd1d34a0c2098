/*
 * Looks for the installed folder afresh on each call and takes it only if it holds images; without
 * an application object the current directory serves.
 */
#include "common/resources.h"

#include <QCoreApplication>
#include <QDir>

namespace garage {
namespace {

QString resource_directory()
{
    if (QCoreApplication::instance()) {
        const QDir installed(QCoreApplication::applicationDirPath() + "/" + installed_resource_folder);
        if (installed.exists("images"))
            return installed.absolutePath();
    }
    return QDir::currentPath();
}

} // namespace

QString resource_path(const QString& relative)
{
    return resource_directory() + "/" + relative;
}

} // namespace garage
