#pragma once

namespace garage {

// The desktop entry the package installs (corvane-billing.desktop), by its id.
inline constexpr const char* desktop_entry_id = "corvane-billing";

// Gives every window of the program the garage logo as its icon, and names the desktop entry, so
// the task bar groups the windows with the menu entry and shows the same icon.
void set_desktop_identity();

} // namespace garage
