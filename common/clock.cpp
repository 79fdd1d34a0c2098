#include "common/clock.h"

namespace garage {
namespace {
std::optional<QDate> fixed_today;
std::optional<std::chrono::steady_clock::time_point> fixed_steady;
} // namespace

QDate today()
{
    return fixed_today ? *fixed_today : QDate::currentDate();
}

FixedToday::FixedToday(const QDate& date) : previous_(fixed_today)
{
    fixed_today = date;
}

FixedToday::~FixedToday()
{
    fixed_today = previous_;
}

std::chrono::steady_clock::time_point steady_now()
{
    return fixed_steady ? *fixed_steady : std::chrono::steady_clock::now();
}

FixedSteadyTime::FixedSteadyTime()
{
    fixed_steady = std::chrono::steady_clock::now();
}

FixedSteadyTime::~FixedSteadyTime()
{
    fixed_steady.reset();
}

void FixedSteadyTime::advance(std::chrono::milliseconds by) const
{
    *fixed_steady += by;
}

} // namespace garage
