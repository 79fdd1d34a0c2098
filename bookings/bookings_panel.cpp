#include "bookings/bookings_panel.h"

#include "bookings/bookings_window.h"
#include "common/clock.h"
#include "common/day_text.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QPushButton>

namespace garage {

BookingsPanel::BookingsPanel(QGridLayout* grid, int first_row) : QObject(grid->parentWidget())
{
    QWidget* host = grid->parentWidget();
    const Spacing around{10, 10};

    calendar_ = new QCalendarWidget(host);
    calendar_->setObjectName("booking_calendar");
    calendar_->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar_->setSelectedDate(today());
    place(grid, calendar_, {first_row, 0, 3, 4, Sticky::nsew, around});

    list_ = new ListView({{"ID", "Booking ID", 100},
                          {"Name", "Customer Name"},
                          {"Description", "Job Description"},
                          {"Contact", "Contact"}},
                         host);
    list_->setObjectName("bookings_list");
    list_->stretch_every_column();
    place(grid, list_, {first_row, 4, 1, 3, Sticky::nsew, around});
    list_->rows().define_tag("oddrow", QColor("#E8E8E8"));
    list_->rows().define_tag("evenrow", QColor("#DFDFDF"));

    // A click on the day already selected lists it again, as a click on any other day does.
    connect(calendar_, &QCalendarWidget::selectionChanged, this, &BookingsPanel::on_date_select);
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate day) {
        if (day == calendar_->selectedDate())
            on_date_select();
    });

    const int buttons = first_row + 3;
    place(grid,
          new_button(host, "add_booking_button", "Add Booking", "add_booking_button",
                     [this] { add_booking(*calendar_); }),
          {buttons, 0, 1, 1, Sticky::ew, around});
    auto* edit = new_button(host, "edit_booking_button", "Edit Booking", "edit_booking_button",
                            [this, host] { edit_booking(host, *list_); });
    place(grid, edit, {buttons, 3, 1, 1, Sticky::ew, around});
    press_on_double_click(list_, edit);
    place(grid,
          new_button(host, "delete_booking_button", "Delete Booking", "delete_booking_button",
                     [this] { delete_booking(*list_); }),
          {buttons, 4, 1, 1, Sticky::ew, around});
}

void BookingsPanel::on_date_select()
{
    guarded("on_date_select", [this] { fetch_bookings(day_text(calendar_->selectedDate()), *list_); });
}

} // namespace garage
