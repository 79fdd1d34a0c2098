/*
 * Exercises start-up from end to end: loading and scaling the banner, asking for agreement, laying
 * out the main window, and running the built program as a child process. Blocking calls are driven
 * from inside their own event loops: a timer is set up first, then the call is made, and the timer
 * presses buttons or inspects windows while the call waits. The loaded banner lives in storage
 * shared by the whole process and its file path is relative to the working directory, so tests
 * that want a banner write and load it before the window is built. Tests of other screens start
 * this same binary again for one test, because Qt picks its screen when the application object is
 * created.
 */
#include "accounts/accounts_window.h"
#include "app/image_storage.h"
#include "app/lanczos.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/clock.h"
#include "common/day_text.h"
#include "common/grid.h"
#include "common/list_view.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_window.h"
#include "stock/stock_window.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

using namespace garage;
using namespace garage::testing;

namespace {

// Base of the start-up suites. It holds what they share: a way to put a banner file into the
// working directory, and the clean-up of the global image storage.
class StartUp : public InTempDir
{
protected:
    void TearDown() override
    {
        // The storage outlives a test. A main_logo left in it would give a banner to a later test
        // that expects none, such as the one that checks for "not found in image_storage".
        image_storage().clear();
        InTempDir::TearDown();
    }
    // Writes a plain blue picture as the banner. Callers pass sizes such as 300 by 300 or 500 by
    // 100, so a stored image of 1400 by 200 can only be the result of scaling. A failed save
    // returns from this helper alone, though it still marks the test as failed.
    void write_banner(int width, int height)
    {
        QDir().mkpath("images");
        QImage banner(width, height, QImage::Format_RGB32);
        banner.fill(QColor(20, 90, 140));
        ASSERT_TRUE(banner.save("images/Zelk1.png"));
    }
};

// Returns the first visible top-level window of type T, or null. Hidden windows are passed over,
// so a root window that has been built but not yet shown counts as absent.
template <typename T> T* find_top_level()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// The agreement window lives until the wait for it has ended; the main loop runs only after that.
bool agreement_window_exists()
{
    // Visibility is deliberately not looked at here, unlike in visible_window: an agreement window
    // that is already hidden but not yet destroyed means its wait is still unwinding.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "agreement_window")
            return true;
    return false;
}

// Finds a window by object name. A hidden window of that name is skipped, so null means either
// that there is none or that it is no longer on show.
QWidget* visible_window(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Presses a button of the agreement window once it is open.
void press_in_agreement(const char* button, bool* root_was_visible = nullptr)
{
    // A zero timer fires once an event loop runs, so this has to be called before the blocking
    // call whose loop will fire it. The lambda copies the two pointers because this function has
    // returned by then; what they point to must live until the loop has run.
    QTimer::singleShot(0, [=] {
        QWidget* agreement = visible_window("agreement_window");
        ASSERT_NE(agreement, nullptr);
        EXPECT_EQ(agreement->windowTitle(), "Agreement");
        if (root_was_visible)
            *root_was_visible = find_top_level<RootWindow>() != nullptr;
        // The word frame is no button name. It stands for closing the window by its title bar,
        // which goes through close() instead of a child lookup.
        if (QString(button) == "frame")
            agreement->close();
        else
            agreement->findChild<QPushButton*>(button)->click();
    });
}

} // namespace

TEST_F(StartUp, ReportsTheBannerOnStandardOutput)
{
    // The file field selects what is on disk: empty writes nothing, the bytes png stand for a real
    // picture made by write_banner, and other content is written as it is. An unreadable file must
    // give the same message as an absent one.
    const struct
    {
        const char* name;
        QByteArray file; // empty: no banner file at all
        const char* output;
    } cases[] = {
        {"missing",
         {},
         "Failed to load the image from images/Zelk1.png. Check if the file exists.\n"
         "Current contents of image_storage: {}\n"},
        {"not a picture", "not a png at all",
         "Failed to load the image from images/Zelk1.png. Check if the file exists.\n"
         "Current contents of image_storage: {}\n"},
        {"present", "png",
         "Loaded image 'main_logo' from 'images/Zelk1.png' and stored in image_storage.\n"
         "Current contents of image_storage: {'main_logo': <image 1400x200>}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither a stored image nor an images folder, so nothing carries
        // over from the case before.
        image_storage().clear();
        QDir("images").removeRecursively();
        if (c.file == "png")
            write_banner(300, 300);
        else if (!c.file.isEmpty()) {
            QDir().mkpath("images");
            write_file("images/Zelk1.png", c.file);
        }
        Capture out(std::cout);
        load_images(nullptr);
        EXPECT_EQ(out.text(), c.output);
        EXPECT_EQ(image_storage().count("main_logo"), c.file == "png" ? 1u : 0u);
    }
    // This relies on the "present" case being last, since it leaves its picture in the storage.
    // The source was 300 by 300, so the banner is stretched to 1400 by 200 without keeping its
    // proportions.
    EXPECT_EQ(image_storage().at("main_logo").size(), QSize(1400, 200));
}

TEST_F(StartUp, ResourcesResolveAgainstTheWorkingDirectoryWhenNotInstalled)
{
    // The test writes no such file, so what is checked is how the path is put together and not
    // whether a picture is there.
    EXPECT_EQ(resource_path("images/Garage.png"), QDir::currentPath() + "/images/Garage.png");
}

TEST(Lanczos, ScalesToTheExactSizeAndKeepsAFlatImageFlat)
{
    // The sizes cover both directions of scaling: 300 by 300 grows in width and shrinks in height,
    // 2800 by 100 does the reverse, 7 by 3 has only a few pixels to sample from, and 1400 by 200
    // is already the target size.
    const QSize sources[] = {{300, 300}, {2800, 100}, {7, 3}, {1400, 200}};
    for (const QSize& size : sources) {
        SCOPED_TRACE(size.width());
        QImage flat(size, QImage::Format_ARGB32);
        flat.fill(QColor(200, 120, 40, 255));
        const QImage scaled = lanczos_scaled(flat, 1400, 200);
        ASSERT_EQ(scaled.size(), QSize(1400, 200));
        // A flat picture stays flat only if the filter weights add up to one at every position,
        // the borders included; otherwise the colour would drift. The steps sample 6 rows by 13
        // columns, 78 points for each size.
        for (int y = 0; y < 200; y += 37)
            for (int x = 0; x < 1400; x += 113)
                EXPECT_EQ(scaled.pixelColor(x, y), QColor(200, 120, 40, 255)) << x << "," << y;
    }
}

TEST(Lanczos, KeepsAHardEdgeWhereItWasAndWithinRange)
{
    // Black fills columns 0 to 49 and white 50 to 99, so at twice the width the edge must fall
    // between columns 99 and 100.
    QImage half(100, 10, QImage::Format_RGB32);
    half.fill(Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 50; x < 100; ++x)
            half.setPixelColor(x, y, Qt::white);
    const QImage scaled = lanczos_scaled(half, 200, 10);
    EXPECT_EQ(scaled.pixelColor(10, 5), QColor(Qt::black));
    EXPECT_EQ(scaled.pixelColor(190, 5), QColor(Qt::white));
    // Close to the edge a Lanczos filter can swing below black or above white. Columns 98 and 101
    // lie just on either side of it, so a value that wrapped round instead of being held within 0
    // to 255 would land on the wrong side of 128, as would an edge that had shifted.
    EXPECT_LT(qGray(scaled.pixel(98, 5)), 128);
    EXPECT_GT(qGray(scaled.pixel(101, 5)), 128);
}

namespace {

// The main window as start-up leaves it: every control in its cell, at the natural size.
void check_main_window(RootWindow& root)
{

    // A placement gives row, column, row span, column span, the sides the control sticks to and
    // its outer spacing. The calendar, for example, starts at row 2, column 0 and covers three
    // rows and four columns, which puts the bookings list beside it at column 4.
    const struct
    {
        const char* name;
        Placement where;
        const char* text;
    } cells[] = {
        {"welcome_label", {0, 0, 1, 1, Sticky::none, {20, 20}}, "Welcome to the Application!"},
        {"banner_label", {0, 0, 1, 8, Sticky::none, {0, 0}}, nullptr},
        {"credit_label", {1, 0, 1, 6, Sticky::none, {0, 0}}, nullptr},
        {"booking_calendar", {2, 0, 3, 4, Sticky::nsew, {10, 10}}, nullptr},
        {"bookings_list", {2, 4, 1, 3, Sticky::nsew, {10, 10}}, nullptr},
        {"add_booking_button", {5, 0, 1, 1, Sticky::ew, {10, 10}}, "Add Booking"},
        {"edit_booking_button", {5, 3, 1, 1, Sticky::ew, {10, 10}}, "Edit Booking"},
        {"delete_booking_button", {5, 4, 1, 1, Sticky::ew, {10, 10}}, "Delete Booking"},
        {"create_invoice_button", {6, 0, 1, 1, Sticky::none, {20, 20}}, "Create Invoice"},
        {"customers_button", {6, 1, 1, 1, Sticky::none, {20, 20}}, "Customers"},
        {"stock_button", {6, 3, 1, 1, Sticky::none, {20, 20}}, "Stock"},
        {"invoices_button", {6, 4, 1, 1, Sticky::none, {20, 20}}, "Invoices"},
        {"settings_button", {6, 5, 1, 1, Sticky::none, {20, 20}}, "Settings"},
        {"accounts_button", {6, 6, 1, 1, Sticky::none, {20, 20}}, "Accounts"},
    };
    // One button serves as the reference: all buttons in row 6 must have this same size, although
    // their texts differ in length.
    const QSize large_button = root.findChild<QPushButton*>("create_invoice_button")->size();
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        auto* w = root.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(placement_of(w), c.where);
        if (auto* b = qobject_cast<QPushButton*>(w); b && c.text) {
            EXPECT_EQ(b->text(), c.text);
        }
        if (c.where.row == 6) {
            EXPECT_EQ(w->font().family(), "Helvetica");
            EXPECT_EQ(w->font().pointSize(), 12);
            EXPECT_TRUE(w->font().bold());
            EXPECT_EQ(w->size(), large_button);
        }
    }
    // The banner was created after the welcome label and so lies above it.
    EXPECT_GT(root.children().indexOf(root.findChild<QLabel*>("banner_label")),
              root.children().indexOf(root.findChild<QLabel*>("welcome_label")));
    EXPECT_EQ(root.findChild<QLabel*>("banner_label")->pixmap().size(), QSize(1400, 200));
    const QFont credit = root.findChild<QLabel*>("credit_label")->font();
    EXPECT_EQ(credit.family(), "Arial");
    EXPECT_EQ(credit.pointSize(), 10);
    EXPECT_TRUE(credit.italic());
    // Twenty characters wide and two lines high, whatever the font's metrics.
    const QFontMetrics fm(QFont("Helvetica", 12, QFont::Bold));
    EXPECT_GE(large_button.width(), 20 * fm.horizontalAdvance('0'));
    EXPECT_GE(large_button.height(), 2 * fm.lineSpacing());

    // Columns 0 to 4 share extra width equally and columns 5 to 7 take none; 7 is the last column
    // the banner spans. Of the rows, only 0 and 1 take extra height.
    for (int column = 0; column <= 7; ++column)
        EXPECT_EQ(root.grid()->columnStretch(column), column <= 4 ? 1 : 0) << "column " << column;
    for (int row = 0; row <= 6; ++row)
        EXPECT_EQ(root.grid()->rowStretch(row), row <= 1 ? 1 : 0) << "row " << row;

    auto* calendar = root.findChild<QCalendarWidget*>("booking_calendar");
    EXPECT_EQ(calendar->selectionMode(), QCalendarWidget::SingleSelection);
    // This date holds because the caller fixed today at 7 March 2026 before the window was built.
    EXPECT_EQ(day_text(calendar->selectedDate()), "07-03-2026");

    auto* bookings = root.findChild<ListView*>("bookings_list");
    EXPECT_EQ(bookings->rows().rowCount(), 0);
    EXPECT_EQ(bookings->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(bookings->rootIsDecorated());
    const char* headings[] = {"Booking ID", "Customer Name", "Job Description", "Contact"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(bookings->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
    // Lets pending layout and resize events run first, so the column widths read below are the
    // settled ones.
    QApplication::processEvents();
    // The four widths add up to 700, which fits in the list's 702 pixels checked further down, so
    // no horizontal scroll bar is needed.
    const int widths[] = {100, 200, 200, 200};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(bookings->columnWidth(c), widths[c]) << "booking column " << c;
    // Opened at its natural size: ten rows high, and the four columns side by side with no
    // scroll bar.
    EXPECT_EQ(root.size(), root.sizeHint());
    EXPECT_EQ(bookings->size(), bookings->sizeHint());
    EXPECT_FALSE(bookings->horizontalScrollBar()->isVisible());
    // A window that fits the screen is not wrapped in a scroll area. The lookup asks for
    // QScrollArea itself, so the list view, which scrolls by other means, does not match.
    EXPECT_EQ(root.findChild<QScrollArea*>(), nullptr);
    // The two heights differ by 14 pixels, the same as the two heights of the large buttons, 44
    // and 58: only the button row depends on the fonts here.
    EXPECT_EQ(root.size(), for_fonts(QSize(1406, 561), QSize(1406, 575)));
    EXPECT_EQ(bookings->size(), QSize(702, 200));
    EXPECT_EQ(large_button, for_fonts(QSize(188, 44), QSize(188, 58)));
}

// Adds nothing to StartUp but a suite name of its own, by which a test filter can pick these
// layout tests.
class StartUpLayout : public StartUp
{
};

// Runs the real start-up through Agree and hands the main window to check once it is shown.
void with_main_window_from_start_up(const Store& store, const std::function<void(RootWindow&)>& check)
{
    // Queued before main_application is entered, because that call blocks: first in the
    // agreement's wait, then in the main loop until the main window is closed.
    press_in_agreement("agree_button");
    bool checked = false;
    QTimer poll;
    // The window is created and shown inside main_application, so it has to be polled for.
    // Capturing by reference works because that call returns before the locals here go out of
    // scope.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        RootWindow* root = find_top_level<RootWindow>();
        if (!root || agreement_window_exists())
            return;
        // The timer is stopped before the check runs. Some checks process events, and a further
        // tick would then start the check again inside itself.
        poll.stop();
        check(*root);
        checked = true;
        // Closing the window is what lets main_application return. A fatal assertion inside the
        // check leaves only the check, so this line is still reached and the run ends.
        root->close();
    });
    poll.start(10);
    Capture out(std::cout);
    EXPECT_EQ(main_application(store), 0);
    // Catches a run that returned 0 without the main window having been found, in which none of
    // the caller's expectations would have been evaluated.
    EXPECT_TRUE(checked);
}

// The titles a window of this type is given, in order.
class TitleLog : public QObject
{
public:
    // Installed on the application object, the filter sees events for windows that do not exist
    // yet, so the log can be created before start-up and still catch the first title.
    TitleLog() { qApp->installEventFilter(this); }
    ~TitleLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The title is read while the change is being delivered, so each one is recorded as it was
        // set. The cast leaves out other windows, the agreement window among them.
        if (event->type() == QEvent::WindowTitleChange)
            if (auto* root = dynamic_cast<RootWindow*>(object))
                titles.append(root->windowTitle());
        // False passes the event on to its receiver, so logging does not alter the window's
        // behaviour.
        return false;
    }
    QStringList titles;
};

} // namespace

TEST_F(StartUpLayout, MainWindowIsLaidOutOnItsGrid)
{
    write_banner(500, 100);
    load_images(nullptr);
    // Must stand before the window is built, because the calendar takes its selected day from
    // today at that moment.
    const FixedToday fixed(QDate(2026, 3, 7));
    TitleLog log;
    with_main_window_from_start_up(store_, [&](RootWindow& root) {
        // The provisional title comes first and is replaced at once.
        ASSERT_EQ(log.titles.size(), 2);
        EXPECT_EQ(log.titles[0], "Main Application");
        EXPECT_TRUE(root.windowTitle().startsWith("Corvane Billing kit v2.1"));
        // The title has to go on after the fixed prefix; what follows is left open.
        EXPECT_GT(root.windowTitle().size(), QString("Corvane Billing kit v2.1").size());
        EXPECT_EQ(log.titles[1], root.windowTitle());
        check_main_window(root);
    });
}

TEST_F(StartUpLayout, MainWindowSharesExtraRoomByItsWeights)
{
    write_banner(500, 100);
    load_images(nullptr);
    with_main_window_from_start_up(store_, [](RootWindow& root) {
        QApplication::processEvents();
        // Each control's cell, which carries its outer spacing and fills its grid cells.
        const auto cell = [&root](const char* name) {
            // The control's own size would not do: a control that does not stick to its sides
            // keeps its size while its cell grows. Each control therefore is looked up in the
            // nested layout that holds it, and that layout's geometry is measured.
            const QWidget* control = root.findChild<QWidget*>(name);
            QLayout* grid = root.layout();
            for (int i = 0; i < grid->count(); ++i)
                if (QLayout* c = grid->itemAt(i)->layout(); c && c->indexOf(control) >= 0)
                    return c->geometry().size();
            return QSize();
        };
        const char* names[] = {"banner_label",     "credit_label",       "booking_calendar",
                               "bookings_list",    "add_booking_button", "create_invoice_button",
                               "customers_button", "stock_button",       "invoices_button",
                               "settings_button",  "accounts_button"};
        std::vector<QSize> before;
        for (const char* name : names)
            before.push_back(cell(name));
        // The list's columns are measured before the resize as well. Its cell grows by 100 pixels,
        // which the four columns share as 25 each.
        std::vector<int> headings;
        auto* bookings = root.findChild<ListView*>("bookings_list");
        for (int c = 0; c < 4; ++c)
            headings.push_back(bookings->columnWidth(c));

        // Columns 0 to 4 take 100 px each, rows 0 and 1 take 50 px each.
        root.resize(root.size() + QSize(500, 100));
        // The new geometry is read only after the resize has been processed.
        QApplication::processEvents();
        // Five columns share the 500 pixels, so a cell gains 100 for each of columns 0 to 4 that
        // it covers. The calendar covers 0 to 3 and gains 400; the list covers 4 to 6 and gains
        // only column 4's 100; the banner covers all five and gains 500. Settings and accounts, in
        // columns 5 and 6, gain nothing. Only the banner and credit rows gain height, 50 each.
        const QSize grown[] = {{500, 50}, {500, 50}, {400, 0}, {100, 0}, {100, 0}, {100, 0},
                               {100, 0},  {100, 0},  {100, 0}, {0, 0},   {0, 0}};
        for (std::size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(cell(names[i]) - before[i], grown[i]) << names[i];
        // Every booking column takes its share of the list's extra width.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(bookings->columnWidth(c) - headings[static_cast<std::size_t>(c)], 25)
                << "booking column " << c;
    });
}

TEST_F(StartUp, WithoutABannerTheWelcomeShowsAndTheConsoleSaysSo)
{
    // No images are loaded in this test, so main_logo is not in the storage. The window must still
    // be built, only without a banner label, which would otherwise lie over the welcome text.
    RootWindow root;
    Capture out(std::cout);
    main_window(store_, root);
    EXPECT_EQ(out.text(), "Image 'main_logo' not found in image_storage.\n");
    EXPECT_EQ(root.findChild<QLabel*>("banner_label"), nullptr);
}

TEST(DayText, IsDayMonthYearWithLeadingZeros)
{
    EXPECT_EQ(day_text(QDate(2024, 3, 1)), "01-03-2024");
    EXPECT_EQ(day_text(QDate(2024, 12, 31)), "31-12-2024");
    // A year below 1000 is padded to four digits, so the text keeps the same length.
    EXPECT_EQ(day_text(QDate(987, 1, 5)), "05-01-0987");
}

TEST_F(StartUp, AgreementDecidesWhetherTheMainWindowEverShows)
{
    const struct
    {
        const char* press;
        bool agreed;
    } cases[] = {{"agree_button", true}, {"disagree_button", false}, {"frame", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        RootWindow root;
        // Starts as true so that the expectation below fails if the press never ran; only a look
        // taken while the agreement was open can set it to false.
        bool root_visible_while_asking = true;
        press_in_agreement(c.press, &root_visible_while_asking);
        EXPECT_EQ(ask_agreement(root), c.agreed);
        EXPECT_FALSE(root_visible_while_asking);
        // ask_agreement itself shows the root window after a yes. After a no, or when the window
        // is closed by its frame, the root stays hidden.
        EXPECT_EQ(root.isVisible(), c.agreed);
        EXPECT_EQ(visible_window("agreement_window"), nullptr);
    }
}

// The tests of other screens run again in a program of their own on an offscreen screen of that
// size, in device pixels, and device pixel ratio; in that run, on_screen() is true.
bool on_screen()
{
    // Only the presence of the variable counts, not its value. run_on_screen sets it for the
    // child, which is how the same test body knows that it is the inner run.
    return qEnvironmentVariableIsSet("GARAGE_SCREEN_RUN");
}

void run_on_screen(int width, int height, double ratio)
{
    // The name is taken from the running test, so a test can call this without naming itself and
    // the child runs exactly that one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString test = QString(info->test_suite_name()) + "." + info->name();
    const QString config = QDir::current().filePath("screen.json");
    write_screen(config, width, height, ratio);
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform reads its screens from the file named here. The file lies in the
    // test's own directory, which stays in place because the parent waits for the child to end.
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("GARAGE_SCREEN_RUN", "1");
    p.setProcessEnvironment(env);
    // With both channels in one, the child's test report and Qt's warnings appear together in the
    // parent's failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a filter that matches no test, or a test that is skipped,
    // also ends with 0. The summary line shows that one test really ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
}

class ScreenLayout : public StartUp
{
};

TEST_F(ScreenLayout, OnALaptopScreenTheMainWindowScrollsAndTheOthersOpenAsBefore)
{
    // The outer run stops here and takes over the child's verdict. Everything below runs only in
    // the child, on the requested screen.
    if (!on_screen())
        return run_on_screen(1366, 768, 1.0);
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Confirms that the screen file took effect. The window's natural width of 1406 is 40 pixels
    // more than this screen offers, while its height fits.
    ASSERT_EQ(room, QSize(1366, 768));
    write_banner(500, 100);
    load_images(nullptr);
    with_main_window_from_start_up(store_, [&](RootWindow& root) {
        QApplication::processEvents();
        // As wide as the screen; the contents keep their natural size inside a scroll area.
        EXPECT_EQ(root.width(), 1366);
        EXPECT_LE(root.height(), 768);
        auto* scroll = root.findChild<QScrollArea*>("window_scroll_area");
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->widget()->size(), for_fonts(QSize(1406, 561), QSize(1406, 575)));
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        auto* bookings = root.findChild<ListView*>("bookings_list");
        EXPECT_EQ(bookings->size(), QSize(702, 200));
        EXPECT_FALSE(bookings->horizontalScrollBar()->isVisible());
        // The last of the large buttons can be scrolled into view.
        auto* accounts = root.findChild<QPushButton*>("accounts_button");
        // True only if the whole button lies inside the visible part. Its corner is mapped anew at
        // each call, so the same lambda serves before and after scrolling.
        const auto in_view = [&] {
            return scroll->viewport()->rect().contains(
                QRect(accounts->mapTo(scroll->viewport(), QPoint(0, 0)), accounts->size()));
        };
        EXPECT_FALSE(in_view());
        scroll->ensureWidgetVisible(accounts);
        EXPECT_TRUE(in_view());
        // The grid is still the one the controls were placed in.
        EXPECT_EQ(placement_of(accounts), (Placement{6, 6, 1, 1, Sticky::none, {20, 20}}));
    });

    initialize_db(store_);
    // A lambda without captures converts to a plain function pointer, which lets the settings
    // window fit the same table as the others.
    const struct
    {
        const char* title;
        void (*open)(const Store&);
    } windows[] = {
        {"Customer Management", view_customers},
        {"Stock Levels", view_stock_levels},
        {"Create Invoice", create_invoice_ui},
        {"Saved Invoices", view_saved_invoices_ui},
        {"Settings", [](const Store& store) { garage_settings_ui(store); }},
        {"Load Accounts", load_accounts_ui},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.title);
        Capture out(std::cout);
        QWidget* w = opened_window_titled(window.title, [&] { window.open(store_); });
        ASSERT_NE(w, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(w->findChild<QScrollArea*>("window_scroll_area"), nullptr);
        EXPECT_TRUE(w->width() <= room.width() && w->height() <= room.height());
        // Deleted before the next pass, so that each window is opened and measured without the
        // earlier ones around.
        delete w;
    }
}

TEST_F(ScreenLayout, AtTwiceThePixelsTheBannerComesFromItsLargerSource)
{
    if (!on_screen())
        return run_on_screen(2560, 1440, 2.0);
    // Confirms that the child really runs at a ratio of 2, without which the larger source would
    // not be called for.
    ASSERT_EQ(qGuiApp->devicePixelRatio(), 2.0);
    const struct
    {
        const char* name;
        bool larger;
        QColor colour;
    } cases[] = {{"with a larger source", true, QColor(200, 30, 30)},
                 {"without", false, QColor(20, 90, 140)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_storage().clear();
        // The first case leaves this file behind. Without its removal the second case would still
        // find the larger source.
        QFile::remove("images/Zelk1@2x.png");
        write_banner(500, 100);
        if (c.larger) {
            QImage larger(600, 600, QImage::Format_RGB32);
            larger.fill(QColor(200, 30, 30));
            ASSERT_TRUE(larger.save("images/Zelk1@2x.png"));
        }
        Capture out(std::cout);
        load_images(nullptr);
        // The console names the file as listed and the image by its size in points.
        EXPECT_EQ(out.text(),
                  "Loaded image 'main_logo' from 'images/Zelk1.png' and stored in image_storage.\n"
                  "Current contents of image_storage: {'main_logo': <image 1400x200>}\n");
        const QPixmap banner = image_storage().at("main_logo");
        // The size counts device pixels: 1400 by 200 points at a ratio of 2 make 2800 by 400. That
        // is why the console still reports 1400 by 200.
        EXPECT_EQ(banner.size(), QSize(2800, 400));
        EXPECT_EQ(banner.devicePixelRatio(), 2.0);
        // The middle pixel tells which file was used: red comes from the larger source, blue from
        // the ordinary banner.
        EXPECT_EQ(banner.toImage().pixelColor(1400, 200), c.colour);
    }
    // The storage still holds the banner of the last case. The label must measure 1400 by 200 in
    // points, although its pixmap has twice as many pixels each way.
    with_main_window_from_start_up(store_, [](RootWindow& root) {
        EXPECT_EQ(root.findChild<QLabel*>("banner_label")->size(), QSize(1400, 200));
    });
}

TEST_F(StartUp, EachLargeButtonOpensANewWindowOfItsOwnEveryTime)
{
    initialize_db(store_);
    RootWindow root;
    Capture out(std::cout);
    build_main_application(store_, root);
    const struct
    {
        const char* button;
        const char* title;
    } tools[] = {
        {"create_invoice_button", "Create Invoice"},
        {"customers_button", "Customer Management"},
        {"stock_button", "Stock Levels"},
        {"invoices_button", "Saved Invoices"},
        {"settings_button", "Settings"},
        {"accounts_button", "Load Accounts"},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.button);
        auto* b = root.findChild<QPushButton*>(tool.button);
        ASSERT_NE(b, nullptr);
        // The first window stays open while the button is clicked again, so a program that merely
        // raised the existing window would fail the comparison below.
        QWidget* first = opened_window_titled(tool.title, [b] { b->click(); });
        QWidget* second = opened_window_titled(tool.title, [b] { b->click(); });
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        EXPECT_TRUE(first->isVisible());
        // The main window keeps no hold on the windows it opens.
        EXPECT_EQ(first->parentWidget(), nullptr);
        EXPECT_EQ(second->parentWidget(), nullptr);
        // With no parent to destroy them, the windows have to be deleted by the test before the
        // next button is tried.
        delete first;
        delete second;
    }
}

TEST_F(StartUp, ClosingTheMainWindowEndsTheRunWhateverElseIsOpen)
{
    initialize_db(store_);
    // In place before start-up, so that a question put during the run or while closing would be
    // among its calls.
    ScriptedModal boxes;
    with_main_window_from_start_up(store_, [](RootWindow& root) {
        for (const char* button :
             {"create_invoice_button", "customers_button", "stock_button", "invoices_button",
              "settings_button", "accounts_button", "add_booking_button"})
            root.findChild<QPushButton*>(button)->click();
        // Seven buttons opening one window each, plus the main window, make eight. It is a lower
        // bound because Qt may keep other top-level widgets.
        EXPECT_GE(QApplication::topLevelWidgets().size(), 8);
    });
    // Nothing was asked on the way out.
    EXPECT_TRUE(boxes.calls().empty());
    // The test itself closes what the buttons opened, so that later tests do not find these
    // windows.
    close_other_windows();
}

TEST_F(StartUp, AClickOnTheDayAlreadySelectedListsIt)
{
    initialize_db(store_);
    // The date is stored as text in the day-month-year form of day_text, so the row belongs to the
    // day that the calendar will have selected.
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES ('Ann', '07-03-2026', 'MOT', "
        "'0111')");
    RootWindow root;
    {
        // Today is fixed only while the window is being built, which is when the calendar takes
        // its selection; the selection stays after the block ends.
        const FixedToday fixed(QDate(2026, 3, 7));
        Capture out(std::cout);
        main_window(store_, root);
    }
    auto* calendar = root.findChild<QCalendarWidget*>("booking_calendar");
    auto* bookings = root.findChild<ListView*>("bookings_list");
    ASSERT_EQ(calendar->selectedDate(), QDate(2026, 3, 7));
    EXPECT_EQ(bookings->rows().rowCount(), 0);
    // The list starts empty even though the selected day has a booking. Clicking the day already
    // selected does not change the selection, so a handler of selectionChanged would not run; the
    // clicked signal is therefore sent directly.
    emit calendar->clicked(calendar->selectedDate());
    ASSERT_EQ(bookings->rows().rowCount(), 1);
    EXPECT_EQ(bookings->rows().cell_text(0, 1), "Ann");
}

// Gives the desk back its own language after a test that stands in for another one.
class DeskLanguage : public StartUp
{
protected:
    void TearDown() override
    {
        // Restored here, in the tear-down, so it also happens when an assertion ends the test
        // early.
        QLocale::setDefault(desk_);
        StartUp::TearDown();
    }

private:
    // A default-constructed QLocale copies the default in force at that time. The fixture is
    // constructed before the test body runs, so this is the language from before any change.
    const QLocale desk_;
};

TEST_F(DeskLanguage, TheCalendarSpeaksTheProgramsEnglishOnADeskSetToAnotherLanguage)
{
    const FixedToday fixed(QDate(2026, 3, 7));
    // What LANG=de_DE.UTF-8 or LANG=en_US.UTF-8 makes of Qt's texts before the program starts.
    for (const QLocale& desk :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(desk.name().toStdString());
        // The other language is in force before start-up, so the English texts found below must
        // come from the program and not from the desk.
        QLocale::setDefault(desk);
        with_main_window_from_start_up(store_, [](RootWindow& root) {
            auto* calendar = root.findChild<QCalendarWidget*>("booking_calendar");
            ASSERT_NE(calendar, nullptr);
            // The month button and the day table are internal children of QCalendarWidget,
            // reachable only by the object names that Qt gives them. That is why both lookups
            // depend on Qt.
            auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
            ASSERT_NE(month, nullptr);
            EXPECT_EQ(month->text().toStdString(), "March");
            const QAbstractItemModel* days =
                calendar->findChild<QTableView*>("qt_calendar_calendarview")->model();
            QStringList names;
            // Row 0 of the calendar's model holds the day names. Cells without text, such as the
            // corner above week numbers, are skipped so that only the names are joined.
            for (int column = 0; column < days->columnCount(); ++column)
                if (const QString name = days->index(0, column).data().toString(); !name.isEmpty())
                    names << name;
            // The order counts as much as the words: a United States locale would begin the week
            // on Sunday.
            EXPECT_EQ(names.join(' ').toStdString(), "Mon Tue Wed Thu Fri Sat Sun");
            EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 7));
        });
    }
}

class AgreementLayout : public StartUp
{
};

TEST_F(AgreementLayout, HoldsTheTermsAboveItsTwoButtons)
{
    RootWindow root;
    // Queued first, because ask_agreement below blocks until the window is closed, and the window
    // can be examined only during that wait.
    QTimer::singleShot(0, [] {
        QWidget* w = visible_window("agreement_window");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "Agreement");
        auto* text = w->findChild<QLabel*>("agreement_text");
        auto* agree = w->findChild<QPushButton*>("agree_button");
        auto* disagree = w->findChild<QPushButton*>("disagree_button");
        ASSERT_TRUE(text && agree && disagree);
        EXPECT_EQ(text->text(), "By using this application, you agree to the terms and conditions provided "
                                "alongside the software. Please read them carefully, they are found in the "
                                "READ ME text file alongside this program, If you disagree with the terms, "
                                "click 'Disagree' to exit the application.");
        EXPECT_TRUE(text->wordWrap());
        EXPECT_EQ(agree->text(), "Agree");
        EXPECT_EQ(disagree->text(), "Disagree");
        expect_placements({{text, {0, 0, 1, 2, Sticky::none, {10, 10}}},
                           {agree, {1, 0, 1, 1, Sticky::east, {10, 10}}},
                           {disagree, {1, 1, 1, 1, Sticky::west, {10, 10}}}});
        auto* grid = qobject_cast<QGridLayout*>(w->layout());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->columnStretch(0), 1);
        EXPECT_EQ(grid->columnStretch(1), 1);
        // 20 px inside the label on each side, and the text wrapped within 400 px.
        EXPECT_EQ(text->margin(), 20);
        // The label is 400 pixels of text plus a margin of 20 on each side, 440 in all. With 10
        // pixels of outer spacing left and right this gives the window's width of 460.
        EXPECT_EQ(text->width() - 2 * text->margin(), 400);
        EXPECT_EQ(w->size(), w->sizeHint());
        EXPECT_EQ(w->size(), for_fonts(QSize(460, 158), QSize(460, 158)));
        // Ends the wait. Closing without a button counts as disagreeing, so ask_agreement returns
        // false.
        w->close();
    });
    EXPECT_FALSE(ask_agreement(root));
}

TEST_F(StartUp, AgreeRunsTheMainWindowUntilItsCloseRequest)
{
    bool main_window_shown = false;
    press_in_agreement("agree_button");
    // Closed once it has become the main window, however long start-up takes.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        RootWindow* root = find_top_level<RootWindow>();
        // The window first carries a provisional title, so being visible is not enough: the poll
        // waits until the agreement window is gone and the final title is set.
        if (!root || agreement_window_exists() || !root->windowTitle().startsWith("Corvane Billing kit v2.1"))
            return;
        main_window_shown = true;
        poll.stop();
        root->close();
    });
    poll.start(10);
    Capture out(std::cout);
    EXPECT_EQ(main_application(store_), 0);
    EXPECT_TRUE(main_window_shown);
    // No banner was written for this test, so the notice shows that the main window was built as
    // part of the same run.
    EXPECT_NE(out.text().find("Image 'main_logo' not found in image_storage."), std::string::npos);
}

namespace {

// The outcome of one run of the built program. A status of -1 means that it was still running when
// its time was up and had to be killed.
struct ProgramRun
{
    int status;
    QString out, err;
};

ProgramRun run_program_in(const QString& dir, int wait_ms)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(GARAGE_PROGRAM_PATH, {});
    // After the kill a second wait lets the process end before its output is collected, so what it
    // printed up to then is still returned.
    if (!p.waitForFinished(wait_ms)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

TEST_F(StartUp, TheProgramStopsWithStatusOneOnAFileThatIsNoDatabase)
{
    // SQLite takes an empty file for a new database, so the file needs content. The line is 35
    // bytes long and repeated 100 times, 3500 bytes, well beyond the 100-byte header by which
    // SQLite knows its files.
    write_file("invoice_app.db", QByteArray("these are my notes, not a database\n").repeated(100));
    const ProgramRun run = run_program_in(QDir::currentPath(), 20000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, ""); // it stopped before the banner, and so before any window
    // Exactly one line break: the user gets a single message, with no further warnings around it.
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_TRUE(run.err.contains("invoice_app.db")) << run.err.toStdString();
}

TEST_F(StartUp, TheProgramCreatesItsTablesBeforeAskingForAgreement)
{
    // The program then waits at the agreement window; it is stopped after its start-up lines.
    const ProgramRun run = run_program_in(QDir::currentPath(), 3000);
    // Being killed after three seconds is the expected end here, since it shows that the program
    // was still waiting. The test therefore takes that long whenever it passes.
    EXPECT_EQ(run.status, -1);
    EXPECT_TRUE(run.out.contains("Current contents of image_storage: {}")) << run.out.toStdString();
    // The query runs after the program was killed at the agreement, so the five tables must have
    // been written before anyone agreed.
    EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('customers', 'products', 'invoices', 'invoice_items', 'bookings')"),
              5);
}

TEST_F(StartUp, WithNoDisplayTheProgramSaysHowToGetOneAndStopsWithStatusOne)
{
    const QString no_display_line =
        "Corvane Billing found no display to show its windows on: start it from a desktop session, "
        "or set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to one.\n";
    // Platforms may be given as a list separated by semicolons, which Qt tries in order, so xcb
    // followed by offscreen can still start. A -platform argument outweighs the variable:
    // offscreen in the environment with xcb as argument must stop.
    const struct
    {
        const char* platform; // QT_QPA_PLATFORM; nullptr leaves it unset, as on a user's machine
        QStringList arguments;
        bool starts;
    } cases[] = {
        {nullptr, {}, false},
        {"xcb", {}, false},
        {"wayland", {}, false},
        {"wayland-egl;xcb", {}, false},
        {"offscreen", {"-platform", "xcb"}, false},
        // Platforms that draw nowhere, named alone, as a fall-back or as Qt's argument, still start.
        {"offscreen", {}, true},
        {"xcb;offscreen", {}, true},
        {nullptr, {"-platform", "offscreen"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "(unset)") + " " +
                     c.arguments.join(' ').toStdString());
        // A new folder for each case. The check for invoice_app.db would otherwise find the file
        // of an earlier case that did start.
        QTemporaryDir work;
        auto env = QProcessEnvironment::systemEnvironment();
        // The tests may run on a desktop or with a platform already set. All three variables are
        // removed so that each case sees only what it names.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (c.platform)
            env.insert("QT_QPA_PLATFORM", c.platform);

        const StartUpLines run = start_up_lines(GARAGE_PROGRAM_PATH, work.path(), env, c.arguments);

        if (c.starts) {
            EXPECT_EQ(run.status, -1) << run.err.toStdString();
            EXPECT_FALSE(run.out.isEmpty());
            EXPECT_FALSE(run.err.contains(no_display_line)) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.status, 1);
            // The whole error output must equal this text, so Qt's own complaint about the
            // platform may not appear beside it. For a program that starts, other error output is
            // tolerated as long as this line is not in it.
            EXPECT_EQ(run.err.toStdString(), no_display_line.toStdString());
            EXPECT_TRUE(run.out.isEmpty()) << run.out.join('\n').toStdString();
            // It stopped before the store, so the folder it was started in is left as it was.
            EXPECT_FALSE(QFileInfo::exists(work.path() + "/invoice_app.db"));
        }
    }
}
