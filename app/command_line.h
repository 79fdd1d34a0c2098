#pragma once

#include <optional>

namespace garage {

// The store commands, run before any window exists so they need no display:
//   --backup[=FILE]   copies the store, by default into backups/
//   --restore=FILE    replaces the store with FILE, after backing it up
// Nothing when the arguments hold no option of ours and the windows should start; else the exit
// status of the command, 1 also for an option it does not know.
std::optional<int> run_command_line(int argc, char** argv);

} // namespace garage
