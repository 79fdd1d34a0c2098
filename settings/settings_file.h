#pragma once

#include "store/settings_rows.h"

#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace garage {

class Store;

inline constexpr const char* settings_file = "garage_settings.txt";
// Where a save keeps a settings file that the full reader cannot read to its end, or that holds a
// key the settings window does not show; when that name is taken, the first free one of
// garage_settings.txt.bak.2, .bak.3 and so on.
inline constexpr const char* settings_backup_file = "garage_settings.txt.bak";

// The garage's details and the VAT switch, in the order the keys were first entered: the seven
// known keys first, then any further keys of the file in the order they were met.
class GarageSettings
{
public:
    using Value = std::variant<QString, bool>;

    GarageSettings(); // the defaults: six empty texts and "VAT Enabled" true

    // A text entry, empty when the key is missing or holds the switch.
    QString text(const QString& key) const;
    bool vat_enabled() const;
    void set(const QString& key, Value value);
    const std::vector<std::pair<QString, Value>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, Value>> entries_;
};

// Writes the seven lines; nothing when they were saved, else why nothing was saved.
// The settings are the store's: on a server that keeps them, its settings table, which every desk
// reads; else the settings file of the working directory.
[[nodiscard]] std::optional<QString> save_settings(const Store& store, const QString& name,
                                                   const QString& address1, const QString& address2,
                                                   const QString& postcode, const QString& contact,
                                                   const QString& vat, bool vat_enabled);
GarageSettings read_garage_settings(const Store& store);
// The settings file at path, read to its end as the settings window reads it, as rows for a
// server; nothing when there is no file there. A line the reader stops at is reported as a reading
// reports it, and what came before it is taken.
std::optional<SettingsRows> settings_file_rows(const QString& path = settings_file);
bool load_vat_enabled_setting(const Store& store);

} // namespace garage
