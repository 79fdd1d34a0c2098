#include "common/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace garage {
namespace {
std::function<void(const QString&)> test_opener;

// The desktop file xdg-mime names for the type, when it is in one of the applications folders
// (XDG_DATA_HOME's and XDG_DATA_DIRS') that xdg-open looks in.
bool registered_application(const QString& mime_type)
{
    const QString xdg_mime = QStandardPaths::findExecutable("xdg-mime");
    if (xdg_mime.isEmpty())
        return false;
    QProcess query;
    query.start(xdg_mime, {"query", "default", mime_type});
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    const QString desktop_file = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    return !desktop_file.isEmpty() &&
           !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop_file).isEmpty();
}

// What xdg-open hands a file to when no application is registered for its type.
bool browser_to_fall_back_to()
{
    return !qEnvironmentVariable("BROWSER").isEmpty() ||
           !QStandardPaths::findExecutable("x-www-browser").isEmpty() ||
           !QStandardPaths::findExecutable("www-browser").isEmpty();
}

} // namespace

void open_with_desktop(const QString& path)
{
    if (test_opener) {
        test_opener(path);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!QDesktopServices::openUrl(url))
        throw std::runtime_error("the desktop could not open " + path.toStdString());
}

bool desktop_can_show(const QString& mime_type)
{
    return test_opener || registered_application(mime_type) || browser_to_fall_back_to();
}

void set_desktop_opener_for_tests(std::function<void(const QString&)> opener)
{
    test_opener = std::move(opener);
}

} // namespace garage
