#include "fonts/pinned_fonts.h"

#include "support/fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The same platform, locale, time zone and fonts on every machine, and so for every program a
    // test starts, which inherits them. A run by hand may still pick another platform.
    // The offscreen screen is as large as a desktop monitor, so that every window fits it as it
    // does on a garage's desk; tests of smaller screens set their own.
    const QString screen = QDir::temp().filePath(QString("garage-screen-%1.json").arg(getpid()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        garage::testing::write_screen(screen, 2560, 1600);
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).toUtf8());
    }
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    garage::pin_fonts();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    QFile::remove(screen);
    return status;
}
