#include "fonts/pinned_fonts.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The same platform, locale, time zone and fonts on every machine, and so for every program a
    // test starts, which inherits them. A run by hand may still pick another platform.
    // The offscreen screen is as large as a desktop monitor, so that every window fits it as it
    // does on a garage's desk; tests of smaller screens set their own.
    const std::string screen = garage::pin_desk_screen();
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    garage::pin_fonts();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    int status = 0;
    {
        // A box that a test did not script fails that test instead of waiting for a click.
        garage::testing::ScriptedModal no_unscripted_boxes;
        status = RUN_ALL_TESTS();
    }
    if (!screen.empty())
        std::remove(screen.c_str());
    return status;
}
