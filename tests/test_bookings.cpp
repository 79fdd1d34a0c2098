/*
 * Drives the bookings panel through its real widgets and checks, after an action, what the list
 * shows, what the bookings table holds and which message boxes came up. The Bookings fixture puts
 * the panel in a bare host window over the store, and its helpers select a day, read the list back
 * and open the add dialog. Buttons and entries are reached by object name, so those names are part
 * of what is tested. A box has to be queued on the ScriptedModal before the click that raises it.
 * Direct sql() calls play another desk changing a booking, or a store that fails.
 */
#include "bookings/booking_store.h"
#include "bookings/bookings_panel.h"
#include "common/clock.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/list_view.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <memory>

namespace garage {
namespace {

using namespace testing;

// The panel writes this day as the text 02-03-2026, day first, so rows inserted by sql() must use
// the same form to be listed under it.
const QDate monday(2026, 3, 2);
const QDate tuesday(2026, 3, 3);

// A count other than one is recorded as a failure but does not stop the test, so callers still
// check the result for null before using it. With two matches the first is returned.
QWidget* only_window(const QString& name)
{
    const auto found = windows_named(name);
    EXPECT_EQ(found.size(), 1u) << name.toStdString();
    return found.empty() ? nullptr : found.front();
}

// Each test gets its own host window and panel. The box script and the fixed date are members, so
// both are in force before SetUp builds the panel.
class Bookings : public testing::InTempDir
{
protected:
    // The order matters: the base set-up first, then the tables, then the panel that works on
    // them.
    void SetUp() override
    {
        InTempDir::SetUp();
        initialize_db(store_);
        // The panel alone, in a window of its own, as the main window embeds it.
        host_ = std::make_unique<QWidget>();
        // The panel pointer is not kept. The tests reach its widgets through host_ by object name
        // instead.
        new BookingsPanel(store_, bare_grid(host_.get()), 0);
        calendar_ = host_->findChild<QCalendarWidget*>("booking_calendar");
        list_ = host_->findChild<ListView*>("bookings_list");
        // A fatal failure in SetUp skips the test body, so the tests can use calendar_ and list_
        // without checking them again.
        ASSERT_NE(calendar_, nullptr);
        ASSERT_NE(list_, nullptr);
        host_->show();
    }

    void TearDown() override
    {
        // Dialogs a test left open are closed while the host still exists, and the host goes
        // before the base clean-up, so no panel is left working on what the base takes away.
        close_other_windows(host_.get());
        host_.reset();
        InTempDir::TearDown();
    }

    // QCalendarWidget signals a selection only when the date changes, hence the detour by the next
    // day. The list is refilled on the way, so select rows after this call, not before it.
    void select_day(const QDate& day)
    {
        // Move away first, so selecting the day raises the event even when it was selected already.
        calendar_->setSelectedDate(day.addDays(1));
        calendar_->setSelectedDate(day);
    }

    // Gives one entry for each shown row: id, name, job and contact, then the row's tag as a fifth
    // text. Comparing the result therefore checks the striping along with the cells.
    std::vector<std::vector<std::string>> listed() const
    {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < list_->rows().rowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 4; ++c)
                row.push_back(list_->rows().cell_text(r, c).toStdString());
            row.push_back(list_->rows().row_tag(r).toStdString());
            rows.push_back(row);
        }
        return rows;
    }

    // Returns the dialog opened by this very click, so two add dialogs with the same object name
    // can be told apart. Callers check for null.
    QWidget* open_add_dialog()
    {
        return opened_by_click(host_.get(), "add_booking_button", "add_booking_dialog");
    }

    // Three bookings on Monday, one on Tuesday, stored in this order.
    void store_week()
    {
        // Ids follow the order of insertion: Ann is 1, Bob 2, Cy 3 and Di 4. On Monday's list Ann,
        // Cy and Di therefore stand at rows 0, 1 and 2.
        sql("INSERT INTO bookings (name, date, job_description, contact) VALUES "
            "('Ann', '02-03-2026', 'MOT', '0111'), ('Bob', '03-03-2026', 'Tyres', '0222'), "
            "('Cy', '02-03-2026', 'Brakes', '0333'), ('Di', '02-03-2026', 'Service', '0444')");
    }

    // In force for the whole test, so a box nobody expected fails it instead of waiting for a click.
    ScriptedModal boxes;
    const FixedToday today_{monday};
    // Owns the window that calendar_ and list_ point into; both dangle once TearDown has reset it.
    std::unique_ptr<QWidget> host_;
    QCalendarWidget* calendar_ = nullptr;
    ListView* list_ = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

// The tag follows the row's position and not its id: Monday's ids 1, 3 and 4 get oddrow, evenrow,
// oddrow, and Bob, alone on Tuesday, starts at oddrow again. A day without bookings must clear the
// rows of the day before.
TEST_F(Bookings, SelectingADayListsExactlyItsBookingsWithAlternatingTags)
{
    store_week();
    EXPECT_EQ(list_->rows().rowCount(), 0); // nothing is read before a day is selected
    select_day(monday);
    EXPECT_EQ(listed(), (Rows{{"1", "Ann", "MOT", "0111", "oddrow"},
                              {"3", "Cy", "Brakes", "0333", "evenrow"},
                              {"4", "Di", "Service", "0444", "oddrow"}}));
    select_day(tuesday);
    EXPECT_EQ(listed(), (Rows{{"2", "Bob", "Tyres", "0222", "oddrow"}}));
    select_day(QDate(2026, 3, 9));
    EXPECT_EQ(listed(), Rows{});
}

// The table is dropped after one good read, so there are rows to lose: Monday's bookings must not
// stay on show under Tuesday's date.
TEST_F(Bookings, AStoreThatCannotBeReadLeavesTheListEmpty)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    store_week();
    select_day(monday);
    sql("DROP TABLE bookings");
    Capture errors(std::cerr);
    // Set directly, because select_day changes the date twice and each failed read would print its
    // own line.
    calendar_->setSelectedDate(tuesday);
    EXPECT_EQ(listed(), Rows{});
    EXPECT_EQ(errors.text(), "on_date_select failed: no such table: bookings\n");
}

// The dialog keeps the date it was opened with, even when the calendar moves on. Saving does not
// refill the list, so the new booking appears once the day is selected again.
TEST_F(Bookings, AddStoresTheDayTheDialogWasOpenedForAndLeavesTheListAlone)
{
    store_week();
    select_day(monday);
    QPointer<QWidget> dialog = open_add_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Add New Booking");
    EXPECT_EQ(dialog->findChild<QLabel*>("booking_date_label")->text(), "02-03-2026");
    calendar_->setSelectedDate(tuesday);
    EXPECT_EQ(dialog->findChild<QLabel*>("booking_date_label")->text(), "02-03-2026");
    select_day(monday);
    const Rows before = listed();

    // Two spaces count as a filled field, and the spaces around Clutch must reach the store
    // untrimmed.
    entry(dialog, "booking_name_entry")->setText("  ");
    entry(dialog, "booking_job_entry")->setText(" Clutch ");
    entry(dialog, "booking_contact_entry")->setText("07700 900123");
    // The hook runs while the success box is up and shows that the dialog closes after the box,
    // not before it.
    boxes.expect_info("Success", "Booking added successfully!", [&] { EXPECT_TRUE(dialog->isVisible()); });
    click(dialog, "save_booking_button");
    // QPointer turns null if closing deletes the dialog; if it is merely hidden, the second half
    // holds. Either way counts as closed.
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());

    // The week took ids 1 to 4, so this booking gets 5.
    EXPECT_EQ(sql_text("SELECT name || '|' || date || '|' || job_description || '|' || contact FROM bookings "
                       "WHERE id = 5"),
              "  |02-03-2026| Clutch |07700 900123");
    EXPECT_EQ(listed(), before);
    select_day(monday);
    // As the fourth booking on Monday it is tagged evenrow.
    EXPECT_EQ(listed().back(), (std::vector<std::string>{"5", "  ", " Clutch ", "07700 900123", "evenrow"}));
}

// Both dialogs are open before either is saved, and the calendar then moves to a third day. A date
// read from the calendar on saving, or shared by the dialogs, would store the wrong day.
TEST_F(Bookings, TwoOpenAddDialogsEachStoreTheirOwnDay)
{
    select_day(monday);
    QWidget* first = open_add_dialog();
    select_day(tuesday);
    QWidget* second = open_add_dialog();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    select_day(QDate(2026, 3, 20));
    // The later dialog is saved first, so the result cannot depend on saving in the order of
    // opening.
    for (QWidget* dialog : {second, first}) {
        entry(dialog, "booking_name_entry")->setText(dialog == first ? "first" : "second");
        entry(dialog, "booking_job_entry")->setText("job");
        entry(dialog, "booking_contact_entry")->setText("call");
        boxes.expect_info("Success", "Booking added successfully!");
        click(dialog, "save_booking_button");
    }
    EXPECT_EQ(sql_text("SELECT group_concat(name || '@' || date, ',') FROM bookings"),
              "second@03-03-2026,first@02-03-2026");
}

// Each of the first three cases leaves one field empty and the last leaves all three; a single box
// is expected in every case, however many are missing.
TEST_F(Bookings, SaveBookingRefusesAnEmptyFieldAndKeepsTheDialogAsTyped)
{
    const struct
    {
        const char* name;
        const char* job;
        const char* contact;
    } cases[] = {{"", "job", "call"}, {"Ann", "", "call"}, {"Ann", "job", ""}, {"", "", ""}};
    select_day(monday);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.job + "|" + c.contact);
        QWidget* dialog = open_add_dialog();
        ASSERT_NE(dialog, nullptr);
        entry(dialog, "booking_name_entry")->setText(c.name);
        entry(dialog, "booking_job_entry")->setText(c.job);
        entry(dialog, "booking_contact_entry")->setText(c.contact);
        {
            boxes.expect_error("Error", "All fields are required!");
            click(dialog, "save_booking_button");
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(entry(dialog, "booking_name_entry")->text(), c.name);
        EXPECT_EQ(entry(dialog, "booking_job_entry")->text(), c.job);
        EXPECT_EQ(entry(dialog, "booking_contact_entry")->text(), c.contact);
        // A refused save leaves the dialog open, so it is closed here before the next case opens
        // its own.
        dialog->close();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 0);
}

// The table goes after the dialog is filled in, so it is the insert that fails. The error goes to
// the error stream and no box is queued for it.
TEST_F(Bookings, SaveBookingThatTheStoreRefusesKeepsTheDialogOpen)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    select_day(monday);
    QWidget* dialog = open_add_dialog();
    ASSERT_NE(dialog, nullptr);
    entry(dialog, "booking_name_entry")->setText("Ann");
    entry(dialog, "booking_job_entry")->setText("job");
    entry(dialog, "booking_contact_entry")->setText("call");
    sql("DROP TABLE bookings");
    Capture errors(std::cerr);
    click(dialog, "save_booking_button");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(errors.text(), "save_booking failed: no such table: bookings\n");
}

// Adds nothing to the fixture; its name gives the layout test a suite of its own that can be run
// or filtered separately.
class BookingsLayout : public Bookings
{
};

TEST_F(BookingsLayout, DialogsAreLaidOutAsLabelsBesideEntries)
{
    select_day(monday);
    QWidget* add = open_add_dialog();
    ASSERT_NE(add, nullptr);
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES ('Ann', '02-03-2026', 'MOT', "
        "'1')");
    // A row inserted behind the panel's back is not listed until the day is read again, and Edit
    // needs it selected.
    select_day(monday);
    select_rows(*list_, {0});
    click(host_.get(), "edit_booking_button");
    QWidget* edit = only_window("edit_booking_dialog");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "Edit Booking");
    EXPECT_EQ(edit->parentWidget(), host_.get());

    // Finds a label by its shown text. A miss records the text as a failure and returns null,
    // which the loop below stops at.
    const auto label = [](QWidget* dialog, const char* text) -> QWidget* {
        for (auto* l : dialog->findChildren<QLabel*>())
            if (l->text() == text)
                return l;
        ADD_FAILURE() << text;
        return nullptr;
    };
    // A placement reads row, column, rows spanned, columns spanned, stickiness, padding. {4, 0, 1,
    // 2, ...} thus puts Save Booking on the fifth row across both columns. The add dialog pads by
    // 10 pixels, the edit dialog by none.
    const struct
    {
        QWidget* widget;
        Placement where;
    } cases[] = {
        {label(add, "Customer Name:"), {0, 0, 1, 1, Sticky::none, {10, 10}}},
        {entry(add, "booking_name_entry"), {0, 1, 1, 1, Sticky::none, {10, 10}}},
        {label(add, "Date:"), {1, 0, 1, 1, Sticky::none, {10, 10}}},
        {add->findChild<QLabel*>("booking_date_label"), {1, 1, 1, 1, Sticky::none, {10, 10}}},
        {label(add, "Job Description:"), {2, 0, 1, 1, Sticky::none, {10, 10}}},
        {entry(add, "booking_job_entry"), {2, 1, 1, 1, Sticky::none, {10, 10}}},
        {label(add, "Contact Number:"), {3, 0, 1, 1, Sticky::none, {10, 10}}},
        {entry(add, "booking_contact_entry"), {3, 1, 1, 1, Sticky::none, {10, 10}}},
        {add->findChild<QPushButton*>("save_booking_button"), {4, 0, 1, 2, Sticky::none, {10, 10}}},
        {label(edit, "Name:"), {0, 0, 1, 1, Sticky::none, {0, 0}}},
        {entry(edit, "edit_booking_name_entry"), {0, 1, 1, 1, Sticky::none, {0, 0}}},
        {label(edit, "Job Description:"), {1, 0, 1, 1, Sticky::none, {0, 0}}},
        {entry(edit, "edit_booking_job_entry"), {1, 1, 1, 1, Sticky::none, {0, 0}}},
        {label(edit, "Contact:"), {2, 0, 1, 1, Sticky::none, {0, 0}}},
        {entry(edit, "edit_booking_contact_entry"), {2, 1, 1, 1, Sticky::none, {0, 0}}},
        {edit->findChild<QPushButton*>("save_booking_changes_button"), {3, 0, 1, 2, Sticky::none, {0, 0}}},
    };
    for (const auto& c : cases) {
        // Has to come before the trace, which already reads through the pointer.
        ASSERT_NE(c.widget, nullptr);
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(placement_of(c.widget), c.where);
    }
    EXPECT_EQ(edit->findChild<QPushButton*>("save_booking_changes_button")->text(), "Save Changes");
    EXPECT_EQ(add->findChild<QPushButton*>("save_booking_button")->text(), "Save Booking");
    // Pending layout work must run before the dialogs have the sizes measured here.
    QApplication::processEvents();
    EXPECT_EQ(add->size(), for_fonts(QSize(268, 202), QSize(268, 202)));
    EXPECT_EQ(edit->size(), for_fonts(QSize(220, 88), QSize(220, 88)));
}

// No yes/no answer is queued, so Delete has to stop at the error box before it gets to its
// confirmation.
TEST_F(Bookings, EditAndDeleteAskForASelectionFirst)
{
    store_week();
    select_day(monday);
    boxes.expect_error("Selection Error", "Please select a booking to edit.");
    click(host_.get(), "edit_booking_button");
    boxes.expect_error("Selection Error", "Please select a booking to delete.");
    click(host_.get(), "delete_booking_button");
    EXPECT_TRUE(windows_named("edit_booking_dialog").empty());
    EXPECT_EQ(list_->rows().rowCount(), 3);
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 4);
}

// Row 1 is Cy, id 3, still listed but gone from the store. Edit looks the booking up in the store
// instead of trusting the cells, so no dialog opens.
TEST_F(Bookings, EditOfABookingNoLongerStoredSaysNotFound)
{
    store_week();
    select_day(monday);
    sql("DELETE FROM bookings WHERE id = 3");
    select_rows(*list_, {1});
    boxes.expect_info("Error", "Booking not found.");
    click(host_.get(), "edit_booking_button");
    EXPECT_TRUE(windows_named("edit_booking_dialog").empty());
}

// Unlike the add dialog, this one accepts empty texts, and it has closed by the time the success
// box appears.
TEST_F(Bookings, EditStoresTheTextsAsTypedClosesThenReportsAndLeavesTheRowAlone)
{
    store_week();
    select_day(monday);
    select_rows(*list_, {2, 1}); // Cy and Di: Cy is the topmost
    click(host_.get(), "edit_booking_button");
    QPointer<QWidget> dialog = only_window("edit_booking_dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(entry(dialog, "edit_booking_name_entry")->text(), "Cy");
    EXPECT_EQ(entry(dialog, "edit_booking_job_entry")->text(), "Brakes");
    EXPECT_EQ(entry(dialog, "edit_booking_contact_entry")->text(), "0333");
    const Rows before = listed();

    entry(dialog, "edit_booking_name_entry")->setText("");
    entry(dialog, "edit_booking_job_entry")->setText(" Discs ");
    entry(dialog, "edit_booking_contact_entry")->setText("");
    boxes.expect_info("Success", "Booking updated successfully.",
                      [&] { EXPECT_FALSE(dialog && dialog->isVisible()); });
    click(dialog, "save_booking_changes_button");

    // The brackets make empty texts at either end visible. The date is not among the dialog's
    // entries and must come through unchanged.
    EXPECT_EQ(sql_text("SELECT '[' || name || '|' || date || '|' || job_description || '|' || contact || ']' "
                       "FROM bookings WHERE id = 3"),
              "[|02-03-2026| Discs |]");
    // Di was selected too, so this shows that the save reached one booking alone.
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings WHERE name = 'Di' AND job_description = 'Service'"), 1);
    EXPECT_EQ(listed(), before);
}

// Another desk's change to an entry this dialog left alone, or to the same text, is kept without a word.
TEST_F(Bookings, SaveChangesWritesOnlyTheChangedEntriesAndKeepsAnotherDesksOthers)
{
    // In the first case the other desk changes the contact and this dialog the job, and both
    // survive. In the second both chose Discs, so there is nothing to ask and the name Cyril
    // stays. In the third nothing differs on either side, and the save still reports success.
    const struct
    {
        const char* other_desk;
        const char* job;
        const char* stored;
    } cases[] = {
        {"UPDATE bookings SET contact = '0999' WHERE id = 3", "Discs", "[Cy|Discs|0999]"},
        {"UPDATE bookings SET job_description = 'Discs', name = 'Cyril' WHERE id = 3", "Discs",
         "[Cyril|Discs|0333]"},
        {"UPDATE bookings SET contact = contact WHERE id = 3", "Brakes", "[Cy|Brakes|0333]"},
    };
    store_week();
    select_day(monday);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other_desk);
        // Undoes what the previous case stored. The list needs no refill, since the row keeps its
        // place and the dialog takes its texts from the store.
        sql("UPDATE bookings SET name = 'Cy', job_description = 'Brakes', contact = '0333' WHERE id = 3");
        select_rows(*list_, {1});
        click(host_.get(), "edit_booking_button");
        QPointer<QWidget> dialog = only_window("edit_booking_dialog");
        ASSERT_TRUE(dialog);
        sql(c.other_desk);
        entry(dialog, "edit_booking_job_entry")->setText(c.job);
        boxes.expect_info("Success", "Booking updated successfully.");
        click(dialog, "save_booking_changes_button");
        EXPECT_TRUE(boxes.all_answered());
        EXPECT_TRUE(!dialog || !dialog->isVisible());
        EXPECT_EQ(sql_text("SELECT '[' || name || '|' || job_description || '|' || contact || ']' FROM "
                           "bookings WHERE id = 3"),
                  c.stored);
    }
}

// The question is asked with no lock held, so the other desk can change the booking again meanwhile;
// that change is asked about in turn.
TEST_F(Bookings, SaveChangesOverAnotherDesksChangeToTheSameEntryAsksFirst)
{
    store_week();
    select_day(monday);
    select_rows(*list_, {1});
    click(host_.get(), "edit_booking_button");
    QPointer<QWidget> dialog = only_window("edit_booking_dialog");
    ASSERT_TRUE(dialog);
    // The dialog has already read Cy and 0333. Changing the same two fields to other texts on both
    // sides is what makes them conflict.
    sql("UPDATE bookings SET name = 'Cyril', contact = '0999' WHERE id = 3");
    entry(dialog, "edit_booking_name_entry")->setText("Cy Jones");
    entry(dialog, "edit_booking_contact_entry")->setText("0444");
    const QString both = "Another desk changed Name, Contact of this booking while you were editing it. "
                         "Save your changes over theirs?";
    const char* const stored = "SELECT '[' || name || '|' || job_description || '|' || contact || ']' FROM "
                               "bookings WHERE id = 3";

    // Answering No writes nothing and leaves the dialog open with its typed texts, so saving can
    // be tried again.
    boxes.answer_yes_no("Changed at Another Desk", both, false);
    click(dialog, "save_booking_changes_button");
    EXPECT_TRUE(boxes.all_answered());
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(entry(dialog, "edit_booking_name_entry")->text(), "Cy Jones");
    EXPECT_EQ(entry(dialog, "edit_booking_contact_entry")->text(), "0444");
    EXPECT_EQ(sql_text(stored), "[Cyril|Brakes|0999]");

    // The hook changes the contact from 0999 to 0555 while the question is up. The Yes covers the
    // values that were asked about, so the save finds Contact changed once more and asks again,
    // without Name, which has not moved since.
    boxes.answer_yes_no("Changed at Another Desk", both, true,
                        [this] { sql("UPDATE bookings SET contact = '0555' WHERE id = 3"); });
    boxes.answer_yes_no("Changed at Another Desk",
                        "Another desk changed Contact of this booking while you were editing it. Save your "
                        "changes over theirs?",
                        true);
    boxes.expect_info("Success", "Booking updated successfully.");
    click(dialog, "save_booking_changes_button");
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_EQ(sql_text(stored), "[Cy Jones|Brakes|0444]");
}

// The success box would claim a change that went nowhere: the person is told the booking is gone.
TEST_F(Bookings, SaveChangesForABookingDeletedMeanwhileStoresNothingClosesAndSaysItIsNotFound)
{
    store_week();
    select_day(monday);
    select_rows(*list_, {0});
    click(host_.get(), "edit_booking_button");
    QPointer<QWidget> dialog = only_window("edit_booking_dialog");
    ASSERT_NE(dialog, nullptr);
    sql("DELETE FROM bookings WHERE id = 1");
    entry(dialog, "edit_booking_name_entry")->setText("Ann Lee");
    // An information box despite its title, raised after the dialog has closed. A booking that is
    // gone is an ordinary outcome, so the error stream must stay empty.
    boxes.expect_info("Error", "Booking not found.", [&] { EXPECT_TRUE(!dialog || !dialog->isVisible()); });
    Capture errors(std::cerr);
    click(dialog, "save_booking_changes_button");
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 3);
}

// The first round answers No and must change nothing. The second selects rows 2 and 1 and answers
// Yes, which deletes row 1, Cy, and spares Di.
TEST_F(Bookings, DeleteRemovesOnlyTheTopmostSelectedBookingAndKeepsTheOtherTags)
{
    store_week();
    select_day(monday);
    select_rows(*list_, {1});
    {
        boxes.answer_yes_no("Confirm Deletion", "Are you sure you want to delete this booking?", false);
        click(host_.get(), "delete_booking_button");
    }
    EXPECT_EQ(list_->rows().rowCount(), 3);
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 4);

    select_rows(*list_, {2, 1});
    boxes.answer_yes_no("Confirm Deletion", "Are you sure you want to delete this booking?", true);
    boxes.expect_info("Success", "Booking deleted successfully.");
    click(host_.get(), "delete_booking_button");
    // The row is taken out without a refill: Di keeps the oddrow tag of a third row, so two oddrow
    // rows now stand together.
    EXPECT_EQ(listed(),
              (Rows{{"1", "Ann", "MOT", "0111", "oddrow"}, {"4", "Di", "Service", "0444", "oddrow"}}));
    EXPECT_EQ(sql_text("SELECT group_concat(id, ',') FROM bookings"), "1,2,4");
}

// The store's error is shown in a box here, where a failed add writes to the error stream. The row
// must stay, because its booking was not deleted.
TEST_F(Bookings, DeleteThatTheStoreRefusesReportsTheStoresOwnErrorAndKeepsTheRow)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    store_week();
    select_day(monday);
    select_rows(*list_, {0});
    sql("DROP TABLE bookings");
    boxes.answer_yes_no("Confirm Deletion", "Are you sure you want to delete this booking?", true);
    boxes.expect_error("Database Error", "An error occurred: no such table: bookings");
    click(host_.get(), "delete_booking_button");
    EXPECT_EQ(list_->rows().rowCount(), 3);
}

// A new id is one above the highest in use. With 4 deleted the highest is 3, so Ed gets 4; with 2
// deleted the highest is still 4, so Flo gets 5 and the gap stays. An id kept after its booking
// was deleted can thus come to name another one.
TEST_F(Bookings, TheHighestIdentifierIsIssuedAgainAfterItsBookingIsDeleted)
{
    store_week();
    remove_booking(store_, 4);
    EXPECT_EQ(insert_booking(store_, "Ed", "02-03-2026", "job", "call"), 4);
    remove_booking(store_, 2);
    EXPECT_EQ(insert_booking(store_, "Flo", "02-03-2026", "job", "call"), 5);
}

// Each sample text fills all three fields of one booking, so row r must show text r in columns 1
// to 3.
TEST_F(Bookings, TypedTextsSurviveTheStoreAndTheListUnchanged)
{
    const auto& texts = typed_texts();
    select_day(monday);
    for (const QString& text : texts) {
        QWidget* dialog = open_add_dialog();
        ASSERT_NE(dialog, nullptr);
        for (const char* name : {"booking_name_entry", "booking_job_entry", "booking_contact_entry"})
            entry(dialog, name)->setText(text);
        boxes.expect_info("Success", "Booking added successfully!");
        click(dialog, "save_booking_button");
    }
    select_day(monday);
    // Fatal, because the loop below uses the row number as an index into texts.
    ASSERT_EQ(list_->rows().rowCount(), static_cast<int>(texts.size()));
    for (int r = 0; r < list_->rows().rowCount(); ++r)
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(list_->rows().cell_text(r, c), texts[static_cast<std::size_t>(r)]) << r << "," << c;
}

} // namespace
} // namespace garage
