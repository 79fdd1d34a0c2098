#pragma once

#include <QString>
#include <functional>

namespace garage {

// Hands a file to the desktop's default application for its type and returns at once.
// Throws when the desktop refuses it.
void open_with_desktop(const QString& path);

// True when xdg-open has a program to show a file of the MIME type: the application the desktop
// registered for it, or else a web browser. A desktop put in place by a test shows every file.
bool desktop_can_show(const QString& mime_type);

// Tests record the call instead of starting a viewer; an empty function restores the desktop.
void set_desktop_opener_for_tests(std::function<void(const QString&)> opener);

} // namespace garage
