#pragma once

#include <QString>

class QCalendarWidget;
class QWidget;

namespace garage {

class ListView;

void fetch_bookings(const QString& date, ListView& bookings);
void add_booking(const QCalendarWidget& calendar);
void edit_booking(QWidget* main_window, ListView& bookings);
void delete_booking(ListView& bookings);

} // namespace garage
