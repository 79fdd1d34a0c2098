#pragma once

class QLineEdit;

namespace garage {

void garage_settings_ui();

// The VAT check button's action: the VAT number entry is editable only while VAT is on, and
// switching VAT off empties it.
void toggle_vat_entry(QLineEdit& vat_entry, bool vat_on);

} // namespace garage
