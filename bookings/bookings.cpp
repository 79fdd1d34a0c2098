#include "bookings/bookings.h"

#include "common/list_view.h"

namespace garage {

void fetch_bookings(const QString&, ListView& bookings) { bookings.rows().clear(); }
void add_booking(const QCalendarWidget&) {}
void edit_booking(QWidget*, ListView&) {}
void delete_booking(ListView&) {}

} // namespace garage
