#pragma once

class QLineEdit;

namespace garage {

class Store;

// The settings window, on the store's settings.
void garage_settings_ui(const Store& store);

// The VAT check button's action: the VAT number entry is editable only while VAT is on, and
// switching VAT off empties it.
void toggle_vat_entry(QLineEdit& vat_entry, bool vat_on);

} // namespace garage
