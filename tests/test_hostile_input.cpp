// Bad input typed into the real windows: every case gets its window's message box or the failure
// rule (one line on standard error, nothing shown, the window as it was), the program keeps
// answering, and the rows stored before it stay exactly as they were.

#include "accounts/accounts_window.h"
#include "app/main_window.h"
#include "common/clock.h"
#include "common/desktop.h"
#include "common/list_view.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_file.h"
#include "settings/settings_window.h"
#include "stock/stock_window.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <poppler-qt6.h>

namespace garage {
namespace {

// A text column of the current row, as UTF-8 text, NUL characters and all.
QString text_at(SQLite::Statement& row, int column)
{
    // The byte count goes to fromUtf8 explicitly. Given the pointer alone, it would stop at the
    // first NUL and "Bell", NUL, "Tower" would come back as "Bell".
    const auto cell = row.getColumn(column);
    return QString::fromUtf8(static_cast<const char*>(cell.getBlob()), cell.getBytes());
}

using namespace testing;

// The ends of the signed 64-bit range, 9223372036854775807 and -9223372036854775808, which are
// also the ends of an SQLite integer. The limit cases step one past them as typed text, since no
// int64_t can hold such a number.
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();

struct Hostile
{
    // Names the case in trace messages. It is not typed into a window.
    const char* kind;
    QString text;
};

// Cut at its NUL, this text would match every name that ends in "Bell".
QString with_nul()
{
    // Joined from pieces because a single char literal would be read as a C string and end at the
    // NUL. The result has 4 + 1 + 5 = 10 characters.
    return QString("Bell") + QChar(0) + QString("Tower");
}

// The texts every entry is given. Each must be stored and read back exactly as typed.
const std::vector<Hostile>& hostile_texts()
{
    // Built once and handed out by reference, so the megabyte of text is not made again on each
    // call. Some literals are split in two on purpose: a hex escape takes in every hex digit that
    // follows it, so "\xAE" directly before "evil" would swallow the e. A text added here also
    // enters the counts and totals the tests work out from this list.
    static const std::vector<Hostile> texts{
        {"1 MB", QString(1 << 20, QChar('M'))},
        {"NUL", with_nul()},
        {"control characters", QString::fromUtf8("tab\there\x01\x1b[31m\x7f bell\a")},
        {"line breaks", "first\r\nsecond\nthird\rfourth"},
        {"right-to-left",
         QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8"
                           "\xA7 \xE2\x80\xAE"
                           "evil")},
        {"emoji", QString::fromUtf8("\xF0\x9F\x9A\x97 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xA7 "
                                    "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7")},
        {"quotes", "O'Brien \"Ltd\" '; DROP TABLE customers; --"},
        {"backslashes", "C:\\garage\\ \\\\ \\0 \\n"},
        {"wildcards", "100% _off_"},
    };
    return texts;
}

// The search texts: the texts above and the bare wildcards, quote and backslash.
std::vector<Hostile> search_texts()
{
    // A copy, so the single-character patterns are added for searches and hostile_texts() stays as
    // it is.
    std::vector<Hostile> texts = hostile_texts();
    // The search wraps what is typed in % signs, so "_" becomes %_% and finds any name of at least
    // one character, while "e_" finds an e, in either case, with some character after it. The
    // quote and the backslash must match only themselves.
    for (const char* t : {"%", "_", "'", "\\", "%_%", "e_"})
        texts.push_back({"single", t});
    return texts;
}

// SQL LIKE as the store applies it, written out independently: % is any run of characters, _ one
// character, ASCII letters match either case, everything else only itself.
bool like(const QString& pattern, const QString& text)
{
    // Compared as whole code points, not UTF-16 units, so that _ takes one emoji as one character.
    // In UTF-16 it would take only half of it.
    const QList<uint> p = pattern.toUcs4(), t = text.toUcs4();
    // Folds A to Z only, because SQLite's built-in LIKE ignores case for ASCII letters alone.
    // Folding more would expect matches the store does not make.
    const auto fold = [](uint c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // i walks the pattern and j the text. star is the position of the latest % passed, or -1
    // before there is one, and resume is the text position up to which that % has swallowed
    // characters.
    qsizetype i = 0, j = 0, star = -1, resume = 0;
    while (j < t.size()) {
        // The wildcard is tested before the literal comparison. Otherwise a % in the pattern
        // meeting a % in the text would count as an ordinary character and stop being a wildcard.
        if (i < p.size() && p[i] == '%') {
            // The % first stands for an empty run. i moves past it while j stays, and the two
            // positions are kept in case the rest fails to match from here.
            star = i++;
            resume = j;
        } else if (i < p.size() && (p[i] == '_' || fold(p[i]) == fold(t[j]))) {
            ++i;
            ++j;
        } else if (star >= 0) {
            // On a mismatch the latest % swallows one more character and the pattern restarts just
            // after it. For %ll% against "Bell", the first l fails on B and on e, resume goes from
            // 0 to 2, and then both l's match. Going back to an earlier % is not needed, since the
            // part between the two has already matched as early as it can.
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    // When the text runs out, trailing % signs can still match an empty run. Anything else left in
    // the pattern means no match, so the final test is whether i has reached the end.
    while (i < p.size() && p[i] == '%')
        ++i;
    return i == p.size();
}

// A connection of the tests' own to the database file in the working directory. What it reads has
// been written to the file and is not merely on show in a window. The flags leave out creation, so
// a missing file throws instead of turning into an empty database.
SQLite::Database store()
{
    return SQLite::Database("invoice_app.db", SQLite::OPEN_READWRITE);
}

// The bytes the store holds in the first column of the query's row.
QByteArray stored_bytes(const char* query, std::int64_t id)
{
    // The query must take the id as its one parameter. If no row matches, the marker text comes
    // back instead of an empty array, so a missing row cannot pass for an empty value.
    auto db = store();
    SQLite::Statement q(db, query);
    q.bind(1, id);
    if (!q.executeStep())
        return "<no row>";
    return QByteArray(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes());
}

// Every value of the rows the fixture stored, with its type and its exact bits.
QByteArray stored_rows_up_to(std::int64_t last_id)
{
    // Flattens the rows into one byte string, so that two snapshots can be compared with a single
    // ==. The order by id makes the result independent of the order in which SQLite happens to
    // find the rows.
    auto db = store();
    QByteArray out;
    for (const char* table : {"customers", "products", "invoices", "invoice_items", "bookings"}) {
        // A table name cannot be a bound parameter, so it is joined into the SQL from the fixed
        // list above. The id limit is bound, and keeps rows that a test adds later out of the
        // snapshot.
        SQLite::Statement q(db, std::string("SELECT * FROM ") + table + " WHERE id <= ? ORDER BY id");
        q.bind(1, last_id);
        while (q.executeStep()) {
            out += table;
            for (int c = 0; c < q.getColumnCount(); ++c) {
                const SQLite::Column v = q.getColumn(c);
                // The type number goes in front of the value, so the integer 8 ("|1:8") and the
                // text '8' ("|3:8") differ. It is read before the value, because fetching a number
                // as a blob makes SQLite convert it, and the reported type cannot be relied on
                // afterwards.
                out += '|' + QByteArray::number(v.getType()) + ':';
                if (v.isFloat()) {
                    // The raw bytes of the double are kept because printed digits could hide a
                    // change: 0.0 and -0.0 compare equal, and neighbouring values can round to the
                    // same text.
                    const double d = v.getDouble();
                    out += QByteArray(reinterpret_cast<const char*>(&d), sizeof d).toHex();
                } else {
                    out += QByteArray(static_cast<const char*>(v.getBlob()), v.getBytes());
                }
            }
            out += '\n';
        }
    }
    return out;
}

QStringList column_of(const ListView& list, int column)
{
    // Cells come in the list's current row order, so a position in the result is also a row
    // number. The tests look an id up in column 0 this way and then select that row.
    QStringList cells;
    for (int r = 0; r < list.rows().rowCount(); ++r)
        cells.append(list.rows().cell_text(r, column));
    return cells;
}

// Byte-exact equality that names the first difference rather than printing a megabyte.
template <typename Text, typename Expected>
::testing::AssertionResult same(const Text& actual, const Expected& expected_value)
{
    // Converted once to the type of the actual value, so a caller may pass anything that type can
    // be built from and the loop below has a plain object to index.
    const Text expected(expected_value);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    qsizetype at = 0;
    // Walks the common prefix. When one text is a prefix of the other, the position reported is
    // the shorter size: "Bell" against "Bell", NUL, "Tower" gives sizes 4 and 10 and a first
    // difference at 4.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << at;
}

// What an entry holds once the text is typed into it: every entry holds the whole text, however long.
QString type_into(QLineEdit* e, const QString& text)
{
    // A QLineEdit cuts text at its maximum length, 32767 characters unless it is raised, so the
    // megabyte text shows whether an entry has been set to take more. What the entry really holds
    // is returned, and callers compare the store with that.
    e->setText(text);
    EXPECT_TRUE(same(e->text(), text)) << e->objectName().toStdString();
    return e->text();
}

// The lines standard error received, for the failure rule: exactly one per abandoned action.
int lines_in(const std::string& text)
{
    // Counts line ends, so a last line without one is not counted.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Types the text into a search entry and presses its button. The list then holds the rows that
// matching() names for the pattern %typed%; a text holding a NUL, which LIKE would read only up
// to it, is refused under the failure rule and the list keeps its rows.
void search_as_like(QWidget* w, const char* entry_name, const char* button, const ListView& list,
                    const QString& text, const std::function<QStringList(const QString&)>& matching)
{
    // The list's ids are noted before the click, because after a refused search they are what it
    // must still show. The capture also starts before the click, so only what the search itself
    // prints is counted.
    const QString typed = type_into(entry(w, entry_name), text);
    const QStringList before = column_of(list, 0);
    Capture errors(std::cerr);
    click(w, button);
    const bool refused = typed.contains(QChar(0));
    EXPECT_EQ(lines_in(errors.text()), refused ? 1 : 0) << errors.text();
    // The ids are joined in list order, so matching() has to name them in the order the window
    // lists them, not just the right set.
    EXPECT_EQ(column_of(list, 0).join(' ').toStdString(),
              (refused ? before : matching('%' + typed + '%')).join(' ').toStdString());
}

// Every search text in a window that searches by name, against an independent reading of LIKE
// over every (id, name) the query gives; the number of those rows.
int search_names_as_like(QWidget* w, const char* entry_name, const char* button, const ListView& list,
                         const char* query)
{
    // Reads the table once, before any search, in a block of its own so that the connection is
    // closed again before the window starts to work.
    std::vector<std::pair<QString, QString>> stored;
    {
        SQLite::Database db("invoice_app.db", SQLite::OPEN_READONLY);
        SQLite::Statement q(db, query);
        while (q.executeStep())
            stored.emplace_back(QString::number(q.getColumn(0).getInt64()), text_at(q, 1));
    }
    // The loop holds on to the vector search_texts() returns until it ends, so the references to
    // each text stay valid. The trace takes 20 characters of it, because one of the texts is a
    // megabyte long.
    for (const auto& [kind, text] : search_texts()) {
        SCOPED_TRACE(std::string(kind) + " " + text.left(20).toStdString());
        search_as_like(w, entry_name, button, list, text, [&](const QString& pattern) {
            QStringList ids;
            // Matching is done on the name alone and the id is what is kept, since column 0 of the
            // list holds ids.
            for (const auto& [id, name] : stored)
                if (like(pattern, name))
                    ids.append(id);
            return ids;
        });
    }
    // The row count lets a caller check that a refresh after the last, narrowed search brings back
    // all the rows.
    return static_cast<int>(stored.size());
}

// A small garage: three of everything, with ids 1 to 3, that no case may change. Every test
// ends by comparing them with what they were.
class HostileInput : public InTempDir
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the steps after it rely on the directory and store it
        // prepares.
        InTempDir::SetUp();
        // The cases read back what the file holds, NUL characters and all; on a server a text
        // holding one is refused, which the several-desks tests show.
        SKIP_ON_SERVER("reads the stored texts straight from the file");
        initialize_db(store_);
        // Paths that would be opened on the desktop are collected in opened_, so a test can read
        // the document that was made. The function holds this fixture's pointer, which is why
        // TearDown replaces it.
        set_desktop_opener_for_tests([this](const QString& path) { opened_.push_back(path); });
        // The names carry a double quote, an apostrophe, a percent sign, underscores and a letter
        // outside ASCII, so the stored rows themselves put searching and CSV quoting to work. The
        // doubled '' in the SQL is one apostrophe in the stored name.
        sql("INSERT INTO customers (id, name, address1, address2, postcode, phone) VALUES "
            "(1, 'Anna Bell', '1 High St', 'Leeds', 'LS1 1AA', '0113'), "
            "(2, 'Zo\xC3\xAB 100% _x_', '2 Mill Ln', 'York', 'YO1 1AA', '0190'), "
            "(3, 'O''Neil \"Bob\"', '3 Back\\Lane', 'Hull', 'HU1 1AA', '0148')");
        // The accounts tests build on these prices. Two brake pads sold at 45.0 and bought at 20.0
        // give a profit of 90 - 40 = 50, the oil gives 12.5 - 4 = 8.5, and the labour, which costs
        // nothing, gives its whole 10.1.
        sql("INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES "
            "(1, 'Brake pads', 20.0, 45.0, 8), (2, 'Oil 5W_30 100%', 4.0, 12.5, 3), (3, 'Labour', 0.0, 10.1, "
            "9999)");
        // Each VAT figure is a fifth of its total, such as 18.0 on 90.0. The three dates differ
        // from each other and from the fixed today of 7 March 2026, so invoices a test saves on
        // that day are alone on it.
        sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES "
            "(1, 1, '05-03-2026', 90.0, 18.0), (2, 2, '06-03-2026', 12.5, 2.5), (3, 3, '29-02-2024', 10.1, "
            "2.02)");
        sql("INSERT INTO invoice_items (id, invoice_id, product_id, quantity, sale_price) VALUES "
            "(1, 1, 1, 2, 45.0), (2, 2, 2, 1, 12.5), (3, 3, 3, 1, 10.1)");
        sql("INSERT INTO bookings (id, name, date, job_description, contact) VALUES "
            "(1, 'Ann', '07-03-2026', 'MOT', '0111'), (2, 'Bob', '07-03-2026', 'Tyres', '0222'), "
            "(3, 'Cy', '08-03-2026', 'Brakes', '0333')");
        // Taken last, once all five tables are filled. The limit of 3 matches the ids inserted
        // above, so changing the number of rows here means changing it in both snapshots.
        before_ = stored_rows_up_to(3);
    }

    void TearDown() override
    {
        // The comparison opens the database file directly, so it is left out for a test that was
        // skipped.
        if (!IsSkipped()) {
            EXPECT_EQ(stored_rows_up_to(3), before_) << "a row stored before the cases has changed";
        }
        // Windows are closed and the opener is reset while this fixture is still whole, and the
        // base class comes last because it takes down the surroundings they were using.
        close_other_windows();
        set_desktop_opener_for_tests({});
        InTempDir::TearDown();
    }

    // Runs act under the failure rule: one line on standard error and no box (the script holds none).
    static void expect_abandoned(const std::function<void()>& act)
    {
        // The capture covers just the action. A box appearing during it would find no scripted
        // answer, so the count of lines and the empty script together check the failure rule.
        Capture errors(std::cerr);
        act();
        EXPECT_EQ(lines_in(errors.text()), 1) << errors.text();
    }

    // Sets the program's date for the whole test. The members are made before SetUp runs, so the
    // windows a test opens see this day.
    const FixedToday today_{QDate(2026, 3, 7)};
    Garage garage_{store_};
    ScriptedModal boxes;
    QByteArray before_;
    std::vector<QString> opened_;
};

TEST_F(HostileInput, BookingsKeepEveryTextThroughAddAndEdit)
{
    // For each text: add a booking with it in all three entries, compare the stored bytes, list
    // the day again, then open the edit dialog and save without touching anything. The last step
    // shows that loading a text into an entry and writing it back loses nothing.
    RootWindow root;
    {
        Capture quiet(std::cout); // no banner image here
        main_window(store_, root);
    }
    // The main window stays hidden: shown, its list lays out the megabyte text on every listing,
    // which costs seconds and checks nothing more.
    auto* calendar = root.findChild<QCalendarWidget*>("booking_calendar");
    auto* list = root.findChild<ListView*>("bookings_list");
    ASSERT_TRUE(calendar && list);
    // A day without any of the fixture's bookings, which are on 7 and 8 March, so the list holds
    // just those added here.
    const QDate day(2026, 4, 1);
    calendar->setSelectedDate(day);

    for (const auto& [kind, text] : hostile_texts()) {
        SCOPED_TRACE(kind);
        QWidget* add = opened_by_click(&root, "add_booking_button", "add_booking_dialog");
        ASSERT_NE(add, nullptr);
        QString typed;
        // Each pass overwrites typed, which is enough because type_into has already compared every
        // entry with the text. One value can then stand for all three columns.
        for (const char* e : {"booking_name_entry", "booking_job_entry", "booking_contact_entry"})
            typed = type_into(entry(add, e), text);
        EXPECT_TRUE(same(typed, text));
        // The expected box is scripted before the click, because the box comes up while the click
        // is still being handled.
        boxes.expect_info("Success", "Booking added successfully!");
        click(add, "save_booking_button");
        // The new booking is found by its id, the highest in the table, because a hostile text is
        // a poor search key.
        const std::int64_t id = sql_int("SELECT max(id) FROM bookings");
        for (const char* column : {"name", "job_description", "contact"})
            EXPECT_TRUE(same(
                stored_bytes((std::string("SELECT ") + column + " FROM bookings WHERE id = ?").c_str(), id),
                typed.toUtf8()))
                << column;

        // The edit dialog shows the stored texts; saving them unchanged stores them unchanged.
        calendar->setSelectedDate(day.addDays(1));
        // Selecting the date that is already selected changes nothing and sends no signal, so the
        // calendar goes one day on and back. The change back is what has the day listed afresh.
        calendar->setSelectedDate(day);
        // indexOf gives -1 for an id that is not listed, and the check stops the test before that
        // could be used as a row number.
        const int row = static_cast<int>(column_of(*list, 0).indexOf(QString::number(id)));
        ASSERT_GE(row, 0);
        EXPECT_TRUE(same(list->rows().cell_text(row, 1), typed));
        select_rows(*list, {row});
        QWidget* edit = opened_by_click(&root, "edit_booking_button", "edit_booking_dialog");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(same(entry(edit, "edit_booking_job_entry")->text(), typed));
        boxes.expect_info("Success", "Booking updated successfully.");
        click(edit, "save_booking_changes_button");
        // The edit is checked on a different field at each stage: the list shows the name, the
        // dialog the job, and the store is read for the contact.
        EXPECT_TRUE(same(stored_bytes("SELECT contact FROM bookings WHERE id = ?", id), typed.toUtf8()));
    }
    // The dialogs were opened from root, so they are closed while it still exists.
    close_other_windows(&root);
}

TEST_F(HostileInput, CustomersKeepEveryTextAndEverySearchMatchesAsLikeDoes)
{
    // The customers go through the same round as the bookings, with five fields, and the window's
    // search is then tried against all of them. The rows with hostile names must be in place
    // before the search, since they are what the patterns have to find or pass over.
    QWidget* window = opened_window_titled("Customer Management", [this] { view_customers(store_); });
    ASSERT_NE(window, nullptr);
    auto* list = window->findChild<ListView*>("customer_list");
    for (const auto& [kind, text] : hostile_texts()) {
        SCOPED_TRACE(kind);
        QWidget* add = opened_by_click(window, "add_customer_button", "add_customer_dialog");
        ASSERT_NE(add, nullptr);
        QString typed;
        for (const char* e : {"customer_name_entry", "customer_address1_entry", "customer_address2_entry",
                              "customer_postcode_entry", "customer_phone_entry"})
            typed = type_into(entry(add, e), text);
        EXPECT_TRUE(same(typed, text));
        boxes.expect_info("Success", "Customer added successfully!");
        click(add, "save_customer_button");
        const std::int64_t id = sql_int("SELECT max(id) FROM customers");
        for (const char* column : {"name", "address1", "address2", "postcode", "phone"})
            EXPECT_TRUE(same(
                stored_bytes((std::string("SELECT ") + column + " FROM customers WHERE id = ?").c_str(), id),
                typed.toUtf8()))
                << column;

        // Refresh has not been pressed since saving, so finding the id here also shows that the
        // window lists a new customer by itself.
        const int row = static_cast<int>(column_of(*list, 0).indexOf(QString::number(id)));
        ASSERT_GE(row, 0);
        EXPECT_TRUE(same(list->rows().cell_text(row, 5), typed));
        select_rows(*list, {row});
        QWidget* edit = opened_by_click(window, "edit_customer_button", "edit_customer_dialog");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(same(entry(edit, "customer_postcode_entry")->text(), typed));
        // No box is scripted for this click: saving a changed customer is expected to be silent,
        // unlike adding one.
        click(edit, "save_customer_button");
        EXPECT_TRUE(same(stored_bytes("SELECT address2 FROM customers WHERE id = ?", id), typed.toUtf8()));
    }

    // There are 12 customers by now, the fixture's 3 and one for each of the 9 texts. The last
    // search leaves the list narrowed to names with an e followed by another character, so the
    // count after Refresh shows that the filter is gone.
    const int stored = search_names_as_like(window, "customer_search_entry", "customer_search_button", *list,
                                            "SELECT id, name FROM customers");
    // Still answering: Refresh lists everyone.
    click(window, "refresh_customers_button");
    EXPECT_EQ(list->rows().rowCount(), stored);
}

class StockCases : public HostileInput
{
protected:
    void SetUp() override
    {
        // A skip inside the base SetUp returns from that function alone, so this one must look for
        // it before it opens a window.
        HostileInput::SetUp();
        if (IsSkipped())
            return;
        window_ = opened_window_titled("Stock Levels", [this] { view_stock_levels(store_); });
        ASSERT_NE(window_, nullptr);
        list_ = window_->findChild<ListView*>("stock_list");
    }
    int row_of(std::int64_t id) const
    {
        // Gives -1 when the product is not in the list, which a search may have narrowed. Callers
        // check for that before they select the row.
        return static_cast<int>(column_of(*list_, 0).indexOf(QString::number(id)));
    }
    QWidget* window_ = nullptr;
    ListView* list_ = nullptr;
};

TEST_F(StockCases, TheAddDialogTakesNamesPricesAndStocksToTheirLimitsOrRefusesThem)
{
    // All the refusals share this text. Their titles differ: in these cases it is "Input Error"
    // when the cost is left blank and "Input error" when one is typed.
    const QString no = "Sale price must be a number and stock must be an integer.";
    const struct
    {
        QString name, sale, cost, stock;
        const char* refusal; // the box's title, or nothing when the product is stored
        // The values the product row must hold once saved. They are unused when refusal is set. A
        // blank cost is stored as 0.
        double sale_stored, cost_stored;
        std::int64_t stock_stored;
    } cases[] = {
        {"most stock", "1", "", "9223372036854775807", nullptr, 1, 0, most},
        {"least stock", "1", "2", "-9223372036854775808", nullptr, 1, 2, least},
        {"one past most", "1", "", "9223372036854775808", "Input Error", 0, 0, 0},
        {"one before least", "1", "2", "-9223372036854775809", "Input error", 0, 0, 0},
        {"huge price", "1e308", "1e308", "5", nullptr, 1e308, 1e308, 5},
        {"negative zero", "-0.0", "-0.0", "5", nullptr, -0.0, -0.0, 5},
        {"below normal", "1e-320", "", "5", nullptr, 1e-320, 0, 5},
        {"overflowing price", "1e309", "", "5", "Input Error", 0, 0, 0},
        {"overflowing cost", "1", "-1e309", "5", "Input error", 0, 0, 0},
        {"infinity", "inf", "", "5", "Input Error", 0, 0, 0},
        {"not a number", "1", "nan", "5", "Input error", 0, 0, 0},
    };
    // The hostile names come first and the limit cases after them, in one list, so the position
    // tells which kind a round is. With 9 texts, rounds 0 to 8 try the names with plain numbers,
    // round 9 takes cases[0] and round 19 takes cases[10].
    std::vector<Hostile> names = hostile_texts();
    for (const auto& c : cases)
        names.push_back({"limits", c.name});
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool text_case = i < hostile_texts().size();
        // In a round that tries a name, c is merely bound to the first case so that it refers to
        // something. The checks below take their fixed values, 2.5, 0 and 1, whenever text_case is
        // true.
        const auto& c = cases[text_case ? 0 : i - hostile_texts().size()];
        const QString name = names[i].text;
        SCOPED_TRACE(std::string(names[i].kind) + " " + name.left(20).toStdString());
        QWidget* dialog =
            opened_window_titled("Add New Product", [&] { click(window_, "add_product_button"); });
        ASSERT_NE(dialog, nullptr);
        // A QPointer becomes null when its widget is destroyed, so after a refusal the test can
        // ask whether the dialog is still there without touching a dead object.
        QPointer<QWidget> open = dialog;
        const QString typed = type_into(entry(dialog, "product_name_entry"), name);
        EXPECT_TRUE(same(typed, name));
        entry(dialog, "product_sale_price_entry")->setText(text_case ? "2.5" : c.sale);
        entry(dialog, "product_cost_price_entry")->setText(text_case ? "" : c.cost);
        entry(dialog, "product_stock_entry")->setText(text_case ? "1" : c.stock);
        const std::int64_t last = sql_int("SELECT max(id) FROM products");
        if (!text_case && c.refusal) {
            boxes.expect_error(c.refusal, no);
            click(dialog, "save_product_button");
            // An unchanged highest id shows that the refused product was not inserted, and the
            // checks after it that the dialog stays open with its text, ready to be corrected.
            EXPECT_EQ(sql_int("SELECT max(id) FROM products"), last);
            ASSERT_TRUE(open && open->isVisible());
            EXPECT_EQ(entry(dialog, "product_stock_entry")->text(), c.stock);
            // Closed by hand because a refusal leaves it open, and the next round waits for a new
            // dialog with the same title.
            dialog->close();
            continue;
        }
        boxes.expect_info("Success", "Product added successfully!");
        click(dialog, "save_product_button");
        const std::int64_t id = sql_int("SELECT max(id) FROM products");
        // Exactly one above the previous highest id, so the save added one product and not two.
        ASSERT_EQ(id, last + 1);
        EXPECT_TRUE(same(stored_bytes("SELECT name FROM products WHERE id = ?", id), typed.toUtf8()));
        auto db = store();
        SQLite::Statement q(db, "SELECT sale_price, cost_price, stock FROM products WHERE id = ?");
        q.bind(1, id);
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(q.getColumn(0).getDouble(), text_case ? 2.5 : c.sale_stored);
        EXPECT_EQ(q.getColumn(1).getDouble(), text_case ? 0.0 : c.cost_stored);
        EXPECT_EQ(q.getColumn(2).getInt64(), text_case ? 1 : c.stock_stored);
        // The reloaded list shows it, the price in its shortest form.
        const int row = row_of(id);
        ASSERT_GE(row, 0);
        EXPECT_TRUE(same(list_->rows().cell_text(row, 1), typed));
        EXPECT_EQ(list_->rows().cell_text(row, 3), QString::number(text_case ? 1 : c.stock_stored));
        if (!text_case) {
            // The cell is read back as a number and compared exactly. That works because a
            // shortest form such as 1e-320 still converts to the very same double, even this far
            // below the normal range.
            EXPECT_EQ(list_->rows().cell_text(row, 2).toDouble(), c.sale_stored);
        }
    }

    search_names_as_like(window_, "stock_search_entry", "stock_search_button", *list_,
                         "SELECT id, name FROM products");
    // The price column still sorts by value with the extreme prices in it.
    click(window_, "refresh_button");
    // Refresh comes first because the last search has narrowed the list. Sorting as text would put
    // "12.5" before "2.5"; by value each price must be no larger than the next.
    list_->rows().sort_by_number(2, false);
    const QStringList prices = column_of(*list_, 2);
    // Starts at the second row and looks back one, so a list of one row or none needs no special
    // case.
    for (qsizetype i = 1; i < prices.size(); ++i)
        EXPECT_LE(prices[i - 1].toDouble(), prices[i].toDouble()) << prices[i - 1].left(20).toStdString();
}

TEST_F(StockCases, AdjustingStockAtTheLimitsStoresTheResultOrChangesNothing)
{
    // How a press can end: the new stock is written, a box refuses a result below zero, the prompt
    // is dismissed, or the sum leaves the 64-bit range and the failure rule applies.
    enum class Outcome { stored, below_zero, cancelled, abandoned };
    const struct
    {
        const char* kind;
        // The two differ where the stock changes after the list was read. The result must be
        // worked out from the stored number: with 5 listed and most - 3 stored, adding 1000 goes
        // out of range, though 5 + 1000 would not. With most listed and 5 stored, taking away most
        // stays within the range but falls below zero.
        std::int64_t listed, stored; // the stock when the list was read, and when the button is pressed
        bool increase;
        // Empty stands for a prompt that is dismissed without a number.
        std::optional<std::int64_t> answer;
        Outcome outcome;
        std::int64_t result;
    } cases[] = {
        {"up to most", most - 1000, most - 1000, true, 1000, Outcome::stored, most},
        {"one past most", most, most, true, 1, Outcome::abandoned, most},
        {"past most, sold meanwhile", 5, most - 3, true, 1000, Outcome::abandoned, most - 3},
        {"all of most", most, most, false, most, Outcome::stored, 0},
        {"most, stock lowered meanwhile", most, 5, false, most, Outcome::below_zero, 5},
        {"least cannot be lowered", least, least, false, std::nullopt, Outcome::cancelled, least},
        {"least raised stays below zero", least, least, true, 1000, Outcome::below_zero, least},
        {"one below least", 10, least, false, 10, Outcome::abandoned, least},
        {"least plus one lowered", 1, least + 1, false, 1, Outcome::below_zero, least + 1},
    };
    std::vector<std::int64_t> ids;
    for (const auto& c : cases)
        ids.push_back(
            garage_.product({.name = c.kind, .cost_price = 0.5, .sale_price = 1.0, .stock = c.listed}));
    // The list is read while the products still hold their listed stock. The loop then changes the
    // stock in the store without refreshing, which is how the two come to differ.
    click(window_, "refresh_button");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.kind);
        {
            // Written through a connection of its own, closed at the end of the block so that it
            // holds nothing open while the window makes its change.
            auto db = store();
            SQLite::Statement s(db, "UPDATE products SET stock = ? WHERE id = ?");
            s.bind(1, c.stored);
            s.bind(2, ids[i]);
            s.exec();
        }
        const int row = row_of(ids[i]);
        ASSERT_GE(row, 0);
        select_rows(*list_, {row});
        const QString title = c.increase ? "Increase Stock" : "Decrease Stock";
        boxes.answer_whole_number(
            title, c.increase ? "Enter quantity to increase:" : "Enter quantity to decrease:", c.answer);
        // The number of boxes so far is also the index the coming prompt will have, which lets the
        // test look at it after the press.
        const std::size_t asked = boxes.calls().size();
        const auto press = [&] {
            click(window_, c.increase ? "increase_stock_button" : "decrease_stock_button");
        };
        switch (c.outcome) {
        // Both outcomes run the same press. A result below zero adds one box after the prompt, and
        // a stored one adds nothing.
        case Outcome::stored:
        case Outcome::below_zero:
            if (c.outcome == Outcome::below_zero)
                boxes.expect_error("Error", "Stock cannot go below zero.");
            press();
            break;
        case Outcome::cancelled:
            boxes.expect_info("Cancelled", "Stock adjustment cancelled.");
            press();
            break;
        case Outcome::abandoned:
            expect_abandoned(press);
            break;
        }
        // Guards the index used next: without a prompt there would be no call at that position.
        ASSERT_GT(boxes.calls().size(), asked);
        const auto& prompt = boxes.calls()[asked];
        EXPECT_EQ(prompt.lowest, 1);
        // The limit for a decrease is the listed stock, not the stored one. With least listed, the
        // range runs from 1 to a negative number, so there is no quantity to give and the case
        // ends in a cancel.
        EXPECT_EQ(prompt.highest, c.increase ? 1000 : c.listed);
        EXPECT_EQ(sql_int(("SELECT stock FROM products WHERE id = " + std::to_string(ids[i])).c_str()),
                  c.result);
        // SQLite turns an integer sum that overflows into a floating-point number without an
        // error. The type check catches a stock that became one, even where its value looks right.
        EXPECT_EQ(
            sql_text(("SELECT typeof(stock) FROM products WHERE id = " + std::to_string(ids[i])).c_str()),
            "integer");
        // The list moves on only when a new stock was stored. Otherwise it keeps the number it was
        // read with, even where the store holds another: in the case sold meanwhile it still shows
        // 5.
        EXPECT_EQ(list_->rows().cell_text(row, 3),
                  QString::number(c.outcome == Outcome::stored ? c.result : c.listed));
    }
}

class InvoiceCases : public HostileInput
{
protected:
    // Puts a small picture where the program looks for the garage's logo, relative to the working
    // directory. The tests that make documents call it first.
    static void make_logo()
    {
        QDir().mkpath("images");
        QImage logo(20, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save("images/Garage.png"));
    }
    QWidget* open_create_invoice()
    {
        return opened_window_titled("Create Invoice", [this] { create_invoice_ui(store_); });
    }
    static void add_line(QWidget* w, const QString& product, const QString& quantity)
    {
        // The text is set directly and not picked from the list, so a test can give a bare id, an
        // id out of range or one that names no product.
        w->findChild<QComboBox*>("product_combo")->setEditText(product);
        entry(w, "quantity_entry")->setText(quantity);
        click(w, "add_item_button");
    }
    static QStringList pending(QWidget* w)
    {
        auto* list = w->findChild<QListWidget*>("pending_list");
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->item(i)->text());
        return rows;
    }
    // Saves the window's lines for the customer; the id of the new invoice, or 0 when none was stored.
    std::int64_t save_for(QWidget* w, const QString& customer)
    {
        // The highest id before and after tells whether a row was stored, whatever boxes appeared.
        // Returning 0 for none is unambiguous, as the fixture's invoices already have ids 1 to 3.
        const std::int64_t last = sql_int("SELECT max(id) FROM invoices");
        w->findChild<QComboBox*>("customer_combo")->setEditText(customer);
        click(w, "save_invoice_button");
        const std::int64_t now = sql_int("SELECT max(id) FROM invoices");
        return now == last ? 0 : now;
    }
};

TEST_F(InvoiceCases, QuantitiesAtTheLimitsAreSoldOrRefused)
{
    // A stock of most lets the largest quantity be sold. The second product has one less, so the
    // same quantity is a readable number that is simply too many.
    const std::int64_t plenty =
        garage_.product({.name = "Plenty", .cost_price = 1.0, .sale_price = 2.5, .stock = most});
    const std::int64_t short_of_most =
        garage_.product({.name = "Short", .cost_price = 1.0, .sale_price = 2.5, .stock = most - 1});
    const QString p = QString::number(plenty), s = QString::number(short_of_most);
    enum class Outcome { added, stock_error, abandoned };
    // Two kinds of refusal are told apart. A quantity or id that cannot be read as a 64-bit
    // integer is abandoned; one that can be read but not sold gets the stock box. The order
    // matters: the second case relies on the line the first one added, and most + 1 must count as
    // too many, not wrap round to a negative number.
    const struct
    {
        const char* kind;
        QString product, quantity;
        Outcome outcome;
    } cases[] = {
        {"most", p, "9223372036854775807", Outcome::added},
        {"most again: together above the stock", p, "1", Outcome::stock_error},
        {"one past most", p, "9223372036854775808", Outcome::abandoned},
        {"most, one above the stock", s, "9223372036854775807", Outcome::stock_error},
        {"least", s, "-9223372036854775808", Outcome::stock_error},
        {"one before least", s, "-9223372036854775809", Outcome::abandoned},
        {"product id one past most", "9223372036854775808 - Plenty", "1", Outcome::abandoned},
        {"product id most", "9223372036854775807", "1", Outcome::stock_error},
        {"NUL in quantity", s, QString("1") + QChar(0), Outcome::abandoned},
        {"Arabic digits", s, QString::fromUtf8("\xD9\xA1"), Outcome::abandoned},
    };
    QWidget* w = open_create_invoice();
    ASSERT_NE(w, nullptr);
    QStringList rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        switch (c.outcome) {
        case Outcome::added:
            add_line(w, c.product, c.quantity);
            rows.append("Plenty - " + c.quantity + " x 2.5");
            break;
        case Outcome::stock_error:
            boxes.expect_error("Stock Error", "Not enough stock available or invalid quantity");
            add_line(w, c.product, c.quantity);
            break;
        case Outcome::abandoned:
            expect_abandoned([&] { add_line(w, c.product, c.quantity); });
            break;
        }
        // Checked after each case, so a refused line that slipped into the list would show at
        // once. Only the first case adds a row.
        EXPECT_EQ(pending(w).join(" | ").toStdString(), rows.join(" | ").toStdString());
    }
    // A customer identifier at the limit names nobody; one past it names nothing at all.
    expect_abandoned([&] { EXPECT_EQ(save_for(w, "9223372036854775808"), 0); });
    boxes.expect_error("Error", "Customer not found.");
    // This identifier can be read and so is looked up, which ends in a box. The lines stay in the
    // window and are saved for a real customer next.
    EXPECT_EQ(save_for(w, "9223372036854775807"), 0);
    EXPECT_EQ(pending(w).join(" | ").toStdString(), rows.join(" | ").toStdString());

    boxes.expect_info("Invoice Created", "Invoice #4 created successfully!");
    // Follows the failed saves in the same window, which shows that they neither used up the lines
    // nor took an invoice number: the fixture has 3 invoices, so this is number 4.
    ASSERT_EQ(save_for(w, "1 - Anna Bell"), 4);
    EXPECT_EQ(sql_int(("SELECT stock FROM products WHERE id = " + p.toStdString()).c_str()), 0);
    EXPECT_EQ(sql_int("SELECT quantity FROM invoice_items WHERE invoice_id = 4"), most);
    auto db = store();
    SQLite::Statement q(db, "SELECT total, vat FROM invoices WHERE id = 4");
    ASSERT_TRUE(q.executeStep());
    // The quantity becomes a double before it is multiplied. most rounds to 9223372036854775808,
    // and times 2.5 that is 23058430092136939520, far beyond what a 64-bit integer could hold.
    EXPECT_EQ(q.getColumn(0).getDouble(), static_cast<double>(most) * 2.5);
    EXPECT_EQ(q.getColumn(1).getDouble(), static_cast<double>(most) * 2.5 * 0.2);
}

TEST_F(InvoiceCases, AQuantityOfAnyLengthIsReadWhole)
{
    const std::int64_t id =
        Garage(store_).product({.name = "Long", .cost_price = 1.0, .sale_price = 2.5, .stock = 10});
    QWidget* w = open_create_invoice();
    ASSERT_NE(w, nullptr);
    // Cut to the 32767 characters an entry keeps by default, only blanks would be left.
    add_line(w, QString::number(id), QString(40000, ' ') + "3");
    // The row shows the number that was read, 3, without the blanks typed before it.
    EXPECT_EQ(pending(w).join(" | ").toStdString(), "Long - 3 x 2.5");
}

// A PDF's text, page by page, as a reader extracts it.
QString pdf_text(const QString& path)
{
    // A file that is missing or is not a PDF loads as null. The marker text returned then fails
    // the checks for expected text and shows up in their message.
    const auto document = Poppler::Document::load(path);
    if (!document)
        return "<no document>";
    QString text;
    for (int p = 0; p < document->numPages(); ++p)
        text += document->page(p)->text(QRectF()) + '\n';
    return text;
}

QString two_decimals(double value)
{
    // Prints the whole number without an exponent: 1e308 has 309 digits before the point, and
    // 1e-320 becomes 0.00.
    return QString::asprintf("%.2f", value);
}

TEST_F(InvoiceCases, ExtremePricesGoFromTheAddDialogToTheInvoiceItsDocumentAndTheAccounts)
{
    // One run from end to end: products typed into the add dialog are invoiced on three days,
    // printed and summed up in the accounts. Each stage reads what the one before it stored, so
    // the order of the blocks matters.
    make_logo();
    // Turning VAT on gives the documents their VAT line and the accounts a VAT amount.
    write_file(settings_file, "Name: Garage\nVAT Enabled: True\n");

    // The three prices enter through the add dialog.
    QWidget* stock = opened_window_titled("Stock Levels", [this] { view_stock_levels(store_); });
    ASSERT_NE(stock, nullptr);
    const struct
    {
        const char* name;
        const char* sale;
        const char* cost;
    } products[] = {{"Huge", "1e308", ""},
                    {"Signed zero", "-0.0", "-0.0"},
                    {"Tiny", "1e-320", "1e-320"},
                    {"Near most", "1.6e308", ""}};
    for (const auto& product : products) {
        QWidget* dialog =
            opened_window_titled("Add New Product", [&] { click(stock, "add_product_button"); });
        ASSERT_NE(dialog, nullptr);
        entry(dialog, "product_name_entry")->setText(product.name);
        entry(dialog, "product_sale_price_entry")->setText(product.sale);
        entry(dialog, "product_cost_price_entry")->setText(product.cost);
        entry(dialog, "product_stock_entry")->setText("10");
        boxes.expect_info("Success", "Product added successfully!");
        click(dialog, "save_product_button");
    }
    // The ids follow from the order of the table above, after the fixture's three products. The
    // check on one name catches a table that was reordered without changing these numbers.
    const std::int64_t huge = 4, zero = 5, tiny = 6, near_most = 7;
    ASSERT_EQ(stored_bytes("SELECT name FROM products WHERE id = ?", tiny), "Tiny");

    // Saves an invoice of the lines on the day for the customer; the new invoice's id.
    const auto invoice = [&](const QDate& day, const std::vector<std::pair<std::int64_t, int>>& lines,
                             const QString& customer) {
        // The invoice takes its date from this day, and the accounts at the end pick the invoices
        // out by it. The fixed day lasts until the lambda returns, so it covers both opening the
        // window and saving.
        const FixedToday on(day);
        QWidget* w = open_create_invoice();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return an id.
        EXPECT_NE(w, nullptr);
        for (const auto& [product, quantity] : lines)
            add_line(w, QString::number(product), QString::number(quantity));
        const std::int64_t next = sql_int("SELECT max(id) FROM invoices") + 1;
        boxes.expect_info("Invoice Created", QString("Invoice #%1 created successfully!").arg(next));
        EXPECT_EQ(save_for(w, customer), next);
        return next;
    };
    // One of each stores its total unrounded, summed in line order.
    const double total = 0.0 + 1e308 + -0.0 + 1e-320;
    const std::int64_t first = invoice(QDate(2026, 3, 7), {{huge, 1}, {zero, 1}, {tiny, 1}}, "1");
    {
        auto db = store();
        SQLite::Statement q(db, "SELECT total, vat FROM invoices WHERE id = ?");
        q.bind(1, first);
        ASSERT_TRUE(q.executeStep());
        // Next to 1e308 the tiny price is lost in the addition, so the sum is 1e308 itself.
        // Comparing exactly shows that nothing rounds it to pennies before it is stored.
        EXPECT_EQ(q.getColumn(0).getDouble(), total);
        EXPECT_EQ(q.getColumn(1).getDouble(), total * 0.2);
    }
    // A second day with 1e308. Each day can be totalled by itself, but the two together come to
    // 2e308, above the largest double of about 1.8e308.
    invoice(QDate(2026, 3, 8), {{huge, 1}}, "2");
    const std::int64_t small = invoice(QDate(2026, 3, 9), {{tiny, 1}}, "3");

    // Totals that pass the largest number, by themselves or once VAT is added: nothing is
    // stored, and the window keeps its lines.
    const struct
    {
        // Two of Huge come to 2e308, too large before VAT. One of Near most still fits at 1.6e308,
        // but a fifth more makes 1.92e308, which does not.
        std::int64_t product;
        const char* quantity;
        QString row;
        double price;
    } too_large[] = {
        {huge, "2", "Huge - 2 x ", 1e308},
        {near_most, "1", "Near most - 1 x ", 1.6e308},
    };
    const std::int64_t invoices = sql_int("SELECT count(*) FROM invoices");
    for (const auto& c : too_large) {
        SCOPED_TRACE(c.product);
        QWidget* w = open_create_invoice();
        ASSERT_NE(w, nullptr);
        add_line(w, QString::number(c.product), c.quantity);
        expect_abandoned([&] { EXPECT_EQ(save_for(w, "1"), 0); });
        ASSERT_EQ(pending(w).size(), 1);
        const QString row = pending(w).front();
        EXPECT_TRUE(row.startsWith(c.row));
        // The price is read back as a number, so the test does not depend on how the row spells
        // 1e308.
        EXPECT_EQ(row.mid(c.row.size()).toDouble(), c.price);
        EXPECT_TRUE(w->isVisible());
    }
    // Started at 10 and sold once on each of two days. The refused invoice for two more must not
    // have taken its quantity off.
    EXPECT_EQ(sql_int("SELECT stock FROM products WHERE id = 4"), 8);
    EXPECT_EQ(sql_int("SELECT stock FROM products WHERE id = 7"), 10);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), invoices);
    // The fixture's 3 lines, then 3 + 1 + 1 from the invoices that were saved. The refused ones
    // left no lines behind.
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 3 + 5);

    // The documents print every amount in full, to the penny.
    QWidget* saved = opened_window_titled("Saved Invoices", [this] { view_saved_invoices_ui(store_); });
    ASSERT_NE(saved, nullptr);
    auto* list = saved->findChild<ListView*>("saved_invoices_list");
    const struct
    {
        std::int64_t id;
        double net;
        std::vector<QString> lines;
    } documents[] = {
        {first, total, {"1 - Huge", "£" + two_decimals(1e308), "1 - Signed zero", "1 - Tiny", "£0.00"}},
        {small, 1e-320, {"1 - Tiny", "£0.00"}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.id);
        const int row = static_cast<int>(column_of(*list, 0).indexOf(QString::number(d.id)));
        ASSERT_GE(row, 0);
        EXPECT_EQ(list->rows().cell_text(row, 3).toDouble(), d.net);
        select_rows(*list, {row});
        // Emptied before each click, so that the one path expected below belongs to this document.
        opened_.clear();
        boxes.expect_info("Print Invoice",
                          QString("Invoice %1 PDF has been prepared for printing.").arg(d.id));
        click(saved, "open_invoice_button");
        ASSERT_EQ(opened_.size(), 1u);
        const QString text = pdf_text(opened_.front());
        // The VAT is rounded to pennies before it is added, so the printed total is the sum of the
        // net and the VAT as printed.
        const double vat = two_decimals(d.net * 0.2).toDouble();
        std::vector<QString> expected = d.lines;
        expected.push_back("Net Amount: £" + two_decimals(d.net));
        expected.push_back("VAT: £" + two_decimals(vat));
        expected.push_back("Total: £" + two_decimals(d.net + vat));
        // Amounts of hundreds of digits run past the page's edge; their first digits are on it.
        for (const QString& e : expected)
            EXPECT_TRUE(text.contains(e.left(24))) << e.left(40).toStdString() << "\n" << text.toStdString();
        // Net plus VAT is 1.2e308 here and still fits in a double, so an infinity in the text
        // would mean that some step had overflowed.
        EXPECT_FALSE(text.contains("inf")) << text.left(300).toStdString();
    }

    // The accounts of a day hold its sales in full; two days of the huge price pass any amount,
    // so no summary is written.
    QWidget* accounts = opened_window_titled("Load Accounts", [this] { load_accounts_ui(store_); });
    ASSERT_NE(accounts, nullptr);
    // Types both dates, exports, and returns the content of the file named after them. For a
    // period that is refused there is no file, and the result is expected to be empty.
    const auto run = [&](const QString& start, const QString& end) {
        entry(accounts, "start_date_entry")->setText(start);
        entry(accounts, "end_date_entry")->setText(end);
        click(accounts, "calculate_and_export_button");
        return read_file("accounts_summary_" + start + "_to_" + end + ".csv");
    };
    const auto summary = [](const char* day, double revenue, double vat, double profit) {
        const QByteArray r = two_decimals(revenue).toUtf8(), v = two_decimals(vat).toUtf8(),
                         p = two_decimals(profit).toUtf8();
        // The part of the file above the customers: the totals, an empty line and the heading of
        // the second table. Callers add the customers' rows, and line ends are \r\n throughout.
        return "Type,Start Date,End Date,Total Revenue,Total VAT,Total Profit\r\nTotals," + QByteArray(day) +
               "," + day + "," + r + "," + v + "," + p + "\r\n\r\nCustomer Name,Total Sales,Total Profit\r\n";
    };
    boxes.expect_info(
        "Export Successful",
        "Data has been successfully exported to accounts_summary_07-03-2026_to_07-03-2026.csv.");
    // Added up line by line as sale less cost. The blank cost of Huge counts as 0, and the other
    // two cost what they sell for, so the profit equals the huge price.
    const double profit = 0.0 + (1e308 - 0.0) + (-0.0 - -0.0) + (1e-320 - 1e-320);
    EXPECT_EQ(run("07-03-2026", "07-03-2026"), summary("07-03-2026", total, total * 0.2, profit) +
                                                   "Anna Bell," + two_decimals(total).toUtf8() + "," +
                                                   two_decimals(profit).toUtf8() + "\r\n");
    boxes.expect_info(
        "Export Successful",
        "Data has been successfully exported to accounts_summary_09-03-2026_to_09-03-2026.csv.");
    EXPECT_EQ(run("09-03-2026", "09-03-2026"),
              summary("09-03-2026", 1e-320, 1e-320 * 0.2, 0.0) + "\"O'Neil \"\"Bob\"\"\",0.00,0.00\r\n");
    expect_abandoned([&] { EXPECT_EQ(run("07-03-2026", "08-03-2026"), QByteArray()); });
    EXPECT_FALSE(QFile::exists("accounts_summary_07-03-2026_to_08-03-2026.csv"));
}

TEST_F(InvoiceCases, SavedInvoicesSearchAndPrintEveryText)
{
    // Each hostile text becomes a customer with one invoice. The search is then compared with a
    // separate reading of LIKE over id, name and date, and a document is made for every row.
    make_logo();
    std::vector<std::tuple<QString, QString, QString>> listed; // id, name, date of every listed invoice
    for (const auto& [kind, text] : hostile_texts()) {
        garage_.invoice(
            {.customer_id = garage_.customer(text), .date = "07-03-2026", .total = 1.0, .vat = 0.2});
    }
    {
        auto db = store();
        // The rows are kept in the order this query gives them, since search_as_like compares the
        // ids in sequence.
        SQLite::Statement q(db, "SELECT invoices.id, customers.name, invoices.date FROM invoices "
                                "JOIN customers ON invoices.customer_id = customers.id");
        while (q.executeStep())
            listed.emplace_back(QString::number(q.getColumn(0).getInt64()), text_at(q, 1), text_at(q, 2));
    }
    QWidget* w = opened_window_titled("Saved Invoices", [this] { view_saved_invoices_ui(store_); });
    ASSERT_NE(w, nullptr);
    auto* list = w->findChild<ListView*>("saved_invoices_list");
    EXPECT_EQ(list->rows().rowCount(), static_cast<int>(listed.size()));
    std::vector<Hostile> texts = search_texts();
    // Two more patterns for the columns other than the name: the first fits the dates of 2026 but
    // not the one in 2024, the second fits ids such as 1.
    texts.push_back({"date part", "-2026"});
    texts.push_back({"id part", "1"});
    for (const auto& [kind, text] : texts) {
        SCOPED_TRACE(std::string(kind) + " " + text.left(20).toStdString());
        search_as_like(w, "invoice_search_entry", "invoice_search_button", *list, text,
                       [&](const QString& pattern) {
                           QStringList ids;
                           for (const auto& [id, name, date] : listed)
                               if (like(pattern, id) || like(pattern, name) || like(pattern, date))
                                   ids.append(id);
                           return ids;
                       });
    }

    // Every customer's invoice still makes its document; a short plain name reads back from it.
    entry(w, "invoice_search_entry")->clear();
    // An empty entry gives the pattern %%, which matches every row, so each id in listed can be
    // found in the list below.
    click(w, "invoice_search_button");
    for (const auto& [id, name, date] : listed) {
        SCOPED_TRACE(id.toStdString());
        select_rows(*list, {static_cast<int>(column_of(*list, 0).indexOf(id))});
        opened_.clear();
        boxes.expect_info("Print Invoice", "Invoice " + id + " PDF has been prepared for printing.");
        Capture out(std::cout); // no settings file here
        click(w, "open_invoice_button");
        ASSERT_EQ(opened_.size(), 1u);
        const QString text = pdf_text(opened_.front());
        // The invoices made here have a net of 1.00, and without a settings file no VAT is added
        // to it. The fixture's three have other amounts, so for them only the label is checked.
        EXPECT_TRUE(text.contains(id.toInt() > 3 ? "Total: £1.00" : "Total: £"))
            << text.left(300).toStdString();
        // Text extracted from a PDF can be relied on to match a name only if it is short printable
        // ASCII. For the others it is enough that the document exists and holds its total.
        const bool plain = name.size() < 60 && std::all_of(name.begin(), name.end(), [](QChar c) {
                               return c.unicode() >= 0x20 && c.unicode() < 0x7f;
                           });
        if (plain) {
            EXPECT_TRUE(text.contains(name)) << name.toStdString();
        }
    }
}

TEST_F(HostileInput, AccountsTakeOnlyRealDatesAndWriteHostileNamesExactly)
{
    // All of these are dated 1 January 2100, well away from the fixture's dates. Each sells one
    // set of brake pads for 45, bought at 20, which is a profit of 25.
    for (const auto& [kind, text] : hostile_texts()) {
        garage_.invoice({.customer_id = garage_.customer(text), .date = "01-01-2100"},
                        {{.product_id = 1, .quantity = 1, .sale_price = 45.0}});
    }
    const QString invalid = "Dates must be in DD-MM-YYYY format.";
    enum class Outcome { exported, format, required, none_found };
    // 2100 is not a leap year and 2000 is, so 29 February is refused in one and accepted in the
    // other. Years 1 and 9999 are taken while 0 and 10000 are not. The dates become part of a file
    // name, so anything after the year, be it a tab, a NUL or a path, must make the date invalid.
    const struct
    {
        QString start, end;
        Outcome outcome;
    } cases[] = {
        {"29-02-2100", "31-12-2100", Outcome::format},
        {"01-01-2100", "29-02-2100", Outcome::format},
        {"00-01-2024", "31-12-2024", Outcome::format},
        {"01-01-0000", "31-12-2024", Outcome::format},
        {"01-01-2024", "31-12-9999", Outcome::exported},
        {"31-12-9999", "31-12-9999", Outcome::none_found},
        {"01-01-0001", "28-02-2100", Outcome::exported},
        {"29-02-2000", "01-03-2000", Outcome::none_found},
        {"1-1-10000", "1-1-2024", Outcome::format},
        {"-1-01-2024", "1-1-2024", Outcome::format},
        {"01-13-2024", "1-1-2024", Outcome::format},
        {"01-01-2024", "", Outcome::required},
        {QString(1 << 20, QChar('1')), "01-01-2024", Outcome::format},
        {"01-01-2024", "01-01-2024" + QString(QChar(0)), Outcome::format},
        {"01-01-2024" + QString(QChar(0)) + "x", "01-01-2024", Outcome::format},
        {QString::fromUtf8("\xD9\xA0\xD9\xA1-\xD9\xA0\xD9\xA1-\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"),
         "01-01-2024", Outcome::format},
        {QString::fromUtf8("01-01-2024\xF0\x9F\x9A\x97"), "01-01-2024", Outcome::format},
        {"01-01-2024", "31-12-2024\t", Outcome::format},
        {"01-01-2024", "01-01-2024/../../x", Outcome::format},
    };
    QWidget* w = opened_window_titled("Load Accounts", [this] { load_accounts_ui(store_); });
    ASSERT_NE(w, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE((c.start.left(12) + " to " + c.end.left(12)).toStdString());
        const QString start = type_into(entry(w, "start_date_entry"), c.start);
        type_into(entry(w, "end_date_entry"), c.end);
        const QString file = "accounts_summary_" + c.start + "_to_" + c.end + ".csv";
        switch (c.outcome) {
        case Outcome::format:
            boxes.expect_error("Error", invalid);
            break;
        case Outcome::required:
            boxes.expect_error("Error", "Both start and end dates are required.");
            break;
        // Both dates are valid here, but no invoice falls between them. That is a message and not
        // an error, and no file is written.
        case Outcome::none_found:
            boxes.expect_info("Result", "No invoices found for the given date range.");
            break;
        case Outcome::exported:
            boxes.expect_info("Export Successful", "Data has been successfully exported to " + file + ".");
            break;
        }
        Capture out(std::cout);
        click(w, "calculate_and_export_button");
        // Checked for exports alone. For the other outcomes, the count of files after the loop
        // shows that nothing was written.
        if (c.outcome == Outcome::exported) {
            EXPECT_TRUE(QFile::exists(file));
        }
        EXPECT_TRUE(same(entry(w, "start_date_entry")->text(), start));
    }
    // Two of the cases export, each to its own name. A third file would mean that a refused period
    // had been written after all.
    EXPECT_EQ(QDir().entryList({"*.csv"}).size(), 2);

    // The names come back in the file byte for byte, quoted where they hold a comma, a quote or a
    // line end.
    QByteArray expected = "Type,Start Date,End Date,Total Revenue,Total VAT,Total Profit\r\n"
                          "Totals,01-01-0001,28-02-2100,";
    const double bystanders = 90.0 + 12.5 + 10.1;
    // The range takes in every invoice: 90 + 12.5 + 10.1 = 112.6 for the fixture's three and 9
    // times 45 for the hostile names, together 517.60. The profit comes to 68.6 + 9 times 25 =
    // 293.60.
    const double revenue = bystanders + 45.0 * static_cast<double>(hostile_texts().size());
    const double profit = 50.0 + 8.5 + 10.1 + 25.0 * static_cast<double>(hostile_texts().size());
    // With no settings file VAT is off, and the file carries words in place of an amount. The
    // customers follow in the order they were added.
    expected +=
        two_decimals(revenue).toUtf8() + ",VAT Not Applicable," + two_decimals(profit).toUtf8() +
        "\r\n\r\nCustomer Name,Total Sales,Total Profit\r\n"
        "Anna Bell,90.00,50.00\r\nZo\xC3\xAB 100% _x_,12.50,8.50\r\n\"O'Neil \"\"Bob\"\"\",10.10,10.10\r\n";
    for (const auto& [kind, text] : hostile_texts()) {
        QByteArray name = text.toUtf8();
        // A name with one of these characters is put in quotes and its own quotes are doubled, so
        // "Ltd" becomes ""Ltd"" inside the field. Other names, even one holding a NUL, are written
        // as they are.
        if (name.contains(',') || name.contains('"') || name.contains('\r') || name.contains('\n'))
            name = '"' + name.replace("\"", "\"\"") + '"';
        expected += name + ",45.00,25.00\r\n";
    }
    EXPECT_TRUE(same(read_file("accounts_summary_01-01-0001_to_28-02-2100.csv"), expected));
}

TEST_F(HostileInput, SettingsWriteEveryTextAndReadItBack)
{
    const char* fields[] = {"settings_name_entry",     "settings_address1_entry",
                            "settings_address2_entry", "settings_postcode_entry",
                            "settings_contact_entry",  "settings_vat_number_entry"};
    // The values all differ from the hostile texts, so a save that fails halfway would show in the
    // comparison with this content.
    const QByteArray kept = "Name: Kept Garage\nAddress1: 1 Road\nAddress2: Town\nPostcode: PC1\n"
                            "Contact Number: 0100\nVAT Number: GB1\nVAT Enabled: False\n";
    for (const auto& [kind, text] : hostile_texts()) {
        SCOPED_TRACE(kind);
        // Written anew for each text, so that every round starts from the same settings with VAT
        // off.
        write_file(settings_file, kept);
        Capture out(std::cout);
        QWidget* w = opened_window_titled("Settings", [this] { garage_settings_ui(store_); });
        ASSERT_NE(w, nullptr);
        // The file has VAT off, so one click turns it on. The saved file must then say True, which
        // shows that the box is written along with the texts.
        w->findChild<QAbstractButton*>("enable_vat_check")->click();
        QString typed;
        for (const char* f : fields)
            typed = type_into(entry(w, f), text);
        EXPECT_TRUE(same(typed, text));
        const bool one_line = !text.contains('\n') && !text.contains('\r');
        if (!one_line) {
            // A line end inside a value would end its line in the file and change other settings.
            boxes.expect_error("Error", "Failed to save settings: a setting cannot hold a line break");
            click(w, "save_settings_button");
            // The refused save must leave the old file whole, not cut short or partly replaced,
            // and the window must keep what was typed.
            EXPECT_EQ(read_file(settings_file), kept);
            EXPECT_TRUE(same(entry(w, fields[0])->text(), typed));
            w->close();
            continue;
        }
        boxes.expect_info("Settings Saved", "Garage settings saved successfully.");
        click(w, "save_settings_button");
        const QByteArray t = typed.toUtf8();
        // The text goes into the file without any escaping, one setting to a line, which is why a
        // line break is the one thing that has to be refused.
        EXPECT_TRUE(same(read_file(settings_file), "Name: " + t + "\nAddress1: " + t + "\nAddress2: " + t +
                                                       "\nPostcode: " + t + "\nContact Number: " + t +
                                                       "\nVAT Number: " + t + "\nVAT Enabled: True\n"));
        w->close();
        // A new window fills its entries from the file, so this checks the reading side. Reading
        // drops blanks at either end of a value, hence the comparison with the trimmed text.
        QWidget* again = opened_window_titled("Settings", [this] { garage_settings_ui(store_); });
        ASSERT_NE(again, nullptr);
        for (const char* f : fields)
            EXPECT_TRUE(same(entry(again, f)->text(), typed.trimmed())) << f;
        // The VAT line comes last in the file, after all the hostile values. Reading it as True
        // shows that none of them upset the lines that follow.
        EXPECT_TRUE(load_vat_enabled_setting(store_));
        again->close();
    }
}

} // namespace
} // namespace garage
