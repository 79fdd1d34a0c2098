#include "common/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

namespace garage {
namespace {
std::function<void(const QString&)> test_opener;
}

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

void set_desktop_opener_for_tests(std::function<void(const QString&)> opener)
{
    test_opener = std::move(opener);
}

} // namespace garage
