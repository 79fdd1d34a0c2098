/*
 * Tests the accounts summary from the typed dates to the bytes of the CSV file. The store cases
 * fill a fresh database through Garage or plain SQL, open the window, script the message box they
 * expect and click the button, then read the file back from the test's temporary folder. A box has
 * to be scripted before the click, since the run shows it while the click is still being handled.
 * Calls to sale give cost, price and quantity in that order, and the expected figures follow from
 * them. The date parser and the CSV writer are also called directly.
 */
#include "accounts/accounts_summary.h"
#include "accounts/accounts_window.h"
#include "common/grid.h"
#include "settings/settings_file.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace garage {
namespace {

using testing::Capture;
using testing::for_fonts;
using testing::Garage;
using testing::InTempDir;
using testing::read_file;
using testing::remove_settings;
using testing::ScriptedModal;
using testing::sql;
using testing::write_file;
using testing::write_settings;

// One Load Accounts window opened the way the main window's button opens it.
class OpenAccountsWindow
{
public:
    explicit OpenAccountsWindow(const Store& store)
        : window_(testing::opened_window("load_accounts_window", [&store] { load_accounts_ui(store); }))
    {
    }
    // The pointer is guarded, so if the window was already destroyed during the test this deletes
    // null, which does nothing.
    ~OpenAccountsWindow() { delete window_.data(); }

    QWidget* window() const { return window_; }
    QLineEdit* start() const { return window_->findChild<QLineEdit*>("start_date_entry"); }
    QLineEdit* end() const { return window_->findChild<QLineEdit*>("end_date_entry"); }
    QPushButton* button() const { return window_->findChild<QPushButton*>("calculate_and_export_button"); }
    // Types both dates and clicks. The click runs the whole export before it returns, so the file
    // and any error output can be checked straight after.
    void run(const QString& start_date, const QString& end_date)
    {
        start()->setText(start_date);
        end()->setText(end_date);
        button()->click();
    }

private:
    QPointer<QWidget> window_;
};

// The file name is built from the texts as typed, so a date entered as " 5-01-2024" must be passed
// here with its blank.
QByteArray summary_of(const char* start, const char* end)
{
    return read_file(summary_file_name(start, end));
}

// Records end in CRLF, so each piece keeps its '\r', and the final line end leaves one empty piece
// last. Index 0 is the first heading, 1 the totals, 2 the blank line, 3 the second heading, and
// customers start at 4.
QList<QByteArray> records(const QByteArray& csv)
{
    return csv.split('\n');
}

// The given record of the summary, fields split at commas (no quoted fields in these cases).
QByteArray record(const char* start, const char* end, int number)
{
    // number counts from 1: record 2 is the totals and record 5 the first customer. The last
    // character, the '\r', is cut off, and a number past the end gives a text that no expectation
    // matches.
    const QList<QByteArray> all = records(summary_of(start, end));
    return number - 1 < all.size() ? all[number - 1].chopped(1) : QByteArray("(no record)");
}

// Runs the period and expects the success box, which names the file with the dates exactly as
// typed.
void expect_export(OpenAccountsWindow& w, const char* start, const char* end)
{
    ScriptedModal boxes;
    boxes.expect_info(
        "Export Successful",
        QString("Data has been successfully exported to accounts_summary_%1_to_%2.csv.").arg(start, end));
    w.run(start, end);
}

class AccountsSummary : public InTempDir
{
protected:
    void SetUp() override
    {
        // The base goes first, so the database and the summaries, which are named without a path,
        // land in the test's own folder.
        InTempDir::SetUp();
        initialize_db(store_);
    }
};

TEST_F(AccountsSummary, TheWorkedExampleIsWrittenByteForByte)
{
    write_settings("VAT Enabled: True\n");
    Garage g{store_};
    const std::int64_t one = g.customer("Customer One");
    const std::int64_t depot = g.customer("Depot, East");
    // Both products carry the same name but differ in cost and price, so the figures come out
    // right only if lines are joined to products by identifier.
    const std::int64_t small_part =
        g.product({.name = "part", .cost_price = 5.00, .sale_price = 12.50, .stock = 10});
    const std::int64_t big_part =
        g.product({.name = "part", .cost_price = 20.00, .sale_price = 30.00, .stock = 10});
    g.invoice({.customer_id = one, .date = "01-03-2024"},
              {{.product_id = small_part, .quantity = 2, .sale_price = 12.50},
               {.product_id = big_part, .quantity = 1, .sale_price = 30.00}});
    g.invoice({.customer_id = depot, .date = "31-03-2024"},
              {{.product_id = small_part, .quantity = 1, .sale_price = 12.50}});
    // This invoice and the next lie one day outside the period at either end, 2024 being a leap
    // year. Each is worth 210.00, so counting either one would show at once in the totals.
    g.invoice({.customer_id = one, .date = "29-02-2024"},
              {{.product_id = big_part, .quantity = 7, .sale_price = 30.00}});
    g.invoice({.customer_id = depot, .date = "01-04-2024"},
              {{.product_id = big_part, .quantity = 7, .sale_price = 30.00}});

    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    // Customer One buys 2 x 12.50 + 30.00 = 55.00 with a profit of 2 x 7.50 + 10.00 = 25.00, and
    // the depot 12.50 with 7.50. That makes 67.50 in revenue and 32.50 in profit, with VAT at 20%
    // of the revenue, 13.50. The comma in the depot's name forces quotes around it.
    EXPECT_EQ(read_file("accounts_summary_01-03-2024_to_31-03-2024.csv"),
              "Type,Start Date,End Date,Total Revenue,Total VAT,Total Profit\r\n"
              "Totals,01-03-2024,31-03-2024,67.50,13.50,32.50\r\n"
              "\r\n"
              "Customer Name,Total Sales,Total Profit\r\n"
              "Customer One,55.00,25.00\r\n"
              "\"Depot, East\",12.50,7.50\r\n");
    // The window stays for another period with its texts.
    EXPECT_TRUE(w.window()->isVisible());
    EXPECT_EQ(w.start()->text(), "01-03-2024");
    EXPECT_EQ(w.end()->text(), "31-03-2024");
}

// Day and month may have one digit, and a blank may stand for the first digit of the day but not
// of the month. The year takes exactly four ASCII digits, from 0001 on, and nothing may follow it.
TEST(CalendarDay, AcceptsOnlyRealDaysInTheDateForm)
{
    const struct
    {
        const char* text;
        bool passes;
    } cases[] = {
        {"05-03-2024", true},   {"5-03-2024", true},       {" 5-03-2024", true},  {"5-3-2024", true},
        {"29-02-2024", true},   {"29-02-2023", false},     {"31-04-2024", false}, {"31-12-9999", true},
        {"01-01-0001", true},   {"01-01-0000", false},     {"01-03-24", false},   {"01-03-2024 ", false},
        {" 05-03-2024", false}, {" 0-03-2024", false},     {"00-03-2024", false}, {"32-01-2024", false},
        {"01-13-2024", false},  {"01-00-2024", false},     {"01- 3-2024", false}, {"01/03/2024", false},
        {"01-03-20245", false}, {"01-03-2024-", false},    {"  ", false},         {"1--2024", false},
        {"+1-03-2024", false},  {"05-03-２０２４", false}, {"2024-03-05", false}, {"005-03-2024", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(calendar_day(c.text).has_value(), c.passes);
    }
    // Days compare by the calendar across a change of year, and two spellings of one day are
    // equal.
    EXPECT_LT(calendar_day("15-12-2023"), calendar_day("5-1-2024"));
    EXPECT_EQ(calendar_day(" 5-03-2024"), calendar_day("05-3-2024"));
}

TEST_F(AccountsSummary, MissingOrMalformedDatesStopWithTheirBox)
{
    Garage g{store_};
    // A sale inside the period the cases use, so a run that got past the date checks would have
    // something to export.
    g.sale(g.customer("Anyone"), "05-03-2024", 1, 2, 1);
    const struct
    {
        const char* start;
        const char* end;
        // The order of the checks shows here: an empty entry is reported before a malformed one,
        // so "31-04-2024" with no end date gets the first text. Two blanks do not count as empty
        // and get the format text.
        const char* text;
    } cases[] = {
        {"", "31-03-2024", "Both start and end dates are required."},
        {"01-03-2024", "", "Both start and end dates are required."},
        {"31-04-2024", "", "Both start and end dates are required."},
        {"  ", "31-03-2024", "Dates must be in DD-MM-YYYY format."},
        {"01-03-2024", "31-03-24", "Dates must be in DD-MM-YYYY format."},
        {"31-04-2024", "31-03-2024", "Dates must be in DD-MM-YYYY format."},
        {"01-03-2024 ", "31-03-2024", "Dates must be in DD-MM-YYYY format."},
    };
    // One window serves all the cases, so a refused run must leave it usable for the next.
    OpenAccountsWindow w(store_);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "|" + c.end);
        ScriptedModal boxes;
        boxes.expect_error("Error", c.text);
        w.run(c.start, c.end);
    }
    EXPECT_EQ(QDir().entryList({"*.csv"}), QStringList());
}

TEST_F(AccountsSummary, ThePeriodFollowsTheCalendarAndIncludesBothEnds)
{
    // The cost is 0 throughout, so profit equals revenue. Sales inside the period are 1, 10, 100
    // and 1, together 112, while each one outside is 1000 and would stand out in the sum.
    Garage g{store_};
    const std::int64_t c = g.customer("C");
    g.sale(c, "14-12-2023", 0, 1000, 1);
    g.sale(c, "15-12-2023", 0, 1, 1);
    g.sale(c, "20-12-2023", 0, 10, 1);
    g.sale(c, "5-1-2024", 0, 100, 1);
    g.sale(c, "15-01-2024", 0, 1, 1);
    g.sale(c, "16-01-2024", 0, 1000, 1);
    g.sale(c, "15-06-2023", 0, 1000, 1);
    // Not a date at all: a hand-edited row belongs to no period.
    g.sale(c, "2024-01-01", 0, 1000, 1);
    OpenAccountsWindow w(store_);
    expect_export(w, "15-12-2023", "15-01-2024");
    EXPECT_EQ(record("15-12-2023", "15-01-2024", 2),
              "Totals,15-12-2023,15-01-2024,112.00,VAT Not Applicable,112.00");

    // Dates typed in the short forms work as bounds and appear in the totals and the file name as
    // typed. Only the sale of 100 on 5-1-2024 falls in this period, on its last day.
    expect_export(w, "1-1-2024", " 5-01-2024");
    EXPECT_EQ(record("1-1-2024", " 5-01-2024", 2),
              "Totals,1-1-2024, 5-01-2024,100.00,VAT Not Applicable,100.00");
}

TEST_F(AccountsSummary, AnEmptyPeriodSaysSoAndWritesNoFile)
{
    Garage g{store_};
    g.sale(g.customer("C"), "10-01-2024", 0, 1, 1);
    OpenAccountsWindow w(store_);
    // The second pair has its ends reversed. It is treated as a period without invoices rather
    // than as an error, although the sale of 10-01-2024 lies between the two dates.
    for (const auto& [start, end] :
         {std::pair{"01-02-2024", "28-02-2024"}, std::pair{"31-01-2024", "01-01-2024"}}) {
        SCOPED_TRACE(start);
        ScriptedModal boxes;
        boxes.expect_info("Result", "No invoices found for the given date range.");
        Capture out(std::cout);
        w.run(start, end);
        // The VAT switch is not read for an empty period.
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(QDir().entryList({"*.csv"}), QStringList());
}

// VAT is 20% of the revenue: 59.97 x 0.2 = 11.994, written as 11.99. With no revenue the field
// reads as if VAT were off, even when the setting is on.
TEST_F(AccountsSummary, TheVatFieldFollowsOnlyAStrictTrue)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> settings;
        double sale_price;
        const char* vat;
    } cases[] = {
        {"on", "VAT Enabled: True\n", 59.97, "11.99"},
        {"on in any case", "VAT Enabled: tRUE\n", 59.97, "11.99"},
        {"off", "VAT Enabled: False\n", 59.97, "VAT Not Applicable"},
        {"no settings file", std::nullopt, 59.97, "VAT Not Applicable"},
        {"yes counts only in the settings window", "VAT Enabled: yes\n", 59.97, "VAT Not Applicable"},
        {"on with nothing charged", "VAT Enabled: True\n", 0.0, "VAT Not Applicable"},
    };
    // The window is opened once, before any settings are written, so the cases pass only if the
    // setting is read again at each run.
    OpenAccountsWindow w(store_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the settings of the case before would still be there for the case that has
        // no file.
        remove_settings();
        if (c.settings)
            write_settings(*c.settings);
        // Removes the sales of earlier cases. Their customers and invoices stay, but without lines
        // they add nothing to the revenue.
        sql("DELETE FROM invoice_items");
        Garage g{store_};
        g.sale(g.customer("C"), "05-03-2024", 0, c.sale_price, 1);
        Capture out(std::cout);
        expect_export(w, "01-03-2024", "31-03-2024");
        // Field 4, counted from 0, is Total VAT, after the type, the two dates and the revenue.
        EXPECT_EQ(record("01-03-2024", "31-03-2024", 2).split(',').value(4), c.vat);
    }
}

// Two customers named "Smith" share one record, while "smith" has its own. The Smiths sum to 2 x
// 10 + 3 x 6 = 38.00 in sales and 2 x 6 + 3 x 1 = 15.00 in profit.
TEST_F(AccountsSummary, CustomersAreToldApartByTheirExactNames)
{
    Garage g{store_};
    const std::int64_t smith = g.customer("Smith");
    const std::int64_t other_smith = g.customer("Smith");
    const std::int64_t lower_smith = g.customer("smith");
    const std::int64_t quoted = g.customer("Bob \"The Spanner\" Jones");
    const std::int64_t loss = g.customer("Loss Leader");
    g.sale(lower_smith, "02-03-2024", 1, 2, 1);
    g.sale(smith, "03-03-2024", 4, 10, 2);
    g.sale(quoted, "04-03-2024", 1, 3, 1);
    g.sale(other_smith, "05-03-2024", 5, 6, 3);
    g.sale(loss, "06-03-2024", 9.5, 7.25, 2);
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    const QList<QByteArray> lines = records(summary_of("01-03-2024", "31-03-2024"));
    // Records follow the first sale of each name, not the alphabet or the order in which customers
    // were added. Quotes inside a name are doubled, and a loss is written with a minus sign: 2 x
    // (7.25 - 9.50) = -4.50.
    EXPECT_EQ(lines.mid(4), (QList<QByteArray>{"smith,2.00,1.00\r", "Smith,38.00,15.00\r",
                                               "\"Bob \"\"The Spanner\"\" Jones\",3.00,2.00\r",
                                               "Loss Leader,14.50,-4.50\r", ""}));
    EXPECT_EQ(lines[1], "Totals,01-03-2024,31-03-2024,57.50,VAT Not Applicable,13.50\r");
}

// More names than the summary first makes room for, each held by two customers whose lines come
// far apart: each name is one record, in the order of its first line, summing both customers.
TEST_F(AccountsSummary, ManyCustomersSharingNamesEachMakeOneRecord)
{
    constexpr int names = 1500;
    // Customers i and i + 1500 get the same name, as i % 1500 repeats. Inserting in the order of i
    // keeps the two 1500 rows apart.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO customers (name, address1, address2, postcode, phone) "
        "SELECT 'Customer ' || (i % 1500), '', '', '', '' FROM n ORDER BY i");
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('part', 0, 1, 0)");
    sql("INSERT INTO invoices (customer_id, date, total, vat) "
        "SELECT id, '05-03-2024', 0, 0 FROM customers ORDER BY id");
    // Each invoice gets one line priced at the invoice's own identifier, so a sum tells which two
    // invoices went into it. There is a single product, so the cross join yields one line per
    // invoice.
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) "
        "SELECT invoices.id, products.id, 1, invoices.id FROM invoices, products ORDER BY invoices.id");
    // The first identifier is read from the store instead of being taken as 1. The sums below
    // count on the following ones being consecutive.
    const std::int64_t first = testing::sql_int(store_, "SELECT MIN(id) FROM invoices");
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    QList<QByteArray> expected;
    // With first = 1, the name of i = 1 holds invoices 1 and 1501, and 2 x 1 + 1500 = 1502. The
    // last name, i = 1500, is "Customer 0", since 1500 % 1500 is 0. Profit equals sales because
    // the product costs nothing.
    for (int i = 1; i <= names; ++i) {
        // The customer of the i-th invoice and the one of the (i + 1500)-th share a name.
        const long long sales = 2 * (first + i - 1) + names;
        expected.append(QByteArray("Customer ") + QByteArray::number(i % names) + "," +
                        QByteArray::number(sales) + ".00," + QByteArray::number(sales) + ".00\r");
    }
    expected.append("");
    EXPECT_EQ(records(summary_of("01-03-2024", "31-03-2024")).mid(4), expected);
}

// Hand-edited identifiers anywhere, from the first to far beyond the rows there are, still join
// their customer, invoice and product.
TEST_F(AccountsSummary, RowsJoinWhateverTheirIdentifiers)
{
    Garage g{store_};
    // The list is deliberately not sorted: 32768 comes after 40000, and the records are expected
    // in this order, which is that of the lines and not of the identifiers.
    const std::int64_t ids[] = {1, 16383, 16384, 16385, 40000, 32768, 70000, 1'000'000'000'000};
    for (const std::int64_t id : ids) {
        const QString name = "C" + QString::number(id);
        g.customer({.id = id, .name = name, .address1 = "", .address2 = "", .postcode = "", .phone = ""});
        g.product({.id = id, .name = name, .cost_price = 1, .sale_price = 3, .stock = 0});
        g.invoice({.id = id, .customer_id = id, .date = "05-03-2024"},
                  {{.product_id = id, .quantity = 2, .sale_price = 3}});
    }
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    QList<QByteArray> expected;
    // Each customer buys 2 at 3.00 that cost 1.00, hence 6.00 in sales and 4.00 in profit.
    for (const std::int64_t id : ids)
        expected.append("C" + QByteArray::number(static_cast<qlonglong>(id)) + ",6.00,4.00\r");
    expected.append("");
    EXPECT_EQ(records(summary_of("01-03-2024", "31-03-2024")).mid(4), expected);
}

// A name the store holds as bytes that are no UTF-8 (a hand-edited row) is written as the
// program reads it everywhere: each faulty sequence as the replacement character, and without a
// byte order mark at its start; every other name keeps its bytes.
TEST_F(AccountsSummary, ANameOfBytesThatAreNoUtf8IsWrittenAsTheProgramReadsIt)
{
    SKIP_ON_SERVER("stores bytes that are no UTF-8 as a name, as only the file lets through");
    Garage g{store_};
    // In order: two stray bytes before an A, an overlong form, an encoded surrogate, a byte order
    // mark before "Bob", and then two valid names, one with a comma and one with a letter beyond
    // ASCII.
    const char* const names[] = {"X'FFFE41'",       "X'C0AF'",   "X'EDA080'",
                                 "X'EFBBBF426F62'", "X'412C42'", "X'5A6FC3AB'"};
    for (const char* bytes : names) {
        const std::int64_t customer = g.customer("placeholder");
        // Casting a blob to TEXT in SQLite keeps its bytes unchecked, which is how such a name
        // gets into the store.
        sql(("UPDATE customers SET name = CAST(" + std::string(bytes) +
             " AS TEXT) WHERE id = " + std::to_string(customer))
                .c_str());
        g.sale(customer, "02-03-2024", 1, 2, 1);
    }
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    // The replacement characters and the "A" are separate literals because a hex escape runs on
    // through every hex digit after it, so "\xBDA" would be read as one escape.
    EXPECT_EQ(records(summary_of("01-03-2024", "31-03-2024")).mid(4),
              (QList<QByteArray>{"\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "A,2.00,1.00\r",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD,2.00,1.00\r",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD,2.00,1.00\r", "Bob,2.00,1.00\r",
                                 "\"A,B\",2.00,1.00\r", "Zo\xC3\xAB,2.00,1.00\r", ""}));
}

// Near 1e16 doubles lie 2 apart, so adding 1 to 1e16 changes nothing while 1 + 1 + 1e16 is
// 1e16 + 2: only sums added in the order of the lines give these bytes.
TEST_F(AccountsSummary, CustomersAndSumsFollowTheOrderOfTheInvoiceLines)
{
    Garage g{store_};
    const std::int64_t alder = g.customer("Alder");
    const std::int64_t birch = g.customer("Birch");
    const std::int64_t part = g.product({.name = "part", .cost_price = 0, .sale_price = 1, .stock = 10});
    // Alder comes first by customer, by invoice and by the invoices' lines read per invoice, and
    // Birch's invoice is dated earlier; Birch's first line is the first line of all.
    const std::int64_t alders = g.invoice({.customer_id = alder, .date = "05-03-2024"});
    const std::int64_t birchs = g.invoice({.customer_id = birch, .date = "04-03-2024"});
    // Adds one line at a time, so that the lines of the two invoices can alternate.
    const auto line = [&](std::int64_t invoice, double price) {
        g.line({.invoice_id = invoice, .product_id = part, .quantity = 1, .sale_price = price});
    };
    // The order of these calls is the point of the test. Birch's line of 1e16 comes first, which
    // puts Birch first in the file, and the later lines of 1 vanish in both Birch's sum and the
    // total.
    line(birchs, 1e16);
    line(alders, 0.5);
    line(alders, 0.25);
    line(birchs, 1);
    line(birchs, 1);
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    EXPECT_EQ(summary_of("01-03-2024", "31-03-2024"),
              "Type,Start Date,End Date,Total Revenue,Total VAT,Total Profit\r\n"
              "Totals,01-03-2024,31-03-2024,10000000000000000.00,VAT Not Applicable,10000000000000000.00\r\n"
              "\r\n"
              "Customer Name,Total Sales,Total Profit\r\n"
              "Birch,10000000000000000.00,10000000000000000.00\r\n"
              "Alder,0.75,0.75\r\n");
}

// Revenue is 3 x 10.00 = 30.00 from the line's own price, not 45.00 from the raised one. Profit is
// 3 x (10.00 - 6.00) = 12.00, where the cost at the time of sale would have given 18.00.
TEST_F(AccountsSummary, RevenueUsesThePriceTheLineWasSoldAt)
{
    Garage g{store_};
    const std::int64_t part =
        g.product({.name = "part", .cost_price = 4.00, .sale_price = 10.00, .stock = 10});
    g.invoice({.customer_id = g.customer("C"), .date = "05-03-2024"},
              {{.product_id = part, .quantity = 3, .sale_price = 10.00}});
    // Prices raised after the sale: revenue stays as invoiced, profit takes today's cost.
    sql("UPDATE products SET sale_price = 15.00, cost_price = 6.00");
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    EXPECT_EQ(record("01-03-2024", "31-03-2024", 2),
              "Totals,01-03-2024,31-03-2024,30.00,VAT Not Applicable,12.00");
    EXPECT_EQ(record("01-03-2024", "31-03-2024", 5), "C,30.00,12.00");
}

TEST_F(AccountsSummary, LinesWhoseCustomerOrProductIsGoneTakeNoPart)
{
    SKIP_ON_SERVER("stores texts in whole-number columns, as only the file lets through");
    // The prices are powers of ten, so a line counted by mistake shows up as its own digit in the
    // sum. Just the first sale, worth 1, should remain.
    Garage g{store_};
    const std::int64_t kept = g.customer("Kept");
    const std::int64_t gone = g.customer("Gone");
    g.sale(kept, "05-03-2024", 0, 1, 1);
    g.sale(gone, "05-03-2024", 0, 10, 1);
    g.sale(kept, "05-03-2024", 0, 100, 1);
    sql("DELETE FROM customers WHERE name = 'Gone'");
    sql("DELETE FROM products WHERE sale_price = 100");
    // Hand-edited identifiers that are not whole numbers name no row, though they read as one.
    g.sale(kept, "05-03-2024", 0, 1000, 1);
    // The numbers 4, 5 and 6 here and below rely on a fresh database numbering its rows from 1 and
    // on no invoice or line having been deleted. Cut to a whole number, 1.5 would name customer 1,
    // who is Kept.
    sql("UPDATE invoices SET customer_id = 1.5 WHERE id = 4");
    g.sale(kept, "05-03-2024", 0, 10000, 1);
    sql("UPDATE invoice_items SET product_id = '5 parts' WHERE id = 5");
    g.sale(kept, "05-03-2024", 0, 100000, 1);
    sql("UPDATE invoice_items SET invoice_id = 6.25 WHERE id = 6");
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    const QList<QByteArray> lines = records(summary_of("01-03-2024", "31-03-2024"));
    EXPECT_EQ(lines.mid(4), (QList<QByteArray>{"Kept,1.00,1.00\r", ""}));
}

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12 and
// 0.38. The doubles nearest to 2.675, 1.005 and 0.995 lie just below the tie and round down.
TEST_F(AccountsSummary, MoneyIsRoundedFromTheExactDoubleWithTiesToEven)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.125, "0.12"}, {0.375, "0.38"},    {2.675, "2.67"},     {1.005, "1.00"},
        {-4.5, "-4.50"}, {-0.125, "-0.12"},  {0.1 + 0.2, "0.30"}, {1234567.891, "1234567.89"},
        {0.0, "0.00"},   {0.994999, "0.99"}, {0.995, "0.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Writing the file shows nothing: the box is the window's.
        ScriptedModal no_boxes;
        // The writer takes the dates as plain text and does not check them, so "a" and "b" will
        // do. Each pass overwrites the same file.
        EXPECT_EQ(export_to_csv({{"X", c.value, c.value}}, c.value, 1.0, c.value, "a", "b"),
                  "accounts_summary_a_to_b.csv");
        EXPECT_EQ(records(read_file("accounts_summary_a_to_b.csv")).value(4),
                  QByteArray("X,") + c.text + "," + c.text + "\r");
    }
}

TEST_F(AccountsSummary, RunningThePeriodAgainReplacesTheFile)
{
    Garage g{store_};
    const std::int64_t c = g.customer("C");
    g.sale(c, "05-03-2024", 0, 1, 1);
    OpenAccountsWindow w(store_);
    expect_export(w, "01-03-2024", "31-03-2024");
    g.sale(c, "06-03-2024", 0, 2, 1);
    expect_export(w, "01-03-2024", "31-03-2024");
    EXPECT_EQ(record("01-03-2024", "31-03-2024", 5), "C,3.00,3.00");
    // Six pieces are two headings, the totals, the blank line, one customer and the empty piece
    // after the last line end. A file that had been appended to would give more.
    EXPECT_EQ(records(summary_of("01-03-2024", "31-03-2024")).size(), 6);
}

TEST_F(AccountsSummary, AFileThatCannotBeWrittenShowsNoSuccessAndKeepsTheOldOne)
{
    SKIP_ON_SERVER("lists the file among the folder's files");
    Garage g{store_};
    g.sale(g.customer("C"), "05-03-2024", 0, 1, 1);
    const QString name = summary_file_name("01-03-2024", "31-03-2024");
    // Stands in the way under the name the run will use. Its 21 bytes fit within the limit set
    // below, while the first heading of a summary alone is longer than 40.
    write_file(name, "the earlier summary\r\n");
    OpenAccountsWindow w(store_);
    {
        // The block ends the size limit and the capture before the files are checked and the
        // second failure is set up.
        ScriptedModal no_boxes;
        Capture err(std::cerr);
        garage::testing::FileSizeLimit limit(40);
        w.run("01-03-2024", "31-03-2024");
        EXPECT_EQ(err.text(),
                  "calculate_and_export failed: cannot write " + name.toStdString() + ": File too large\n");
    }
    EXPECT_EQ(read_file(name), "the earlier summary\r\n");
    // Hidden files are listed too, so a partly written file left behind under a dotted name would
    // be noticed.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), (QStringList{name, "invoice_app.db"}));

    ASSERT_TRUE(QFile::remove(name));
    // A folder under the summary's name is the second way to fail, this time with no size limit in
    // play.
    ASSERT_TRUE(QDir().mkdir(name));
    ScriptedModal no_boxes;
    Capture err(std::cerr);
    w.run("01-03-2024", "31-03-2024");
    EXPECT_EQ(err.text(), "calculate_and_export failed: cannot write " + name.toStdString() +
                              ": Filename refers to a directory\n");
}

// A failed query ends the run with a line on the error stream, without a message box and without a
// file.
TEST_F(AccountsSummary, AStoreThatCannotBeReadAbandonsTheRunQuietly)
{
    SKIP_ON_SERVER("asserts the embedded store's own error text");
    sql("DROP TABLE invoice_items");
    OpenAccountsWindow w(store_);
    ScriptedModal no_boxes;
    Capture err(std::cerr);
    w.run("01-03-2024", "31-03-2024");
    EXPECT_EQ(err.text(), "calculate_and_export failed: no such table: invoice_items\n");
    EXPECT_EQ(QDir().entryList({"*.csv"}), QStringList());
}

// Adds nothing to the fixture, but gives the layout test a suite name of its own to be selected
// by.
class AccountsLayout : public AccountsSummary
{
};

TEST_F(AccountsLayout, TheWindowIsALabelledGridOfCentredControls)
{
    OpenAccountsWindow w(store_);
    // Stops the test here if there is no window, since the lines below dereference it.
    ASSERT_NE(w.window(), nullptr);
    EXPECT_EQ(w.window()->windowTitle(), "Load Accounts");
    // The first four numbers are row, column, row span and column span: labels in column 0,
    // entries in column 1, and the button across both in row 2.
    testing::expect_placements({
        {testing::label_with_text(w.window(), "Start Date (DD-MM-YYYY):"),
         {0, 0, 1, 1, Sticky::none, {0, 0}}},
        {w.start(), {0, 1, 1, 1, Sticky::none, {0, 0}}},
        {testing::label_with_text(w.window(), "End Date (DD-MM-YYYY):"), {1, 0, 1, 1, Sticky::none, {0, 0}}},
        {w.end(), {1, 1, 1, 1, Sticky::none, {0, 0}}},
        {w.button(), {2, 0, 1, 2, Sticky::none, {0, 0}}},
    });
    EXPECT_EQ(w.button()->text(), "Calculate and Export");
    EXPECT_EQ(w.start()->text(), "");
    EXPECT_EQ(w.end()->text(), "");
    // Lets pending layout events run, so that the size read next is the settled one.
    QApplication::processEvents();
    EXPECT_EQ(w.window()->size(), for_fonts(QSize(280, 66), QSize(280, 66)));
}

} // namespace
} // namespace garage
