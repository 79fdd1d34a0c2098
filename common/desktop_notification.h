#pragma once

#include <QString>

namespace garage {

// Shows a notification on the desktop through the session bus's org.freedesktop.Notifications
// service, for a program started from the menu that has no window to say it in. Nothing happens
// when there is no session bus or no notification service is running on it.
void notify_desktop(const QString& summary, const QString& body);

} // namespace garage
