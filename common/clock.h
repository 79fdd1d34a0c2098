#pragma once

#include <QDate>
#include <optional>

namespace garage {

// Today's local date; tests may fix it.
QDate today();

// Fixes today's date while it lives and gives back the date before it when it goes, however the
// test that made it ends, so a fixed date never outlasts its test.
class FixedToday
{
public:
    explicit FixedToday(const QDate& date);
    ~FixedToday();
    FixedToday(const FixedToday&) = delete;
    FixedToday& operator=(const FixedToday&) = delete;

private:
    std::optional<QDate> previous_;
};

} // namespace garage

namespace garage {

// The day text of the calendar and of invoice dates: "DD-MM-YYYY" in every locale.
QString day_text(const QDate& date);

} // namespace garage
