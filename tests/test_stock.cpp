/*
 * Drives the Stock Levels window and its Add New Product dialog through their real buttons,
 * entries and headings, then compares the displayed rows with what the database holds. A test puts
 * products in the store, opens a window, scripts the message boxes it expects, clicks, and reads
 * back both sides. SQL run behind the window's back makes the list stale or the store fail, which
 * shows when the code trusts the list and when it goes back to the store. The list is filled when
 * a window opens, so rows must be added before that or fetched with Refresh or Search.
 */
#include "common/list_view.h"
#include "stock/stock_store.h"
#include "stock/stock_window.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace garage {
namespace {

using testing::Capture;
using testing::click;
using testing::click_heading;
using testing::close_other_windows;
using testing::entry;
using testing::for_fonts;
using testing::Garage;
using testing::InTempDir;
using testing::opened_window_titled;
using testing::rows_listed_at_first_show;
using testing::ScriptedModal;
using testing::select_rows;
using testing::sql;
using testing::sql_int;
using testing::sql_text;

using Texts = std::vector<std::string>;

// Fixture state follows the window opened last: window_ and list_ are null until open_window()
// succeeds, and the helpers below read through them without checking.
class StockWindowTest : public InTempDir
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the tables are created in the store it provides.
        InTempDir::SetUp();
        initialize_db(store_);
    }

    void TearDown() override
    {
        // The windows work on store_, so they are closed before the base class takes its
        // surroundings down. This also runs after a failed ASSERT, when a test has left its
        // windows open.
        close_other_windows();
        InTempDir::TearDown();
    }

    // Opens a Stock Levels window the way the Stock button does and finds it.
    QWidget* open_window()
    {
        QWidget* w = opened_window_titled("Stock Levels", [this] { view_stock_levels(store_); });
        // When no window is found the members keep pointing at the previous one. When several are
        // opened, the helpers follow the latest, and a test that needs an older one must keep the
        // returned pointer.
        if (w) {
            window_ = w;
            list_ = w->findChild<ListView*>("stock_list");
        }
        return w;
    }

    // Reads the model from top to bottom, so the result is in displayed order and shows the effect
    // of sorting.
    Texts column_texts(int column) const
    {
        Texts out;
        for (int r = 0; r < list_->rows().rowCount(); ++r)
            out.push_back(list_->rows().cell_text(r, column).toStdString());
        return out;
    }
    // Column 1 is Name; the columns are Product ID, Name, Price and Stock, numbered from 0.
    Texts names() const { return column_texts(1); }

    Texts row_texts(int row) const
    {
        Texts out;
        for (int c = 0; c < list_->rows().columnCount(); ++c)
            out.push_back(list_->rows().cell_text(row, c).toStdString());
        return out;
    }

    // Gives the current row of the first product with that name. The index is stale after the next
    // sort or reload, so callers look it up right before selecting. A missing name records a
    // failure without stopping the test, and the caller goes on with -1.
    int row_named(const std::string& name) const
    {
        const Texts all = names();
        for (std::size_t r = 0; r < all.size(); ++r)
            if (all[r] == name)
                return static_cast<int>(r);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    // With several rows selected the tests expect the topmost one here, which is also the row the
    // stock and delete buttons act on.
    std::optional<std::string> selected_name() const
    {
        const auto row = list_->selected_row();
        if (!row)
            return std::nullopt;
        return list_->rows().cell_text(*row, 1).toStdString();
    }

    // Opens the Add New Product dialog and finds it.
    QWidget* open_dialog()
    {
        return opened_window_titled("Add New Product", [this] { click(window_, "add_product_button"); });
    }

    // A product as the list shows it: its cost price is never listed.
    void add(const std::string& name, double price, long long stock)
    {
        // The cost price is fixed at 1.0 as no test that uses this helper reads it back for these
        // products.
        garage_.product(
            {.name = QString::fromStdString(name), .cost_price = 1.0, .sale_price = price, .stock = stock});
    }

    // Base classes are constructed before members, so store_ already exists when garage_ binds to
    // it.
    Garage garage_{store_};
    QWidget* window_ = nullptr;
    ListView* list_ = nullptr;
};

// Asks the database and not the list, so a test can tell a stored change from a merely displayed
// one. The name goes into the SQL unescaped and must not contain a single quote.
long long stored_stock(const Store& store, const std::string& name)
{
    return sql_int(store, ("SELECT stock FROM products WHERE name = '" + name + "'").c_str());
}

TEST_F(StockWindowTest, ListsEveryProductWithItsPriceInShortestForm)
{
    add("Oil filter", 12.5, 4);
    add("Labour hour", 10, 0);
    // The sum is made in the database so that a double with no short decimal form is stored: 0.1 +
    // 0.2 gives 0.30000000000000004. Without the cast PostgreSQL would take 0.1 as an exact
    // decimal. The row also shows that negative stock is listed as it is.
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Bulb', 0, CAST(0.1 AS DOUBLE "
        "PRECISION) + 0.2, -3)");
    open_window();

    ASSERT_EQ(list_->rows().rowCount(), 3);
    EXPECT_EQ(row_texts(0), (Texts{"1", "Oil filter", "12.5", "4"}));
    // A whole price still gets one decimal, so 10 is listed as 10.0, while stock stays a plain
    // integer.
    EXPECT_EQ(row_texts(1), (Texts{"2", "Labour hour", "10.0", "0"}));
    EXPECT_EQ(row_texts(2), (Texts{"3", "Bulb", "0.30000000000000004", "-3"}));
}

TEST_F(StockWindowTest, IsShownWithItsRowsAlreadyListed)
{
    add("Oil filter", 12.5, 4);
    add("Labour hour", 10, 0);
    // The first paint then has its rows and scroll bars, instead of a second paint after them.
    EXPECT_EQ(rows_listed_at_first_show("Stock Levels", "stock_list", [this] { view_stock_levels(store_); }),
              2);
}

// Adds nothing to the fixture; it gives the layout test a suite name of its own, which a test
// filter can select.
class StockWindowLayout : public StockWindowTest
{
};

TEST_F(StockWindowLayout, HasItsControlsInPackingOrder)
{
    open_window();
    // Lets pending layout and resize events run, so that the geometry read below is final.
    QApplication::processEvents();
    EXPECT_EQ(window_->size(), for_fonts(QSize(822, 382), QSize(822, 382)));
    // The width follows from the margins checked further down: 822 less 10 on either side is 802.
    EXPECT_EQ(list_->size(), for_fonts(QSize(802, 200), QSize(802, 200)));
    EXPECT_EQ(window_->windowTitle(), "Stock Levels");
    const Texts headings = {"Product ID", "Name", "Price", "Stock"};
    ASSERT_EQ(list_->rows().columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(list_->rows().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  headings[static_cast<std::size_t>(c)]);

    auto* label = window_->findChild<QLabel*>();
    // This local hides the entry() helper for the rest of the test, which is why the widgets are
    // looked up with findChild.
    auto* entry = window_->findChild<QLineEdit*>("stock_search_entry");
    auto* search = window_->findChild<QPushButton*>("stock_search_button");
    ASSERT_TRUE(label && entry && search);
    EXPECT_EQ(label->text(), "Search:");
    EXPECT_EQ(search->text(), "Search");
    // From the top, each centred: label, entry, Search, then the list.
    const int middle = window_->width() / 2;
    // One pixel of slack covers integer rounding. In a window 822 wide the middle is 411, yet a
    // widget 100 wide placed at 361 ends at 460 and reports its centre as 410.
    for (QWidget* w : std::initializer_list<QWidget*>{label, entry, search})
        EXPECT_NEAR(w->geometry().center().x(), middle, 1);
    EXPECT_LT(label->geometry().bottom(), entry->geometry().top());
    EXPECT_LT(entry->geometry().bottom(), search->geometry().top());
    EXPECT_LT(search->geometry().bottom(), list_->geometry().top());
    EXPECT_EQ(list_->geometry().left(), 10);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a list at 10 with
    // width 802 ends at 811, and 822 - 811 - 1 leaves 10.
    EXPECT_EQ(window_->width() - list_->geometry().right() - 1, 10);

    // The bottom row, from the left, under the list.
    const struct
    {
        const char* name;
        const char* text;
    } row[] = {{"add_product_button", "Add New Product"},
               {"increase_stock_button", "Increase Stock"},
               {"decrease_stock_button", "Decrease Stock"},
               {"delete_product_button", "Delete Product"},
               {"refresh_button", "Refresh"}};
    // Holds the right edge of the previous button, so each button must start beyond the one before
    // it. The first only has to start above 0 here; its exact place is checked after the loop.
    int left = 0;
    for (const auto& b : row) {
        SCOPED_TRACE(b.name);
        auto* button = window_->findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.text);
        EXPECT_GT(button->geometry().left(), left);
        EXPECT_GT(button->geometry().top(), list_->geometry().bottom());
        left = button->geometry().right();
    }
    EXPECT_EQ(window_->findChild<QPushButton*>("add_product_button")->geometry().left(), 10);
}

TEST_F(StockWindowTest, EveryPressOpensAnotherWindowWithItsOwnList)
{
    add("Oil filter", 12.5, 4);
    QWidget* first = open_window();
    add("Air filter", 8, 2);
    QWidget* second = open_window();
    EXPECT_NE(first, second);
    // The product added after the first window opened must not appear there, since opening a
    // second window does not reload the first.
    EXPECT_EQ(first->findChild<ListView*>("stock_list")->rows().rowCount(), 1);
    EXPECT_EQ(second->findChild<ListView*>("stock_list")->rows().rowCount(), 2);
}

struct Product
{
    // Pasted between single quotes in the INSERT, whereas price is pasted bare and must bring its
    // own quotes when it is text.
    std::string name;
    std::string price; // as SQL, so a hand-edited text can stand in for a number
    long long stock = 0;
};

// Each case fills the table, clicks headings in turn and reads one column back. A heading sorts
// ascending first and flips on each further click of its own, whatever was clicked between: Price,
// Name, Price leaves prices descending. Equal values keep their order in both directions, so a
// descending sort is not an ascending one reversed. A single price that is no number makes the
// whole column compare as text, which puts 10.0 before 9.5.
TEST_F(StockWindowTest, SortsByHeadingAsTheRulesSay)
{
    SKIP_ON_SERVER("resets the file's sqlite_sequence between cases");
    const struct
    {
        const char* what;
        std::vector<Product> products;
        std::vector<QString> clicks;
        // The column read back, which need not be the one clicked. The tie cases sort by Price but
        // read Name, because equal prices would not show which row came first.
        int column;
        // Texts follow code points. Comparing UTF-16 units instead would put characters beyond the
        // first plane ahead of those from U+E000 upwards, as their surrogates have lower values.
        Texts expected;
    } cases[] = {
        {"identifiers sort as text",
         {{"a", "1", 0}, {"b", "1", 0}, {"c", "1", 0}},
         {"Product ID"},
         0,
         {"1", "10", "2"}},
        {"prices sort as numbers",
         {{"a", "10.0", 0}, {"b", "9.5", 0}, {"c", "100", 0}},
         {"Price"},
         2,
         {"9.5", "10.0", "100.0"}},
        {"one price that is no number turns the column to text",
         {{"a", "10.0", 0}, {"b", "'n/a'", 0}, {"c", "9.5", 0}},
         {"Price"},
         2,
         {"10.0", "9.5", "n/a"}},
        {"negative, zero and far-apart prices sort by value",
         {{"a", "3e20", 0},
          {"b", "-0.25", 0},
          {"c", "0", 0},
          {"d", "-1.5", 0},
          {"e", "1e-6", 0},
          {"f", "-1e30", 0}},
         {"Price", "Price"},
         1,
         {"a", "e", "c", "b", "d", "f"}},
        {"stock sorts as numbers",
         {{"a", "1", 10}, {"b", "1", 9}, {"c", "1", -5}},
         {"Stock"},
         3,
         {"-5", "9", "10"}},
        {"texts by character code",
         {{"b", "1", 0}, {"B", "1", 0}, {"ab", "1", 0}, {"a", "1", 0}, {"Z", "1", 0}, {"1", "1", 0}},
         {"Name"},
         1,
         {"1", "B", "Z", "a", "ab", "b"}},
        {"characters beyond the first plane come after every other",
         {{"\xF0\x9F\x98\x80", "1", 0}, {"\xEF\xBF\xA1", "1", 0}, {"z", "1", 0}},
         {"Name"},
         1,
         {"z", "\xEF\xBF\xA1", "\xF0\x9F\x98\x80"}},
        {"ties keep their order ascending",
         {{"A", "5", 0}, {"B", "3", 0}, {"C", "5", 0}, {"D", "3", 0}},
         {"Price"},
         1,
         {"B", "D", "A", "C"}},
        {"ties keep their order descending",
         {{"A", "5", 0}, {"B", "3", 0}, {"C", "5", 0}, {"D", "3", 0}},
         {"Price", "Price"},
         1,
         {"A", "C", "B", "D"}},
        {"each heading keeps its own direction",
         {{"x", "2", 0}, {"y", "1", 0}, {"z", "3", 0}},
         {"Price", "Name", "Price"},
         2,
         {"3.0", "2.0", "1.0"}},
        {"a third click sorts ascending again",
         {{"x", "2", 0}, {"y", "1", 0}},
         {"Stock", "Price", "Price", "Price"},
         2,
         {"1.0", "2.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM products");
        sql("DELETE FROM sqlite_sequence");
        long long id = 0;
        for (const auto& p : c.products) {
            // Identifiers 1, 2, 10 for the first case; in order for the rest.
            id = (c.column == 0 && id == 2) ? 10 : id + 1;
            const std::string statement =
                "INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES (" +
                std::to_string(id) + ", '" + p.name + "', 0, " + p.price + ", " + std::to_string(p.stock) +
                ")";
            sql(statement.c_str());
        }
        // A new window for each case starts with unused headings; clicking on in the old one would
        // carry its directions into the next case.
        open_window();
        for (const auto& heading : c.clicks)
            click_heading(*list_, heading);
        EXPECT_EQ(column_texts(c.column), c.expected);
    }
}

TEST_F(StockWindowTest, SortingMovesRowsWithTheirSelectionAndKeepsTheHeadings)
{
    add("C", 3, 0);
    add("A", 1, 0);
    add("B", 2, 0);
    open_window();
    // B is listed third, at row 2, and moves to row 1 on the first sort. A selection kept by row
    // number would end up on C.
    select_rows(*list_, {row_named("B")});
    click_heading(*list_, "Name");
    EXPECT_EQ(names(), (Texts{"A", "B", "C"}));
    EXPECT_EQ(selected_name(), "B");
    click_heading(*list_, "Name");
    EXPECT_EQ(names(), (Texts{"C", "B", "A"}));
    EXPECT_EQ(selected_name(), "B");
    EXPECT_EQ(list_->rows().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
}

TEST_F(StockWindowTest, DirectionsOutliveReloadsWhichShowTheStoreOrder)
{
    open_window();
    click_heading(*list_, "Name"); // on the empty list: nothing to see, but the next Name click descends
    add("B", 2, 0);
    add("C", 1, 0);
    add("A", 3, 0);
    click(window_, "refresh_button");
    // The order is that of insertion, neither ascending nor descending, so it proves that a reload
    // does not sort again.
    EXPECT_EQ(names(), (Texts{"B", "C", "A"}));
    click_heading(*list_, "Name");
    EXPECT_EQ(names(), (Texts{"C", "B", "A"}));

    click_heading(*list_, "Price");
    // Prices 1, 2, 3 belong to C, B, A, so the rows stay put. The click still counts, and the next
    // one on Price descends.
    EXPECT_EQ(names(), (Texts{"C", "B", "A"}));
    click(window_, "stock_search_button");
    // Searching with an empty entry lists everything and, like Refresh, returns to the store
    // order.
    EXPECT_EQ(names(), (Texts{"B", "C", "A"}));
    click_heading(*list_, "Price");
    EXPECT_EQ(names(), (Texts{"A", "B", "C"}));
    click_heading(*list_, "Name");
    // This is the third click on Name, after one on the empty list and one descending, so it
    // ascends again although two reloads came between.
    EXPECT_EQ(names(), (Texts{"A", "B", "C"}));
}

// The text matches anywhere in the name, regardless of case, and is not trimmed: the leading blank
// in " filter" rules out Oil_filter. Underscore and percent act as wildcards, so l_f finds both
// "l_f" and "l f".
TEST_F(StockWindowTest, SearchMatchesNamesAsTyped)
{
    add("Oil_filter", 1, 0);
    add("Oil filter", 1, 0);
    add("Air filter", 1, 0);
    add("OIL PUMP", 1, 0);
    open_window();
    const struct
    {
        const char* text;
        Texts names;
    } cases[] = {
        {"oil", {"Oil_filter", "Oil filter", "OIL PUMP"}},
        {"l_f", {"Oil_filter", "Oil filter"}},
        {" filter", {"Oil filter", "Air filter"}},
        {"%", {"Oil_filter", "Oil filter", "Air filter", "OIL PUMP"}},
        {"", {"Oil_filter", "Oil filter", "Air filter", "OIL PUMP"}},
        {"gearbox", {}},
        {"'; DROP TABLE products; --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        entry(window_, "stock_search_entry")->setText(c.text);
        click(window_, "stock_search_button");
        EXPECT_EQ(names(), c.names);
    }
    // The filter is not remembered: Refresh lists everything while the entry keeps its text.
    entry(window_, "stock_search_entry")->setText("pump");
    click(window_, "stock_search_button");
    click(window_, "refresh_button");
    // Four rows also show that the table survived the search text containing a DROP statement,
    // which was only compared with names.
    EXPECT_EQ(names().size(), 4u);
    EXPECT_EQ(window_->findChild<QLineEdit*>("stock_search_entry")->text(), "pump");
}

TEST_F(StockWindowTest, AFailingStoreLeavesTheListAsItWas)
{
    add("Oil filter", 12.5, 4);
    open_window();
    // Dropped after the window has loaded, so the row still on display can only come from the
    // earlier load.
    sql("DROP TABLE products");
    for (const char* button : {"refresh_button", "stock_search_button"}) {
        SCOPED_TRACE(button);
        ScriptedModal boxes;
        // Only the server run expects an error box. In the other run nothing is scripted and the
        // failure shows in the error output alone.
        if (testing::testing_on_server())
            boxes.expect_error("Database Error", server_refused("relation \"products\" does not exist"));
        Capture err(std::cerr);
        click(window_, button);
        EXPECT_TRUE(boxes.all_answered());
        EXPECT_EQ(names(), (Texts{"Oil filter"}));
        EXPECT_NE(err.text().find("failed"), std::string::npos);
    }
}

TEST_F(StockWindowTest, AdjustingWithNothingSelectedAsksForASelection)
{
    add("Oil filter", 12.5, 4);
    open_window();
    for (const char* button : {"increase_stock_button", "decrease_stock_button"}) {
        SCOPED_TRACE(button);
        ScriptedModal boxes;
        boxes.expect_info("Selection Required", "Please select an item to adjust.");
        click(window_, button);
    }
    EXPECT_EQ(stored_stock(store_, "Oil filter"), 4);
}

// The prompt's limits come from the list but the sum starts from the stored stock. With 10 listed
// and 8 stored, decreasing by 5 offers up to 10 and stores 3. With 2 stored the same entry would
// give -3, so it is refused. The result is what must not be negative: -5 plus 4 is refused, -5
// plus 5 is stored as 0.
TEST_F(StockWindowTest, AdjustsFromTheStoredStockAndRewritesTheRowInPlace)
{
    SKIP_ON_SERVER("resets the file's sqlite_sequence between cases");
    const struct
    {
        const char* what;
        bool increase;
        // Stock when the window loads. For a decrease it is also the highest quantity the prompt
        // accepts; for an increase that is 1000.
        long long listed;
        long long stored_now; // another window may have sold some since the list was loaded
        std::optional<std::int64_t> quantity;
        std::int64_t highest;
        long long stored_after;
        const char* error; // nullptr: stored and shown
    } cases[] = {
        {"increase", true, 4, 4, 3, 1000, 7, nullptr},
        {"decrease", false, 4, 4, 4, 4, 0, nullptr},
        {"increase after a sale elsewhere", true, 10, 4, 3, 1000, 7, nullptr},
        {"decrease after a sale elsewhere", false, 10, 8, 5, 10, 3, nullptr},
        {"decrease below the stored stock", false, 10, 2, 5, 10, 2, "Stock cannot go below zero."},
        {"increase of negative stock too small", true, -5, -5, 4, 1000, -5, "Stock cannot go below zero."},
        {"increase of negative stock enough", true, -5, -5, 5, 1000, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM products");
        // Restarts the identifiers at 1, so that Brake pads, added second, gets the 2 expected in
        // its row.
        sql("DELETE FROM sqlite_sequence");
        add("Zeta", 1, 1);
        add("Brake pads", 25.5, c.listed);
        add("Alpha", 2, 1);
        open_window();
        click_heading(*list_, "Name"); // a sorted list keeps its order
        // Two rows are selected, but only Brake pads, the upper one after sorting, may change.
        // Zeta is checked below to have kept its 1.
        select_rows(*list_, {row_named("Brake pads"), row_named("Zeta")});
        // Changes the store after the list was loaded and without a refresh, as another window
        // would.
        sql(("UPDATE products SET stock = " + std::to_string(c.stored_now) + " WHERE name = 'Brake pads'")
                .c_str());

        ScriptedModal boxes;
        const char* title = c.increase ? "Increase Stock" : "Decrease Stock";
        boxes.answer_whole_number(
            title, c.increase ? "Enter quantity to increase:" : "Enter quantity to decrease:", c.quantity);
        if (c.error)
            boxes.expect_error("Error", c.error);
        click(window_, c.increase ? "increase_stock_button" : "decrease_stock_button");

        // Stops here if no prompt appeared, since the next lines index the first call.
        ASSERT_FALSE(boxes.calls().empty());
        EXPECT_EQ(boxes.calls()[0].lowest, 1);
        EXPECT_EQ(boxes.calls()[0].highest, c.highest);
        EXPECT_EQ(stored_stock(store_, "Brake pads"), c.stored_after);
        EXPECT_EQ(stored_stock(store_, "Zeta"), 1);
        EXPECT_EQ(names(), (Texts{"Alpha", "Brake pads", "Zeta"}));
        // A refusal leaves the old number on display even where the store differs: in the case
        // with 10 listed and 2 stored, the row still says 10.
        const long long shown = c.error ? c.listed : c.stored_after;
        EXPECT_EQ(row_texts(1), (Texts{"2", "Brake pads", "25.5", std::to_string(shown)}));
        // Rewriting one row in place must keep the whole selection, which a reload of the list
        // could lose.
        EXPECT_EQ(list_->selectionModel()->selectedRows().size(), 2);
        EXPECT_EQ(selected_name(), "Brake pads");
    }
}

// Cancelling gives no quantity, and an information box follows the prompt. The stock is 0 so that
// the decrease prompt gets the empty range from 1 to 0.
TEST_F(StockWindowTest, ACancelledPromptChangesNothing)
{
    add("Oil filter", 12.5, 0);
    open_window();
    select_rows(*list_, {row_named("Oil filter")});
    for (const bool increase : {true, false}) {
        SCOPED_TRACE(increase);
        ScriptedModal boxes;
        boxes
            .answer_whole_number(
                increase ? "Increase Stock" : "Decrease Stock",
                increase ? "Enter quantity to increase:" : "Enter quantity to decrease:", std::nullopt)
            .expect_info("Cancelled", "Stock adjustment cancelled.");
        click(window_, increase ? "increase_stock_button" : "decrease_stock_button");
        if (!increase) {
            // With nothing listed in stock no number lies in the range; only Cancel ends the prompt.
            ASSERT_EQ(boxes.calls().size(), 2u);
            EXPECT_EQ(boxes.calls()[0].lowest, 1);
            EXPECT_EQ(boxes.calls()[0].highest, 0);
        }
    }
    EXPECT_EQ(stored_stock(store_, "Oil filter"), 0);
    EXPECT_EQ(row_texts(0)[3], "0");
}

TEST_F(StockWindowTest, AdjustingAProductNoLongerStoredIsAbandoned)
{
    add("Oil filter", 12.5, 4);
    open_window();
    select_rows(*list_, {row_named("Oil filter")});
    // The row stays selected in the list while its product is gone. The prompt still appears, and
    // the failure only comes once the stock is to be changed; no box follows it.
    sql("DELETE FROM products");
    ScriptedModal boxes;
    boxes.answer_whole_number("Increase Stock", "Enter quantity to increase:", 2);
    Capture err(std::cerr);
    click(window_, "increase_stock_button");
    EXPECT_NE(err.text().find("adjust_stock failed"), std::string::npos);
    EXPECT_EQ(row_texts(0), (Texts{"1", "Oil filter", "12.5", "4"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products"), 0);
}

// The stored value is the largest signed 64-bit integer, so adding 1 has no valid result. The
// adjustment must fail and leave both the store and the row unchanged, not turn the stock into a
// large negative number.
TEST_F(StockWindowTest, AStockAtTheEdgeOfWholeNumbersIsNotWrappedAround)
{
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Bolts', 0, 0.1, "
        "9223372036854775807)");
    open_window();
    select_rows(*list_, {row_named("Bolts")});
    ScriptedModal boxes;
    boxes.answer_whole_number("Increase Stock", "Enter quantity to increase:", 1);
    Capture err(std::cerr);
    click(window_, "increase_stock_button");
    EXPECT_NE(err.text().find("adjust_stock failed"), std::string::npos);
    // Read as text, so the comparison covers every digit.
    EXPECT_EQ(sql_text("SELECT stock FROM products"), "9223372036854775807");
    EXPECT_EQ(row_texts(0)[3], "9223372036854775807");
}

TEST_F(StockWindowTest, SavesANewProductAndListsEverythingAgain)
{
    SKIP_ON_SERVER("resets the file's sqlite_sequence between cases");
    const struct
    {
        const char* what;
        QString name, sale, cost, stock;
        // An empty cost price becomes 0.0, blanks around a number and a leading plus are accepted,
        // and neither an empty name nor negative numbers are refused.
        const char* stored; // name|sale|cost|stock
    } cases[] = {
        {"no cost price stores 0.0", "Brake pads", "25.5", "", "4", "Brake pads|25.5|0.0|4"},
        {"empty name and negative numbers", "", "-3", "-1.5", "-5", "|-3.0|-1.5|-5"},
        {"blanks around numbers", "Wiper", " 7 ", "2e0", " +3 ", "Wiper|7.0|2.0|3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM products");
        sql("DELETE FROM sqlite_sequence");
        add("Alpha", 1, 1);
        open_window();
        // A search without matches empties the list first. The check inside the box callback can
        // then tell whether the reload has happened yet, and the two rows at the end show that
        // saving lists everything, ignoring the text left in the entry.
        entry(window_, "stock_search_entry")->setText("nothing like it");
        click(window_, "stock_search_button");
        // A QPointer turns null when its widget is destroyed, so the dialog can be checked after
        // saving whether it was deleted or only hidden.
        QPointer<QWidget> dialog = open_dialog();
        ASSERT_TRUE(dialog);
        entry(dialog, "product_name_entry")->setText(c.name);
        entry(dialog, "product_sale_price_entry")->setText(c.sale);
        entry(dialog, "product_cost_price_entry")->setText(c.cost);
        entry(dialog, "product_stock_entry")->setText(c.stock);

        ScriptedModal boxes;
        boxes.expect_info("Success", "Product added successfully!", [&] {
            EXPECT_TRUE(dialog && dialog->isVisible());
            EXPECT_TRUE(names().empty()); // reloaded only after the box
        });
        click(dialog, "save_product_button");

        // Alpha has identifier 1 after the reset, so id > 1 leaves just the saved product.
        // Formatting to one decimal makes the prices comparable as text.
        EXPECT_EQ(
            sql_text(
                "SELECT name || '|' || printf('%.1f', sale_price) || '|' || printf('%.1f', cost_price) || "
                "'|' || stock FROM products WHERE id > 1")
                .toStdString(),
            c.stored);
        EXPECT_TRUE(!dialog || !dialog->isVisible());
        EXPECT_EQ(names().size(), 2u);
        EXPECT_EQ(window_->findChild<QLineEdit*>("stock_search_entry")->text(), "nothing like it");
    }
}

// The message is the same throughout, but the title depends on the cost price entry: "Input Error"
// when it is empty, "Input error" when it holds anything, even a single blank or a valid number
// beside a bad stock. Stock must be written as an integer, so 5.0 is refused.
TEST_F(StockWindowTest, RefusesNumbersThatDoNotParseWithTheBranchTitle)
{
    const struct
    {
        const char* what;
        QString sale, cost, stock;
        const char* title;
    } cases[] = {
        {"sale price not a number", "abc", "", "4", "Input Error"},
        {"stock of 5.0", "5", "", "5.0", "Input Error"},
        {"empty sale price", "", "", "4", "Input Error"},
        {"cost price of one blank", "5", " ", "5", "Input error"},
        {"cost price alone at fault", "5", "abc", "5", "Input error"},
        {"stock at fault with a cost price", "5", "2", "five", "Input error"},
    };
    add("Alpha", 1, 1);
    open_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused dialog stays open, so each case works in a new one while the earlier ones
        // remain.
        QWidget* dialog = open_dialog();
        entry(dialog, "product_name_entry")->setText("Thing");
        entry(dialog, "product_sale_price_entry")->setText(c.sale);
        entry(dialog, "product_cost_price_entry")->setText(c.cost);
        entry(dialog, "product_stock_entry")->setText(c.stock);
        ScriptedModal boxes;
        boxes.expect_error(c.title, "Sale price must be a number and stock must be an integer.");
        click(dialog, "save_product_button");
        // The dialog must keep what was typed, so the user can correct one entry without filling
        // in the rest again.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QLineEdit*>("product_sale_price_entry")->text(), c.sale);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("product_cost_price_entry")->text(), c.cost);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("product_stock_entry")->text(), c.stock);
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products"), 1);
    }
}

TEST_F(StockWindowTest, TheDialogBelongsToItsWindow)
{
    open_window();
    QPointer<QWidget> first = open_dialog();
    QPointer<QWidget> second = open_dialog();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parentWidget(), window_);

    const char* labels[] = {"Name:", "Sale Price:", "Cost Price:", "Stock:"};
    const auto found = first->findChildren<QLabel*>();
    // Checked before the loop below indexes the labels, which are compared in the order of the
    // entries.
    ASSERT_EQ(found.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(found[i]->text(), labels[i]);
    EXPECT_EQ(first->findChild<QPushButton*>("save_product_button")->text(), "Save Product");

    window_->close();
    // Deletion requested with deleteLater() waits for an event loop, which the test does not run;
    // this delivers the pending deletions at once. The QPointers then show that both dialogs went
    // with the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

TEST_F(StockWindowTest, DeletesTheTopmostSelectedProductAfterAsking)
{
    add("C", 3, 0);
    add("A", 1, 0);
    add("B", 2, 0);
    // Identifiers follow insertion: C is 1, A is 2 and B is 3, so this invoice line refers to B,
    // the product deleted below.
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 3, 2, 2.0)");
    open_window();
    {
        ScriptedModal boxes; // nothing selected: no box at all
        click(window_, "delete_product_button");
    }
    click_heading(*list_, "Name");
    // C is named first, but B is higher in the sorted list A, B, C, so B is the one to be deleted.
    select_rows(*list_, {row_named("C"), row_named("B")});
    {
        ScriptedModal boxes;
        boxes.answer_yes_no("Delete Product", "Are you sure you want to delete this product?", false);
        click(window_, "delete_product_button");
    }
    // Answering no keeps the rows and also the selection, which the next block relies on as it
    // clicks Delete without selecting again.
    EXPECT_EQ(names(), (Texts{"A", "B", "C"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products"), 3);
    {
        ScriptedModal boxes;
        boxes.answer_yes_no("Delete Product", "Are you sure you want to delete this product?", true)
            .expect_info("Success", "Product deleted successfully.");
        click(window_, "delete_product_button");
    }
    // The store order would be C, A. Seeing A, C shows that the row was taken out of the sorted
    // list without a reload.
    EXPECT_EQ(names(), (Texts{"A", "C"}));
    click_heading(*list_, "Name");
    EXPECT_EQ(names(), (Texts{"C", "A"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products WHERE name = 'B'"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products"), 2);
    // Deleting a product leaves the invoice lines that mention it in place.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoice_items WHERE product_id = 3"), 1);
}

TEST_F(StockWindowTest, AFailingStoreAbandonsSavingAndDeleting)
{
    add("Oil filter", 12.5, 4);
    open_window();
    QPointer<QWidget> dialog = open_dialog();
    entry(dialog, "product_name_entry")->setText("Thing");
    entry(dialog, "product_sale_price_entry")->setText("5");
    entry(dialog, "product_stock_entry")->setText("1");
    select_rows(*list_, {row_named("Oil filter")});
    // Renaming makes statements on products fail but keeps the data, so the last check can count
    // the row that should have survived.
    sql("ALTER TABLE products RENAME TO products_elsewhere");
    const QString refused =
        testing::testing_on_server() ? server_refused("relation \"products\" does not exist") : "";
    {
        ScriptedModal boxes; // no success box
        if (!refused.isEmpty())
            boxes.expect_error("Database Error", refused);
        Capture err(std::cerr);
        click(dialog, "save_product_button");
        EXPECT_NE(err.text().find("save_new_product failed"), std::string::npos);
        // After a failed save the dialog stays open with its entries, so the product need not be
        // typed again.
        EXPECT_TRUE(dialog && dialog->isVisible());
    }
    {
        ScriptedModal boxes;
        // The question comes before the store is touched, so it appears even though the deletion
        // then fails.
        boxes.answer_yes_no("Delete Product", "Are you sure you want to delete this product?", true);
        if (!refused.isEmpty())
            boxes.expect_error("Database Error", refused);
        Capture err(std::cerr);
        click(window_, "delete_product_button");
        EXPECT_NE(err.text().find("delete_product failed"), std::string::npos);
    }
    // Neither failure may alter the list: the unsaved product is not shown, and the one that could
    // not be deleted is still there.
    EXPECT_EQ(names(), (Texts{"Oil filter"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM products_elsewhere"), 1);
}

} // namespace
} // namespace garage
