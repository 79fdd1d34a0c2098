#pragma once

#include <optional>
#include <string>

namespace garage {

// The environment variable that points a desk at a PostgreSQL database, as the menu launcher sets
// it from the database.url file of the user's configuration folder.
inline constexpr const char* database_url_variable = "GARAGE_DATABASE_URL";
// Where the launcher found that address, so that the program can warn when others can read it.
inline constexpr const char* database_url_file_variable = "GARAGE_DATABASE_URL_FILE";

// The store a desk works on, as a libpq connection URI; empty for the embedded file invoice_app.db
// of the working directory. The --database option wins over the environment's address.
std::string store_uri(const std::optional<std::string>& option, const char* environment);

// Set once at start, before any action opens a session; every action opens the chosen store.
void choose_store(std::string uri);
const std::string& chosen_store();

// The line that says the file at path can be read by others than its owner, or empty when only
// its owner can read it (or it cannot be looked at).
std::string readable_by_others_warning(const std::string& path);

} // namespace garage
