/*
 * Drives the customer window through its buttons, entries and list, then compares what the list
 * shows with what the customers table holds. The fixture seeds five customers before a test, and
 * open() makes a window and remembers its list, which the selection and id helpers then work on.
 * Tests act as a second desk by running SQL directly while a window or dialog is open. An expected
 * message box has to be scripted before the click that raises it, and the text written to
 * std::cerr is captured from just before the failing click.
 */
#include "common/grid.h"
#include "common/list_view.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/gestures.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace garage {
namespace {

using namespace testing;

using Ids = std::vector<std::string>;

// The order matches the columns name, address1, address2, postcode, phone, so one position means
// the same detail in fill(), in entries_of() and in the lists of texts the tests pass.
const char* const field_entries[] = {"customer_name_entry", "customer_address1_entry",
                                     "customer_address2_entry", "customer_postcode_entry",
                                     "customer_phone_entry"};

// Expects at least five texts, since they are indexed without a check. A text replaces whatever
// the entry held, so an empty one clears it.
void fill(QWidget* dialog, const std::vector<QString>& texts)
{
    for (std::size_t i = 0; i < std::size(field_entries); ++i)
        entry(dialog, field_entries[i])->setText(texts[i]);
}

// Returns the texts in the order fill() takes them, so a test can compare the result directly with
// what it typed.
std::vector<QString> entries_of(QWidget* dialog)
{
    std::vector<QString> texts;
    for (const char* name : field_entries)
        texts.push_back(entry(dialog, name)->text());
    return texts;
}

// Gives the tests a fresh store with five known customers and helpers that work on the window
// opened last. A test that needs two windows has to keep the first list pointer itself.
class Customers : public testing::InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        initialize_db(store_);
        // No ids are given, so the store numbers the rows 1 to 5 in this order, and the tests rely
        // on those numbers. The names mix upper and lower case and include a literal underscore
        // and percent sign, which the search cases need.
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
            "('JOHN SMITH', '1 High St', 'Leeds', 'LS1 1AA', '0113'), "
            "('Ann', '2 Low Rd', 'York', 'YO1 2BB', '0190'), "
            "('Mary_Jones', '3 Mill Ln', 'Hull', 'HU1 3CC', '0148'), "
            "('smithson ltd', '4 Quay', 'Goole', 'DN14 4DD', '0140'), "
            "('50% Motors', '5 Yard', 'Selby', 'YO8 5EE', '0175')");
    }

    void TearDown() override
    {
        // Windows go first, while the store and whatever else the base fixture holds are still
        // there for them.
        close_other_windows();
        InTempDir::TearDown();
    }

    // Opens one more window and points list_ at its list. Calling it again moves list_ to the
    // newer window; the earlier window stays open.
    QWidget* open()
    {
        QWidget* w = open_customer_window(store_);
        list_ = w->findChild<ListView*>("customer_list");
        EXPECT_NE(list_, nullptr);
        return w;
    }

    // Reads column 0 from top to bottom, so the result checks the order of the rows as well as
    // which customers are listed. Without an argument it reads list_, which is null until open()
    // has run.
    Ids ids(ListView* list = nullptr) const
    {
        list = list ? list : list_;
        Ids result;
        for (int r = 0; r < list->rows().rowCount(); ++r)
            result.push_back(list->rows().cell_text(r, 0).toStdString());
        return result;
    }

    // Typing alone is not relied on: the button press is what runs the search. The text stays in
    // the entry afterwards.
    void search(QWidget* window, const QString& text)
    {
        entry(window, "customer_search_entry")->setText(text);
        click(window, "customer_search_button");
    }

    // In force for the whole test, so a box nobody expected fails it instead of waiting for a click.
    ScriptedModal boxes;
    // List of the window opened last. It belongs to that window, so it must not be used once the
    // window is gone.
    ListView* list_ = nullptr;
};

TEST_F(Customers, TheRegisterIsShownWithItsCustomersAlreadyListed)
{
    // The window is opened inside the callback, so the helper is already at work when it appears.
    // Five is the number of seeded customers: the rows must be there at the first show, not filled
    // in later.
    EXPECT_EQ(testing::rows_listed_at_first_show("Customer Management", "customer_list",
                                                 [this] { view_customers(store_); }),
              5);
}

TEST_F(Customers, EachPressOpensAnotherWindowListingEveryCustomer)
{
    view_customers(store_);
    view_customers(store_);
    // view_customers() is not asked for a window here, so the two are looked up by object name.
    // open() was not used either, which leaves list_ null and is why ids() gets its list passed in
    // below.
    const auto windows = windows_named("customer_window");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], windows[1]);
    for (QWidget* w : windows) {
        EXPECT_EQ(w->windowTitle(), "Customer Management");
        EXPECT_EQ(w->parentWidget(), nullptr);
        auto* list = w->findChild<ListView*>("customer_list");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ids(list), (Ids{"1", "2", "3", "4", "5"}));
        QStringList row;
        for (int c = 0; c < 6; ++c)
            row << list->rows().cell_text(0, c);
        EXPECT_EQ(row, (QStringList{"1", "JOHN SMITH", "1 High St", "Leeds", "LS1 1AA", "0113"}));
        EXPECT_EQ(list->rows().row_tag(0), "");
    }
}

// Adds nothing to the fixture; it gives the layout test a suite name of its own.
class CustomersLayout : public Customers
{
};

TEST_F(CustomersLayout, TheWindowIsPackedInItsOrderWithTheListInTheMiddle)
{
    QWidget* w = open();
    // Lets pending layout work finish, as sizes read before that may not be the final ones.
    QApplication::processEvents();
    EXPECT_EQ(w->size(), for_fonts(QSize(1222, 382), QSize(1222, 382)));
    // The list is 20 narrower than the window, 1222 against 1202, which is the padding of 10 on
    // its left and right.
    EXPECT_EQ(list_->size(), for_fonts(QSize(1202, 200), QSize(1202, 200)));
    QStringList headings;
    for (int c = 0; c < list_->rows().columnCount(); ++c)
        headings << list_->rows().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headings, (QStringList{"ID", "Name", "Address1", "Address2", "Postcode", "Phone"}));

    // The label is found by its text, whereas the other widgets are found by object name. It stays
    // null if no label matches, and the assertion after the loop stops the test there.
    QWidget* search_label = nullptr;
    for (auto* l : w->findChildren<QLabel*>())
        if (l->text() == "Search:")
            search_label = l;
    ASSERT_NE(search_label, nullptr);
    // The first four numbers of a placement are row, column, rows spanned and columns spanned. The
    // search parts and the list each span five columns in rows 0 to 3, while the four buttons
    // share row 4 in columns 0 to 3.
    const struct
    {
        QWidget* widget;
        const char* text;
        Placement where;
    } cases[] = {
        {search_label, "Search:", {0, 0, 1, 5, Sticky::none, {10, 10}}},
        {entry(w, "customer_search_entry"), "", {1, 0, 1, 5, Sticky::none, {10, 10}}},
        {w->findChild<QPushButton*>("customer_search_button"),
         "Search",
         {2, 0, 1, 5, Sticky::none, {10, 10}}},
        {list_, "", {3, 0, 1, 5, Sticky::nsew, {10, 10}}},
        {w->findChild<QPushButton*>("add_customer_button"),
         "Add New Customer",
         {4, 0, 1, 1, Sticky::none, {10, 10}}},
        {w->findChild<QPushButton*>("edit_customer_button"),
         "Edit Customer",
         {4, 1, 1, 1, Sticky::none, {10, 10}}},
        {w->findChild<QPushButton*>("delete_customer_button"),
         "Delete Customer",
         {4, 2, 1, 1, Sticky::none, {10, 10}}},
        {w->findChild<QPushButton*>("refresh_customers_button"),
         "Refresh",
         {4, 3, 1, 1, Sticky::none, {10, 10}}},
    };
    for (const auto& c : cases) {
        // Has to stop the test, because the next lines dereference the widget. The text is printed
        // since a missing widget has no object name to report.
        ASSERT_NE(c.widget, nullptr) << c.text;
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(placement_of(c.widget), c.where);
        // The text is compared for buttons alone; the empty texts given for the entry and the list
        // are placeholders.
        if (auto* b = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(b->text(), c.text);
        }
    }
    EXPECT_EQ(entry(w, "customer_search_entry")->width(),
              width_for_characters(entry(w, "customer_search_entry"), 50));

    // The search button keeps the plain look; the row under the list has the native one.
    EXPECT_NE(w->findChild<QPushButton*>("customer_search_button")->style(), QApplication::style());
    EXPECT_EQ(w->findChild<QPushButton*>("add_customer_button")->style(), QApplication::style());

    // Growing the window gives the room to the list alone.
    QApplication::processEvents();
    // Both sizes are taken before the resize. The list must then grow by exactly the 300 by 200
    // added to the window, and the button must not grow at all.
    const QSize list_before = list_->size();
    const QSize button_before = w->findChild<QPushButton*>("refresh_customers_button")->size();
    w->resize(w->width() + 300, w->height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(list_->size(), list_before + QSize(300, 200));
    EXPECT_EQ(w->findChild<QPushButton*>("refresh_customers_button")->size(), button_before);
}

TEST_F(Customers, ClickingAHeadingLeavesTheOrderAlone)
{
    open();
    // The stored name changes after the list was filled, so a click that reloaded the list would
    // show Zed. A click that sorted would show in the ids: ascending by Phone, the last heading
    // clicked, they would read 1, 4, 3, 5, 2.
    sql("UPDATE customers SET name = 'Zed' WHERE id = 1");
    for (int c = 0; c < 6; ++c)
        click_heading(*list_, c);
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(list_->rows().cell_text(0, 1), "JOHN SMITH");
}

TEST_F(Customers, SearchMatchesNamesWithWildcardsAndEitherCaseOfAsciiLetters)
{
    // The text is matched anywhere in the name, with % for any run of characters and _ for exactly
    // one. So "a_" finds Ann and Mary_Jones, though neither contains those two characters
    // literally. Spaces are not trimmed: " smith" finds JOHN SMITH but not smithson ltd, and a
    // lone space finds the three names that contain one.
    const struct
    {
        const char* text;
        Ids found;
    } cases[] = {
        {"smith", {"1", "4"}},
        {"SMITHSON", {"4"}},
        {" ", {"1", "4", "5"}},
        {"%", {"1", "2", "3", "4", "5"}},
        {"", {"1", "2", "3", "4", "5"}},
        {"y_j", {"3"}},
        {"a_", {"2", "3"}},
        {"0% M", {"5"}},
        {"nobody", {}},
        {" smith", {"1"}},
    };
    // One window serves all the cases, so each search must replace the rows of the one before,
    // including after "nobody" has emptied the list.
    QWidget* w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        search(w, c.text);
        EXPECT_EQ(ids(), c.found);
    }
}

TEST_F(Customers, RefreshListsEveryCustomerAgainWhileTheSearchTextStays)
{
    QWidget* w = open();
    search(w, "ann");
    EXPECT_EQ(ids(), Ids{"2"});
    // The new row does not match "ann", so seeing id 6 after the refresh shows both that the table
    // was read again and that the search text was not applied.
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('New', 'a', 'b', 'c', "
        "'d')");
    click(w, "refresh_customers_button");
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(entry(w, "customer_search_entry")->text(), "ann");
}

TEST_F(Customers, AFailedReadLeavesThePreviousRows)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    QWidget* w = open();
    // Narrows the list to 1 and 4 first, so the final check can tell rows left in place from a
    // full or an empty list.
    search(w, "smith");
    sql("DROP TABLE customers");
    Capture errors(std::cerr);
    // The failed search and the failed refresh each write one line, in this order, starting with
    // the name of the operation.
    search(w, "ann");
    click(w, "refresh_customers_button");
    EXPECT_EQ(ids(), (Ids{"1", "4"}));
    EXPECT_EQ(errors.text(), "search_customers failed: no such table: customers\n"
                             "refresh_view failed: no such table: customers\n");
}

// A desk started from the menu has no terminal: on a server the refusal is shown in a box as well,
// while the embedded file keeps to the one line.
TEST_F(Customers, AStoreFailureIsShownInABoxOnlyOnAServer)
{
    QWidget* w = open();
    sql("DROP TABLE customers");
    if (testing_on_server())
        boxes.expect_error("Database Error", server_refused("relation \"customers\" does not exist"));
    Capture errors(std::cerr);
    click(w, "refresh_customers_button");
    // On a server this proves the box really appeared; scripting it only says how it would be
    // answered.
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(errors.text(), testing_on_server()
                                 ? "refresh_view failed: relation \"customers\" does not exist\n"
                                 : "refresh_view failed: no such table: customers\n");
}

TEST_F(Customers, AddStoresTheTextsThenReportsWhileOpenThenClosesAndListsEveryone)
{
    QWidget* w = open();
    // Narrows the list to one customer, so that the reload of everyone after the save can be seen.
    search(w, "ann");
    click(w, "add_customer_button");
    const auto dialogs = windows_named("add_customer_dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    // A QPointer turns null when its widget is destroyed. The later check therefore holds whether
    // saving hides the dialog or deletes it.
    QPointer<QWidget> dialog = dialogs.front();
    EXPECT_EQ(dialog->windowTitle(), "Add New Customer");
    EXPECT_EQ(dialog->parentWidget(), w);
    EXPECT_EQ(entries_of(dialog), (std::vector<QString>(5)));
    // A lone space counts as filled in, and outer spaces must be stored as typed.
    fill(dialog, {"Zoe", " ", "  Flat 2 ", "ZZ1 9ZZ", "+44 7700"});
    // The callback runs while the box is up. The dialog still being visible and the list still
    // showing just customer 2 fixes the order: store, report, then close and reload.
    boxes.expect_info("Success", "Customer added successfully!", [&] {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(ids(), Ids{"2"});
    });
    click(dialog, "save_customer_button");
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(entry(w, "customer_search_entry")->text(), "ann");
    // Brackets and bars make leading, trailing and lone spaces visible in the comparison.
    EXPECT_EQ(
        sql_text(
            "SELECT '[' || name || '|' || address1 || '|' || address2 || '|' || postcode || '|' || phone "
            "|| ']' FROM customers WHERE id = 6"),
        "[Zoe| |  Flat 2 |ZZ1 9ZZ|+44 7700]");
}

TEST_F(Customers, SaveCustomerRefusesAnyEmptyField)
{
    QWidget* w = open();
    const std::vector<QString> full{"Zoe", "1 Road", "Town", "ZZ1", "0700"};
    // Each turn empties a different field and leaves the other four filled, so a check missing for
    // one field fails under that field's name.
    for (std::size_t empty = 0; empty < full.size(); ++empty) {
        SCOPED_TRACE(field_entries[empty]);
        QWidget* dialog = opened_by_click(w, "add_customer_button", "add_customer_dialog");
        ASSERT_NE(dialog, nullptr);
        auto typed = full;
        typed[empty].clear();
        fill(dialog, typed);
        {
            boxes.expect_error("Input Error", "All fields are required.");
            click(dialog, "save_customer_button");
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(entries_of(dialog), typed);
        // Closes the refused dialog so that the next turn looks for and fills a new one.
        dialog->close();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 5);
}

TEST_F(Customers, EditAsksForASelectionAndDeleteWithoutOneDoesNothing)
{
    QWidget* w = open();
    // One box is scripted for two clicks. If the delete click raised a box too, nothing would be
    // there to answer it and the test would fail.
    boxes.expect_error("Selection Error", "Please select a customer to edit.");
    click(w, "edit_customer_button");
    click(w, "delete_customer_button");
    EXPECT_TRUE(windows_named("edit_customer_dialog").empty());
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 5);
}

TEST_F(Customers, EditStoresEmptyTextsReloadsEveryoneAndClosesWithoutABox)
{
    QWidget* w = open();
    search(w, "smith");
    // The positions refer to the narrowed list, where row 0 is customer 1 and row 1 is customer 4.
    // They are given lower row first, so the dialog must follow the position in the list and not
    // the order of selecting.
    select_rows(*list_, {1, 0}); // both smiths: JOHN SMITH is the topmost
    click(w, "edit_customer_button");
    const auto dialogs = windows_named("edit_customer_dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    QPointer<QWidget> dialog = dialogs.front();
    EXPECT_EQ(dialog->windowTitle(), "Edit Customer");
    EXPECT_EQ(dialog->findChild<QPushButton*>("save_customer_button")->text(), "Save Changes");
    EXPECT_EQ(entries_of(dialog),
              (std::vector<QString>{"JOHN SMITH", "1 High St", "Leeds", "LS1 1AA", "0113"}));
    // Unlike adding, editing accepts empty fields. No box is scripted, so either a refusal or a
    // success message would fail the test.
    fill(dialog, {"John Smith", "", "Leeds ", "", ""});
    click(dialog, "save_customer_button");
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(list_->rows().cell_text(0, 1), "John Smith");
    EXPECT_EQ(
        sql_text(
            "SELECT '[' || name || '|' || address1 || '|' || address2 || '|' || postcode || '|' || phone "
            "|| ']' FROM customers WHERE id = 1"),
        "[John Smith||Leeds ||]");
    // The other selected customer must be left as it was.
    EXPECT_EQ(sql_text("SELECT name FROM customers WHERE id = 4"), "smithson ltd");
}

// Another desk's change to a detail this dialog left alone, or to the same text, is kept without a word.
TEST_F(Customers, SaveChangesWritesOnlyTheChangedDetailsAndKeepsAnotherDesksOthers)
{
    const struct
    {
        const char* other_desk;
        const char* address1;
        const char* stored;
    } cases[] = {
        {"UPDATE customers SET phone = '0999' WHERE id = 2", "3 Low Rd", "[Ann|3 Low Rd|York|YO1 2BB|0999]"},
        {"UPDATE customers SET address1 = '3 Low Rd', name = 'Ann Lee' WHERE id = 2", "3 Low Rd",
         "[Ann Lee|3 Low Rd|York|YO1 2BB|0190]"},
    };
    QWidget* w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other_desk);
        // The cases share one row, so this puts back the columns that they change.
        sql("UPDATE customers SET name = 'Ann', address1 = '2 Low Rd', phone = '0190' WHERE id = 2");
        select_rows(*list_, {1});
        QPointer<QWidget> dialog = opened_by_click(w, "edit_customer_button", "edit_customer_dialog");
        ASSERT_TRUE(dialog);
        // Must run after the dialog has opened and before the save, so that the dialog started
        // from the older details. In the second case the other desk has already stored the same
        // address, which is no conflict, and its new name is kept.
        sql(c.other_desk);
        entry(dialog, "customer_address1_entry")->setText(c.address1);
        click(dialog, "save_customer_button");
        EXPECT_TRUE(!dialog || !dialog->isVisible());
        EXPECT_EQ(sql_text("SELECT '[' || name || '|' || address1 || '|' || address2 || '|' || postcode || "
                           "'|' || phone || ']' FROM customers WHERE id = 2"),
                  c.stored);
    }
}

TEST_F(Customers, SaveChangesOverAnotherDesksChangeToTheSameDetailAsksFirst)
{
    QWidget* w = open();
    select_rows(*list_, {1});
    QPointer<QWidget> dialog = opened_by_click(w, "edit_customer_button", "edit_customer_dialog");
    ASSERT_TRUE(dialog);
    // The other desk changes three details, but this dialog changes just the address and the
    // phone. The question therefore names those two, and the postcode is never in dispute.
    sql("UPDATE customers SET address1 = '9 New Rd', postcode = 'YO9 9ZZ', phone = '0999' WHERE id = 2");
    fill(dialog, {"Ann", "3 Low Rd", "York", "YO1 2BB", "0191"});
    const QString question = "Another desk changed Address 1, Phone of this customer while you were editing "
                             "it. Save your changes over theirs?";
    const char* const stored =
        "SELECT '[' || name || '|' || address1 || '|' || address2 || '|' || postcode || "
        "'|' || phone || ']' FROM customers WHERE id = 2";

    // Answering no writes nothing, keeps the dialog with its typed texts and does not reload the
    // list, which still shows the old address.
    boxes.answer_yes_no("Changed at Another Desk", question, false);
    click(dialog, "save_customer_button");
    EXPECT_TRUE(boxes.all_answered());
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(entries_of(dialog), (std::vector<QString>{"Ann", "3 Low Rd", "York", "YO1 2BB", "0191"}));
    EXPECT_EQ(sql_text(stored), "[Ann|9 New Rd|York|YO9 9ZZ|0999]");
    EXPECT_EQ(list_->rows().cell_text(1, 2), "2 Low Rd");

    // The same question comes again on the second save: the refusal did not make the other desk's
    // texts the new starting point. Answering yes overwrites address and phone, while the other
    // desk's YO9 9ZZ stays.
    boxes.answer_yes_no("Changed at Another Desk", question, true);
    click(dialog, "save_customer_button");
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_EQ(sql_text(stored), "[Ann|3 Low Rd|York|YO9 9ZZ|0191]");
    EXPECT_EQ(list_->rows().cell_text(1, 2), "3 Low Rd");
}

TEST_F(Customers, DeleteRemovesOnlyTheTopmostSelectedRowAfterTheQuestion)
{
    QWidget* w = open();
    // Rows 3 and 1 are customers 4 and 2. Customer 2 is higher in the list, so it is the one to
    // go, although row 3 is named first.
    select_rows(*list_, {3, 1});
    {
        boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", false);
        click(w, "delete_customer_button");
    }
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    // Nothing is selected again after the first answer, so the selection must survive a no. The
    // success box comes after the question and is scripted in that order.
    boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", true);
    boxes.expect_info("Success", "Customer deleted successfully.");
    click(w, "delete_customer_button");
    EXPECT_EQ(ids(), (Ids{"1", "3", "4", "5"}));
    EXPECT_EQ(sql_text("SELECT group_concat(id, ',') FROM customers"), "1,3,4,5");
}

TEST_F(Customers, DeleteThatTheStoreRefusesKeepsTheRow)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    QWidget* w = open();
    select_rows(*list_, {0});
    // Dropped after the list was filled, so there is still a row to select. The question is asked
    // before the store is tried, and no success box is scripted because none may follow the
    // failure.
    sql("DROP TABLE customers");
    Capture errors(std::cerr);
    boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", true);
    click(w, "delete_customer_button");
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(errors.text(), "delete_customer failed: no such table: customers\n");
}

TEST_F(Customers, ACustomerDeletedInOneWindowStaysListedInAnotherAndCannotBeEditedThere)
{
    QWidget* first = open();
    // The second open() repoints list_, so each list is kept in a variable of its own.
    ListView* first_list = list_;
    QWidget* second = open();
    ListView* second_list = list_;
    select_rows(*first_list, {1});
    boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", true);
    boxes.expect_info("Success", "Customer deleted successfully.");
    click(first, "delete_customer_button");
    EXPECT_EQ(ids(second_list), (Ids{"1", "2", "3", "4", "5"}));

    // Row 1 of the second window still shows customer 2. Editing has to consult the store, which
    // no longer has that customer, and then writes a line to std::cerr without opening a dialog.
    select_rows(*second_list, {1});
    Capture errors(std::cerr);
    click(second, "edit_customer_button");
    EXPECT_TRUE(windows_named("edit_customer_dialog").empty());
    EXPECT_EQ(errors.text(), "edit_customer failed: customer 2 is no longer stored\n");
}

// Closing the dialog would drop the typed details without a word while nothing was stored.
TEST_F(Customers, SaveChangesForACustomerDeletedMeanwhileKeepsTheDialog)
{
    QWidget* w = open();
    select_rows(*list_, {2});
    click(w, "edit_customer_button");
    QWidget* dialog = windows_named("edit_customer_dialog").front();
    // Deletes the customer while its dialog is open. The final count of 4 shows that saving did
    // not insert the row again.
    sql("DELETE FROM customers WHERE id = 3");
    entry(dialog, "customer_name_entry")->setText("Mary Jones");
    Capture errors(std::cerr);
    click(dialog, "save_customer_button");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(errors.text(), "save_changes failed: customer 3 is no longer stored\n");
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 4);
}

TEST_F(Customers, ClosingTheWindowClosesItsDialogs)
{
    QWidget* w = open();
    click(w, "add_customer_button");
    // The add dialog is still open here, so it must not block the list or the edit button of its
    // window.
    select_rows(*list_, {0});
    click(w, "edit_customer_button");
    QPointer<QWidget> add = windows_named("add_customer_dialog").front();
    QPointer<QWidget> edit = windows_named("edit_customer_dialog").front();
    entry(add, "customer_name_entry")->setText("typed");
    w->close();
    // Qt postpones deletions requested with deleteLater() until control returns to an event loop.
    // Sending those events by hand completes them now, so the pointers can be checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(add.isNull());
    EXPECT_TRUE(edit.isNull());
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 5);
}

// Sends each text through all five fields and back by three ways: the list, the store and the
// search.
TEST_F(Customers, TypedTextsSurviveTheStoreAndTheListUnchanged)
{
    const auto& texts = typed_texts();
    // The seeded rows go but their ids are not used again, so the first text becomes customer 6
    // and the text at position r customer r + 6.
    sql("DELETE FROM customers");
    QWidget* w = open();
    for (const QString& text : texts) {
        QWidget* dialog = opened_by_click(w, "add_customer_button", "add_customer_dialog");
        ASSERT_NE(dialog, nullptr);
        fill(dialog, std::vector<QString>(5, text));
        // Adding refuses empty fields, so this holds as long as typed_texts() contains no empty
        // text.
        boxes.expect_info("Success", "Customer added successfully!");
        click(dialog, "save_customer_button");
    }
    ASSERT_EQ(list_->rows().rowCount(), static_cast<int>(texts.size()));
    // Column 0 is the id; the texts are in columns 1 to 5.
    for (int r = 0; r < list_->rows().rowCount(); ++r)
        for (int c = 1; c < 6; ++c)
            EXPECT_EQ(list_->rows().cell_text(r, c), texts[static_cast<std::size_t>(r)]) << r << "," << c;
    for (int r = 0; r < static_cast<int>(texts.size()); ++r) {
        SCOPED_TRACE(r);
        const auto stored = find_customer(store_, r + 6);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->phone, texts[static_cast<std::size_t>(r)]);
        // The text is used as a search pattern, and it must find its own customer alone. A text
        // added to typed_texts() that is contained in another, or whose wildcards match another,
        // would break this.
        search(w, texts[static_cast<std::size_t>(r)]);
        EXPECT_EQ(ids(), Ids{std::to_string(r + 6)});
    }
}

} // namespace
} // namespace garage
