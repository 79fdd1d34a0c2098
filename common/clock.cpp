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

namespace garage {

QString day_text(const QDate& date)
{
    return QString("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

} // namespace garage
