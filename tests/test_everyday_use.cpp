// What a person who uses desktop programs every day expects of every window: the keys, readable
// text under a dark theme, the garage's icon, and the busy cursor while work takes a moment.
#include "accounts/accounts_window.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/busy.h"
#include "common/clock.h"
#include "common/contrast.h"
#include "common/desktop.h"
#include "common/desktop_identity.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "common/qt_boxes.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_window.h"
#include "stock/stock_window.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <sqlite3.h>

namespace garage {
namespace {

using namespace testing;

const QDate monday(2026, 3, 2);

// Base fixture: a prepared store and a shown main window. The helpers are public because the case
// tables call them from lambdas and free functions that receive the fixture as a reference, not
// from member functions.
class Everyday : public InTempDir
{
public:
    // A member rather than a local of SetUp, so the date is fixed before the main window is built
    // and stays fixed until the fixture is destroyed. The date is 2 March 2026, which the bookings
    // inserted below write as '02-03-2026'; the two must stay in step or those bookings fall on
    // another day than the one listed.
    const FixedToday today_{monday};

    // The order matters: the base class comes first, then the tables, and only then the main
    // window that works on them. The capture lasts until the end of this function and so also
    // covers the building of the main window.
    void SetUp() override
    {
        InTempDir::SetUp();
        initialize_db(store_);
        Capture quiet(std::cout); // no banner here
        root_ = std::make_unique<RootWindow>();
        main_window(store_, *root_);
        root_->show();
    }

    // Takes things down in the reverse order of SetUp: first the windows opened from the main
    // window, then the main window itself, and the base class's own clean-up last, when no window
    // of the test is left to use what it removes.
    void TearDown() override
    {
        close_other_windows(root_.get());
        root_.reset();
        InTempDir::TearDown();
    }

    // Records a failure unless exactly one window of that name exists, but does not stop the test,
    // because a function that returns a value cannot use ASSERT. It gives null when there is none
    // and the first one when there are several, so callers that go on to use the window check for
    // null.
    QWidget* only_window(const char* name)
    {
        const auto found = windows_named(name);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? nullptr : found.front();
    }

    // The bookings of the calendar's day, listed as the main window lists them.
    ListView* listed_bookings()
    {
        // The calendar reports a selection only when the date really changes. The test's day may
        // already be selected, so the date goes one day ahead and then back, which makes the main
        // window read the bookings again. Rows inserted straight into the table would otherwise
        // not show in the list.
        auto* calendar = root_->findChild<QCalendarWidget*>("booking_calendar");
        calendar->setSelectedDate(monday.addDays(1));
        calendar->setSelectedDate(monday);
        return root_->findChild<ListView*>("bookings_list");
    }

    std::unique_ptr<RootWindow> root_;
};

// Replaces the whole text of each named entry, without key events. A name for which no entry is
// found is passed over silently, so a mistyped name shows up later as a wrong outcome rather than
// here.
void type_into(QWidget* window, const std::vector<std::pair<const char*, QString>>& texts)
{
    for (const auto& [name, text] : texts)
        if (auto* e = entry(window, name))
            e->setText(text);
}

// Joins column 1 of the list, the column that holds the name, in the order shown: two rows give
// "Oil filter, Brake pads". A list that is not found gives the same empty string as a list without
// rows.
QString rows_of(QWidget* window, const char* list_name)
{
    auto* list = window->findChild<ListView*>(list_name);
    QStringList names;
    for (int r = 0; list && r < list->rows().rowCount(); ++r)
        names.append(list->rows().cell_text(r, 1));
    return names.join(", ");
}

// A message box that a case expects. Title and text are handed to the scripted boxes as they
// stand, so a change of wording in the program has to be made in these tables too.
struct Box
{
    ScriptedModal::Kind kind;
    QString title;
    QString text;
};

// One row of the keyboard table: open a window, fill it, press one key in one control, then
// compare. A row without a box means the key must lead to its outcome without any expected
// message.
struct KeyCase
{
    const char* what;
    // Takes the base fixture because this struct stands before the class that has the openers; the
    // table's lambdas cast back to that class.
    std::function<QWidget*(Everyday&)> open;
    std::vector<std::pair<const char*, QString>> typed;
    const char* focused;
    Qt::Key key;
    std::optional<Box> box;
    // Runs after the key, with the window or with null if the key destroyed it. An outcome that
    // looks into the widget therefore belongs only in rows whose window stays open; rows that
    // close their window read the store instead.
    std::function<QString(QWidget*)> outcome;
    QString expected;
    // Whether the window must be gone or hidden after the key. Rejected input and searches expect
    // false, a successful save or Escape in a dialog true.
    bool closes;
};

// Openers for the program's windows. Several of them first insert the rows their window needs, so
// calling one twice on the same store doubles its rows; loops that reuse them delete the tables
// between the cases, or call each such opener once.
class Keyboard : public Everyday
{
public:
    QWidget* booking_dialog()
    {
        return opened_by_click(root_.get(), "add_booking_button", "add_booking_dialog");
    }
    QWidget* edit_booking_dialog()
    {
        sql("INSERT INTO bookings (name, date, job_description, contact) "
            "VALUES ('Ann', '02-03-2026', 'Brakes', '0123')");
        // The edit button works on the selected booking, so the list is refreshed to show the new
        // row and that row is selected before the click. Without a selection the program answers
        // with an error box instead of the dialog.
        select_rows(*listed_bookings(), {0});
        return opened_by_click(root_.get(), "edit_booking_button", "edit_booking_dialog");
    }
    QWidget* customer_window()
    {
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
            "('Ann Lee', '1 Road', 'Town', 'AB1 2CD', '0123'), ('Bob Ray', '2 Road', 'City', 'EF3 4GH', "
            "'0456')");
        return open_customer_window(store_);
    }
    QWidget* add_customer_dialog()
    {
        return opened_by_click(customer_window(), "add_customer_button", "add_customer_dialog");
    }
    QWidget* edit_customer_dialog()
    {
        QWidget* w = customer_window();
        // Selects the first of the two customers inserted by the opener, so edits are expected on
        // that one while the second must stay as it was.
        select_rows(*w->findChild<ListView*>("customer_list"), {0});
        return opened_by_click(w, "edit_customer_button", "edit_customer_dialog");
    }
    QWidget* stock_window()
    {
        sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES "
            "('Oil filter', 3.0, 8.5, 4), ('Brake pads', 18.0, 42.0, 6)");
        view_stock_levels(store_);
        return only_window("stock_window");
    }
    QWidget* add_product_dialog()
    {
        return opened_by_click(stock_window(), "add_product_button", "add_product_dialog");
    }
    QWidget* saved_invoices_window()
    {
        view_saved_invoices_ui(store_);
        return only_window("saved_invoices_window");
    }
    QWidget* settings_window()
    {
        // Opening this window prints the settings it reads; the capture keeps that out of the test
        // output and ends when the function returns.
        Capture quiet(std::cout); // the settings it read
        garage_settings_ui(store_);
        return only_window("settings_window");
    }
    QWidget* accounts_window()
    {
        load_accounts_ui(store_);
        return only_window("load_accounts_window");
    }
    QWidget* create_invoice_window()
    {
        sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil filter', 3.0, 8.5, 4)");
        create_invoice_ui(store_);
        QWidget* w = only_window("create_invoice_window");
        // The product is chosen by typing its id into the combo box. That is id 1 only if the
        // product just inserted is the first the table has ever numbered, which is why the
        // keyboard table also resets the id counters between its cases. The quantity is left to
        // the test.
        if (w)
            w->findChild<QComboBox*>("product_combo")->setEditText("1");
        return w;
    }
};

// For the cases on the embedded file alone: the file of the working directory.
QString stored(const char* query)
{
    // A free function, because the outcome lambdas receive just a widget and have no fixture whose
    // store they could ask.
    return sql_text(Store(), query);
}

// Runs each row of the table from an empty store: open the window, fill it, focus one control,
// press the key there, then compare the box, whether the window closed, and the outcome as one
// string. Qt tells Return on the main keyboard from Enter on the number pad, so the rows are
// spread over both keys.
TEST_F(Keyboard, EachKeyInEachWindowDoesWhatItsButtonOrFrameDoes)
{
    SKIP_ON_SERVER("resets the file's sqlite_sequence between cases");
    using K = ScriptedModal::Kind;
    // Count, a space, then the rows joined. An empty table makes group_concat NULL, and NULL
    // joined to text is NULL again, so ifnull turns it into an empty string. No booking thus reads
    // "0 " with its trailing space, and one saved booking "1 Cy/MOT/0789".
    const auto bookings = [](QWidget*) {
        return stored("SELECT count(*) || ' ' || ifnull(group_concat(name || '/' || job_description "
                      "|| '/' || contact), '') FROM bookings");
    };
    const auto customers = [](QWidget*) {
        return stored("SELECT group_concat(name || '/' || phone, ', ') FROM customers");
    };
    // The sale price is a real number in SQLite, which writes it with a decimal point as text: 42
    // reads "42.0" in the expected strings, while the stock, a whole number, reads "6".
    const auto products = [](QWidget*) {
        return stored("SELECT group_concat(name || '/' || sale_price || '/' || stock, ', ') FROM products");
    };
    // Reads the items waiting on the invoice from the widget, since they are not yet in the store.
    // A row reads "Oil filter - 3 x 8.5", and no rows give the empty string that the over-stock
    // case expects.
    const auto pending = [](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("pending_list");
        QStringList rows;
        for (int r = 0; list && r < list->count(); ++r)
            rows.append(list->item(r)->text());
        return rows.join(", ");
    };
    const std::vector<std::pair<const char*, QString>> booking{
        {"booking_name_entry", "Cy"}, {"booking_job_entry", "MOT"}, {"booking_contact_entry", "0789"}};
    const std::vector<std::pair<const char*, QString>> new_customer{{"customer_name_entry", "Cy Dee"},
                                                                    {"customer_address1_entry", "3 Lane"},
                                                                    {"customer_address2_entry", "Village"},
                                                                    {"customer_postcode_entry", "IJ5 6KL"},
                                                                    {"customer_phone_entry", "0789"}};
    const std::vector<std::pair<const char*, QString>> product{{"product_name_entry", "Wiper"},
                                                               {"product_sale_price_entry", "7.5"},
                                                               {"product_cost_price_entry", "2"},
                                                               {"product_stock_entry", "12"}};
    // The cast is valid because the loop passes the running test itself, which is a Keyboard
    // fixture. The same holds for the other openers here; a test on a different fixture could not
    // use them.
    const auto add_booking = [](Everyday& t) { return static_cast<Keyboard&>(t).booking_dialog(); };
    const auto edit_booking = [](Everyday& t) { return static_cast<Keyboard&>(t).edit_booking_dialog(); };
    const auto add_customer = [](Everyday& t) { return static_cast<Keyboard&>(t).add_customer_dialog(); };
    const auto edit_customer = [](Everyday& t) { return static_cast<Keyboard&>(t).edit_customer_dialog(); };
    const auto customer_list = [](Everyday& t) { return static_cast<Keyboard&>(t).customer_window(); };
    const auto add_product = [](Everyday& t) { return static_cast<Keyboard&>(t).add_product_dialog(); };
    const auto stock_list = [](Everyday& t) { return static_cast<Keyboard&>(t).stock_window(); };
    const auto create_invoice = [](Everyday& t) { return static_cast<Keyboard&>(t).create_invoice_window(); };
    const Box booking_added{K::info, "Success", "Booking added successfully!"};
    const Box customer_added{K::info, "Success", "Customer added successfully!"};
    const Box product_added{K::info, "Success", "Product added successfully!"};
    // The bookings list shows the day again, without the rows of an earlier case.
    const auto main = [](Everyday& t) -> QWidget* {
        t.listed_bookings();
        return t.root_.get();
    };
    const auto saved_invoices = [](Everyday& t) { return static_cast<Keyboard&>(t).saved_invoices_window(); };
    const auto settings = [](Everyday& t) { return static_cast<Keyboard&>(t).settings_window(); };
    const auto accounts = [](Everyday& t) { return static_cast<Keyboard&>(t).accounts_window(); };
    // Makes an outcome that ignores the widget it is given and counts the open windows of one
    // name: "1" shows that a key opened a window or left it open, "0" that an error kept the
    // dialog from opening.
    const auto open = [](const char* name) {
        return [name](QWidget*) { return QString::number(windows_named(name).size()); };
    };
    const Box no_dates{K::error, "Error", "Both start and end dates are required."};

    // Fields in order: description, opener, typed texts, focused control, key, expected box,
    // outcome, expected string, and whether the window closes. Input rows come in groups: a key
    // that saves, one that is refused with an error box and leaves the dialog open, and Escape,
    // which closes without storing what was typed. The rows that focus a button check that the key
    // presses it.
    const KeyCase cases[] = {
        {"Add Booking, Return in the last entry", add_booking, booking, "booking_contact_entry",
         Qt::Key_Return, booking_added, bookings, "1 Cy/MOT/0789", true},
        {"Add Booking, Enter in the first entry", add_booking, booking, "booking_name_entry", Qt::Key_Enter,
         booking_added, bookings, "1 Cy/MOT/0789", true},
        {"Add Booking, Return with an entry empty",
         add_booking,
         {{"booking_name_entry", "Cy"}},
         "booking_name_entry",
         Qt::Key_Return,
         Box{K::error, "Error", "All fields are required!"},
         bookings,
         "0 ",
         false},
        {"Add Booking, Escape", add_booking, booking, "booking_job_entry", Qt::Key_Escape, std::nullopt,
         bookings, "0 ", true},
        {"Edit Booking, Return",
         edit_booking,
         {{"edit_booking_job_entry", "Tyres"}},
         "edit_booking_job_entry",
         Qt::Key_Return,
         Box{K::info, "Success", "Booking updated successfully."},
         bookings,
         "1 Ann/Tyres/0123",
         true},
        {"Edit Booking, Escape",
         edit_booking,
         {{"edit_booking_job_entry", "Tyres"}},
         "edit_booking_name_entry",
         Qt::Key_Escape,
         std::nullopt,
         bookings,
         "1 Ann/Brakes/0123",
         true},
        {"Add Customer, Return", add_customer, new_customer, "customer_postcode_entry", Qt::Key_Return,
         customer_added, customers, "Ann Lee/0123, Bob Ray/0456, Cy Dee/0789", true},
        {"Add Customer, Enter with an entry empty",
         add_customer,
         {{"customer_name_entry", "Cy Dee"}},
         "customer_name_entry",
         Qt::Key_Enter,
         Box{K::error, "Input Error", "All fields are required."},
         customers,
         "Ann Lee/0123, Bob Ray/0456",
         false},
        {"Add Customer, Escape", add_customer, new_customer, "customer_phone_entry", Qt::Key_Escape,
         std::nullopt, customers, "Ann Lee/0123, Bob Ray/0456", true},
        {"Edit Customer, Enter",
         edit_customer,
         {{"customer_phone_entry", "0999"}},
         "customer_phone_entry",
         Qt::Key_Enter,
         std::nullopt,
         customers,
         "Ann Lee/0999, Bob Ray/0456",
         true},
        {"Edit Customer, Escape",
         edit_customer,
         {{"customer_phone_entry", "0999"}},
         "customer_name_entry",
         Qt::Key_Escape,
         std::nullopt,
         customers,
         "Ann Lee/0123, Bob Ray/0456",
         true},
        {"Add New Product, Return", add_product, product, "product_name_entry", Qt::Key_Return, product_added,
         products, "Oil filter/8.5/4, Brake pads/42.0/6, Wiper/7.5/12", true},
        {"Add New Product, Return with a stock that is no whole number",
         add_product,
         {{"product_name_entry", "Wiper"},
          {"product_sale_price_entry", "7.5"},
          {"product_stock_entry", "1.5"}},
         "product_stock_entry",
         Qt::Key_Return,
         Box{K::error, "Input Error", "Sale price must be a number and stock must be an integer."},
         products,
         "Oil filter/8.5/4, Brake pads/42.0/6",
         false},
        {"Add New Product, Escape", add_product, product, "product_stock_entry", Qt::Key_Escape, std::nullopt,
         products, "Oil filter/8.5/4, Brake pads/42.0/6", true},
        {"Customer search, Return",
         customer_list,
         {{"customer_search_entry", "bob"}},
         "customer_search_entry",
         Qt::Key_Return,
         std::nullopt,
         [](QWidget* w) { return rows_of(w, "customer_list"); },
         "Bob Ray",
         false},
        {"Stock search, Enter",
         stock_list,
         {{"stock_search_entry", "PADS"}},
         "stock_search_entry",
         Qt::Key_Enter,
         std::nullopt,
         [](QWidget* w) { return rows_of(w, "stock_list"); },
         "Brake pads",
         false},
        {"Create Invoice quantity, Return",
         create_invoice,
         {{"quantity_entry", "3"}},
         "quantity_entry",
         Qt::Key_Return,
         std::nullopt,
         pending,
         "Oil filter - 3 x 8.5",
         false},
        {"Create Invoice quantity, Return above the stock",
         create_invoice,
         {{"quantity_entry", "5"}},
         "quantity_entry",
         Qt::Key_Return,
         Box{K::error, "Stock Error", "Not enough stock available or invalid quantity"},
         pending,
         "",
         false},
        {"Main window Customers button, Return",
         main,
         {},
         "customers_button",
         Qt::Key_Return,
         std::nullopt,
         open("customer_window"),
         "1",
         false},
        {"Main window Add Booking button, Enter",
         main,
         {},
         "add_booking_button",
         Qt::Key_Enter,
         std::nullopt,
         open("add_booking_dialog"),
         "1",
         false},
        {"Main window Edit Booking button, Return with no booking selected",
         main,
         {},
         "edit_booking_button",
         Qt::Key_Return,
         Box{K::error, "Selection Error", "Please select a booking to edit."},
         open("edit_booking_dialog"),
         "0",
         false},
        {"Add Booking Save button, Return", add_booking, booking, "save_booking_button", Qt::Key_Return,
         booking_added, bookings, "1 Cy/MOT/0789", true},
        {"Edit Booking Save Changes button, Enter",
         edit_booking,
         {{"edit_booking_contact_entry", "0999"}},
         "save_booking_changes_button",
         Qt::Key_Enter,
         Box{K::info, "Success", "Booking updated successfully."},
         bookings,
         "1 Ann/Brakes/0999",
         true},
        {"Customer Management Add New Customer button, Return",
         customer_list,
         {},
         "add_customer_button",
         Qt::Key_Return,
         std::nullopt,
         open("add_customer_dialog"),
         "1",
         false},
        {"Customer Management Search button, Return",
         customer_list,
         {{"customer_search_entry", "ann"}},
         "customer_search_button",
         Qt::Key_Return,
         std::nullopt,
         [](QWidget* w) { return rows_of(w, "customer_list"); },
         "Ann Lee",
         false},
        {"Add Customer Save button, Enter", add_customer, new_customer, "save_customer_button", Qt::Key_Enter,
         customer_added, customers, "Ann Lee/0123, Bob Ray/0456, Cy Dee/0789", true},
        {"Stock Levels Increase Stock button, Return with no product selected",
         stock_list,
         {},
         "increase_stock_button",
         Qt::Key_Return,
         Box{K::info, "Selection Required", "Please select an item to adjust."},
         products,
         "Oil filter/8.5/4, Brake pads/42.0/6",
         false},
        {"Add New Product Save button, Return", add_product, product, "save_product_button", Qt::Key_Return,
         product_added, products, "Oil filter/8.5/4, Brake pads/42.0/6, Wiper/7.5/12", true},
        {"Create Invoice Add Item button, Return",
         create_invoice,
         {{"quantity_entry", "2"}},
         "add_item_button",
         Qt::Key_Return,
         std::nullopt,
         pending,
         "Oil filter - 2 x 8.5",
         false},
        {"Saved Invoices Open Invoice button, Return with no invoice selected",
         saved_invoices,
         {},
         "open_invoice_button",
         Qt::Key_Return,
         Box{K::error, "Selection Error", "No invoice selected. Please select an invoice to print."},
         open("saved_invoices_window"),
         "1",
         false},
        {"Settings Save Settings button, Return",
         settings,
         {},
         "save_settings_button",
         Qt::Key_Return,
         Box{K::info, "Settings Saved", "Garage settings saved successfully."},
         [](QWidget*) { return QString::number(QFile::exists("garage_settings.txt")); },
         "1",
         false},
        {"Load Accounts Calculate and Export button, Return",
         accounts,
         {},
         "calculate_and_export_button",
         Qt::Key_Return,
         no_dates,
         open("load_accounts_window"),
         "1",
         false},
        {"Load Accounts start date, Return with the end date empty",
         accounts,
         {{"start_date_entry", "01-03-2026"}},
         "start_date_entry",
         Qt::Key_Return,
         no_dates,
         open("load_accounts_window"),
         "1",
         false},
        {"Load Accounts end date, Enter",
         accounts,
         {{"start_date_entry", "01-03-2026"}, {"end_date_entry", "31-03-2026"}},
         "end_date_entry",
         Qt::Key_Enter,
         Box{K::info, "Result", "No invoices found for the given date range."},
         open("load_accounts_window"),
         "1",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The openers insert their own rows, so the tables are emptied before a window is opened.
        // Otherwise the counts and joined names would include rows of earlier cases.
        sql("DELETE FROM bookings");
        sql("DELETE FROM customers");
        sql("DELETE FROM products");
        // SQLite keeps the last id of each AUTOINCREMENT table here, and deleting the rows does
        // not lower it. Clearing it makes the next product id 1 again, the id that the invoice
        // cases type into the product box.
        sql("DELETE FROM sqlite_sequence");
        // The settings case passes when this file exists, so a file left from before would let it
        // pass without anything being saved.
        QFile::remove("garage_settings.txt");
        ScriptedModal boxes;
        // A guarded pointer, because a key that closes the dialog may also delete it. It then
        // reads null, where a plain pointer would dangle in the checks below.
        QPointer<QWidget> window = c.open(*this);
        ASSERT_TRUE(window);
        type_into(window, c.typed);
        auto* focused = window->findChild<QWidget*>(c.focused);
        ASSERT_NE(focused, nullptr) << c.focused;
        // A widget has the keyboard focus only inside the active window, so the window is
        // activated before the focus is set. The check that follows stops the test if the key
        // would go elsewhere.
        QApplication::setActiveWindow(window);
        focused->setFocus();
        ASSERT_TRUE(focused->hasFocus());
        // The box is announced before the key is pressed, because the program raises it while it
        // is still handling that key.
        if (c.box && c.box->kind == K::info)
            boxes.expect_info(c.box->title, c.box->text);
        else if (c.box)
            boxes.expect_error(c.box->title, c.box->text);
        QTest::keyClick(focused, c.key);
        EXPECT_TRUE(boxes.all_answered());
        // Hidden and deleted both count as closed, so the check does not depend on how a dialog is
        // disposed of.
        EXPECT_EQ(!window || !window->isVisible(), c.closes);
        EXPECT_EQ(c.outcome(window), c.expected);
        close_other_windows(root_.get());
    }
}

// Walks the focus with Tab from the first entry and compares each stop with the listed order. The
// loop makes one step more than there are gaps between the entries: with three booking entries,
// steps 1 and 2 reach the second and third entry and step 3 reaches the save button.
TEST_F(Keyboard, TabStillMovesThroughTheEntriesInTheirOrderToTheSaveButton)
{
    const struct
    {
        const char* what;
        // Takes the derived fixture, so pointers to its member functions can stand in the table
        // directly; std::function calls them on the fixture it is given.
        std::function<QWidget*(Keyboard&)> open;
        std::vector<const char*> order;
        const char* save;
    } cases[] = {
        {"Add New Booking",
         &Keyboard::booking_dialog,
         {"booking_name_entry", "booking_job_entry", "booking_contact_entry"},
         "save_booking_button"},
        {"Edit Booking",
         &Keyboard::edit_booking_dialog,
         {"edit_booking_name_entry", "edit_booking_job_entry", "edit_booking_contact_entry"},
         "save_booking_changes_button"},
        {"Add New Customer",
         [](Keyboard& t) { return t.add_customer_dialog(); },
         {"customer_name_entry", "customer_address1_entry", "customer_address2_entry",
          "customer_postcode_entry", "customer_phone_entry"},
         "save_customer_button"},
        {"Add New Product",
         &Keyboard::add_product_dialog,
         {"product_name_entry", "product_sale_price_entry", "product_cost_price_entry",
          "product_stock_entry"},
         "save_product_button"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* dialog = c.open(*this);
        ASSERT_NE(dialog, nullptr);
        QApplication::setActiveWindow(dialog);
        entry(dialog, c.order.front())->setFocus();
        for (std::size_t i = 1; i <= c.order.size(); ++i) {
            // The key goes to whatever has the focus now, not to the entry expected there. A wrong
            // stop therefore carries on from the real position, and the failure names the step at
            // which the order first broke.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The cast gives both branches a common type; a line edit pointer and a button pointer
            // have none of their own.
            QWidget* next = i < c.order.size() ? static_cast<QWidget*>(entry(dialog, c.order[i]))
                                               : dialog->findChild<QPushButton*>(c.save);
            EXPECT_EQ(QApplication::focusWidget(), next) << i;
        }
        close_other_windows(root_.get());
    }
}

// What a screen reader is told of one control: its role, its name and the labels it is labelled by.
struct Spoken
{
    // The widget's object name, by which the tables find a control. It may be empty for widgets
    // that were given none, and serves in the failure messages as well.
    std::string object;
    QAccessible::Role role;
    bool focusable;
    // The editor of an editable combo box, which is labelled through its combo box.
    bool in_combo_box;
    // The accessible name of the control itself. For entries and combo boxes the tests look at the
    // labels instead, the texts of the controls that the accessibility layer reports as labelling
    // this one.
    QString name;
    QStringList labels;
};

// Every shown control of the window, as the accessibility layer walks it; the cells of lists and
// of the calendar are their rows, not controls.
void walk_controls(QAccessibleInterface* node, std::vector<Spoken>& found, bool in_combo_box = false)
{
    // An invisible node ends the walk for everything below it too, and a null node is accepted, so
    // callers need no check of their own.
    if (!node || node->state().invisible)
        return;
    // Cells of a table have interfaces but no widget behind them, so this test is what leaves them
    // out. The walk still goes through their children, and real widgets further down are found.
    if (qobject_cast<QWidget*>(node->object())) {
        QStringList labels;
        for (const auto& [label, relation] : node->relations(QAccessible::Label))
            labels.append(label->text(QAccessible::Name));
        found.push_back({node->object()->objectName().toStdString(), node->role(),
                         node->state().focusable != 0, in_combo_box, node->text(QAccessible::Name), labels});
    }
    // The flag is set anew at each level and is true just for the direct children of a combo box,
    // which is where the line edit of an editable one sits.
    for (int i = 0; i < node->childCount(); ++i)
        walk_controls(node->child(i), found, node->role() == QAccessible::ComboBox);
}

// Opens a window as its button in the main window does, and finds it by its name.
std::function<QWidget*(Keyboard&)> window_from(void (*open)(const Store&), const char* name)
{
    // The opener takes the store and returns nothing, so the window is looked up by its object
    // name afterwards. The result is null, with a failure recorded, if the window did not appear.
    return [open, name](Keyboard& k) {
        open(k.test_store());
        return k.only_window(name);
    };
}

// Lists the controls in the order of the accessibility tree, the window itself first if it is
// shown.
std::vector<Spoken> controls_in(QWidget* window)
{
    std::vector<Spoken> found;
    walk_controls(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

// Checks in two passes for each window. First, no focusable control may have a blank name, and
// each entry or combo box must have exactly one label. Then the listed controls must be spoken by
// the exact text in the table. The first pass also catches a control that is added later and not
// entered in the table.
TEST_F(Keyboard, AScreenReaderNamesEveryControlAndEachEntryByItsLabel)
{
    const struct
    {
        const char* what;
        std::function<QWidget*(Keyboard&)> open;
        // The entries and combo boxes with the label each is spoken by, and the named lists.
        std::vector<std::pair<const char*, QString>> named;
    } cases[] = {
        {"Main window",
         [](Keyboard& k) { return static_cast<QWidget*>(k.root_.get()); },
         {{"bookings_list", "Bookings"},
          {"qt_calendar_calendarview", "Calendar"},
          {"qt_calendar_prevmonth", "Previous month"},
          {"qt_calendar_nextmonth", "Next month"},
          {"qt_calendar_monthbutton", "Month"},
          {"qt_calendar_yearbutton", "Year"}}},
        {"Add New Booking",
         &Keyboard::booking_dialog,
         {{"booking_name_entry", "Customer Name:"},
          {"booking_job_entry", "Job Description:"},
          {"booking_contact_entry", "Contact Number:"}}},
        {"Edit Booking",
         &Keyboard::edit_booking_dialog,
         {{"edit_booking_name_entry", "Name:"},
          {"edit_booking_job_entry", "Job Description:"},
          {"edit_booking_contact_entry", "Contact:"}}},
        {"Customer Management",
         [](Keyboard& t) { return t.customer_window(); },
         {{"customer_search_entry", "Search:"}, {"customer_list", "Customers"}}},
        {"Edit Customer",
         [](Keyboard& t) { return t.edit_customer_dialog(); },
         {{"customer_name_entry", "Name:"},
          {"customer_address1_entry", "Address 1:"},
          {"customer_address2_entry", "Address 2:"},
          {"customer_postcode_entry", "Postcode:"},
          {"customer_phone_entry", "Phone:"}}},
        {"Stock Levels",
         &Keyboard::stock_window,
         {{"stock_search_entry", "Search:"}, {"stock_list", "Stock"}}},
        {"Add New Product",
         &Keyboard::add_product_dialog,
         {{"product_name_entry", "Name:"},
          {"product_sale_price_entry", "Sale Price:"},
          {"product_cost_price_entry", "Cost Price:"},
          {"product_stock_entry", "Stock:"}}},
        {"Create Invoice",
         &Keyboard::create_invoice_window,
         {{"customer_combo", "Customer:"},
          {"product_combo", "Product:"},
          {"quantity_entry", "Quantity:"},
          {"pending_list", "Items"}}},
        {"Saved Invoices",
         window_from(view_saved_invoices_ui, "saved_invoices_window"),
         {{"invoice_search_entry", "Search"}, {"saved_invoices_list", "Invoices"}}},
        {"Garage Settings",
         window_from([](const Store& store) { garage_settings_ui(store); }, "settings_window"),
         {{"settings_name_entry", "Garage Name:"},
          {"settings_address1_entry", "Address Line 1:"},
          {"settings_address2_entry", "Address Line 2:"},
          {"settings_postcode_entry", "Postcode:"},
          {"settings_contact_entry", "Contact Number:"},
          {"settings_vat_number_entry", "VAT Number (if applicable):"}}},
        {"Accounts",
         window_from(load_accounts_ui, "load_accounts_window"),
         {{"start_date_entry", "Start Date (DD-MM-YYYY):"}, {"end_date_entry", "End Date (DD-MM-YYYY):"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* window = c.open(*this);
        ASSERT_NE(window, nullptr);
        const auto found = controls_in(window);
        // Counted so that the pass cannot succeed on nothing: a walk that found no controls, or
        // stopped at the window, would otherwise meet all the conditions without testing one.
        int focusable = 0;
        for (const Spoken& s : found) {
            if (!s.focusable)
                continue;
            ++focusable;
            SCOPED_TRACE(s.object + " of role " + std::to_string(s.role));
            EXPECT_FALSE(s.name.trimmed().isEmpty());
            // The line edit inside a combo box is excused because its label is tied to the combo
            // box, which is held to the same rule itself.
            if ((s.role == QAccessible::EditableText && !s.in_combo_box) || s.role == QAccessible::ComboBox) {
                EXPECT_EQ(s.labels.size(), 1) << s.labels.join(" | ").toStdString();
            }
        }
        EXPECT_GT(focusable, 1);
        for (const auto& [object, name] : c.named) {
            SCOPED_TRACE(object);
            const auto it =
                std::find_if(found.begin(), found.end(), [&](const Spoken& s) { return s.object == object; });
            ASSERT_NE(it, found.end());
            // Entries and combo boxes are compared by their label, lists and calendar parts by
            // their own name. Asking for value(0) gives an empty string when there is no label, so
            // a missing label fails the comparison instead of reading past the end.
            const bool labelled = it->role == QAccessible::EditableText || it->role == QAccessible::ComboBox;
            EXPECT_EQ((labelled ? it->labels.value(0) : it->name).toStdString(), name.toStdString());
        }
        close_other_windows(root_.get());
    }
}

// Runs the whole application start and answers its first question with Escape. The fixture's main
// window is removed beforehand, so the windows found are those that the start itself opens.
TEST_F(Keyboard, EscapeInTheAgreementIsDisagreeAndEndsWithStatusZero)
{
    close_other_windows(root_.get());
    root_.reset();
    bool escaped = false;
    // The start does not return until the agreement is answered, so the answer has to be queued
    // before the call. With a delay of zero it runs as soon as the event loop of the agreement
    // takes its first events.
    QTimer::singleShot(0, [&] {
        QWidget* agreement = only_window("agreement_window");
        ASSERT_NE(agreement, nullptr);
        QApplication::setActiveWindow(agreement);
        // If no widget has the focus the key goes to the window itself, so the test does not
        // depend on which control the agreement focuses first.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : agreement;
        QTest::keyClick(focused, Qt::Key_Escape);
        escaped = true;
    });
    Capture out(std::cout);
    EXPECT_EQ(main_application(store_), 0);
    // A failed ASSERT inside the timer leaves only the lambda, not the test. This flag shows that
    // the key was really sent, rather than the start having returned zero for some other reason.
    EXPECT_TRUE(escaped);
    EXPECT_EQ(windows_named("agreement_window").size(), 0u);
    // Disagree never builds the main window.
    EXPECT_EQ(out.text().find("Image 'main_logo' not found in image_storage."), std::string::npos);
}

// Asks the question once for each button, with a new main window each time. The answer must match
// the button, and the main window must be visible after Agree and stay hidden after Disagree.
TEST_F(Keyboard, ReturnOnAgreeOrDisagreeInTheAgreementPressesIt)
{
    close_other_windows(root_.get());
    root_.reset();
    for (const auto& [button, agreed] :
         {std::pair{"agree_button", true}, std::pair{"disagree_button", false}}) {
        SCOPED_TRACE(button);
        RootWindow root;
        bool pressed = false;
        // The button is copied into the capture by name because C++17 does not let a lambda
        // capture a structured binding directly. The timer is queued first, since asking blocks
        // until the agreement closes.
        QTimer::singleShot(0, [&, button = button] {
            QWidget* agreement = only_window("agreement_window");
            ASSERT_NE(agreement, nullptr);
            QApplication::setActiveWindow(agreement);
            auto* focused = agreement->findChild<QPushButton*>(button);
            ASSERT_NE(focused, nullptr);
            focused->setFocus();
            // Guarded, because the key just below normally closes the agreement and may delete it
            // before the pointer is looked at again.
            QPointer<QWidget> still_open = agreement;
            QTest::keyClick(focused, Qt::Key_Return);
            pressed = true;
            // A key that did nothing leaves the question open; the frame's close ends it as Disagree.
            if (still_open && still_open->isVisible())
                still_open->close();
        });
        EXPECT_EQ(ask_agreement(root), agreed);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(root.isVisible(), agreed);
        EXPECT_EQ(windows_named("agreement_window").size(), 0u);
    }
}

// Two clicks on the row's second cell, as the mouse gives a double click.
void double_click_row(ListView& list, int row)
{
    // visualRect answers in the coordinates of the viewport, which is also the widget that
    // receives an item view's mouse events. Sending the clicks to the list itself would miss the
    // row by the height of the header.
    const QPoint at = list.visualRect(list.model()->index(row, 1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Selects both rows and then double-clicks the second. If the action took the first selected row,
// the dialog would show the first customer or booking, or the first invoice would be opened, so
// the expected strings all belong to the second row.
TEST_F(Keyboard, ADoubleClickOnARowDoesWhatItsButtonDoesForThatRowAlone)
{
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
        "('Ann Lee', '1 Road', 'Town', 'AB1 2CD', '0123'), ('Bob Ray', '2 Road', 'City', 'EF3 4GH', '0456')");
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES "
        "('Ann', '02-03-2026', 'Brakes', '0123'), ('Bob', '02-03-2026', 'Tyres', '0456')");
    sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES "
        "(1, '02-03-2026', 17.0, 3.4), (2, '02-03-2026', 8.5, 1.7)");
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 2, 8.5), "
        "(2, 1, 1, 8.5)");
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil filter', 3.0, 8.5, 4)");
    QDir().mkpath("images");
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save("images/Garage.png"));
    QStringList opened;
    // Replaces the desktop's own file opener and records the file name without its directory, so
    // no viewer starts and the invoice case can compare "invoice_2.pdf".
    set_desktop_opener_for_tests([&](const QString& path) { opened.append(QFileInfo(path).fileName()); });

    // Reads the name from the one open edit dialog. With no dialog or several it returns a text
    // that matches no expected name, so the comparison fails with a readable reason instead of
    // using a missing window.
    const auto named_in = [](const char* dialog, const char* entry_name) {
        return [dialog, entry_name] {
            const auto found = windows_named(dialog);
            return found.size() == 1 ? entry(found.front(), entry_name)->text() : QString("no one dialog");
        };
    };
    const struct
    {
        const char* what;
        std::function<QWidget*(Keyboard&)> open;
        const char* list;
        std::optional<Box> box;
        std::function<QString()> outcome;
        QString expected;
    } cases[] = {
        {"Customer Management", [](Keyboard& t) { return open_customer_window(t.test_store()); },
         "customer_list", std::nullopt, named_in("edit_customer_dialog", "customer_name_entry"), "Bob Ray"},
        {"the bookings list",
         [](Keyboard& t) -> QWidget* {
             t.listed_bookings();
             return t.root_.get();
         },
         "bookings_list", std::nullopt, named_in("edit_booking_dialog", "edit_booking_name_entry"), "Bob"},
        {"Saved Invoices", &Keyboard::saved_invoices_window, "saved_invoices_list",
         Box{ScriptedModal::Kind::info, "Print Invoice", "Invoice 2 PDF has been prepared for printing."},
         [&] { return opened.join(", "); }, "invoice_2.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedModal boxes;
        if (c.box)
            boxes.expect_info(c.box->title, c.box->text);
        QWidget* window = c.open(*this);
        ASSERT_NE(window, nullptr);
        auto* list = window->findChild<ListView*>(c.list);
        // Both seeded rows must be listed before the double click; with one row missing, the row
        // under the mouse would not be the second one.
        ASSERT_EQ(list->rows().rowCount(), 2);
        select_rows(*list, {0, 1});
        double_click_row(*list, 1);
        EXPECT_TRUE(boxes.all_answered());
        EXPECT_EQ(c.outcome(), c.expected);
        // The double click must also reduce the selection to its own row, so that a button pressed
        // afterwards works on the same record.
        EXPECT_EQ(list->selected_row(), 1);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
        close_other_windows(root_.get());
    }
    // The recording opener refers to a list local to this test, so it is taken out before that
    // list ends.
    set_desktop_opener_for_tests({});
}

// Adds nothing to its base; it gives the placement test a suite name of its own while keeping the
// window openers.
class DialogPlacement : public Keyboard
{
};

// Opens each dialog twice, once from a window well inside the screen and once from a window
// centred on the screen's bottom right corner. Centred there, the dialog would have most of its
// area off the screen, so it must be pushed back until its corner meets the corner of the usable
// area.
TEST_F(DialogPlacement, EachDialogOpensCentredOverTheWindowThatOpenedItAndKeepsAboveIt)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* what;
        std::function<QWidget*(Keyboard&)> opener;
        const char* button;
        const char* dialog;
    } cases[] = {
        {"Add New Booking", [](Keyboard& t) -> QWidget* { return t.root_.get(); }, "add_booking_button",
         "add_booking_dialog"},
        {"Edit Booking",
         [](Keyboard& t) -> QWidget* {
             // Inside a test body the plain name finds the fixture's member first, and that needs
             // an object this captureless lambda does not have. The qualified name picks the free
             // function that takes the store as an argument.
             garage::testing::sql(t.test_store(),
                                  "INSERT INTO bookings (name, date, job_description, contact) "
                                  "VALUES ('Ann', '02-03-2026', 'Brakes', '0123')");
             select_rows(*t.listed_bookings(), {0});
             return t.root_.get();
         },
         "edit_booking_button", "edit_booking_dialog"},
        {"Add New Customer", [](Keyboard& t) { return t.customer_window(); }, "add_customer_button",
         "add_customer_dialog"},
        {"Edit Customer",
         [](Keyboard& t) {
             QWidget* w = t.customer_window();
             select_rows(*w->findChild<ListView*>("customer_list"), {0});
             return w;
         },
         "edit_customer_button", "edit_customer_dialog"},
        {"Add New Product", &Keyboard::stock_window, "add_product_button", "add_product_dialog"},
    };
    for (const auto& c : cases) {
        for (const bool in_the_corner : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (in_the_corner ? ", its opener off the screen's corner" : ""));
            // The openers insert their rows on each call and are called twice for each dialog, so
            // the tables are emptied first to keep the lists at their intended rows.
            sql("DELETE FROM bookings");
            sql("DELETE FROM customers");
            sql("DELETE FROM products");
            ScriptedModal boxes;
            QWidget* opener = c.opener(*this);
            ASSERT_NE(opener, nullptr);
            // The frame is used throughout, title bar and borders included, because move() places
            // the frame's corner. Mixing it with the inner geometry would shift the centre by the
            // size of the title bar.
            QRect where = opener->frameGeometry();
            where.moveCenter(in_the_corner ? room.bottomRight()
                                           : room.topLeft() + QPoint(room.width() / 3, room.height() / 3));
            opener->move(where.topLeft());
            QWidget* dialog = opened_by_click(opener, c.button, c.dialog);
            ASSERT_NE(dialog, nullptr);
            const QRect placed = dialog->frameGeometry();
            if (in_the_corner)
                EXPECT_EQ(placed.bottomRight(), room.bottomRight());
            else
                EXPECT_EQ(placed.center(), opener->frameGeometry().center());
            ASSERT_NE(dialog->windowHandle(), nullptr);
            // Being centred is not enough to stay in front. The window system keeps a dialog above
            // its opener through this link between the two native windows, which exist only once
            // the widgets have been shown.
            EXPECT_EQ(dialog->windowHandle()->transientParent(), opener->windowHandle());
            // The window manager hears of the owner only from a window of the dialog type.
            EXPECT_EQ(dialog->windowType(), Qt::Dialog);
            close_other_windows(root_.get());
        }
    }
}

// The palette of a dark desktop theme, as Fusion draws it.
QPalette dark_palette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(235, 235, 235);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Builds the main window under a dark theme and gives the application its former style and palette
// back afterwards.
class DarkTheme : public Everyday
{
protected:
    void SetUp() override
    {
        // The style is remembered by name, not by pointer, because the application owns its style
        // and may delete the old one when a new one is set. TearDown creates a fresh one from this
        // name.
        old_style_ = QApplication::style()->name();
        old_palette_ = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(dark_palette());
        // Comes after the palette is set, so the windows meet the dark theme while they are being
        // built. Changing the theme under windows that are already open is tested separately.
        Everyday::SetUp();
    }
    void TearDown() override
    {
        // The windows go first, so none of them has to react to the theme being changed back.
        Everyday::TearDown();
        QApplication::setStyle(QStyleFactory::create(old_style_));
        QApplication::setPalette(old_palette_);
    }

    QString old_style_;
    QPalette old_palette_;
};

// The colour the calendar draws a day of the week in, its dates and its heading alike.
QColor day_colour(const QCalendarWidget& calendar, Qt::DayOfWeek day)
{
    // A text format without a foreground has an empty brush, whose colour says nothing about what
    // is drawn. The calendar then uses the text colour of its palette, and so does this function.
    const QBrush brush = calendar.weekdayTextFormat(day).foreground();
    return brush.style() == Qt::NoBrush ? calendar.palette().color(QPalette::Text) : brush.color();
}

const Qt::DayOfWeek week[] = {Qt::Monday, Qt::Tuesday,  Qt::Wednesday, Qt::Thursday,
                              Qt::Friday, Qt::Saturday, Qt::Sunday};

// The ratio is (lighter + 0.05) / (darker + 0.05) over the relative luminances. Black and white
// give 1.05 / 0.05 = 21, a colour on itself gives 1, and #777777, with a luminance of about 0.184,
// gives 1.05 / 0.234, about 4.48, which is just under the 4.5 asked for below.
TEST(Contrast, FollowsTheRelativeLuminanceOfEachColour)
{
    const struct
    {
        QColor a, b;
        double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor("#777777"), Qt::white, 4.48},
        {QColor(173, 216, 230), Qt::black, 13.74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.name().toStdString() + " on " + c.b.name().toStdString());
        EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01);
        // The order of the two colours must not matter, so each pair is measured both ways round.
        EXPECT_NEAR(contrast_ratio(c.b, c.a), c.ratio, 0.01);
    }
    EXPECT_EQ(text_colour_on(QColor("#202020")), QColor(Qt::white));
    EXPECT_EQ(text_colour_on(QColor("#E8E8E8")), QColor(Qt::black));
}

// A colour that already reads comes back unchanged; another is darkened or lightened no further
// than needed. Pure red on white reaches about 4.0, and #ee0000 is the first darker red to pass,
// at about 4.53, while #ef0000 still stays just below 4.5.
TEST(Contrast, AColourThatDoesNotReadIsShadedInItsOwnHueJustEnough)
{
    const QColor white(Qt::white), dark_grey(30, 30, 30), red(Qt::red);
    const struct
    {
        QColor wanted;
        // The result has to read on all of these at once. Adding the lighter of the two dark greys
        // therefore moves the expected red from #ff2f2f to the paler #ff5b5b. Their order counts
        // too, since the first decides when no shade will do.
        std::vector<QColor> backgrounds;
        QColor readable;
    } cases[] = {
        {Qt::black, {white}, Qt::black},
        {QColor(235, 235, 235), {dark_grey, QColor(45, 45, 48)}, QColor(235, 235, 235)},
        {red, {white}, QColor("#ee0000")},
        {red, {dark_grey}, QColor("#ff2f2f")},
        {red, {dark_grey, QColor(45, 45, 48)}, QColor("#ff5b5b")},
        // No red reads on both white and dark grey: black, which reads best on the first, is taken.
        {red, {white, QColor(64, 64, 64)}, Qt::black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted.name().toStdString() + " on " + c.backgrounds.front().name().toStdString());
        // Compared as "#rrggbb" text, so a failure prints both colours in a form that can be
        // looked up, and differences in alpha or in how the colour was specified do not count.
        EXPECT_EQ(readable_on(c.wanted, c.backgrounds).name().toStdString(), c.readable.name().toStdString());
    }
}

// Gathers the background and text colours of booking rows, invoice buttons and calendar days into
// one list, then puts the same two checks to each pair: the background is still the intended one,
// and the text on it reaches 4.5.
TEST_F(DarkTheme, EveryBackgroundTheProgramSetsKeepsItsTextReadable)
{
    // Makes sure the test can fail at all: the theme's near-white text on the light row colour has
    // a contrast close to 1, so rows that kept the theme's text would be unreadable.
    ASSERT_LT(contrast_ratio(QApplication::palette().color(QPalette::Text), QColor("#E8E8E8")), 4.5)
        << "the theme's own text would not read on the program's backgrounds";
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES "
        "('Ann', '02-03-2026', 'Brakes', '0123'), ('Bob', '02-03-2026', 'MOT', '0456')");
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil filter', 3.0, 8.5, 4)");
    ListView* bookings = listed_bookings();
    create_invoice_ui(store_);
    QWidget* invoice = only_window("create_invoice_window");
    ASSERT_NE(invoice, nullptr);

    struct Pair
    {
        std::string what;
        QColor background, text, background_wanted;
    };
    std::vector<Pair> pairs;
    for (int row = 0; row < bookings->rows().rowCount(); ++row) {
        const QModelIndex cell = bookings->rows().index(row, 1);
        // A row without a text colour of its own is drawn in the theme's text colour.
        const QVariant text = cell.data(Qt::ForegroundRole);
        // The wanted background alternates with the row, the first in #E8E8E8 and the second in
        // #DFDFDF. It is checked along with the text, so the contrast cannot be met by quietly
        // giving up the row colours.
        pairs.push_back(
            {"booking row " + std::to_string(row + 1), cell.data(Qt::BackgroundRole).value<QBrush>().color(),
             text.isValid() ? text.value<QBrush>().color() : bookings->palette().color(QPalette::Text),
             QColor(row == 0 ? "#E8E8E8" : "#DFDFDF")});
    }
    for (const char* name : {"add_item_button", "delete_item_button", "save_invoice_button"}) {
        auto* b = invoice->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        // A widget may receive its final palette only when it is polished, which otherwise happens
        // around the time it is first shown. Polishing it here makes sure the colours read next
        // are the ones it is drawn with.
        b->ensurePolished();
        pairs.push_back({name, b->palette().color(QPalette::Button), b->palette().color(QPalette::ButtonText),
                         QColor(173, 216, 230)});
    }
    // The dates lie on the base colour and the day names above them on the alternate one.
    auto* calendar = root_->findChild<QCalendarWidget*>("booking_calendar");
    ASSERT_NE(calendar, nullptr);
    for (const Qt::DayOfWeek day : week)
        for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase})
            pairs.push_back(
                {"calendar day " + std::to_string(day) + (role == QPalette::Base ? "" : " heading"),
                 calendar->palette().color(role), day_colour(*calendar, day), dark_palette().color(role)});
    // Two booking rows, three buttons, and seven days on two backgrounds each: 2 + 3 + 14 = 19. A
    // list that failed to load its bookings would shorten the table, and this stops the test
    // instead of letting it check less.
    ASSERT_EQ(pairs.size(), 19u);
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(p.background, p.background_wanted);
        EXPECT_GE(contrast_ratio(p.background, p.text), 4.5) << p.text.name().toStdString();
    }
}

// Looks at real pixels, since the colours a model reports might still not be the ones its view
// paints. The wide capital letters give plenty of ink to count in one cell.
TEST_F(DarkTheme, ThePaintedBookingRowShowsItsTextInTheReadableColour)
{
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES "
        "('MMMMMMMMMMMM', '02-03-2026', 'MMMMMMMMMMMM', 'MMMMMMMMMMMM')");
    ListView* bookings = listed_bookings();
    // A selected row may be painted in the highlight colours, which would hide the row colour this
    // test is looking for.
    bookings->clearSelection();
    const QRect cell = bookings->visualRect(bookings->rows().index(0, 1));
    const QImage picture = bookings->viewport()->grab(cell).toImage();
    int dark = 0, light = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Only the exact row colour counts as light, and the blended pixels at the edges of
            // the letters mostly fall into neither count. Both counts are needed: a cell painted
            // in the dark theme would have many dark pixels from its background but none of the
            // light row colour.
            if (c == QColor("#E8E8E8"))
                ++light;
            else if (c.lightness() < 60)
                ++dark;
        }
    EXPECT_GT(light, 0);
    EXPECT_GT(dark, 20) << "the name is drawn in dark text on the light row";
}

// Uses the plain fixture on purpose, so the calendar is built under the starting palette and has
// to follow the change while open. The third step checks that the colours chosen for the dark desk
// do not stick, and it also leaves the application with the palette it began with.
TEST_F(Everyday, TheCalendarKeepsItsDaysReadableWhenTheDesktopTurnsDarkAndBack)
{
    auto* calendar = root_->findChild<QCalendarWidget*>("booking_calendar");
    ASSERT_NE(calendar, nullptr);
    const QPalette light = QApplication::palette();
    const struct
    {
        const char* desk;
        QPalette palette;
    } steps[] = {{"light", light}, {"turned dark", dark_palette()}, {"light again", light}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.desk);
        QApplication::setPalette(step.palette);
        // The windows take a new palette through a posted event, as they do on a desktop.
        QApplication::processEvents();
        const QColor base = step.palette.color(QPalette::Base), text = step.palette.color(QPalette::Text);
        EXPECT_EQ(calendar->palette().color(QPalette::Base), base);
        for (const Qt::DayOfWeek day : week) {
            SCOPED_TRACE(day);
            const QColor drawn = day_colour(*calendar, day);
            EXPECT_GE(contrast_ratio(drawn, base), 4.5) << drawn.name().toStdString();
            // The same colour serves the dates and the day names above them, which lie on two
            // different backgrounds, so it has to read on both.
            EXPECT_GE(contrast_ratio(drawn, step.palette.color(QPalette::AlternateBase)), 4.5);
            // The weekdays keep the theme's own text, which reads; the weekend stays red.
            if (day < Qt::Saturday)
                EXPECT_EQ(drawn, text);
            else
                EXPECT_EQ(drawn.hslHue(), 0) << drawn.name().toStdString();
        }
    }
}

// The window icon and the desktop file name belong to the whole application, so they are cleared
// after the test, once its windows are gone, and do not reach the tests that run later.
class Icons : public Everyday
{
protected:
    void TearDown() override
    {
        Everyday::TearDown();
        QGuiApplication::setWindowIcon(QIcon());
        QGuiApplication::setDesktopFileName(QString());
    }
};

// Brings an icon to the size and pixel format of the test's logo, so that comparing two images
// compares their pixels rather than how they happen to be stored.
QImage icon_image(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Opens all the windows the main window's tools lead to, plus two dialogs from within them, and
// compares the icon of each visible window with the logo. The main window was already open when
// the identity was set, so it has to pick up the icon afterwards.
TEST_F(Icons, EveryWindowCarriesTheGarageLogoAndTheDesktopEntryIsNamed)
{
    QDir().mkpath("images");
    QImage logo(32, 32, QImage::Format_ARGB32);
    logo.fill(QColor(200, 30, 40));
    // The diagonal in a second colour makes the picture distinct from a plain square, so a blank,
    // mirrored or wrongly scaled icon does not pass as equal.
    for (int x = 0; x < 32; ++x)
        logo.setPixelColor(x, x, QColor(10, 120, 60));
    ASSERT_TRUE(logo.save("images/Garage.png"));
    set_desktop_identity();

    EXPECT_EQ(QGuiApplication::desktopFileName(), "corvane-billing");
    // The name given to the desktop must match an entry file that is really in the packaging
    // directory; otherwise the desktop could not connect the running program with its entry.
    EXPECT_TRUE(
        QFile::exists(QString(GARAGE_PACKAGING_DIR "/") + QGuiApplication::desktopFileName() + ".desktop"));

    ScriptedModal boxes;
    for (const char* tool : {"create_invoice_button", "customers_button", "stock_button", "invoices_button",
                             "settings_button", "accounts_button", "add_booking_button"})
        click(root_.get(), tool);
    click(only_window("customer_window"), "add_customer_button");
    click(only_window("stock_window"), "add_product_button");
    const std::vector<const char*> names{
        "create_invoice_window", "customer_window",     "stock_window",
        "saved_invoices_window", "settings_window",     "load_accounts_window",
        "add_booking_dialog",    "add_customer_dialog", "add_product_dialog"};
    for (const char* name : names)
        EXPECT_EQ(windows_named(name).size(), 1u) << name;
    int checked = 0;
    // The list of top-level widgets can hold hidden ones as well, so these are passed over and the
    // shown ones counted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_EQ(icon_image(w->windowIcon()), logo);
        ++checked;
    }
    // Nine named windows and the main window make ten. The exact count catches an unexpected extra
    // window as well as one that never became visible.
    EXPECT_EQ(checked, static_cast<int>(names.size()) + 1);
}

// Records, at every opening of the store and every statement run on it, whether the busy cursor
// was showing and whether the event loop had been let run since the work began.
class StoreWatch
{
public:
    // SQLite calls the registered function for each connection opened from now on; connections
    // that are already open are not watched. The cast is the form in which SQLite takes the
    // function. Only one watch may exist at a time, since the callbacks reach it through a single
    // static pointer.
    StoreWatch()
    {
        current = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StoreWatch::on_open));
    }
    // The hook is removed before the pointer is cleared. Connections that are still open keep
    // their trace, which is why the callbacks check the pointer before they use it.
    ~StoreWatch()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StoreWatch::on_open));
        current = nullptr;
    }
    // From here on, a queued event that runs marks that events were served.
    void begin()
    {
        events_served_ = false;
        seen_.clear();
        QTimer::singleShot(0, [this] { events_served_ = true; });
    }
    const std::vector<bool>& busy_at_each_step() const { return seen_; }
    bool events_served() const { return events_served_; }
    void note() { seen_.push_back(is_busy()); }

    // Looks at the override cursor at the top of the application's stack, which is null when none
    // is set. Any other override, such as an arrow, does not count as busy.
    static bool is_busy()
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    }

private:
    // Notes the opening itself, so even a store that fails before its first statement leaves a
    // step to check. It then sets the trace for statements on this connection. The return value
    // must report success, or SQLite would refuse the connection.
    static int on_open(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        if (current) {
            current->note();
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StoreWatch::on_statement, nullptr);
        }
        return SQLITE_OK;
    }
    static int on_statement(unsigned, void*, void*, void*)
    {
        if (current)
            current->note();
        return 0;
    }

    // Static because the hook for new connections passes no pointer of the caller's own, so the
    // callbacks have no other way to find the watch.
    static inline StoreWatch* current = nullptr;
    std::vector<bool> seen_;
    bool events_served_ = false;
};

// One piece of work that reaches the store. Each is run twice, once to succeed with its boxes and
// once on a ruined file, where the failure line must appear on the error output instead.
struct BusyCase
{
    const char* what;
    // Opens what the action needs and returns the action; the store is still whole here.
    std::function<std::function<void()>(Everyday&)> prepare;
    std::vector<Box> boxes_on_success;
    const char* failure_line;
};

// Seeds one customer, product, invoice, invoice item and booking, each the first in its table. The
// cases depend on these ids: the invoice case types "1" for both customer and product and expects
// its new invoice to be number 2.
class Busy : public Keyboard
{
protected:
    void SetUp() override
    {
        Keyboard::SetUp();
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
            "('Ann Lee', '1 Road', 'Town', 'AB1 2CD', '0123')");
        sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil filter', 3.0, 8.5, 4)");
        sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, '02-03-2026', 17.0, 3.4)");
        sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 2, 8.5)");
        sql("INSERT INTO bookings (name, date, job_description, contact) "
            "VALUES ('Ann', '02-03-2026', 'Brakes', '0123')");
        QDir().mkpath("images");
        QImage logo(40, 40, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        logo.save("images/Garage.png");
        // An opener that does nothing, so that opening an invoice starts no viewer on the machine
        // running the tests.
        set_desktop_opener_for_tests([](const QString&) {});
    }
    void TearDown() override
    {
        set_desktop_opener_for_tests({});
        Keyboard::TearDown();
    }
};

// Wraps the click so that it can be made later, after the watch has started. The pointer is
// guarded: if the window is gone by then, nothing is clicked, and the test reports that the action
// never reached the store.
std::function<void()> clicking(QWidget* window, const char* button)
{
    QPointer<QWidget> w = window;
    return [w, button] {
        if (w)
            click(w, button);
    };
}

// Runs all the actions on a whole store and then all of them again on a ruined one. In both rounds
// the busy cursor must show at each store step, no queued event may run during the action, and the
// cursor must be gone once the action returns, whether it succeeded or failed.
TEST_F(Busy, LongWorkShowsTheBusyCursorFromStartToEndAndLetsNoInputIn)
{
    SKIP_ON_SERVER("overwrites the file with bytes that are no database");
    using K = ScriptedModal::Kind;
    const BusyCase cases[] = {
        {"Save Booking",
         [](Everyday& t) {
             QWidget* d = static_cast<Keyboard&>(t).booking_dialog();
             type_into(d, {{"booking_name_entry", "Cy"},
                           {"booking_job_entry", "MOT"},
                           {"booking_contact_entry", "0789"}});
             return clicking(d, "save_booking_button");
         },
         {{K::info, "Success", "Booking added successfully!"}},
         "save_booking failed"},
        {"Save Changes of a booking",
         [](Everyday& t) {
             select_rows(*t.listed_bookings(), {0});
             return clicking(opened_by_click(t.root_.get(), "edit_booking_button", "edit_booking_dialog"),
                             "save_booking_changes_button");
         },
         {{K::info, "Success", "Booking updated successfully."}},
         "save_changes failed"},
        {"Save Customer",
         [](Everyday& t) {
             QWidget* d = opened_by_click(open_customer_window(t.test_store()), "add_customer_button",
                                          "add_customer_dialog");
             type_into(d, {{"customer_name_entry", "Cy"},
                           {"customer_address1_entry", "3 Lane"},
                           {"customer_address2_entry", "Village"},
                           {"customer_postcode_entry", "IJ5"},
                           {"customer_phone_entry", "0789"}});
             return clicking(d, "save_customer_button");
         },
         {{K::info, "Success", "Customer added successfully!"}},
         "save_new_customer failed"},
        {"Save Changes of a customer",
         [](Everyday& t) {
             QWidget* w = open_customer_window(t.test_store());
             select_rows(*w->findChild<ListView*>("customer_list"), {0});
             return clicking(opened_by_click(w, "edit_customer_button", "edit_customer_dialog"),
                             "save_customer_button");
         },
         {},
         "save_changes failed"},
        {"Save Product",
         [](Everyday& t) {
             QWidget* d = static_cast<Keyboard&>(t).add_product_dialog();
             type_into(d, {{"product_name_entry", "Wiper"},
                           {"product_sale_price_entry", "7.5"},
                           {"product_stock_entry", "3"}});
             return clicking(d, "save_product_button");
         },
         {{K::info, "Success", "Product added successfully!"}},
         "save_new_product failed"},
        {"Save Invoice",
         [](Everyday& t) {
             create_invoice_ui(t.test_store());
             QWidget* w = t.only_window("create_invoice_window");
             w->findChild<QComboBox*>("customer_combo")->setEditText("1");
             w->findChild<QComboBox*>("product_combo")->setEditText("1");
             entry(w, "quantity_entry")->setText("1");
             click(w, "add_item_button");
             return clicking(w, "save_invoice_button");
         },
         {{K::info, "Invoice Created", "Invoice #2 created successfully!"}},
         "save_invoice failed"},
        {"Calculate and Export",
         [](Everyday& t) {
             load_accounts_ui(t.test_store());
             QWidget* w = t.only_window("load_accounts_window");
             entry(w, "start_date_entry")->setText("01-03-2026");
             entry(w, "end_date_entry")->setText("31-03-2026");
             return clicking(w, "calculate_and_export_button");
         },
         {{K::info, "Export Successful",
           "Data has been successfully exported to accounts_summary_01-03-2026_to_31-03-2026.csv."}},
         "calculate_and_export failed"},
        {"Opening Saved Invoices",
         [](Everyday& t) { return clicking(t.root_.get(), "invoices_button"); },
         {},
         "invoices_button failed"},
        {"Searching Saved Invoices",
         [](Everyday& t) {
             view_saved_invoices_ui(t.test_store());
             QWidget* w = windows_named("saved_invoices_window").front();
             entry(w, "invoice_search_entry")->setText("Ann");
             return clicking(w, "invoice_search_button");
         },
         {},
         "populate_invoices failed"},
        {"Open Invoice",
         [](Everyday& t) {
             view_saved_invoices_ui(t.test_store());
             QWidget* w = windows_named("saved_invoices_window").front();
             select_rows(*w->findChild<ListView*>("saved_invoices_list"), {0});
             return clicking(w, "open_invoice_button");
         },
         {{K::info, "Print Invoice", "Invoice 1 PDF has been prepared for printing."}},
         "print_selected_invoice failed"},
    };
    // The seeded database as bytes. Each case starts from this copy, so saves do not add up: the
    // invoice case gets number 2 no matter what ran before it, and the second round gets a whole
    // file again after each ruined one.
    const QByteArray whole = read_file("invoice_app.db");
    for (const bool fails : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fails ? ", the store failing" : ""));
            write_file("invoice_app.db", whole);
            ScriptedModal boxes;
            // Opens the windows and fills them while the store is still whole, so a failure can
            // come only from the action itself. The watch starts after this, and the connections
            // made while preparing are not counted.
            const auto action = c.prepare(*this);
            StoreWatch watch;
            std::vector<bool> busy_in_boxes;
            if (!fails)
                for (const auto& box : c.boxes_on_success)
                    boxes.expect_info(box.title, box.text,
                                      [&] { busy_in_boxes.push_back(StoreWatch::is_busy()); });
            else
                write_file("invoice_app.db", QByteArray("no longer a database\n").repeated(200));
            Capture err(std::cerr);
            watch.begin();
            action();
            // The marker event was queued just before the action, so it would have run if the
            // action had let the event loop turn. Clicks and keys wait in the same way, and could
            // have started a second action in the middle of the first.
            EXPECT_FALSE(watch.events_served()) << "input could have reached another handler";
            EXPECT_FALSE(watch.busy_at_each_step().empty()) << "the action never reached the store";
            EXPECT_EQ(std::count(watch.busy_at_each_step().begin(), watch.busy_at_each_step().end(), false),
                      0);
            // The negation counts as 1 in the succeeding round and 0 in the failing one, so the
            // expected list has one true entry for each box, or is empty when the work failed and
            // no box was announced.
            EXPECT_EQ(busy_in_boxes, std::vector<bool>(c.boxes_on_success.size() * !fails, true));
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            // The failure line must appear in the failing round and must be absent in the other,
            // so one comparison with the round's flag covers both.
            EXPECT_EQ(err.text().find(c.failure_line) != std::string::npos, fails) << err.text();
            EXPECT_TRUE(boxes.all_answered());
            close_other_windows(root_.get());
            // Lets the marker timer run while the watch it points to still exists, and clears what
            // closing the windows has queued, so that neither reaches the next case.
            QApplication::processEvents();
        }
    }
}

// Uses Qt's real message boxes in place of the scripted ones. A person has to click the box, so
// the pointer is shown while it is open, and the busy cursor must return as soon as it closes,
// because the work may go on.
TEST(BusyCursor, QtsOwnBoxesShowThePointerAndTheBusyCursorComesBack)
{
    std::optional<Qt::CursorShape> in_box;
    // Queued before the box opens and run by the box's own event loop. It notes the cursor and
    // then accepts the box, without which the call that shows it would not return.
    QTimer::singleShot(0, [&] {
        in_box =
            QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::BitmapCursor;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    // Installing returns the boxes used until now; they are put back after the block, so later
    // tests get their scripted answers again.
    Modal* const scripted = install_modal(&qt_boxes());
    {
        // Holds the busy cursor until the end of the block. The cursor is checked again after the
        // block, when the override stack must be empty, which shows that the box left nothing of
        // its own behind.
        const BusyCursor busy;
        modal().info("Export Successful", "Data has been successfully exported to a.csv.");
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    install_modal(scripted);
    EXPECT_EQ(in_box, Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace garage
