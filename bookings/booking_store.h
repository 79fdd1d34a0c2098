#pragma once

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

// Throws Abandon when the booking is no longer stored, so nothing claims a change that went nowhere.
void update_booking(const Store& store, std::int64_t id, const QString& name, const QString& job_description,
                    const QString& contact);

void remove_booking(const Store& store, std::int64_t id);

} // namespace garage
