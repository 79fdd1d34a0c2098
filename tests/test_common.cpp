/*
 * Tests the shared parts that the panels are built on: number text and parsing, the sortable list
 * and its painting, sorting by bits, grid placement, the whole-number prompt, file saving and the
 * pacing of refills. Many checks hold a quick path against a plain reference: std::to_chars and
 * std::from_chars for numbers, std::stable_sort for order, Qt's own delegate and style for pixels.
 * List data is changed through ListView::rows(), whose row numbers are positions as shown at that
 * moment, so they shift with each sort or removal. The refill test moves a fixed clock by hand
 * instead of sleeping.
 */
#include "common/bit_sort.h"
#include "common/clock.h"
#include "common/follow.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "common/numbers.h"
#include "common/qt_boxes.h"
#include "common/save_file.h"
#include "support/fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace garage;

// The text has the fewest digits that read back as the same double, never an exponent, and at
// least one digit after the point: 10.0 stays "10.0" and 1e-7 becomes "0.0000001". Every case is
// also parsed back to its value.
TEST(NumberText, ShortestFormReadsBackWithADigitAfterThePoint)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},
        {10.0, "10.0"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e20, "100000000000000000000.0"},
        {-5.0, "-5.0"},
        {0.0, "0.0"},
        {45.0, "45.0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123456789.25, "123456789.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortest_text(c.value).toStdString(), c.text);
        EXPECT_EQ(parse_decimal(shortest_text(c.value)), c.value);
    }
}

// Amounts with a few decimals take a quicker way to their text and back; both ways must agree
// with the full shortest round trip for every penny and tenth of a penny, and around the edges.
TEST(NumberText, AmountsWithFewDecimalsAgreeWithTheFullRoundTrip)
{
    const auto full_text = [](double value) {
        // Fixed form can be long: the smallest double, 5e-324, takes 326 characters, so 400 bytes
        // hold every value tried here.
        char buf[400];
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
        std::string text(buf, end);
        // to_chars writes a whole number without a point, so 1e12 comes out as "1000000000000" and
        // needs ".0" added to match.
        if (std::isfinite(value) && text.find('.') == std::string::npos)
            text += ".0";
        return text;
    };
    // from_chars does not accept a leading plus, so it is stepped over; "+7." below needs this.
    const auto full_reading = [](const std::string& text) {
        double value = 0;
        std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), value);
        return value;
    };
    // Hand-picked edges: values on both sides of 1e12, negative zero, the smallest double above
    // zero, and 4503599627370497, which is 2^52 + 1 and lies where doubles have no fraction left.
    std::vector<double> values = {
        0.1 + 0.2, 999999999999.999, 999999999999.9995, 1e12,        1e12 + 0.5,        -0.0, 5e-324,
        0.0005,    -0.001,           1e15 + 0.5,        123456.7891, 4503599627370497.0};
    // Covers every penny from -3000.00 to 3000.00 and every tenth of a penny from -300.000 to
    // 300.000. The third value is a product that often carries a rounding error and so needs many
    // more digits.
    for (int i = -300000; i <= 300000; ++i) {
        values.push_back(i / 100.0);
        values.push_back(i / 1000.0);
        values.push_back(i * 1234.567);
    }
    // With about 1.8 million values, mismatches are counted and the first five printed, so one
    // broken rule does not flood the output.
    int mismatches = 0;
    for (const double value : values) {
        const std::string text = full_text(value);
        const std::string ours = shortest_text(value).toStdString();
        const auto read = parse_decimal_utf8(text);
        // The sign bit is compared on its own because -0.0 == 0.0, so the plain comparison would
        // miss a lost minus.
        const bool same =
            ours == text && read && std::signbit(*read) == std::signbit(value) && *read == full_reading(text);
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << text << " written " << ours << " read " << (read ? *read : -1.0);
    }
    EXPECT_EQ(mismatches, 0);
    // Forms the writer does not produce: 15 and 16 digits in a row, leading zeros, nothing after
    // the point, and 2^53 + 1, which no double holds and which must round as from_chars rounds it.
    for (const char* text : {"0.1", "123456789012345", "1234567890123456", "-0.000000000000001", "+7.",
                             "0000000000000000012.5", "9007199254740993"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_decimal_utf8(text), full_reading(text));
    }
}

// Rounding looks at the exact stored value. 2.675 is stored slightly below its decimal form and
// gives 2.67, while 0.005 is stored slightly above and gives 0.01. Exact halves go to the even
// digit: 0.125 gives 0.12 and 0.375 gives 0.38. The minus sign follows the pound sign.
TEST(NumberText, MoneyRoundsTheExactDoubleHalfToEven)
{
    const struct
    {
        double value;
        const char* money;
        const char* pounds;
    } cases[] = {
        {0.125, "0.12", "£0.12"},
        {2.675, "2.67", "£2.67"},
        {10.125, "10.12", "£10.12"},
        {-5.0, "-5.00", "£-5.00"},
        {0.30000000000000004, "0.30", "£0.30"},
        {0.375, "0.38", "£0.38"},
        {37.5, "37.50", "£37.50"},
        {1e20, "100000000000000000000.00", "£100000000000000000000.00"},
        {59.97 * 0.2, "11.99", "£11.99"},
        {0.005, "0.01", "£0.01"},
        {-0.125, "-0.12", "£-0.12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.money);
        EXPECT_EQ(money_text(c.value).toStdString(), c.money);
        EXPECT_EQ(pound_text(c.value).toStdString(), c.pounds);
    }
}

// Spaces around the number are dropped, Unicode ones included, then one sign and ASCII digits are
// allowed, so the Arabic digit is refused. The whole 64-bit range is read, and
// 9223372036854775808, one past the top, is refused instead of being clamped or wrapped.
TEST(NumberParsing, WholeNumbers)
{
    const struct
    {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"7", 7},
        {"  -12 ", -12},
        {"+3", 3},
        {"\t42\n", 42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {"12 3", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"٣", std::nullopt},
        {"\u00a012\u2003", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text goes through the QString reader and the UTF-8 reader, which must agree on
        // every case.
        EXPECT_EQ(parse_whole(QString::fromUtf8(c.text)), c.value);
        EXPECT_EQ(parse_whole_utf8(c.text), c.value);
    }
}

// Digits may be missing on one side of the point but not on both: ".5" and "+2." are numbers, "."
// is not. A value too small to hold becomes 0.0, as "1e-400" shows, but one too large is refused,
// and so are inf and nan.
TEST(NumberParsing, DecimalNumbers)
{
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},
        {"-3", -3.0},
        {"+2.", 2.0},
        {".5", 0.5},
        {" 1e3 ", 1000.0},
        {"1.5E-2", 0.015},
        {"-0", -0.0},
        {"1e-400", 0.0},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {"12.0.1", std::nullopt},
        {"£5", std::nullopt},
        {"5 5", std::nullopt},
        {"\u00a02.5", 2.5},
        {"2.5\u00e9", std::nullopt},
        {"-", std::nullopt},
        {"+.", std::nullopt},
        {"-.5", -0.5},
        {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // This comparison takes 0.0 and -0.0 as equal; the sign of a zero is checked in the
        // round-trip test above.
        EXPECT_EQ(parse_decimal(QString::fromUtf8(c.text)), c.value);
        EXPECT_EQ(parse_decimal_utf8(c.text), c.value);
    }
}

namespace {

// Reads a column from top to bottom as shown. Read on the ID column after a sort, it tells which
// row went where.
std::vector<QString> column_texts(const ListModel& m, int column)
{
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.push_back(m.cell_text(r, column));
    return out;
}

std::vector<QString> qs(std::initializer_list<const char*> texts)
{
    std::vector<QString> out;
    for (const char* t : texts)
        out.push_back(QString::fromUtf8(t));
    return out;
}

// The caller owns the view. The rows are chosen for the sorts: ids 10 and 2 order differently as
// text and as numbers, the names mix capitals and small letters, and ids 1 and 10 share the price
// 10.0.
ListView* sample_list()
{
    auto* view = new ListView({{"ID", "ID", 100}, {"Name", "Name"}, {"Price", "Price", 200, true}});
    view->rows().define_tag("oddrow", QColor("#E8E8E8"));
    view->rows().set_rows({
        {{"1", "brake pads", "10.0"}, "oddrow"},
        {{"2", "Oil", "9.5"}, {}},
        {{"10", "oil filter", "10.0"}, {}},
        {{"3", "Air", "100.0"}, {}},
    });
    return view;
}

} // namespace

// Text sorts by character code, so "10" comes before "2", and every capital comes before the small
// letters.
TEST(ListView, SortsStablyByCharacterCodeOrByValueInBothDirections)
{
    std::unique_ptr<ListView> view(sample_list());
    ListModel& m = view->rows();

    m.sort_by_text(0, false);
    EXPECT_EQ(column_texts(m, 0), qs({"1", "10", "2", "3"}));
    m.sort_by_text(1, false);
    EXPECT_EQ(column_texts(m, 1), qs({"Air", "Oil", "brake pads", "oil filter"}));

    // Equal prices keep their current relative order whichever way the sort goes.
    m.sort_by_text(0, false);
    ASSERT_TRUE(m.sort_by_number(2, false));
    EXPECT_EQ(column_texts(m, 0), qs({"2", "1", "10", "3"}));
    // Descending turns the comparison round, not the finished list, so 1 still stands before 10
    // among the equal prices.
    ASSERT_TRUE(m.sort_by_number(2, true));
    EXPECT_EQ(column_texts(m, 0), qs({"3", "1", "10", "2"}));

    // A cell that is no number leaves the order alone and says so.
    m.rewrite_row(0, {"3", "Air", "n/a"});
    EXPECT_FALSE(m.sort_by_number(2, false));
    EXPECT_EQ(column_texts(m, 0), qs({"3", "1", "10", "2"}));
    // The tag travels with its row: id 1 now stands at row 1 and is still tagged oddrow.
    EXPECT_EQ(m.row_tag(1), "oddrow");
}

// Texts that share their first bytes, or end within them, are still ordered byte by byte to their
// ends, and equal texts keep their order in both directions.
TEST(ListView, SortsTextsThatShareTheirFirstBytesByTheirWholeBytes)
{
    ListView view({{"ID", "ID", 100}, {"Name", "Name"}});
    // The explicit lengths keep zero bytes that a plain literal would lose. A zero byte makes a
    // text longer, not equal, so "Margaret" (2) sorts before "Margaret" followed by a zero byte
    // (3).
    const std::string names[] = {"Margaret Smith",
                                 "Margaret Jones",
                                 "Margaret",
                                 std::string("Margaret\0", 9),
                                 "Marg",
                                 "",
                                 "Margaret Smith",
                                 "\xC3\xA9",
                                 "Margareta",
                                 "Margaret Smith2",
                                 std::string("Ma\0", 3),
                                 "Margaret Jones"};
    std::vector<ListRow> rows;
    for (std::size_t i = 0; i < std::size(names); ++i)
        rows.push_back({{QString::number(i),
                         QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size()))},
                        {}});
    view.rows().set_rows(std::move(rows));
    ListModel& m = view.rows();

    m.sort_by_text(1, false);
    // The empty text (5) comes first, and the accented letter (7) last, because its first byte,
    // 0xC3, is above all of ASCII.
    EXPECT_EQ(column_texts(m, 0), qs({"5", "10", "4", "2", "3", "1", "11", "0", "6", "9", "8", "7"}));
    m.sort_by_text(1, true);
    // The equal pairs 1, 11 and 0, 6 stand in the same order as in the ascending list.
    EXPECT_EQ(column_texts(m, 0), qs({"7", "8", "9", "0", "6", "1", "11", "3", "2", "4", "10", "5"}));
}

// Long texts that share a start of every length, and differ by a zero byte, a byte above 0x7F or
// their ends at every place past it, sort as the standard library orders their bytes, with equal
// texts in their order in both directions.
TEST(ListView, SortsLongTextsThatShareStartsOfEveryLengthAsTheirBytesOrder)
{
    const std::string start = "Cooper-Jackson Scaffolding of Bradford UK Ltd";
    std::vector<std::string> names;
    // The shared start grows by 3 from 0 to all 45 bytes, which puts the first difference at every
    // offset within an eight-byte group. With five endings, and each name stored twice, that makes
    // 16 * 5 * 2 = 160 rows.
    for (std::size_t shared = 0; shared <= start.size(); shared += 3)
        for (const std::string& after : {std::string(), std::string(1, '\0'), std::string("\xC3\xA9"),
                                         std::string("A"), std::string("\x7F z")}) {
            names.push_back(start.substr(0, shared) + after);
            names.push_back(start.substr(0, shared) + after); // one equal text for each
        }
    std::vector<ListRow> rows;
    for (std::size_t i = 0; i < names.size(); ++i)
        rows.push_back({{QString::number(i),
                         QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size()))},
                        {}});
    ListView view({{"ID", "ID", 100}, {"Name", "Name"}});
    view.rows().set_rows(std::move(rows));

    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        std::vector<std::size_t> expected(names.size());
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        // std::string compares its bytes as unsigned, which is the order the list must follow.
        // Swapping the operands for descending, in place of reversing the result, keeps equal
        // names in their order.
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
            return descending ? names[b] < names[a] : names[a] < names[b];
        });
        // Puts the rows back in id order first. The text sort is stable, so equal names would
        // otherwise keep the order the previous round left.
        view.rows().sort_by_number(0, false);
        view.rows().sort_by_text(1, descending);
        std::vector<QString> ids;
        for (const std::size_t i : expected)
            ids.push_back(QString::number(i));
        EXPECT_EQ(column_texts(view.rows(), 0), ids);
    }
}

// Comparing UTF-16 units would put U+1D11E, which starts with the surrogate 0xD834, before U+FF5A.
// The list must order by code point, as UTF-8 bytes do: 0xF0 comes after 0xEF.
TEST(ListView, SortsCharactersBeyondTheFirstPlaneAfterAllOthers)
{
    ListView view(std::vector<ListColumn>{{"Name", "Name"}});
    view.rows().set_rows(
        {{{"\U0001D11E clef"}, {}}, {{"\uFF5A wide"}, {}}, {{"\u00e9t\u00e9"}, {}}, {{"z"}, {}}});
    view.rows().sort_by_text(0, false);
    EXPECT_EQ(column_texts(view.rows(), 0), qs({"z", "\u00e9t\u00e9", "\uFF5A wide", "\U0001D11E clef"}));
    view.rows().sort_by_text(0, true);
    EXPECT_EQ(column_texts(view.rows(), 0), qs({"\U0001D11E clef", "\uFF5A wide", "\u00e9t\u00e9", "z"}));
}

// selected_row gives the topmost selected row as currently shown, whichever was picked first, and
// nothing when no row is selected.
TEST(ListView, SelectionFollowsItsRowsThroughASortAndTheTopmostRowCounts)
{
    std::unique_ptr<ListView> view(sample_list());
    auto* selection = view->selectionModel();
    // Adds a whole row to the selection and leaves the rows already selected alone.
    const auto select = [&](int row) {
        selection->select(view->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    EXPECT_FALSE(view->selected_row());
    select(3); // "3", "Air"
    select(1); // "2", "Oil"
    EXPECT_EQ(view->selected_row(), 1);

    view->rows().sort_by_text(1, false); // Air, Oil, brake pads, oil filter
    // Air moved from row 3 to row 0 and Oil stayed at row 1, so the same two rows are selected but
    // the topmost is now Air.
    EXPECT_EQ(view->selected_row(), 0);
    EXPECT_EQ(selection->selectedRows().size(), 2);
    EXPECT_EQ(view->cell_whole(*view->selected_row(), 0), 3);

    view->rows().remove_row(0);
    EXPECT_EQ(view->rows().rowCount(), 3);
    // With Air gone, Oil moves up to row 0 and is still selected.
    EXPECT_EQ(view->selected_row(), 0);
    EXPECT_EQ(view->rows().cell_text(0, 1), "Oil");
}

// Rows appended after removals are stored beyond the number of rows shown; a selection of them,
// and the current row, still follow their rows through sorts by text and by number.
TEST(ListView, SelectionOfRowsAppendedAfterRemovalsFollowsThemThroughSorts)
{
    std::unique_ptr<ListView> view(sample_list());
    ListModel& m = view->rows();
    // Takes out ids 1 and 2, so the two rows appended below are the third and fourth shown but
    // were the fifth and sixth to be stored.
    m.remove_row(0);
    m.remove_row(0);
    m.append({{"5", "Bulbs", "1.5"}, {}});
    m.append({{"6", "Antifreeze", "4.0"}, {}}); // 10, 3, 5, 6
    auto* selection = view->selectionModel();
    for (const int row : {2, 3})
        selection->select(m.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell to Antifreeze's name without touching the two selected rows.
    selection->setCurrentIndex(m.index(3, 1), QItemSelectionModel::NoUpdate);

    const auto selected_ids = [&] {
        std::vector<std::int64_t> ids;
        for (const QModelIndex& i : selection->selectedRows())
            ids.push_back(*view->cell_whole(i.row(), 0));
        // selectedRows promises no order, so the ids are sorted before they are compared.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    m.sort_by_text(1, false); // Air, Antifreeze, Bulbs, oil filter
    EXPECT_EQ(column_texts(m, 0), qs({"3", "6", "5", "10"}));
    EXPECT_EQ(selected_ids(), (std::vector<std::int64_t>{5, 6}));
    // The current cell follows Antifreeze to row 1 and keeps its column.
    EXPECT_EQ(selection->currentIndex(), m.index(1, 1));
    ASSERT_TRUE(m.sort_by_number(2, true)); // 100.0, 10.0, 4.0, 1.5
    EXPECT_EQ(column_texts(m, 0), qs({"3", "10", "6", "5"}));
    EXPECT_EQ(selected_ids(), (std::vector<std::int64_t>{5, 6}));
    // By descending price Antifreeze, at 4.0, is third, so the current cell has moved to row 2.
    EXPECT_EQ(selection->currentIndex(), m.index(2, 1));
}

// The list hands out indexes and flags as any table does: a cell of a shown row is selectable and
// enabled, never editable and never has children; anything outside the shown rows has no index.
TEST(ListView, GivesIndexesAndFlagsOnlyForItsShownCells)
{
    std::unique_ptr<ListView> view(sample_list());
    ListModel& m = view->rows();
    // Leaves three rows, so row 3 must have no index although a row stood there a moment ago.
    m.remove_row(3);
    const struct
    {
        int row;
        int column;
        bool valid;
    } cases[] = {{0, 0, true}, {2, 2, true}, {3, 0, false}, {0, 3, false}, {-1, 0, false}, {0, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        const QModelIndex at = m.index(c.row, c.column);
        ASSERT_EQ(at.isValid(), c.valid);
        // The list is flat: asking for a child of a cell gives no index, whatever row and column
        // are named.
        EXPECT_FALSE(m.index(c.row, c.column, m.index(0, 0)).isValid());
        EXPECT_EQ(m.flags(at), c.valid ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                                       : Qt::ItemFlags());
        if (c.valid) {
            EXPECT_EQ(at.row(), c.row);
            EXPECT_EQ(at.column(), c.column);
            EXPECT_EQ(at.model(), &m);
        }
    }
}

// A sort leaves every row where the view laid it out, so the view lays out none of them again; any
// other change to the rows, and a new font, has them laid out afresh. Either way the view reaches
// every row of the list, each at its place, with the scroll range the rows take.
TEST(ListView, LaysOutItsRowsAfreshForEveryChangeButASort)
{
    ListView view({{"ID", "ID", 100}, {"Price", "Price", 100, true}});
    // The prices are scattered so that a sort really moves rows: ids 0, 1, 2 and 3 get 0.5, 37.5,
    // 74.5 and 10.5. As 37 and 101 share no factor, no price repeats in the first 101 rows.
    const auto fill = [&](int count) {
        ListCells cells;
        for (int i = 0; i < count; ++i) {
            cells.add(std::to_string(i));
            cells.add(std::to_string((i * 37) % 101) + ".5");
        }
        view.rows().set_cells(std::move(cells));
    };
    fill(60);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    // Moves off the top, so that a sort which lost the scroll position would show.
    view.verticalScrollBar()->setValue(20);
    QApplication::processEvents();

    // Walks down the view with indexBelow and expects rows 0, 1, 2 and on without a gap. Then the
    // last row must lie exactly rows - 1 row heights below the first, and a hit test at its centre
    // must find it.
    const auto reaches_every_row = [&] {
        const ListModel& m = view.rows();
        int rows = 0;
        for (QModelIndex at = m.index(0, 0); at.isValid(); at = view.indexBelow(at)) {
            if (at.row() != rows)
                return false;
            ++rows;
        }
        const QRect first = view.visualRect(m.index(0, 0));
        const QRect last = view.visualRect(m.index(m.rowCount() - 1, 0));
        return rows == m.rowCount() && last.top() - first.top() == (rows - 1) * first.height() &&
               view.indexAt(last.center()) == m.index(m.rowCount() - 1, 0);
    };
    // The cases run in order on one view, each from the state the last one left; row 5, for
    // example, is removed from the 62 rows that the two appends made.
    const struct
    {
        const char* change;
        std::function<void()> make;
        bool lays_out_afresh;
        bool taller_rows = false;
    } cases[] = {
        {"a sort by number", [&] { ASSERT_TRUE(view.rows().sort_by_number(1, true)); }, false},
        {"a sort by text", [&] { view.rows().sort_by_text(0, false); }, false},
        {"an appended row",
         [&] {
             view.rows().append({{"60", "0.5"}, {}});
         },
         true},
        {"an appended row, then a sort",
         [&] {
             view.rows().append({{"61", "200.5"}, {}});
             ASSERT_TRUE(view.rows().sort_by_number(1, false));
         },
         true},
        {"a removed row", [&] { view.rows().remove_row(5); }, true},
        {"a refill", [&] { fill(45); }, true},
        {"a refill, then a sort",
         [&] {
             fill(70);
             view.rows().sort_by_text(1, true);
         },
         true},
        {"a larger font",
         [&] {
             QFont font = view.font();
             font.setPointSize(font.pointSize() * 2);
             view.setFont(font);
         },
         true, true},
        {"a sort after the larger font", [&] { view.rows().sort_by_text(1, false); }, false},
    };
    int row_height = view.visualRect(view.rows().index(0, 0)).height();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const int before = view.full_layouts();
        const int scrolled = view.verticalScrollBar()->value();
        c.make();
        // A new layout waits until events are processed, so an append followed by a sort counts as
        // one layout and not two.
        QApplication::processEvents();
        EXPECT_EQ(view.full_layouts(), before + (c.lays_out_afresh ? 1 : 0));
        EXPECT_TRUE(reaches_every_row());
        const int now_height = view.visualRect(view.rows().index(0, 0)).height();
        if (c.taller_rows) {
            EXPECT_GT(now_height, row_height);
        } else {
            EXPECT_EQ(now_height, row_height);
        }
        // The new height is the measure for the next case, so the last sort has to keep the taller
        // rows of the larger font.
        row_height = now_height;
        // The scroll position is held to its old value for sorts alone; the other changes may move
        // it.
        if (!c.lays_out_afresh) {
            EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
        }
    }
}

// Keys that differ in no byte, in one byte (so the one pass is the last) and in many, sort stably
// as the standard library's stable sort orders them, and each key is placed once in its place.
TEST(SortByBits, SortsStablyAndPlacesEveryKeyOnceWhateverBytesTheKeysShare)
{
    // id is the key's place in the input. It identifies each key and shows whether keys with equal
    // bits kept their order.
    struct Key
    {
        std::uint64_t bits;
        std::uint32_t id;
        std::uint32_t tie; // what orders keys of the same bits, where a sort looks further
    };
    std::vector<std::uint64_t> many;
    // A fixed starting value, so the shift-and-xor steps below give the same thousand keys on
    // every run.
    std::uint64_t next = 88172645463325252u;
    for (int i = 0; i < 1000; ++i) {
        next ^= next << 13;
        next ^= next >> 7;
        next ^= next << 17;
        // Roughly one key in seven repeats an earlier one from the middle of those made so far,
        // which supplies the equal keys. The test for an empty list keeps the lookup from reading
        // a key that is not there.
        many.push_back(next % 7 == 0 ? many.empty() ? 0 : many[many.size() / 2] : next);
    }
    std::vector<std::uint64_t> one_pile;
    // Forces the highest byte to 0x41 and keeps three of the lower bytes, so all the keys look
    // alike from the top and differ further down.
    for (const std::uint64_t bits : many)
        one_pile.push_back((bits & 0x00FFFF00000000FF) | 0x4100000000000000);
    const struct
    {
        const char* what;
        std::vector<std::uint64_t> bits;
    } cases[] = {
        {"no keys", {}},
        {"one key", {42}},
        {"all the same", {7, 7, 7, 7}},
        {"one byte apart", {0x0300, 0x0100, 0x0200, 0x0100, 0x0000}},
        {"the top byte apart", {0xFF00000000000001, 0x0100000000000001, 0xFF00000000000001}},
        {"many bytes apart, some equal", many},
        {"many of one highest byte, some equal", one_pile},
        {"forty the same", std::vector<std::uint64_t>(40, 5)},
        {"three hundred the same", std::vector<std::uint64_t>(300, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Key> keys;
        // The ties run 0, 2, 4, 1, 3 and round again, so keys with the same bits get ties that
        // differ and, in the longer cases, ties that are equal.
        for (std::size_t i = 0; i < c.bits.size(); ++i)
            keys.push_back({c.bits[i], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 7 % 5)});
        std::vector<Key> expected = keys;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Key& a, const Key& b) { return a.bits < b.bits; });
        const auto ids = [](const std::vector<Key>& k) {
            std::vector<std::uint32_t> out;
            for (const Key& key : k)
                out.push_back(key.id);
            return out;
        };

        std::vector<Key> sorted = keys;
        sort_by_bits(sorted, [](const Key& k) { return k.bits; });
        EXPECT_EQ(ids(sorted), ids(expected));

        std::vector<Key> scratch;
        // UINT32_MAX marks a place not yet filled; no id comes near it.
        std::vector<std::uint32_t> placed(keys.size(), UINT32_MAX);
        std::vector<Key> passes = keys;
        // place_by_bits hands over each key with its final position instead of leaving a sorted
        // vector. What passes and scratch hold afterwards is not looked at.
        place_by_bits(
            passes, scratch, [](const Key& k) { return k.bits; },
            [&](std::size_t at, const Key& k) {
                // The fatal check leaves just this lambda, which is enough to keep the write below
                // within placed.
                ASSERT_LT(at, placed.size());
                EXPECT_EQ(placed[at], UINT32_MAX) << "placed twice at " << at;
                placed[at] = k.id;
            });
        EXPECT_EQ(placed, ids(expected));

        std::vector<Key> by_leading = keys;
        // The second bits are deliberately coarser than the tie: 2 and 3 both give 1. The sort
        // therefore has to fall back on the comparison to set such keys in order.
        sort_by_leading_bits(
            by_leading, [](const Key& k) { return k.bits; },
            [](const Key& k) { return std::uint64_t{k.tie} >> 1; },
            [](const Key& a, const Key& b) { return a.tie < b.tie; });
        // expected is already in order by bits, so this pass only arranges equal bits by tie. Keys
        // equal in both stay in input order.
        std::stable_sort(expected.begin(), expected.end(), [](const Key& a, const Key& b) {
            return a.bits != b.bits ? a.bits < b.bits : a.tie < b.tie;
        });
        EXPECT_EQ(ids(by_leading), ids(expected));
    }
}

// Rewriting a row does not move it, even in a column that was sorted. The next sort must use the
// new 7.25 and not the old 10.0, which brings id 10 to the top.
TEST(ListView, RewritesOneRowInPlaceAndReadsIdentifiersBackAsNumbers)
{
    std::unique_ptr<ListView> view(sample_list());
    view->rows().rewrite_row(2, {"10", "oil filter", "7.25"});
    EXPECT_EQ(column_texts(view->rows(), 2), qs({"10.0", "9.5", "7.25", "100.0"}));
    ASSERT_TRUE(view->rows().sort_by_number(2, false));
    EXPECT_EQ(column_texts(view->rows(), 0), qs({"10", "2", "1", "3"}));
    EXPECT_EQ(view->cell_whole(0, 0), 10);
    // A cell whose text is no whole number, here "oil filter", reads as nothing and not as zero.
    EXPECT_EQ(view->cell_whole(0, 1), std::nullopt);
    EXPECT_EQ(view->rows().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Price");
    // A row without a tag gives no background at all, so the view uses its own.
    EXPECT_EQ(view->rows().data(view->model()->index(0, 0), Qt::BackgroundRole), QVariant());
}

TEST(ListView, ASortedListKeepsItsRowsWholeThroughRemovalsAppendsRewritesAndFurtherSorts)
{
    std::unique_ptr<ListView> view(sample_list());
    ListModel& m = view->rows();
    // After this sort the shown order differs from the order the rows came in, so each edit below
    // has to find its row by where it is shown.
    ASSERT_TRUE(m.sort_by_number(2, true)); // 3, 1, 10, 2
    // Row 1 is id 1 here. That leaves 3, 10, 2, so the rewrite of row 2 below gives id 2 the price
    // 10.0.
    m.remove_row(1);
    m.append({{"4", "Wipers", "10.0"}, "oddrow"});
    m.rewrite_row(2, {"2", "Oil", "10.0"});
    EXPECT_EQ(column_texts(m, 0), qs({"3", "10", "2", "4"}));

    // Equal prices keep the order their rows have come to have.
    ASSERT_TRUE(m.sort_by_number(2, false));
    EXPECT_EQ(column_texts(m, 0), qs({"10", "2", "4", "3"}));
    m.sort_by_text(1, true);
    EXPECT_EQ(column_texts(m, 1), qs({"oil filter", "Wipers", "Oil", "Air"}));
    EXPECT_EQ(column_texts(m, 0), qs({"10", "4", "2", "3"}));
    // Prices and tags are read as well, to show that whole rows moved and not just the sorted
    // names.
    EXPECT_EQ(column_texts(m, 2), qs({"10.0", "10.0", "10.0", "100.0"}));
    EXPECT_EQ(m.row_tag(0), "");
    EXPECT_EQ(m.row_tag(1), "oddrow");
    EXPECT_EQ(m.row_tag(2), "");
}

// A widget's placement is read from its layout and must equal what place was given: {5, 3, 2, 1,
// ...} is row 5, column 3, two rows high and one column wide.
TEST(Grid, PlacementReadsBackFromTheLayout)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* label = new QLabel("x");
    auto* button = new QPushButton("y");
    place(grid, label, {0, 0, 1, 8, Sticky::none, {20, 20}});
    place(grid, button, {5, 3, 2, 1, Sticky::ew, {10, 5}});
    EXPECT_EQ(placement_of(label), (Placement{0, 0, 1, 8, Sticky::none, {20, 20}}));
    EXPECT_EQ(placement_of(button), (Placement{5, 3, 2, 1, Sticky::ew, {10, 5}}));
    // A widget in no layout has no placement, as opposed to a default one.
    QLabel loose;
    EXPECT_EQ(placement_of(&loose), std::nullopt);
}

// The store's numbers stand in for reading the texts back; a value with no decimal text (an
// infinity shows as "inf") and a hand-typed number must sort as their texts do.
TEST(ListView, SortsByTheNumbersTheStoreGaveAsByTheirTexts)
{
    // Stands for a cell the store gave no number for, so the text decides: " 2.5" is still read as
    // 2.5, while an empty text fails the whole sort by number.
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        std::vector<std::string> texts;
        std::vector<double> numbers;
        bool by_number;
        std::vector<QString> ascending;
    } cases[] = {
        {{"10.0", "9", " 2.5", "-0.0"}, {10.0, 9, no_number, -0.0}, true, {"-0.0", " 2.5", "9", "10.0"}},
        {{"10.0", "inf", "9"},
         {10.0, std::numeric_limits<double>::infinity(), 9},
         false,
         {"10.0", "9", "inf"}},
        {{"10.0", "", "9"}, {10.0, no_number, 9}, false, {"", "10.0", "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.front() + " " + c.texts[1]);
        ListView view({{"n", "N", 100, true}});
        ListCells cells;
        for (const auto& t : c.texts)
            cells.add(t);
        // One number for each row of column 0, in the order of the rows.
        cells.number_columns = {0};
        cells.numbers = c.numbers;
        view.rows().set_cells(std::move(cells));
        EXPECT_EQ(view.rows().sort_by_number(0, false), c.by_number);
        // A refused sort leaves the rows as they were, so the text sort is called for separately;
        // by text "10.0" comes before "9" and "inf" comes last. Infinity is refused because its
        // text is not a number either.
        if (!c.by_number)
            view.rows().sort_by_text(0, false);
        EXPECT_EQ(column_texts(view.rows(), 0), c.ascending);
    }
}

TEST(ListView, ABulkFillOfCellsSortsAndRemovesLikeRows)
{
    ListView view({{"ID", "ID", 100}, {"Name", "Name"}});
    view.rows().set_rows({{{"9", "old"}, {}}});
    // Cells fill row by row, so five texts in two columns make three rows, and the last row's
    // missing name reads as empty. The fill replaces the old row and does not add to it.
    view.rows().set_cells({"2", "b", "1", "a", "3"});
    ASSERT_EQ(view.rows().rowCount(), 3);
    EXPECT_EQ(view.rows().cell_text(2, 1), "");
    view.rows().sort_by_text(0, true);
    EXPECT_EQ(column_texts(view.rows(), 1), qs({"", "b", "a"}));
    // The rows stand as 3, 2, 1 at this point, so this removes id 2.
    view.rows().remove_row(1);
    EXPECT_EQ(column_texts(view.rows(), 0), qs({"3", "1"}));
    // A row added after a rewritten one starts where its own text was put, not where the
    // rewritten row's first text ended.
    view.rows().rewrite_row(0, {"7", "seventh"});
    view.rows().append({{"8", "eighth"}, {}});
    view.rows().append({{"9", "ninth"}, {}});
    EXPECT_EQ(column_texts(view.rows(), 0), qs({"7", "1", "8", "9"}));
    EXPECT_EQ(column_texts(view.rows(), 1), qs({"seventh", "a", "eighth", "ninth"}));
}

TEST(ListView, AnswersTheViewAsEveryItemModelMustThroughFillsSortsAndEdits)
{
    // Static because a Qt message handler is a plain function pointer, and a lambda that converts
    // to one can capture nothing. It outlives the test, hence the clear.
    static std::vector<std::string> complaints;
    complaints.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            complaints.push_back(text.toStdString());
        });
    {
        ListView view({{"ID", "ID", 100}, {"Name", "Name"}});
        ListModel& rows = view.rows();
        // The tester checks the model's answers whenever the model signals a change. In this mode
        // a broken rule becomes a logged message, which the handler above collects, and does not
        // end the process.
        const QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Warning);
        rows.set_cells({"2", "b", "1", "a", "3", "c"});
        rows.sort_by_text(1, true);
        rows.remove_row(0);
        rows.append({{"4", "d"}, {}});
        rows.rewrite_row(1, {"5", "e"});
        EXPECT_TRUE(rows.hasChildren());
        EXPECT_FALSE(rows.hasChildren(rows.index(0, 0)));
        EXPECT_FALSE(rows.index(0, 0, rows.index(0, 0)).isValid());
        EXPECT_FALSE(rows.index(rows.rowCount(), 0).isValid());
        EXPECT_FALSE(rows.index(0, 2).isValid());
        EXPECT_FALSE(rows.index(-1, 0).isValid());
        EXPECT_EQ(rows.flags(rows.index(1, 1)),
                  Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        EXPECT_EQ(rows.flags({}), Qt::NoItemFlags);
        rows.clear();
        EXPECT_FALSE(rows.hasChildren());
        EXPECT_FALSE(rows.index(0, 0).isValid());
    }
    // By now the view and the tester are gone, so messages from their destruction are counted too.
    // The handler goes back before the check, so later tests log as usual.
    qInstallMessageHandler(before);
    EXPECT_EQ(complaints, std::vector<std::string>());
}

// Every row has the same four texts, since only the number of rows matters to its callers.
ListCells product_cells(int rows)
{
    ListCells cells;
    for (int row = 0; row < rows; ++row)
        for (const auto* cell : {"17", "Brake pads", "45.5", "3"})
            cells.add(cell);
    return cells;
}

TEST(ListView, AListFilledBeyondItsHeightOpensWithRoomForItsScrollBar)
{
    // The window owns the list through its layout, so the pair hands over the window along with a
    // pointer that stays valid as long as the window does.
    const auto window_with = [](int rows) {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* list =
            new ListView({{"id", "Product ID"}, {"name", "Name"}, {"price", "Price"}, {"stock", "Stock"}});
        layout->addWidget(list);
        list->rows().set_cells(product_cells(rows));
        window->show();
        QApplication::processEvents();
        return std::pair{std::move(window), list};
    };
    // Ten rows of the font's height and a little more: the rows themselves are lower, so a few more
    // fit.
    const auto [short_window, short_list] = window_with(12);
    const auto [long_window, long_list] = window_with(14);
    const int bar = long_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, long_list);
    // Columns without a given width take 200 pixels each, so four make 800, plus the frame on both
    // sides.
    EXPECT_EQ(short_list->width(), 4 * 200 + 2 * short_list->frameWidth());
    EXPECT_FALSE(short_list->verticalScrollBar()->isVisible());
    // The longer list opens wider by exactly its scroll bar. The bar then takes no room from the
    // columns, and no horizontal bar is needed.
    EXPECT_EQ(long_list->width(), short_list->width() + bar);
    EXPECT_TRUE(long_list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(long_list->horizontalScrollBar()->isVisible());

    // An open window keeps the size it opened at when its list grows.
    const QSize opened = short_window->size();
    short_list->rows().set_cells(product_cells(500));
    QApplication::processEvents();
    EXPECT_EQ(short_window->size(), opened);
}

// How many pixels of two same-sized images differ in some channel by more than the allowance.
int pixels_apart(const QImage& a, const QImage& b, int allowance)
{
    // One pixel format for both, so that the channels compare like for like.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Images of different sizes count as apart in more pixels than any limit the callers set.
    if (x.size() != y.size())
        return std::numeric_limits<int>::max();
    int apart = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // The largest difference in a single channel decides, not the sum, and transparency
            // counts as a channel.
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            apart += most > allowance ? 1 : 0;
        }
    return apart;
}

// The list's cells as the view paints them, and as it paints them through Qt's own item delegate.
std::pair<QImage, QImage> painted_both_ways(ListView& view)
{
    // Pending layout and resize events run first, so that the two grabs differ in the delegate and
    // nothing else.
    QApplication::processEvents();
    const QImage ours = view.viewport()->grab().toImage();
    QAbstractItemDelegate* const own = view.itemDelegate();
    // Lives on the stack, and a view does not own its delegate, so the list's own one has to be
    // put back before this function returns.
    QStyledItemDelegate styles(&view);
    view.setItemDelegate(&styles);
    const QImage by_style = view.viewport()->grab().toImage();
    view.setItemDelegate(own);
    return {ours, by_style};
}

TEST(ListView, PaintsItsCellsAsTheStylesOwnItemPaintingDoes)
{
    // The cells whose text fits are painted by the list itself under this style; the rest by the
    // style. Both must come out as the style paints them.
    ASSERT_EQ(QApplication::style()->name().toLower(), "fusion");
    const struct
    {
        const char* what;
        bool focused;
        bool active;
    } cases[] = {
        {"with the focus, the current cell marked", true, true},
        {"without the focus", false, true},
        {"in a window that is not active", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new ListView({{"id", "ID", 60}, {"name", "Name", 120}, {"note", "Note", 90}});
        layout->addWidget(view);
        // Takes the focus in the cases where the list must be painted without it.
        auto* other = new QLineEdit;
        layout->addWidget(other);
        // One pale and one dark background, so tagged rows are compared on both.
        view->rows().define_tag("oddrow", QColor("#E8E8E8"));
        view->rows().define_tag("evenrow", QColor("#303060"));
        // Each row brings a different kind of text: too long for its column, accented, empty, with
        // a line break, with a ligature, in other scripts, or wide enough to test the limit of
        // fitting.
        view->rows().set_rows({{{"1", "Ann", ""}, "oddrow"},
                               {{"2", "A name far too long for its column to show whole", "x"}, {}},
                               {{"3", "Zoë Ångström", "£12.50"}, "oddrow"},
                               {{"4", "", "right"}, {}},
                               {{"5", "Bob", "a second line\nbelow"}, {}},
                               {{"6", "Łukasz Żółć", "ﬁne ligature"}, "evenrow"},
                               {{"7", "Ünal Çelik", "9,999.99"}, {}},
                               {{"8", "日本語の名前", "Ελληνικά"}, "oddrow"},
                               {{"9", "fits, just", "WWWWWWWWWWWWW"}, {}}});
        window.resize(380, 320);
        window.show();
        if (c.active)
            window.activateWindow();
        (c.focused ? static_cast<QWidget*>(view) : other)->setFocus();
        QItemSelection chosen;
        // The selected rows include the text that is too long (1), two rows tagged oddrow (2 and
        // 7) and the dark evenrow (5).
        for (const int row : {1, 2, 5, 7})
            chosen.select(view->rows().index(row, 0), view->rows().index(row, 2));
        view->selectionModel()->select(chosen,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The current cell is set without changing the selection, so all four rows stay selected
        // while one cell can carry the mark.
        view->selectionModel()->setCurrentIndex(view->rows().index(2, 1), QItemSelectionModel::NoUpdate);
        const auto [ours, by_style] = painted_both_ways(*view);
        EXPECT_EQ(pixels_apart(ours, by_style, 0), 0);
    }
}

TEST(ListView, PaintsItsCellsAsTheStyleDoesAgainOnceTheirWidthFontOrTextChanged)
{
    // The list keeps its cells' texts laid out between paints; each change below must paint as
    // the style paints it, both the first time and again from what was kept.
    ListView view({{"id", "ID", 60}, {"name", "Name", 120}, {"note", "Note", 60}});
    const std::vector<ListRow> rows{{{"1", "Ann Smith", "x"}, {}},
                                    {{"2", "A name far too long for its column to show whole", ""}, {}},
                                    {{"3", "fits, just", "y"}, {}}};
    view.rows().set_rows(rows);
    view.resize(300, 160);
    view.show();
    // All changes are made to one view, each on top of the last, so a layout kept from an earlier
    // width, font or text would show up as differing pixels.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"as it opened", [] {}},
        {"a narrower column", [&] { view.header()->resizeSection(1, 70); }},
        {"a wider column", [&] { view.header()->resizeSection(1, 200); }},
        {"a larger font",
         [&] {
             QFont larger = view.font();
             larger.setPointSize(larger.pointSize() + 3);
             view.setFont(larger);
         }},
        {"other texts in the same places",
         [&] {
             // These rows give two texts for three columns, so the notes "x" and "y" painted
             // before must now come out blank.
             view.rows().set_rows({{{"1", "Bob Jones"}, {}}, {{"2", "Ann Smith"}, {}}, {{"3", "fits"}, {}}});
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        const auto [first, by_style] = painted_both_ways(view);
        EXPECT_EQ(pixels_apart(first, by_style, 0), 0);
        const auto [again, by_style_again] = painted_both_ways(view);
        EXPECT_EQ(pixels_apart(again, by_style_again, 0), 0);
    }
}

TEST(ListView, PaintsAlignedCellsAsTheStylesOwnItemPaintingDoes)
{
    // No list here aligns its cells yet; a number column right-aligned, or a centred one, is still
    // painted as the style paints it.
    ListView view({{"amount", "Amount", 90}, {"count", "Count", 70}, {"name", "Name", 80}});
    QStandardItemModel aligned(0, 3);
    const struct
    {
        const char* amount;
        const char* count;
        const char* name;
    } rows[] = {{"12.50", "3", "Ann"},
                {"1,234,567.89", "12", "Zoë"},
                {"0.5", "1,000,000,000", "a name too long to show"},
                {"£7.00", "", "right"}};
    for (const auto& r : rows) {
        QList<QStandardItem*> items{new QStandardItem(r.amount), new QStandardItem(r.count),
                                    new QStandardItem(r.name)};
        items[0]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items[1]->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        items[2]->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
        // appendRow hands the items to the model, which deletes them.
        aligned.appendRow(items);
    }
    // Swaps in a standard item model, which can hold an alignment for each cell. From here on
    // view.rows() is not what the view shows.
    view.setModel(&aligned);
    view.resize(300, 160);
    view.show();
    view.selectionModel()->select(aligned.index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto [ours, by_style] = painted_both_ways(view);
    EXPECT_EQ(pixels_apart(ours, by_style, 0), 0);
}

TEST(ListView, PaintsItsScrollBarsAsTheStyleAlonePaintsThem)
{
    ListView view({{"id", "Product ID"}, {"name", "Name"}, {"price", "Price"}, {"stock", "Stock"}});
    view.rows().set_cells(product_cells(500));
    // Narrower than its columns and shorter than its rows, so both bars show, each many pieces long.
    view.resize(420, 700);
    view.show();
    QApplication::processEvents();
    for (QScrollBar* bar : {view.verticalScrollBar(), view.horizontalScrollBar()}) {
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(std::max(bar->width(), bar->height()), 300);
        // A third of the way along, the slider is clear of both ends, so groove shows on either
        // side of it.
        bar->setValue(bar->maximum() / 3);
        QStyle* const in_pieces = bar->style();
        // The bar must have a style of its own; otherwise both grabs would come from the same
        // painting and prove nothing.
        ASSERT_NE(in_pieces, QApplication::style());
        const QImage pieces = bar->grab().toImage();
        bar->setStyle(QApplication::style());
        const QImage whole = bar->grab().toImage();
        // setStyle does not take ownership, so the bar's own style still exists and can be put
        // back.
        bar->setStyle(in_pieces);
        // Where a translucent outline's ends meet, Qt draws the corner pixel once or twice by where
        // the outline is cut off, and a piece cuts it; every other pixel is the same.
        EXPECT_LE(pixels_apart(pieces, whole, 0), 4);
        EXPECT_EQ(pixels_apart(pieces, whole, 24), 0);
    }
}

namespace {

// What a person does at the whole-number prompt and at each "Illegal value" box it raises: the
// texts typed, one after another, then Cancel; every box is read and closed.
struct PromptSession
{
    QStringList typed;
    QStringList boxes;
    QString prompt_title, prompt_text;
};

// The prompt blocks in its own event loop, so a timer ticking inside that loop does the answering.
// Each tick looks at the topmost modal window and takes one step: read and close a box, type the
// next text and press OK, or press Cancel once the texts have run out.
std::optional<std::int64_t> answer_prompt(PromptSession& session, std::int64_t lowest, std::int64_t highest)
{
    int next = 0;
    // Set from the moment a press is scheduled until it happens, so that a tick in between does
    // not handle the same window twice.
    bool pressing = false;
    // Pressed once the timer's own turn has ended, since the press may open the next modal box.
    const auto press = [&pressing](QAbstractButton* button) {
        pressing = true;
        QTimer::singleShot(0, button, [&pressing, button] {
            pressing = false;
            button->click();
        });
    };
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (pressing)
            return;
        QWidget* top = QApplication::activeModalWidget();
        // Asked first because a QMessageBox is a QDialog too and would also pass the cast below.
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            session.boxes.append(box->windowTitle() + " | " + box->text());
            press(box->button(QMessageBox::Ok));
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible())
            return;
        session.prompt_title = dialog->windowTitle();
        session.prompt_text = dialog->findChild<QLabel*>()->text();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (next < session.typed.size()) {
            dialog->findChild<QLineEdit*>("whole_number_entry")->setText(session.typed[next++]);
            press(buttons->button(QDialogButtonBox::Ok));
        } else {
            press(buttons->button(QDialogButtonBox::Cancel));
        }
    });
    // Must start before the call below, which does not return until the prompt has ended.
    step.start(5);
    return qt_boxes().ask_whole_number("Increase Stock", "Enter quantity to increase:", lowest, highest);
}

} // namespace

TEST(WholeNumberPrompt, AsksAgainUntilTheNumberIsWithinItsBounds)
{
    const QString not_whole = "Illegal value | Not an integer.\nPlease try again.";
    const auto below = [](int n) {
        return QString("Illegal value | The allowed minimum value is %1.\nPlease try again.").arg(n);
    };
    const auto above = [](int n) {
        return QString("Illegal value | The allowed maximum value is %1.\nPlease try again.").arg(n);
    };
    // In the first case "abc" and "2.5" are not whole, 0 is under 1 and 11 over 10, which makes
    // four boxes before " 7 " is taken with its spaces. The lower bound is checked first: with
    // reversed bounds 10 and 1, the 5 breaks both and is reported as below 10, and 10 is then
    // reported as above 1.
    const struct
    {
        const char* name;
        std::int64_t lowest, highest;
        QStringList typed;
        std::optional<std::int64_t> result;
        QStringList boxes;
    } cases[] = {
        {"asked again",
         1,
         10,
         {"abc", "0", "11", "2.5", " 7 "},
         7,
         {not_whole, below(1), above(10), not_whole}},
        {"the bounds themselves", 1, 10, {"1"}, 1, {}},
        {"one allowed value", 5, 5, {"4", "6", "5"}, 5, {below(5), above(5)}},
        {"cancelled", 1, 10, {}, std::nullopt, {}},
        // Reversed bounds leave no number that passes; only Cancel ends the prompt.
        {"reversed bounds", 10, 1, {"5", "10", "1"}, std::nullopt, {below(10), above(1), below(10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PromptSession session{c.typed, {}, {}, {}};
        EXPECT_EQ(answer_prompt(session, c.lowest, c.highest), c.result);
        EXPECT_EQ(session.prompt_title, "Increase Stock");
        EXPECT_EQ(session.prompt_text, "Enter quantity to increase:");
        // Joined into one text, so the number, order and wording of the boxes are compared
        // together.
        EXPECT_EQ(session.boxes.join(" / ").toStdString(), c.boxes.join(" / ").toStdString());
    }
}

// Adds nothing to the base but a suite name; the test's relative file names land in the temporary
// directory.
class SaveWholeFile : public garage::testing::InTempDir
{
};

// The settings, their .bak, the invoice documents and the accounts summaries are all written
// through this one save.
TEST_F(SaveWholeFile, ANewFileAndARewrittenOneAreTheOwnersAlone)
{
    using namespace garage::testing;
    // Under this mask a plainly written file gets mode 0644, so the 0600 expected below has to
    // come from the save and not from a strict mask set by whoever runs the tests.
    const Umask others_may_read(022);
    write_file("shared.txt", "before");
    // Confirms the starting point, without which the rewritten file could pass with its mode
    // unchanged.
    ASSERT_EQ(mode_of("shared.txt"), 0644);
    for (const char* name : {"new.txt", "shared.txt"}) {
        SCOPED_TRACE(name);
        // An empty result means the save succeeded.
        EXPECT_EQ(garage::save_whole_file(name, "after"), std::nullopt);
        EXPECT_EQ(read_file(name), "after");
        EXPECT_EQ(mode_of(name), 0600);
    }
}

// However many changes arrive, a list refills at most once in each quarter of a second of the
// steady clock, and a change that arrives while a handler runs waits until it has ended.
TEST(RefillPacer, RefillsAtMostFourTimesASecondAndNeverWhileAHandlerRuns)
{
    // Time stands still until advance is called, so the ten changes below arrive at the same
    // instant.
    const FixedSteadyTime clock;
    QObject owner;
    int refills = 0;
    auto* pacer = new RefillPacer(&owner, [&] { ++refills; });

    for (int change = 0; change < 10; ++change)
        pacer->changed();
    EXPECT_EQ(refills, 1) << "the first change refills at once, the rest wait";
    EXPECT_TRUE(pacer->waiting());

    // The first two steps reach 249 and then 250 ms after the first refill, where the waiting one
    // runs. The other three add another 250 ms, but no change has arrived meanwhile, so the count
    // stays at 2.
    const struct
    {
        int advance_ms;
        int refills;
    } steps[] = {{249, 1}, {1, 2}, {100, 2}, {149, 2}, {1, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.advance_ms);
        clock.advance(std::chrono::milliseconds(step.advance_ms));
        // Called by hand, since no event loop runs in this test to do it.
        pacer->run_when_due();
        EXPECT_EQ(refills, step.refills);
    }
    EXPECT_FALSE(pacer->waiting()) << "nothing arrived after the second refill";

    // A second of changes arriving every 10 ms gives four refills, the last change left waiting.
    for (int at = 0; at < 100; ++at) {
        pacer->changed();
        clock.advance(std::chrono::milliseconds(10));
    }
    // The changes come at 0, 10 and so on up to 990 ms, the first of them a full gap after the
    // last refill. They refill at 0, 250, 500 and 750 ms, and those after 750 are left waiting.
    EXPECT_EQ(refills, 2 + 4);
    EXPECT_TRUE(pacer->waiting());

    // Lets a full gap pass, so the running handler is the one thing that can hold the refill back.
    clock.advance(refill_gap);
    {
        // Marks a handler as running for as long as it is in scope, so the closing brace must come
        // before the final run_when_due.
        const HandlerRunning handler;
        pacer->changed();
        pacer->run_when_due();
        EXPECT_EQ(refills, 6) << "no refill while a handler runs";
    }
    pacer->run_when_due();
    EXPECT_EQ(refills, 7) << "the waiting refill runs once the handler has ended";
}
