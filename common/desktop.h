#pragma once

#include <QString>
#include <functional>

namespace garage {

// Hands a file to the desktop's default application for its type and returns at once.
// Throws when the desktop refuses it.
void open_with_desktop(const QString& path);

// Tests record the call instead of starting a viewer; an empty function restores the desktop.
void set_desktop_opener_for_tests(std::function<void(const QString&)> opener);

} // namespace garage
