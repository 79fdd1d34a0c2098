#pragma once

#include <optional>

namespace garage {

class Store;

// The store a desk works on, and the store commands, run before any window exists so they need no
// display:
//   --database=URI          the PostgreSQL database of that libpq URI, over GARAGE_DATABASE_URL
//   --backup[=FILE]         copies the store, by default into backups/
//   --notify                with --backup, says on the desktop where the copy went or why it failed
//   --daily-backup          takes the day's backup into backups/daily/ and lets the old ones go
//   --restore=FILE          replaces the store with FILE, after backing it up
//   --copy-database-to=URI  copies the store into an empty PostgreSQL database
//   --help, --version       print the options, or the program's name and version
// Nothing when the arguments hold no command and the windows should start on store, which it sets;
// else the exit status of the command, 1 also for an option it does not know.
std::optional<int> run_command_line(int argc, char** argv, Store& store);

} // namespace garage
