/*
 * Reads, adds, edits and removes the rows of the bookings table. Reading and adding open a session
 * for the one call, while edits and removals hand the store to shared helpers. booking_edit pairs
 * the old and new text of each field in the form that update_booking takes. SQL that may differ
 * between stores comes from the session's texts.
 */
#include "bookings/booking_store.h"

#include "store/store.h"

namespace garage {

std::vector<BookingRow> bookings_on(const Store& store, const QString& date)
{
    const auto session = store.open();
    auto query = session->prepare("SELECT id, name, job_description, contact FROM bookings WHERE date = ?1" +
                                  session->texts().in_stored_order("id"));
    query->bind(1, date);
    // The date is not selected, since each row has the one asked for.
    std::vector<BookingRow> rows;
    while (query->step())
        rows.push_back({query->whole(0), query->text(1), date, query->text(2), query->text(3)});
    return rows;
}

std::int64_t insert_booking(const Store& store, const QString& name, const QString& date,
                            const QString& job_description, const QString& contact)
{
    const auto session = store.open();
    // The lock is taken within this transaction and before the insert, whose own text works out
    // the new id.
    Transaction transaction(*session);
    // Two desks adding at once take one number after the other.
    if (const std::string lock = session->texts().lock_of("bookings"); !lock.empty())
        session->execute(lock);
    const std::int64_t id =
        insert_returning_id(*session,
                            "INSERT INTO bookings (id, name, date, job_description, contact) VALUES (" +
                                session->texts().next_id_of("bookings") + ", ?1, ?2, ?3, ?4) RETURNING id",
                            [&](Statement& insert) {
                                insert.bind(1, name);
                                insert.bind(2, date);
                                insert.bind(3, job_description);
                                insert.bind(4, contact);
                            });
    // The number is the highest plus one, which another desk may have taken since: the booking is
    // this one only when every field matches.
    commit_addition(
        *session, transaction,
        [&](Session& again) {
            // Asks through the session it is handed, not the one that did the insert. A row found
            // means that the booking was saved.
            auto query = again.prepare("SELECT 1 FROM bookings WHERE id = ?1 AND name = ?2 AND date = ?3 AND "
                                       "job_description = ?4 AND contact = ?5");
            query->bind(1, id);
            query->bind(2, name);
            query->bind(3, date);
            query->bind(4, job_description);
            query->bind(5, contact);
            return query->step();
        },
        "The booking may have been saved: check its day in the calendar before saving it again.");
    return id;
}

// Gives nullopt when no booking has that id, as after its removal.
std::optional<BookingRow> find_booking(const Store& store, std::int64_t id)
{
    const auto session = store.open();
    auto query =
        session->prepare("SELECT id, name, date, job_description, contact FROM bookings WHERE id = ?1");
    query->bind(1, id);
    if (!query->step())
        return std::nullopt;
    return BookingRow{query->whole(0), query->text(1), query->text(2), query->text(3), query->text(4)};
}

// Lists all three fields, changed or not; the id and date are not among them, so a different date
// in typed is not passed on. Each label is taken by position, so the order of edit_booking_labels
// must match.
std::vector<EditedField> booking_edit(const BookingRow& filled, const BookingRow& typed)
{
    return {{"name", edit_booking_labels[0], filled.name, typed.name},
            {"job_description", edit_booking_labels[1], filled.job_description, typed.job_description},
            {"contact", edit_booking_labels[2], filled.contact, typed.contact}};
}

EditSave update_booking(const Store& store, std::int64_t id, std::span<const EditedField> fields)
{
    return store_edit(store, "bookings", id, fields);
}

void remove_booking(const Store& store, std::int64_t id)
{
    remove_by_id(store, "DELETE FROM bookings WHERE id = ?1", id);
}

} // namespace garage
