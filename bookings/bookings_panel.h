#pragma once

#include "store/store_choice.h"

#include <QObject>

class QCalendarWidget;
class QGridLayout;

namespace garage {

class ListView;

// The calendar, the chosen day's bookings and the buttons that add, edit and delete them. The
// controls go into cells of the host window's own grid, from first_row down, so that they line up
// with the host's other controls column by column; the panel lives as long as the host.
class BookingsPanel : public QObject
{
public:
    BookingsPanel(const Store& store, QGridLayout* grid, int first_row);

    QCalendarWidget* calendar() const { return calendar_; }
    ListView* list() const { return list_; }

private:
    void on_date_select();

    Store store_;
    QCalendarWidget* calendar_;
    ListView* list_;
};

} // namespace garage
