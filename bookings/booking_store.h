#pragma once

#include "store/record_edit.h"
#include "store/rows.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace garage {

class Store;

// The bookings whose date text is exactly the given one, in the order the store keeps them.
std::vector<BookingRow> bookings_on(const Store& store, const QString& date);

// Stores a new booking and returns its identifier.
std::int64_t insert_booking(const Store& store, const QString& name, const QString& date,
                            const QString& job_description, const QString& contact);

std::optional<BookingRow> find_booking(const Store& store, std::int64_t id);

// The labels of the Edit Booking dialog's three entries, in their order.
inline constexpr const char* edit_booking_labels[3] = {"Name:", "Job Description:", "Contact:"};

// The three entries of an Edit Booking dialog, filled with filled and holding typed at save.
std::vector<EditedField> booking_edit(const BookingRow& filled, const BookingRow& typed);

// Stores the entries the person changed (store_edit).
EditSave update_booking(const Store& store, std::int64_t id, std::span<const EditedField> fields);

void remove_booking(const Store& store, std::int64_t id);

} // namespace garage
