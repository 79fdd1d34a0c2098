#pragma once

// Invoice dates pair today() with day_text(), and most readers of the clock want both.

#include <QDate>
#include <chrono>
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

// The steady time that paces what repeats, such as a list's refills; tests may set it.
std::chrono::steady_clock::time_point steady_now();

// Sets the steady time while it lives, moved on only by advance(), and gives back the running
// clock when it goes.
class FixedSteadyTime
{
public:
    FixedSteadyTime();
    ~FixedSteadyTime();
    FixedSteadyTime(const FixedSteadyTime&) = delete;
    FixedSteadyTime& operator=(const FixedSteadyTime&) = delete;
    void advance(std::chrono::milliseconds by) const;
};

} // namespace garage
