#pragma once

#include <QDate>
#include <optional>

namespace garage {

// Today's local date; tests may fix it.
QDate today();
void set_today_for_tests(std::optional<QDate> date);

} // namespace garage

namespace garage {

// The day text of the calendar and of invoice dates: "DD-MM-YYYY" in every locale.
QString day_text(const QDate& date);

} // namespace garage
