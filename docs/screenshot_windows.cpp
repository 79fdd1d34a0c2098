// Opens the windows shown in the README over a small sample garage in the current directory and
// saves a picture of each; scripts/screenshots.sh runs it under a virtual display. With
// --every-window it pictures every window instead, and with --dark under a dark desktop theme.
#include "app/image_storage.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/clock.h"
#include "common/day_text.h"
#include "common/desktop.h"
#include "common/grid.h"
#include "common/modal.h"
#include "common/vat.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_file.h"
#include "store/store.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeView>
#include <iostream>
#include <stdexcept>

using namespace garage;

namespace {

// A box would stop the run with nobody to answer it; say what it said instead.
class ConsoleModal : public Modal
{
public:
    void info(const QString& title, const QString& text) override { say("info", title, text); }
    void error(const QString& title, const QString& text) override { say("error", title, text); }
    bool ask_yes_no(const QString& title, const QString& text) override
    {
        say("question", title, text);
        // Answering No tells code that asks before acting to leave things alone.
        return false;
    }
    std::optional<std::int64_t> ask_whole_number(const QString& title, const QString& text, std::int64_t,
                                                 std::int64_t) override
    {
        say("prompt", title, text);
        // The same answer a cancelled prompt gives, whatever the range.
        return std::nullopt;
    }

private:
    static void say(const char* kind, const QString& title, const QString& text)
    {
        std::cerr << kind << " box: " << title.toStdString() << ": " << text.toStdString() << std::endl;
    }
};

// Expects tables without rows: the invoice below refers to its customer and products by number,
// which counts on ids being given out from 1 in the order of insertion. All rows go in through one
// transaction, committed at the end.
void fill_sample_garage()
{
    initialize_db(Store());
    if (const auto failure =
            save_settings(Store(), "Corvane Garage", "14 Forge Street", "Hexham, Northumberland", "NE46 3QT",
                          "01434 605 218", "GB 274 3918 62", true))
        throw std::runtime_error("cannot write the sample settings: " + failure->toStdString());

    const auto c = Store().open();
    Transaction t(*c);
    const char* customers[][5] = {
        {"Amira Patel", "3 Larch Close", "Corbridge", "NE45 5LT", "07700 900412"},
        {"Tom Whitfield", "Low Farm Cottage", "Acomb", "NE46 4PH", "07700 900588"},
        {"Hexham Florists Ltd", "22 Fore Street", "Hexham", "NE46 1LZ", "01434 600771"},
        {"Grace O'Neill", "9 Tyne Green Road", "Hexham", "NE46 3RY", "07700 900163"},
    };
    for (const auto& row : customers) {
        auto s = c->prepare(
            "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES (?, ?, ?, ?, ?)");
        // Parameters count from 1 and the array from 0, so row[0], the name, goes to parameter 1.
        for (int i = 0; i < 5; ++i)
            s->bind(i + 1, row[i]);
        s->run();
    }
    const struct
    {
        const char* name;
        double cost, sale;
        int stock;
    } products[] = {
        {"Oil filter", 3.20, 8.50, 24},
        {"Engine oil 5W-30, 1 litre", 4.10, 9.95, 40},
        {"Front brake pads, pair", 18.00, 42.00, 6},
        {"Labour, one hour", 0.0, 55.00, 999},
        {"MOT test", 0.0, 54.85, 999},
        {"Wiper blade", 2.50, 7.99, 12},
    };
    for (const auto& p : products) {
        auto s = c->prepare("INSERT INTO products (name, cost_price, sale_price, stock) VALUES (?, ?, ?, ?)");
        s->bind(1, p.name);
        s->bind(2, p.cost);
        s->bind(3, p.sale);
        s->bind(4, p.stock);
        s->run();
    }
    const char* bookings[][3] = {
        {"Amira Patel", "Full service and MOT", "07700 900412"},
        {"Tom Whitfield", "Front brakes squeal, check pads", "07700 900588"},
        {"Hexham Florists Ltd", "Van: engine warning light", "01434 600771"},
    };
    for (const auto& b : bookings) {
        auto s =
            c->prepare("INSERT INTO bookings (name, date, job_description, contact) VALUES (?, ?, ?, ?)");
        // The date is parameter 2 in the SQL but is not in the array, so b[1] and b[2] move on to
        // parameters 3 and 4.
        s->bind(1, b[0]);
        // Dated today because picture_main_window lists the bookings of the calendar's selected
        // day, which Qt starts at the current date.
        s->bind(2, day_text(today()));
        s->bind(3, b[1]);
        s->bind(4, b[2]);
        s->run();
    }
    // One saved invoice, stored as the Create Invoice window stores it: the unrounded total and
    // its VAT, and each line at the price it was sold for.
    const struct
    {
        // Product ids follow the products table above: 1 is the oil filter, 2 the engine oil, 4
        // the labour and 5 the MOT test. Reordering that table changes what this invoice sells.
        int product_id, quantity;
        double sale_price;
    } lines[] = {{1, 1, 8.50}, {2, 4, 9.95}, {4, 2, 55.00}, {5, 1, 54.85}};
    // Comes to 8.50 + 39.80 + 110.00 + 54.85 = 213.15, and the VAT at 0.2 to 42.63.
    double total = 0;
    for (const auto& l : lines)
        total += l.quantity * l.sale_price;
    // Customer 1 is the first row of the customers table above. The 1 in the item insert below is
    // this invoice, the first one stored.
    auto invoice = c->prepare("INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, ?, ?, ?)");
    invoice->bind(1, day_text(today()));
    invoice->bind(2, total);
    invoice->bind(3, total * vat_rate);
    invoice->run();
    for (const auto& l : lines) {
        auto s = c->prepare(
            "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, ?, ?, ?)");
        s->bind(1, l.product_id);
        s->bind(2, l.quantity);
        s->bind(3, l.sale_price);
        s->run();
    }
    t.commit();
}

// Searches by title, since the calls that open the invoice windows are used here without getting a
// window back. Hidden windows are passed over, as a closed one may still exist. The title must
// match exactly; without a match the result is null, which save_picture accepts.
QWidget* window_titled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// Looks through the whole tree under the window, so a button inside a nested frame is found too.
// The text must match exactly. The window must not be null, so callers test it first.
QPushButton* button_labelled(QWidget* window, const QString& text)
{
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool save_picture(QWidget* window, const QString& file)
{
    // Lets waiting layout and paint events run, so the picture shows the window as it stands after
    // the last click or change.
    QApplication::processEvents();
    // A null window counts as a failed picture, so the result of window_titled can be passed
    // straight in. The image format follows from the file's suffix.
    if (!window || !window->grab().save(file)) {
        std::cerr << "could not picture " << file.toStdString() << std::endl;
        return false;
    }
    std::cout << "wrote " << file.toStdString() << std::endl;
    return true;
}

bool picture_main_window(RootWindow& root, const QString& out)
{
    load_images(&root);
    main_window(Store(), root);
    show_window(&root);
    // The bookings list fills when a day is picked, as a click on today does.
    if (auto* calendar = root.findChild<QCalendarWidget*>())
        emit calendar->clicked(calendar->selectedDate());
    return save_picture(&root, out + "/main_window.png");
}

// Works the window through its own widgets, as a person would, so the lines and sums in the
// picture are the program's own. If the expected widgets are not there it says so and still takes
// the picture; the result tells only whether a picture was saved.
bool picture_create_invoice(const QString& out)
{
    create_invoice_ui(Store());
    QWidget* window = window_titled("Create Invoice");
    if (!window) {
        std::cerr << "no Create Invoice window opened" << std::endl;
        return false;
    }
    const auto combos = window->findChildren<QComboBox*>();
    QLineEdit* quantity = nullptr;
    // An editable combo box has a line edit of its own as its child. Those are passed over, which
    // leaves the quantity entry; if several remained, the last would be taken.
    for (auto* e : window->findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(e->parentWidget()))
            quantity = e;
    QPushButton* add = button_labelled(window, "Add Item");
    if (combos.size() == 2 && quantity && add) {
        // The first combo box found is taken as the customer and the second as the product, so
        // this depends on the order in which the window creates them.
        combos[0]->setCurrentIndex(1);
        const struct
        {
            // A position in the combo box, counted from 0, and not a product id as in
            // fill_sample_garage.
            int product_row;
            const char* quantity;
        } lines[] = {{2, "1"}, {3, "2"}, {5, "2"}};
        for (const auto& l : lines) {
            combos[1]->setCurrentIndex(l.product_row);
            quantity->setText(l.quantity);
            add->click();
        }
    } else {
        std::cerr << "the Create Invoice window has no customer, product and quantity to fill" << std::endl;
    }
    return save_picture(window, out + "/create_invoice.png");
}

// Presses Open Invoice on the first saved invoice and prints the path of the document that
// results. The replacement opener must be in place before the click, as it catches the path that
// would otherwise go to the desktop. Needs the invoice stored by fill_sample_garage.
bool write_invoice_document()
{
    QString written;
    set_desktop_opener_for_tests([&written](const QString& path) { written = path; });
    view_saved_invoices_ui(Store());
    QWidget* window = window_titled("Saved Invoices");
    auto* list = window ? window->findChild<QTreeView*>() : nullptr;
    QPushButton* open = window ? button_labelled(window, "Open Invoice") : nullptr;
    if (!list || !open || list->model()->rowCount() == 0) {
        std::cerr << "the Saved Invoices window lists no invoice to open" << std::endl;
        return false;
    }
    // Index (0, 0) is a single cell; the Rows flag widens the selection to the whole first row.
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    open->click();
    // Read straight after the click, so this relies on the opener being called before click()
    // returns.
    if (written.isEmpty()) {
        std::cerr << "opening the invoice wrote no document" << std::endl;
        return false;
    }
    std::cout << "document " << written.toStdString() << std::endl;
    return true;
}

// The palette of a dark desktop theme, such as qt6ct's "darker", drawn by Fusion.
void use_dark_theme()
{
    // Fusion draws from the palette, whereas native styles may ignore parts of it, so the colours
    // below would not reliably show.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(235, 235, 235);
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        p.setColor(role, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(p);
}

// Opens each window with the button a person would press and pictures it, named by its title.
bool picture_every_window(RootWindow& root, const QString& out)
{
    // Turns false at the first failure and stays so, while the remaining windows are still tried.
    bool all = true;
    const auto picture = [&](const QString& title, const QString& file) {
        // save_picture stands before && so that it runs even after a failure; with all first, one
        // failure would skip each later picture.
        all = save_picture(window_titled(title), out + "/" + file + ".png") && all;
    };
    const auto press = [&](QWidget* in, const QString& text) {
        // A missing window or button is not pressed but makes the result false.
        if (QPushButton* b = in ? button_labelled(in, text) : nullptr)
            b->click();
        else
            all = false;
    };
    // The button's text on the main window, the exact title of the window it opens, and the
    // picture's name without ".png".
    const struct
    {
        const char* button;
        const char* title;
        const char* file;
    } tools[] = {
        {"Customers", "Customer Management", "customers"}, {"Stock", "Stock Levels", "stock"},
        {"Invoices", "Saved Invoices", "saved_invoices"},  {"Settings", "Settings", "settings"},
        {"Accounts", "Load Accounts", "accounts"},         {"Add Booking", "Add New Booking", "add_booking"},
    };
    for (const auto& tool : tools) {
        press(&root, tool.button);
        picture(tool.title, tool.file);
    }
    // The two dialogs are reached from the Customers and Stock windows, which the loop above has
    // left open.
    press(window_titled("Customer Management"), "Add New Customer");
    picture("Add New Customer", "add_customer");
    press(window_titled("Stock Levels"), "Add New Product");
    picture("Add New Product", "add_product");
    // Selects the first booking for Edit Booking to work on. The list has rows only because
    // picture_main_window, which must run first, picked today in the calendar.
    if (auto* list = root.findChild<QTreeView*>())
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    press(&root, "Edit Booking");
    picture("Edit Booking", "edit_booking");
    // Closing the agreement by its frame is Disagree, which leaves the windows as they are.
    QTimer::singleShot(0, [&] {
        picture("Agreement", "agreement");
        if (QWidget* agreement = window_titled("Agreement"))
            agreement->close();
    });
    // Blocks until the agreement is closed, and the timer set above closes it from inside that
    // wait. Set after this call, the timer would come too late.
    ask_agreement(root);
    return all;
}

} // namespace

// Returns 0 when the pictures counted in all succeeded, 1 when one failed and 2 for wrong
// arguments. The arguments are checked before QApplication is built, so a usage error needs no
// display.
int main(int argc, char** argv)
{
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a.append(QString::fromLocal8Bit(argv[i]));
        return a;
    }();
    const bool every = args.contains("--every-window"), dark = args.contains("--dark");
    // Each flag adds 1 to the expected count, so a folder with --dark makes 2. An unknown or
    // repeated option breaks the count: a folder, --dark and --dark are 3 against 2. With no
    // arguments the count fails first, so front() is not called on an empty list.
    if (args.size() != 1 + every + dark || args.front().startsWith("--")) {
        std::cerr << "usage: screenshot_windows OUTPUT_FOLDER [--every-window] [--dark] (run in an empty "
                     "working directory)"
                  << std::endl;
        return 2;
    }
    QApplication app(argc, argv);
    use_program_locale();
    if (dark)
        use_dark_theme();
    const QString out = args.front();
    ConsoleModal console;
    // In force before anything else runs, so a box raised while the sample is stored is printed
    // and does not wait for an answer.
    install_modal(&console);
    fill_sample_garage();

    RootWindow root;
    bool all = picture_main_window(root, out);
    if (every) {
        picture_create_invoice(out);
        all = picture_every_window(root, out) && all;
    } else {
        all = picture_create_invoice(out) && all;
        all = write_invoice_document() && all;
    }
    // The console object is local to main, so it is withdrawn before it goes out of scope.
    install_modal(nullptr);
    return all ? 0 : 1;
}
