#pragma once

#include "store/record_edit.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

namespace garage {

// Saves an edit dialog's changed fields through store, asking "Changed at Another Desk" whenever
// another desk changed one of them to another text meanwhile, and again if it changes once more
// before the Yes is stored. record names what the dialog edits ("customer", "booking"). Gives
// stored once the edit is stored, overlap when the person answered No (nothing stored, the dialog
// keeps its texts), gone when the record was deleted meanwhile.
EditSave::Outcome save_edit(std::vector<EditedField> fields, const QString& record,
                            const std::function<EditSave(std::span<const EditedField>)>& store);

} // namespace garage
