/*
 * Repeats the store call until it gives an outcome other than overlap or the person answers No.
 * The fields are held by value, so each Yes updates only this copy before the next try.
 */
#include "common/edit_save.h"

#include "common/modal.h"

#include <QStringList>

namespace garage {

EditSave::Outcome save_edit(std::vector<EditedField> fields, const QString& record,
                            const std::function<EditSave(std::span<const EditedField>)>& store)
{
    for (;;) {
        const EditSave save = store(fields);
        if (save.outcome != EditSave::Outcome::overlap)
            return save.outcome;
        QStringList labels;
        // Drops the label's last character: "Name:" is listed as "Name".
        for (const std::size_t i : save.overlapping)
            labels << QString(fields[i].label).chopped(1);
        // Asked with no transaction open, so another desk is never kept waiting on the answer.
        if (!modal().ask_yes_no("Changed at Another Desk",
                                "Another desk changed " + labels.join(", ") + " of this " + record +
                                    " while you were editing it. Save your changes over theirs?"))
            return EditSave::Outcome::overlap;
        // The texts just asked about become the agreed ones, so stored needs an entry for each
        // field, not only the overlapping ones.
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i].agreed = save.stored[i];
    }
}

} // namespace garage
