#include "bookings/bookings_panel.h"

#include "bookings/bookings_window.h"
#include "common/clock.h"
#include "common/contrast.h"
#include "common/day_text.h"
#include "common/follow.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QGridLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <array>

namespace garage {
namespace {

// The calendar's own colours for the days of the week (the theme's text, red at the weekend), each
// shaded just enough to read on the dates' background and the day names', and shaded again when
// the desktop's palette changes.
class ReadableDays : public QObject
{
public:
    explicit ReadableDays(QCalendarWidget* calendar) : QObject(calendar), calendar_(calendar)
    {
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const QBrush own = calendar->weekdayTextFormat(Qt::DayOfWeek(day)).foreground();
            if (own.style() != Qt::NoBrush)
                own_[day - 1] = own.color();
        }
        shade();
        calendar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            shade();
        return false;
    }

private:
    void shade()
    {
        const QPalette& palette = calendar_->palette();
        const QColor backgrounds[] = {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const QColor& own = own_[day - 1];
            QTextCharFormat format = calendar_->weekdayTextFormat(Qt::DayOfWeek(day));
            format.setForeground(
                readable_on(own.isValid() ? own : palette.color(QPalette::Text), backgrounds));
            calendar_->setWeekdayTextFormat(Qt::DayOfWeek(day), format);
        }
    }

    QCalendarWidget* calendar_;
    std::array<QColor, 7> own_; // invalid where the day takes the theme's text
};

// The calendar's arrows show only pictures and its month and year buttons only today's values, so a
// screen reader is given what each one is for.
void name_calendar_controls(QCalendarWidget* calendar)
{
    calendar->setAccessibleName("Calendar");
    const struct
    {
        const char* control;
        const char* name;
    } controls[] = {
        {"qt_calendar_calendarview", "Calendar"}, {"qt_calendar_prevmonth", "Previous month"},
        {"qt_calendar_nextmonth", "Next month"},  {"qt_calendar_monthbutton", "Month"},
        {"qt_calendar_yearbutton", "Year"},       {"qt_calendar_yearedit", "Year"},
    };
    for (const auto& c : controls)
        if (auto* w = calendar->findChild<QWidget*>(c.control))
            w->setAccessibleName(c.name);
}

} // namespace

BookingsPanel::BookingsPanel(const Store& store, QGridLayout* grid, int first_row)
    : QObject(grid->parentWidget()), store_(store)
{
    QWidget* host = grid->parentWidget();
    const Spacing around{10, 10};

    calendar_ = new QCalendarWidget(host);
    calendar_->setObjectName("booking_calendar");
    calendar_->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar_->setSelectedDate(today());
    new ReadableDays(calendar_);
    name_calendar_controls(calendar_);
    place(grid, calendar_, {first_row, 0, 3, 4, Sticky::nsew, around});

    list_ = new ListView({{"ID", "Booking ID", 100},
                          {"Name", "Customer Name"},
                          {"Description", "Job Description"},
                          {"Contact", "Contact"}},
                         host);
    list_->setObjectName("bookings_list");
    list_->setAccessibleName("Bookings");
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
          new_button(host, "add_booking_button", "Add Booking", store, "add_booking_button",
                     [this] { add_booking(store_, *calendar_); }),
          {buttons, 0, 1, 1, Sticky::ew, around});
    auto* edit = new_button(host, "edit_booking_button", "Edit Booking", store, "edit_booking_button",
                            [this, host] { edit_booking(store_, host, *list_); });
    place(grid, edit, {buttons, 3, 1, 1, Sticky::ew, around});
    press_on_double_click(list_, edit);
    place(grid,
          new_button(host, "delete_booking_button", "Delete Booking", store, "delete_booking_button",
                     [this] { delete_booking(store_, *list_); }),
          {buttons, 4, 1, 1, Sticky::ew, around});
    follow_changes(this, store_, {GarageTable::bookings}, [this] {
        list_->refill(0, [this] { fetch_bookings(store_, day_text(calendar_->selectedDate()), *list_); });
    });
}

void BookingsPanel::on_date_select()
{
    guarded(store_, "on_date_select",
            [this] { fetch_bookings(store_, day_text(calendar_->selectedDate()), *list_); });
}

} // namespace garage
