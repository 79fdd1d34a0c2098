#include "common/clock.h"

namespace garage {
namespace {
std::optional<QDate> fixed_today;
}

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

} // namespace garage
