#pragma once

#include <QString>

class QCalendarWidget;
class QWidget;

namespace garage {

class ListView;
class Store;

void fetch_bookings(const Store& store, const QString& date, ListView& bookings);
void add_booking(const Store& store, const QCalendarWidget& calendar);
void edit_booking(const Store& store, QWidget* main_window, ListView& bookings);
void delete_booking(const Store& store, ListView& bookings);

} // namespace garage
