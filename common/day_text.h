#pragma once

#include <QDate>
#include <QString>

namespace garage {

// The day text of the calendar and of invoice dates: "DD-MM-YYYY" in every locale.
QString day_text(const QDate& date);

} // namespace garage
