/*
 * Shows the garage's details and VAT switch for editing and saves them. garage_settings_ui reads
 * the settings once to print them on the console and again to fill the window. The check box sets
 * vat_on_ and runs toggle_vat_entry; the save button hands the entries' texts and that flag to
 * save_settings. Entries are told apart by position alone, so the field table, the indices in
 * save_clicked and the tab order must change together.
 */
#include "settings/settings_window.h"

#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/modal.h"
#include "settings/settings_file.h"
#include "store/store_choice.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <iostream>
#include <limits>
#include <optional>

namespace garage {
namespace {

QString quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped; in the other order the backslash put
    // before a quote would be doubled too. The text it's comes out as 'it\'s'.
    escaped.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + escaped + '\'';
}

// The map as one console line: {'Name': 'Bob', ..., 'VAT Enabled': True}.
QString settings_text(const GarageSettings& settings)
{
    QStringList entries;
    for (const auto& [key, value] : settings.entries()) {
        const auto* on = std::get_if<bool>(&value);
        entries << quoted(key) + ": " +
                       (on ? QString(*on ? "True" : "False") : quoted(std::get<QString>(value)));
    }
    return '{' + entries.join(", ") + '}';
}

class SettingsWindow : public QWidget
{
public:
    SettingsWindow(const Store& store, const GarageSettings& settings) : store_(store)
    {
        setObjectName("settings_window");
        // The window is made with new and its opener keeps no pointer to it, so closing it has to
        // free it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Settings");
        auto* grid = bare_grid(this);

        const struct
        {
            const char* label;
            const char* name;
            // Null for the VAT number, whose text depends on the switch and is filled in after the
            // loop.
            const char* key;
        } fields[] = {
            {"Garage Name:", "settings_name_entry", "Name"},
            {"Address Line 1:", "settings_address1_entry", "Address1"},
            {"Address Line 2:", "settings_address2_entry", "Address2"},
            {"Postcode:", "settings_postcode_entry", "Postcode"},
            {"Contact Number:", "settings_contact_entry", "Contact Number"},
            {"VAT Number (if applicable):", "settings_vat_number_entry", nullptr},
        };
        int row = 0;
        for (const auto& field : fields) {
            auto* entry = new_entry(this, field.name);
            place(grid, new_label(this, field.label, entry), {row, 0, 1, 1, Sticky::west, {10, 10}});
            entry->setFixedWidth(width_for_characters(entry, 50));
            if (field.key)
                entry->setText(settings.text(field.key));
            place(grid, entry, {row, 1, 1, 1, Sticky::none, {10, 10}});
            entries_.push_back(entry);
            ++row;
        }
        // The VAT number has to stay last in the table, because this takes whichever entry was
        // added last.
        vat_entry_ = entries_.back();

        vat_on_ = settings.vat_enabled();
        vat_entry_->setEnabled(vat_on_);
        // With VAT off the stored number is not shown, so a save made in that state writes an
        // empty one.
        if (vat_on_)
            vat_entry_->setText(settings.text("VAT Number"));

        auto* vat_check = new QCheckBox("Enable VAT Calculations", this);
        vat_check->setObjectName("enable_vat_check");
        vat_check->setChecked(vat_on_);
        // Row 6 follows the six fields in rows 0 to 5 and is shared with the save button; a
        // seventh field means moving both.
        place(grid, vat_check, {6, 0, 1, 2, Sticky::west, {10, 10}});
        connect(vat_check, &QCheckBox::clicked, this, [this](bool checked) {
            guarded(store_, "toggle_vat_entry", [&] {
                vat_on_ = checked;
                toggle_vat_entry(*vat_entry_, vat_on_);
            });
        });

        auto* save = new_button(this, "save_settings_button", "Save Settings", store_, "save_settings",
                                [this] { save_clicked(); });
        place(grid, save, {6, 0, 1, 2, Sticky::none, {0, 10}});

        // The detail entries first, then the switch and the VAT number it governs.
        QWidget* order[] = {entries_[0], entries_[1], entries_[2], entries_[3],
                            entries_[4], vat_check,   vat_entry_,  save};
        for (std::size_t i = 1; i < std::size(order); ++i)
            setTabOrder(order[i - 1], order[i]);
    }

private:
    void save_clicked()
    {
        // The six texts have the same type, so two swapped arguments would still compile and store
        // details under each other's keys.
        const std::optional<QString> failure =
            save_settings(store_, entries_[0]->text(), entries_[1]->text(), entries_[2]->text(),
                          entries_[3]->text(), entries_[4]->text(), vat_entry_->text(), vat_on_);
        if (failure)
            modal().error("Error", "Failed to save settings: " + *failure);
        else
            modal().info("Settings Saved", "Garage settings saved successfully.");
    }

    Store store_;
    std::vector<QLineEdit*> entries_;
    QLineEdit* vat_entry_ = nullptr;
    bool vat_on_ = true;
};

} // namespace

// The cleared text is not kept: switching VAT off and on again gives an empty entry, not the
// earlier number.
void toggle_vat_entry(QLineEdit& vat_entry, bool vat_on)
{
    if (!vat_on)
        vat_entry.clear();
    vat_entry.setEnabled(vat_on);
}

void garage_settings_ui(const Store& store)
{
    std::cout << "Loading settings..." << std::endl;
    // A missing file gives the defaults, and a line that stops the reader gives what came before
    // it, so the window can open in both cases.
    const GarageSettings shown = read_garage_settings(store);
    std::cout << "Settings loaded: " << settings_text(shown).toStdString() << std::endl;
    // The window fills itself from a fresh reading, as the file stands when it opens.
    auto* window = new SettingsWindow(store, read_garage_settings(store));
    show_window(window);
}

} // namespace garage
