#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace garage {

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
[[nodiscard]] std::optional<QString> save_settings(const QString& name, const QString& address1,
                                                   const QString& address2, const QString& postcode,
                                                   const QString& contact, const QString& vat,
                                                   bool vat_enabled);
GarageSettings read_garage_settings();
bool load_vat_enabled_setting();

} // namespace garage
