#include "common/clock.h"

namespace garage {
namespace {
std::optional<QDate> fixed_today;
}

QDate today()
{
    return fixed_today ? *fixed_today : QDate::currentDate();
}

void set_today_for_tests(std::optional<QDate> date)
{
    fixed_today = date;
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
