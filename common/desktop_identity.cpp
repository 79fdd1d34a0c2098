/*
 * Sets the window icon and desktop entry name once for the whole application, through static
 * QGuiApplication setters.
 */
#include "common/desktop_identity.h"

#include "common/resources.h"

#include <QGuiApplication>
#include <QIcon>

namespace garage {

void set_desktop_identity()
{
    QGuiApplication::setWindowIcon(QIcon(resource_path("images/Garage.png")));
    QGuiApplication::setDesktopFileName(desktop_entry_id);
}

} // namespace garage
