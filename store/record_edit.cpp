/*
 * Saves an edit of one row without overwriting a change made meanwhile: inside one transaction it
 * reads the row, compares each changed field with its agreed value, and updates the changed
 * columns only when none overlap.
 */
#include "store/record_edit.h"

#include "store/store.h"

namespace garage {

EditSave store_edit(const Store& store, std::string_view table, std::int64_t id,
                    std::span<const EditedField> fields)
{
    std::string columns;
    std::string assignments;
    // Counts changed fields only: with the first and third of three changed, they take ?1 and ?2,
    // and the id takes ?3.
    int parameter = 0;
    for (const EditedField& field : fields) {
        columns += (columns.empty() ? "" : ", ") + std::string(field.column);
        if (field.changed())
            assignments += (assignments.empty() ? "" : ", ") + std::string(field.column) + " = ?" +
                           std::to_string(++parameter);
    }
    const auto session = store.open();
    Transaction transaction(*session);
    auto read = session->prepare("SELECT " + columns + " FROM " + std::string(table) + " WHERE id = ?1" +
                                 session->texts().lock_rows);
    read->bind(1, id);
    EditSave save;
    if (!read->step()) {
        save.outcome = EditSave::Outcome::gone;
        return save;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        save.stored.push_back(read->text(static_cast<int>(i)));
        const EditedField& field = fields[i];
        // A stored value that already equals the typed one is no overlap: agreed 5, typed 7,
        // stored 7 passes, while stored 6 overlaps.
        if (field.changed() && save.stored[i] != field.agreed && save.stored[i] != field.typed)
            save.overlapping.push_back(i);
    }
    read->reset();
    if (!save.overlapping.empty()) {
        // Rolled back at once, so that no lock is held while the person decides.
        save.outcome = EditSave::Outcome::overlap;
        return save;
    }
    if (parameter > 0) {
        auto update = session->prepare("UPDATE " + std::string(table) + " SET " + assignments +
                                       " WHERE id = ?" + std::to_string(parameter + 1));
        parameter = 0;
        // Must visit fields in the same order and with the same test as the loop that built the
        // assignments, or values land in the wrong columns.
        for (const EditedField& field : fields)
            if (field.changed())
                update->bind(++parameter, field.typed);
        update->bind(parameter + 1, id);
        update->run();
    }
    transaction.commit();
    return save;
}

} // namespace garage
