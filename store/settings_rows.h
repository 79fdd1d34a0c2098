#pragma once

#include "store/engine.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace garage {

class Store;

// The garage's settings as a server keeps them: each key with its value, ordered by key.
using SettingsRows = std::vector<std::pair<std::string, std::string>>;

// The rows as the lines of a settings file hold them ("Name: Corvane Motors"), so that a server's
// rows and a file are read by one rule.
std::string settings_lines(const SettingsRows& rows);

bool has_settings_table(Session& session);
SettingsRows read_settings_rows(Session& session);
// Stores each row, over the value the key held; the other keys stay.
void write_settings_rows(Session& session, const SettingsRows& rows);

// The settings of the store's server, when the store is one that has the settings table; nothing
// for the embedded store, or a server set up before it kept the settings, where the desk goes on
// with its own settings file.
std::optional<SettingsRows> server_settings(const Store& store);
// Writes the rows to the store's server in one transaction. False, with nothing written, when the
// store keeps no settings.
bool save_server_settings(const Store& store, const SettingsRows& rows);

} // namespace garage
