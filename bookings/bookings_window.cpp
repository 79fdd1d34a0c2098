#include "bookings/bookings_window.h"

#include "bookings/booking_store.h"
#include "common/busy.h"
#include "common/day_text.h"
#include "common/edit_save.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "store/engine.h"

#include "store/store.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace garage {
namespace {

QLabel* label(QWidget* dialog, const QString& text)
{
    return new QLabel(text, dialog);
}

// The dialog keeps the day it was opened for, whatever the calendar shows later.
class AddBookingDialog : public QWidget
{
public:
    AddBookingDialog(const Store& store, QString date) : store_(store), date_(std::move(date))
    {
        setObjectName("add_booking_dialog");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Add New Booking");
        auto* grid = bare_grid(this);
        const Spacing around{10, 10};
        name_ = new_entry(this, "booking_name_entry");
        job_ = new_entry(this, "booking_job_entry");
        contact_ = new_entry(this, "booking_contact_entry");
        auto* day = label(this, date_);
        day->setObjectName("booking_date_label");
        place(grid, new_label(this, "Customer Name:", name_), {0, 0, 1, 1, Sticky::none, around});
        place(grid, name_, {0, 1, 1, 1, Sticky::none, around});
        place(grid, label(this, "Date:"), {1, 0, 1, 1, Sticky::none, around});
        place(grid, day, {1, 1, 1, 1, Sticky::none, around});
        place(grid, new_label(this, "Job Description:", job_), {2, 0, 1, 1, Sticky::none, around});
        place(grid, job_, {2, 1, 1, 1, Sticky::none, around});
        place(grid, new_label(this, "Contact Number:", contact_), {3, 0, 1, 1, Sticky::none, around});
        place(grid, contact_, {3, 1, 1, 1, Sticky::none, around});
        auto* save = new_button(this, "save_booking_button", "Save Booking");
        place(grid, save, {4, 0, 1, 2, Sticky::none, around});
        connect(save, &QPushButton::clicked, this,
                [this] { busy_guarded(store_, "save_booking", [this] { save_booking(); }); });
        give_dialog_keys(this, save);
    }

private:
    void save_booking()
    {
        const QString name = name_->text(), job = job_->text(), contact = contact_->text();
        if (name.isEmpty() || job.isEmpty() || contact.isEmpty()) {
            modal().error("Error", "All fields are required!");
            return;
        }
        insert_booking(store_, name, date_, job, contact);
        modal().info("Success", "Booking added successfully!");
        close();
    }

    Store store_;
    QString date_;
    QLineEdit* name_;
    QLineEdit* job_;
    QLineEdit* contact_;
};

class EditBookingDialog : public QWidget
{
public:
    EditBookingDialog(QWidget* owner, const Store& store, const BookingRow& booking)
        : QWidget(owner, Qt::Window), store_(store), filled_(booking)
    {
        setObjectName("edit_booking_dialog");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Edit Booking");
        auto* grid = bare_grid(this);
        name_ = new_entry(this, "edit_booking_name_entry", booking.name);
        job_ = new_entry(this, "edit_booking_job_entry", booking.job_description);
        contact_ = new_entry(this, "edit_booking_contact_entry", booking.contact);
        place(grid, new_label(this, edit_booking_labels[0], name_), {0, 0, 1, 1, Sticky::none, {0, 0}});
        place(grid, name_, {0, 1, 1, 1, Sticky::none, {0, 0}});
        place(grid, new_label(this, edit_booking_labels[1], job_), {1, 0, 1, 1, Sticky::none, {0, 0}});
        place(grid, job_, {1, 1, 1, 1, Sticky::none, {0, 0}});
        place(grid, new_label(this, edit_booking_labels[2], contact_), {2, 0, 1, 1, Sticky::none, {0, 0}});
        place(grid, contact_, {2, 1, 1, 1, Sticky::none, {0, 0}});
        auto* save = new_button(this, "save_booking_changes_button", "Save Changes");
        place(grid, save, {3, 0, 1, 2, Sticky::none, {0, 0}});
        connect(save, &QPushButton::clicked, this,
                [this] { busy_guarded(store_, "save_changes", [this] { save_changes(); }); });
        give_dialog_keys(this, save);
    }

private:
    void save_changes()
    {
        BookingRow typed = filled_;
        typed.name = name_->text();
        typed.job_description = job_->text();
        typed.contact = contact_->text();
        const std::int64_t id = filled_.id;
        const auto outcome = save_edit(
            booking_edit(filled_, typed), "booking",
            [this, id](std::span<const EditedField> fields) { return update_booking(store_, id, fields); });
        if (outcome == EditSave::Outcome::overlap)
            return;
        close();
        if (outcome == EditSave::Outcome::gone)
            modal().info("Error", "Booking not found.");
        else
            modal().info("Success", "Booking updated successfully.");
    }

    Store store_;
    BookingRow filled_;
    QLineEdit* name_;
    QLineEdit* job_;
    QLineEdit* contact_;
};

std::optional<SelectedRow> selected_booking(const ListView& bookings)
{
    return selected_identifier(bookings, 0, "booking");
}

} // namespace

void fetch_bookings(const Store& store, const QString& date, ListView& bookings)
{
    bookings.rows().clear();
    int position = 0;
    for (const auto& booking : bookings_on(store, date)) {
        const char* tag = position++ % 2 == 0 ? "oddrow" : "evenrow";
        bookings.rows().append(
            {{QString::number(booking.id), booking.name, booking.job_description, booking.contact}, tag});
    }
}

void add_booking(const Store& store, const QCalendarWidget& calendar)
{
    auto* dialog = new AddBookingDialog(store, day_text(calendar.selectedDate()));
    show_dialog(dialog, calendar.window());
}

void edit_booking(const Store& store, QWidget* main_window, ListView& bookings)
{
    const auto selected = selected_booking(bookings);
    if (!selected) {
        modal().error("Selection Error", "Please select a booking to edit.");
        return;
    }
    const auto booking = find_booking(store, selected->id);
    if (!booking) {
        modal().info("Error", "Booking not found.");
        return;
    }
    auto* dialog = new EditBookingDialog(main_window, store, *booking);
    show_dialog(dialog, main_window);
}

void delete_booking(const Store& store, ListView& bookings)
{
    const auto selected = selected_booking(bookings);
    if (!selected) {
        modal().error("Selection Error", "Please select a booking to delete.");
        return;
    }
    if (!modal().ask_yes_no("Confirm Deletion", "Are you sure you want to delete this booking?"))
        return;
    try {
        remove_booking(store, selected->id);
        bookings.rows().remove_row(selected->row);
    } catch (const std::exception& e) {
        // A deletion whose answer was lost cannot be told from the rows: the person is told to look.
        const auto* store_error = dynamic_cast<const StoreError*>(&e);
        const bool unknown = store_error && store_error->failure() == StoreFailure::outcome_unknown;
        modal().error("Database Error",
                      (unknown ? QString() : "An error occurred: ") + QString::fromUtf8(e.what()));
        return;
    }
    modal().info("Success", "Booking deleted successfully.");
}

} // namespace garage
