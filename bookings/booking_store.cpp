#include "bookings/booking_store.h"

#include "common/abandon.h"
#include "store/connection.h"
#include "store/store.h"

namespace garage {

std::vector<BookingRow> bookings_on(const QString& date)
{
    Connection connection;
    auto query = connection.prepare("SELECT id, name, job_description, contact FROM bookings WHERE date = ?");
    bind_text(query, 1, date);
    std::vector<BookingRow> rows;
    while (query.executeStep())
        rows.push_back(
            {query.getColumn(0).getInt64(), text_at(query, 1), date, text_at(query, 2), text_at(query, 3)});
    return rows;
}

std::int64_t insert_booking(const QString& name, const QString& date, const QString& job_description,
                            const QString& contact)
{
    Connection connection;
    Transaction transaction(connection);
    auto insert =
        connection.prepare("INSERT INTO bookings (name, date, job_description, contact) VALUES (?, ?, ?, ?)");
    bind_text(insert, 1, name);
    bind_text(insert, 2, date);
    bind_text(insert, 3, job_description);
    bind_text(insert, 4, contact);
    insert.exec();
    const auto id = connection.db().getLastInsertRowid();
    transaction.commit();
    return id;
}

std::optional<BookingRow> find_booking(std::int64_t id)
{
    Connection connection;
    auto query =
        connection.prepare("SELECT id, name, date, job_description, contact FROM bookings WHERE id = ?");
    query.bind(1, id);
    if (!query.executeStep())
        return std::nullopt;
    return BookingRow{query.getColumn(0).getInt64(), text_at(query, 1), text_at(query, 2), text_at(query, 3),
                      text_at(query, 4)};
}

void update_booking(std::int64_t id, const QString& name, const QString& job_description,
                    const QString& contact)
{
    Connection connection;
    Transaction transaction(connection);
    auto update =
        connection.prepare("UPDATE bookings SET name = ?, job_description = ?, contact = ? WHERE id = ?");
    bind_text(update, 1, name);
    bind_text(update, 2, job_description);
    bind_text(update, 3, contact);
    update.bind(4, id);
    if (update.exec() == 0)
        throw Abandon("booking " + std::to_string(id) + " is no longer stored");
    transaction.commit();
}

void remove_booking(std::int64_t id)
{
    change_by_id("DELETE FROM bookings WHERE id = ?", id);
}

} // namespace garage
