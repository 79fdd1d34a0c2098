/*
 * Makes invoices in a scratch store, turns them into PDFs with generate_pdf and reads the files
 * back through Poppler, checking each text by its position in points. The Documents fixture
 * supplies the logo and a desktop opener that records paths in opened_. SavedInvoicesWindow builds
 * on it and drives the real window through the controls gathered in SavedInvoices, while
 * ScriptedModal answers the message boxes. DesktopOfItsOwn swaps the environment so that the
 * lookup of a PDF viewer can be tested. The opener and the environment are shared by the whole
 * process, so they are set before the call under test and put back afterwards.
 */
#include "common/desktop.h"
#include "common/guard.h"
#include "invoicing/invoice_document.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_file.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"
#include "support/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <poppler-qt6.h>
#include <string>
#include <string_view>
#include <vector>

#include "common/grid.h"
#include "common/list_view.h"

using namespace garage;
using namespace garage::testing;

namespace {

// Page height in points. Poppler measures down from the top edge while the expected positions
// count up from the bottom, so baseline_of and the logo test subtract from this.
constexpr double page_height = 792;

// The stored VAT is deliberately wrong: documents work VAT out afresh. An id of 0 lets the store
// choose one.
InvoiceRow invoice_row(std::int64_t customer_id, const QString& date, double total, std::int64_t id = 0)
{
    return {.id = id, .customer_id = customer_id, .date = date, .total = total, .vat = 999.0};
}

// The settings file as the settings window writes it.
void save_garage(const Store& store, bool vat_enabled)
{
    // Callers write this before generate_pdf, which reads the settings while it makes the
    // document. VAT is switched on by the exact word True.
    write_settings(store, QByteArray("Name: Corvane Motors\nAddress1: Unit 4 Mill Lane\nAddress2: Leeds\n"
                                     "Postcode: LS2 7QT\nContact Number: 0113 496 0000\n"
                                     "VAT Number: GB 123 4567 89\nVAT Enabled: ") +
                              (vat_enabled ? "True\n" : "False\n"));
}

// Writes a solid red picture under the current directory, replacing an earlier one. The plain red
// lets the logo test find the drawn picture by its colour. ASSERT_TRUE returns from this function
// alone, so after a failed save the caller still runs on.
void make_logo(int width, int height)
{
    QDir().mkpath("images");
    QImage logo(width, height, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save("images/Garage.png"));
}

// One run of text as a PDF reader finds it: its left edge and its baseline, in points from the
// bottom-left corner.
struct PlacedText
{
    QString text;
    double x;
    double y;
};

using PageTexts = std::vector<PlacedText>;

// What the checks need from a finished PDF: the texts of each page in page order, and the font
// names. The document is kept for checks that go back to Poppler for the page size or a rendering.
// If the file cannot be loaded, document is null and pages is empty, so a check on pages.size()
// has to come before pages[0].
struct ReadBack
{
    std::vector<PageTexts> pages;
    QStringList fonts;
    std::unique_ptr<Poppler::Document> document;
};

// DejaVu Sans reaches 1901/2048 of an em above its baseline and 483/2048 below, and a reader's
// box around a word spans exactly that, so the baseline lies that share of the box above its foot.
double baseline_of(const QRectF& box)
{
    // The box is 1901 + 483 = 2384 units high, of which 483 lie below the baseline. For an em of
    // 12 points it is about 13.97 points tall, with the baseline about 2.83 above its foot. The
    // box's bottom is measured down from the top of the page, hence the subtraction from
    // page_height.
    return page_height - (box.bottom() - box.height() * 483.0 / 2384.0);
}

// Poppler hands back separate words, each with its own box. They are sorted into reading order,
// top line first and left to right, and neighbours are then joined, so that a test can ask for "2
// - Brake pads" as one text at one position.
ReadBack read_pdf(const QString& path)
{
    ReadBack out;
    out.document = Poppler::Document::load(path);
    if (!out.document)
        return out;
    for (const auto& font : out.document->fonts())
        out.fonts.append(font.name());
    for (int p = 0; p < out.document->numPages(); ++p) {
        const auto page = out.document->page(p);
        auto boxes = page->textList();
        // Baselines within 0.1 of a point count as the same line, because positions worked out
        // from floating-point boxes can differ slightly. Without the tolerance a word could sort
        // ahead of its left-hand neighbour.
        std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
            const double ya = baseline_of(a->boundingBox()), yb = baseline_of(b->boundingBox());
            return std::abs(ya - yb) > 0.1 ? ya > yb : a->boundingBox().left() < b->boundingBox().left();
        });
        // Words one space apart on the same baseline are one drawn text.
        PageTexts texts;
        // The right edge of the previous word and, below, whether a space followed it. Both start
        // afresh on each page, where the empty texts makes the first word open a new entry.
        double right = 0;
        bool space_after = false;
        for (const auto& box : boxes) {
            const QRectF r = box->boundingBox();
            const double y = baseline_of(r);
            // A gap from -0.1 to just under 6 points joins a word to the text before it; the -0.1
            // allows for rounding where boxes touch. Columns lie much further apart, so "No" at
            // 100 and "Items:" at 150 stay two texts although they share baseline 502. A joined
            // text keeps the left edge of its first word.
            if (!texts.empty() && std::abs(texts.back().y - y) < 0.1 && r.left() - right >= -0.1 &&
                r.left() - right < 6) {
                texts.back().text += (space_after ? " " : "") + box->text();
            } else {
                texts.push_back({box->text(), r.left(), y});
            }
            right = r.right();
            space_after = box->hasSpaceAfter();
        }
        out.pages.push_back(std::move(texts));
    }
    return out;
}

::testing::AssertionResult has_text_at(const PageTexts& page, const QString& text, double x, double y)
{
    // The text has to match in full, and its position to within half a point each way. On failure
    // the message lists every text on the page with its position, so a shifted layout can be read
    // straight from the test output.
    for (const auto& t : page)
        if (t.text == text && std::abs(t.x - x) <= 0.5 && std::abs(t.y - y) <= 0.5)
            return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "no \"" << text.toStdString() << "\" at (" << x << ", " << y << "); the page holds:";
    for (const auto& t : page)
        failure << "\n  \"" << t.text.toStdString() << "\" at (" << t.x << ", " << t.y << ")";
    return failure;
}

// Finds the text that starts at a position, whatever it says. Tests use the null result to show
// that a row was left out. The pointer leads into page, so page has to outlive it.
const PlacedText* text_on_baseline(const PageTexts& page, double x, double y)
{
    for (const auto& t : page)
        if (std::abs(t.x - x) <= 0.5 && std::abs(t.y - y) <= 0.5)
            return &t;
    return nullptr;
}

// Matches part of a text anywhere on the page, with case counting, which suits checks that a word
// is absent. Each joined text is searched by itself, so a phrase that spans two columns is not
// found.
bool page_holds(const PageTexts& page, const QString& part)
{
    return std::any_of(page.begin(), page.end(), [&](const PlacedText& t) { return t.text.contains(part); });
}

// Fixture for the document tests. It writes no settings file: a test that needs a letterhead or
// VAT calls save_garage or write_settings itself, and
// WithoutASettingsFileTheLetterheadIsBlankAndVatIsOff depends on the file being absent.
class Documents : public InTempDir
{
protected:
    void SetUp() override
    {
        // The base is set up first, because the calls after it use its store and write to relative
        // paths.
        InTempDir::SetUp();
        initialize_db(store_);
        make_logo(40, 20);
        // Records the path and starts no program. The lambda holds this, so TearDown has to clear
        // the opener before the fixture is destroyed.
        set_desktop_opener_for_tests([this](const QString& path) { opened_.push_back(path); });
    }
    void TearDown() override
    {
        // Drops the opener that points at this fixture. An empty function brings back the ordinary
        // way of opening files, which the test without a PDF program also uses.
        set_desktop_opener_for_tests({});
        InTempDir::TearDown();
    }

    // A document for an invoice of n lines "{i} - Spare {i}" at £i.25 each.
    QString document_with_lines(int n, bool vat_enabled)
    {
        save_garage(store_, vat_enabled);
        const auto customer = garage_.customer("Ann Smith");
        std::vector<InvoiceLineRow> lines;
        for (int i = 1; i <= n; ++i)
            lines.push_back({.product_id = garage_.product({.name = QString("Spare %1").arg(i),
                                                            .cost_price = 1.0,
                                                            .sale_price = 9.99,
                                                            .stock = 100}),
                             .quantity = i,
                             .sale_price = i + 0.25});
        // The stored total is 100.0 however many lines there are, so a document that added up its
        // lines would print another net amount.
        const auto id = garage_.invoice(invoice_row(customer, "12-03-2024", 100.0), lines);
        const auto path = generate_pdf(store_, id);
        // A document that was not made comes back as an empty string, which the caller has to
        // check for.
        return path.value_or(QString());
    }

    // Works on the store_ of the base class, which is built before this member and outlives it.
    Garage garage_{store_};
    // The paths handed to the desktop opener, in the order of the calls.
    std::vector<QString> opened_;
};

// Pins the whole layout of an invoice with one line. Rows step down by 20 points: the letterhead
// from 742 at x 412, the customer from 602 at x 100, the invoice lines from 462. One blank row
// separates the last line from the totals, so a line at 462 puts the net amount at 422.
TEST_F(Documents, FirstPageHoldsEveryTextWhereItBelongs)
{
    save_garage(store_, true);
    const auto customer = garage_.customer({.name = "Ann Smith",
                                            .address1 = "12 Oak Road",
                                            .address2 = "Headingley",
                                            .postcode = "LS6 3AB",
                                            .phone = "07700 900123"});
    const auto brakes =
        garage_.product({.name = "Brake pads", .cost_price = 1.0, .sale_price = 9.99, .stock = 100});
    // The invoiced price of 12.5 differs from the product's 9.99, and the document has to print
    // the invoiced one. It prints the price of one item, £12.50, while the stored total of 25.0
    // covers both.
    const auto invoice = garage_.invoice(invoice_row(customer, "05-11-2024", 25.0),
                                         {{.product_id = brakes, .quantity = 2, .sale_price = 12.5}});

    Capture out(std::cout);
    const auto path = generate_pdf(store_, invoice);
    ASSERT_TRUE(path);
    // The path is relative to the current directory, is named after the invoice's id and uses the
    // platform's separators.
    EXPECT_EQ(*path, QDir::toNativeSeparators(QString("saved_invoices/invoice_%1.pdf").arg(invoice)));

    const ReadBack pdf = read_pdf(*path);
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_TRUE(pdf.fonts.contains("DejaVuSans")) << pdf.fonts.join(", ").toStdString();
    EXPECT_EQ(pdf.document->page(0)->pageSizeF(), QSizeF(612, 792));
    const struct
    {
        const char* text;
        double x, y;
    } expected[] = {
        {"05-11-2024", 412, 742},
        {"Corvane Motors", 412, 722},
        {"Unit 4 Mill Lane", 412, 702},
        {"Leeds", 412, 682},
        {"LS2 7QT", 412, 662},
        {"0113 496 0000", 412, 642},
        {"VAT No: GB 123 4567 89", 412, 622},
        {"Ann Smith", 100, 602},
        {"12 Oak Road", 100, 582},
        {"Headingley", 100, 562},
        {"LS6 3AB", 100, 542},
        {"No", 100, 502},
        {"Items:", 150, 502},
        {"Price:", 425, 502},
        {"2 - Brake pads", 100, 462},
        {"£12.50", 425, 462},
        {"Net Amount: £25.00", 425, 422},
        {"VAT: £5.00", 425, 402},
        {"Total: £30.00", 425, 382},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(has_text_at(pdf.pages[0], QString::fromUtf8(e.text), e.x, e.y));
    // Nothing else: neither the invoice number nor the customer's phone is printed.
    EXPECT_EQ(pdf.pages[0].size(), std::size(expected));
}

// These names are full of ff, fi, fl, ffi and Fj, which a font may draw as one joined glyph. A
// reader could then hand back a single ligature character, and a search for the typed letters
// would fail.
TEST_F(Documents, TextReadsBackAsTypedWithoutLigatures)
{
    save_garage(store_, false);
    const auto customer = garage_.customer({.name = "Griffin Office",
                                            .address1 = "Fjord fiffle",
                                            .address2 = "Waffle",
                                            .postcode = "SO1 1FF",
                                            .phone = "07700 900123"});
    const auto invoice = garage_.invoice(
        invoice_row(customer, "01-02-2024", 3.0),
        {{.product_id = garage_.product(
              {.name = "oil filter ffi fl", .cost_price = 1.0, .sale_price = 9.99, .stock = 100}),
          .quantity = 1,
          .sale_price = 3.0}});
    const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_TRUE(has_text_at(pdf.pages[0], "Griffin Office", 100, 602));
    EXPECT_TRUE(has_text_at(pdf.pages[0], "Fjord fiffle", 100, 582));
    EXPECT_TRUE(has_text_at(pdf.pages[0], "Waffle", 100, 562));
    EXPECT_TRUE(has_text_at(pdf.pages[0], "1 - oil filter ffi fl", 100, 462));
}

TEST_F(Documents, LinesBreakOntoContinuationPagesAndTheTotalsFollow)
{
    // The totals move as one block. After 18 lines the net amount stands at 82; after 19 it would
    // stand at 62, so all three rows go to a new page and start at 572. On page two the change
    // falls between 50 lines, with the net amount at 92, and 51, where it would be 72. Where lines
    // share the page, the net amount stands 40 below the last one: 692 gives 652.
    const struct
    {
        int lines;
        std::size_t pages;
        // Page indexes count from 0. In the case without lines, last_line_page and last_line_y are
        // not read.
        std::size_t last_line_page;
        double last_line_y;
        std::size_t totals_page;
        double net_y;
    } cases[] = {
        {0, 1, 0, 0, 0, 442},    {18, 1, 0, 122, 0, 82},  {19, 2, 0, 102, 1, 572},
        {21, 2, 0, 62, 1, 572},  {22, 2, 1, 692, 1, 652}, {50, 2, 1, 132, 1, 92},
        {51, 3, 1, 112, 2, 572}, {54, 3, 1, 52, 2, 572},  {55, 3, 2, 692, 2, 652},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case starts without the folder, but the store carries on, so the invoice ids keep
        // rising from case to case.
        QDir("saved_invoices").removeRecursively();
        const QString path = document_with_lines(c.lines, true);
        ASSERT_FALSE(path.isEmpty());
        const ReadBack pdf = read_pdf(path);
        ASSERT_EQ(pdf.pages.size(), c.pages);

        // The heading belongs to continuation pages, where it takes the top row; the first page
        // has the date and letterhead there instead.
        EXPECT_FALSE(page_holds(pdf.pages[0], "Invoice Details"));
        for (std::size_t p = 1; p < pdf.pages.size(); ++p)
            EXPECT_TRUE(has_text_at(pdf.pages[p], "Invoice Details", 100, 742)) << "page " << p + 1;

        if (c.lines > 0) {
            const auto& page = pdf.pages[c.last_line_page];
            EXPECT_TRUE(has_text_at(page, QString("%1 - Spare %1").arg(c.lines), 100, c.last_line_y));
            EXPECT_TRUE(has_text_at(page, QString("£%1.25").arg(c.lines), 425, c.last_line_y));
            EXPECT_TRUE(has_text_at(pdf.pages[0], "1 - Spare 1", 100, 462));
        }
        const auto& totals = pdf.pages[c.totals_page];
        EXPECT_TRUE(has_text_at(totals, "Net Amount: £100.00", 425, c.net_y));
        EXPECT_TRUE(has_text_at(totals, "VAT: £20.00", 425, c.net_y - 20));
        EXPECT_TRUE(has_text_at(totals, "Total: £120.00", 425, c.net_y - 40));

        // Counting over all the pages shows up a line that was lost or printed twice at a page
        // break.
        int printed = 0;
        for (const auto& page : pdf.pages)
            for (const auto& t : page)
                printed += t.text.contains(" - Spare ") ? 1 : 0;
        EXPECT_EQ(printed, c.lines);
    }
}

// These invoices have no lines, so the net amount stands at 442 and the total at 402. Switching
// VAT off leaves the row at 422 empty and does not move the total up.
TEST_F(Documents, MoneyAndVatFollowTheSwitchAndTheStoredTotal)
{
    // VAT is 20 per cent, and the total adds up the printed amounts. For 10.125 the net prints as
    // 10.12 and its VAT of 2.025 as 2.02, which makes 12.14, where the unrounded figures would
    // give 12.15. 0.30000000000000004 is what 0.1 + 0.2 yields in doubles; the stray digit must
    // not reach the page.
    const struct
    {
        double total;
        bool vat_enabled;
        const char* net;
        const char* vat; // nullptr: no VAT row at all
        const char* sum;
    } cases[] = {
        {37.5, true, "Net Amount: £37.50", "VAT: £7.50", "Total: £45.00"},
        {37.5, false, "Net Amount: £37.50", nullptr, "Total: £37.50"},
        {10.125, true, "Net Amount: £10.12", "VAT: £2.02", "Total: £12.14"},
        {0.30000000000000004, true, "Net Amount: £0.30", "VAT: £0.06", "Total: £0.36"},
        {-5.0, true, "Net Amount: £-5.00", "VAT: £-1.00", "Total: £-6.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.net);
        save_garage(store_, c.vat_enabled);
        const auto invoice =
            garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", c.total));
        const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
        ASSERT_EQ(pdf.pages.size(), 1u);
        const auto& page = pdf.pages[0];
        EXPECT_TRUE(has_text_at(page, QString::fromUtf8(c.net), 425, 442));
        if (c.vat) {
            EXPECT_TRUE(has_text_at(page, QString::fromUtf8(c.vat), 425, 422));
        } else {
            EXPECT_EQ(text_on_baseline(page, 425, 422), nullptr);
        }
        EXPECT_TRUE(has_text_at(page, QString::fromUtf8(c.sum), 425, 402));
        // The switch governs the VAT number in the letterhead as well as the VAT row, even though
        // the settings file holds the number in both cases.
        EXPECT_EQ(page_holds(page, "VAT No:"), c.vat_enabled);
        if (c.vat_enabled) {
            EXPECT_TRUE(has_text_at(page, "VAT No: GB 123 4567 89", 412, 622));
        }
    }
}

TEST_F(Documents, OnlyTrueTurnsVatOnInTheDocument)
{
    // The settings window shows these as ticked; the document still leaves VAT out.
    for (const char* value : {"yes", "y", "1", "Yes"}) {
        SCOPED_TRACE(value);
        // The address and contact keys are left out of this shorter file, which does not stop the
        // document from being made.
        write_settings(QByteArray("Name: Corvane Motors\nVAT Number: GB 123 4567 89\nVAT Enabled: ") + value +
                       "\n");
        const auto invoice = garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 37.5));
        Capture out(std::cout);
        const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
        ASSERT_EQ(pdf.pages.size(), 1u);
        const auto& page = pdf.pages[0];
        EXPECT_EQ(text_on_baseline(page, 425, 422), nullptr);
        EXPECT_FALSE(page_holds(page, "VAT No:"));
        EXPECT_FALSE(page_holds(page, "VAT:"));
        EXPECT_TRUE(has_text_at(page, "Total: £37.50", 425, 402));
    }
}

// Without the file generate_pdf falls back to an empty letterhead and no VAT, and reports each
// fallback on std::cout with a line of its own. The document is still made, and the date and the
// totals keep their usual places.
TEST_F(Documents, WithoutASettingsFileTheLetterheadIsBlankAndVatIsOff)
{
    const auto invoice = garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 37.5));
    Capture out(std::cout);
    const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
    EXPECT_NE(out.text().find("Settings file not found. Using defaults.\n"), std::string::npos);
    EXPECT_NE(out.text().find("Settings file not found. Using default VAT enabled status: False\n"),
              std::string::npos);
    ASSERT_EQ(pdf.pages.size(), 1u);
    const auto& page = pdf.pages[0];
    EXPECT_TRUE(has_text_at(page, "12-03-2024", 412, 742));
    // These are the rows under the date, from the garage's name down to its VAT number.
    for (const double y : {722, 702, 682, 662, 642, 622})
        EXPECT_EQ(text_on_baseline(page, 412, y), nullptr) << y;
    EXPECT_EQ(text_on_baseline(page, 425, 422), nullptr);
    EXPECT_TRUE(has_text_at(page, "Total: £37.50", 425, 402));
}

// Names and addresses come from the customer and product rows as they are when the document is
// made, while prices and the total come from the invoice. The renamed Wiper blades therefore
// appear at the invoiced £3.50 and not at the new 8.0.
TEST_F(Documents, PrintsTheRegisterAsItStandsAndSkipsDeletedProducts)
{
    save_garage(store_, true);
    const auto customer = garage_.customer("Ann Smith");
    const auto wipers =
        garage_.product({.name = "Wipers", .cost_price = 1.0, .sale_price = 4.0, .stock = 100});
    const auto tyre = garage_.product({.name = "Tyre", .cost_price = 1.0, .sale_price = 60.0, .stock = 100});
    const auto bulb = garage_.product({.name = "Bulb", .cost_price = 1.0, .sale_price = 2.0, .stock = 100});
    // The lines come to 7.00 + 110.00 + 12.50 = 129.50, but the stored total is 131.5. The net
    // amount has to be the stored figure, even after the tyres drop out, with VAT of 26.30 and a
    // total of 157.80 worked out from it.
    const auto invoice = garage_.invoice(invoice_row(customer, "12-03-2024", 131.5),
                                         {{.product_id = wipers, .quantity = 2, .sale_price = 3.5},
                                          {.product_id = tyre, .quantity = 2, .sale_price = 55.0},
                                          {.product_id = bulb, .quantity = 5, .sale_price = 2.5}});
    // The line of a deleted product disappears without leaving a gap: Bulb moves up to 442 and,
    // with two lines left, the net amount stands at 402.
    sql("DELETE FROM products WHERE name = 'Tyre'");
    sql("UPDATE products SET name = 'Wiper blades', sale_price = 8.0 WHERE name = 'Wipers'");
    sql("UPDATE customers SET name = 'Ann Jones', address1 = '9 New Road'");
    (void)tyre;
    (void)bulb;

    const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
    ASSERT_EQ(pdf.pages.size(), 1u);
    const auto& page = pdf.pages[0];
    EXPECT_TRUE(has_text_at(page, "Ann Jones", 100, 602));
    EXPECT_TRUE(has_text_at(page, "9 New Road", 100, 582));
    EXPECT_TRUE(has_text_at(page, "2 - Wiper blades", 100, 462));
    EXPECT_TRUE(has_text_at(page, "£3.50", 425, 462));
    EXPECT_TRUE(has_text_at(page, "5 - Bulb", 100, 442));
    EXPECT_TRUE(has_text_at(page, "£2.50", 425, 442));
    EXPECT_FALSE(page_holds(page, "Tyre"));
    EXPECT_TRUE(has_text_at(page, "Net Amount: £131.50", 425, 402));
    EXPECT_TRUE(has_text_at(page, "VAT: £26.30", 425, 382));
    EXPECT_TRUE(has_text_at(page, "Total: £157.80", 425, 362));
}

// The box is 50 points square, from (100, 697) to (150, 747). The longer side of the picture is
// scaled to 50 and the result is centred: 40 by 20 becomes 50 by 25 with 12.5 free above and
// below, hence 709.5 to 734.5. The 300 by 300 picture has to shrink to fit, where the other two
// grow.
TEST_F(Documents, TheLogoFitsItsBoxWithItsProportionsKept)
{
    save_garage(store_, false);
    const auto invoice = garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 1.0));
    // Box edges in points from the bottom-left corner: left, right, bottom, top.
    const struct
    {
        int width, height;
        double left, right, bottom, top;
    } cases[] = {
        {40, 20, 100, 150, 709.5, 734.5},
        {20, 40, 112.5, 137.5, 697, 747},
        {300, 300, 100, 150, 697, 747},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        // Each generate_pdf call reads the logo again, so replacing the picture between cases is
        // enough to change the document of the same invoice.
        make_logo(c.width, c.height);
        const ReadBack pdf = read_pdf(generate_pdf(store_, invoice).value());
        // Four pixels to the point.
        const QImage page = pdf.document->page(0)->renderToImage(288, 288);
        // Grows to enclose the red pixels. A default QRect is null, and uniting it with the first
        // pixel found gives just that pixel.
        QRect red;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor p = page.pixelColor(x, y);
                // Pixels blended with white at the picture's edge may miss these limits; the
                // tolerance of half a point, two pixels, leaves room for that.
                if (p.red() > 200 && p.green() < 60 && p.blue() < 60)
                    red |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(red.isEmpty());
        EXPECT_NEAR(red.left() / 4.0, c.left, 0.5);
        // QRect's right and bottom name the last pixel inside, so 1 is added to reach the edge
        // itself. Pixel rows count from the top: a last red row of 329 gives 792 - 330 / 4 =
        // 709.5.
        EXPECT_NEAR((red.right() + 1) / 4.0, c.right, 0.5);
        EXPECT_NEAR(page_height - (red.bottom() + 1) / 4.0, c.bottom, 0.5);
        EXPECT_NEAR(page_height - red.top() / 4.0, c.top, 0.5);
    }
}

// A missing logo is reported by an empty result and a message, where a missing invoice makes
// generate_pdf throw. The logo is looked for before the store is opened. The output folder is made
// even so, and stays empty.
TEST_F(Documents, AMissingLogoMakesNoDocumentAndLeavesTheStoreAlone)
{
    SKIP_ON_SERVER("moves the file aside");
    const auto invoice = garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 37.5));
    ASSERT_TRUE(QFile::remove("images/Garage.png"));
    // Had the store been opened, the database file would be back.
    ASSERT_TRUE(QFile::rename("invoice_app.db", "kept.db"));

    Capture out(std::cout);
    EXPECT_EQ(generate_pdf(store_, invoice), std::nullopt);
    EXPECT_NE(out.text().find("Failed to load the image from " +
                              QDir::current().filePath("images/Garage.png").toStdString() +
                              ". Check if the file exists.\n"),
              std::string::npos)
        << out.text();
    EXPECT_TRUE(QFileInfo(QStringLiteral("saved_invoices")).isDir());
    EXPECT_TRUE(QDir("saved_invoices").isEmpty());
    EXPECT_FALSE(QFile::exists("invoice_app.db"));
}

// The file name depends on the invoice's id, so a second call returns the same path, with content
// taken afresh from the store.
TEST_F(Documents, ASecondCallReplacesTheFileAndEachInvoiceHasItsOwn)
{
    save_garage(store_, false);
    const auto customer = garage_.customer("Ann Smith");
    const auto first = garage_.invoice(invoice_row(customer, "12-03-2024", 37.5));
    const auto second = garage_.invoice(invoice_row(customer, "13-03-2024", 12.0));
    const QString path = generate_pdf(store_, first).value();
    sql("UPDATE customers SET name = 'Ann Jones'");
    EXPECT_EQ(generate_pdf(store_, first).value(), path);
    const QString other = generate_pdf(store_, second).value();
    EXPECT_NE(other, path);

    EXPECT_TRUE(has_text_at(read_pdf(path).pages.at(0), "Ann Jones", 100, 602));
    EXPECT_TRUE(has_text_at(read_pdf(other).pages.at(0), "13-03-2024", 412, 742));
    // No temporary file is left beside the documents.
    EXPECT_EQ(QDir("saved_invoices").entryList(QDir::Files | QDir::Hidden),
              QStringList({QString("invoice_%1.pdf").arg(first), QString("invoice_%1.pdf").arg(second)}));
}

TEST_F(Documents, TheDocumentsAndTheirFolderAreTheOwnersAlone)
{
    // Under this umask a new folder would ordinarily get 0755 and a new file 0644, open to other
    // readers. The 0700 and 0600 expected below therefore have to come from generate_pdf itself.
    const Umask others_may_read(022);
    save_garage(store_, false);
    const QString path =
        generate_pdf(store_, garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 37.5)))
            .value();
    EXPECT_EQ(mode_of("saved_invoices"), 0700);
    EXPECT_EQ(mode_of(path), 0600);
}

// Three failures that each end in an exception: the invoice is gone, its customer is gone, or the
// document cannot take its place on disk. In each case the document made earlier has to survive
// byte for byte, with no part-written file left beside it.
TEST_F(Documents, AGoneInvoiceOrAnUnwritableFileAbandonsTheCallAndKeepsTheEarlierFile)
{
    save_garage(store_, false);
    const auto kept = garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "12-03-2024", 37.5));
    const auto orphan = garage_.invoice(invoice_row(garage_.customer("Bob Brown"), "12-03-2024", 1.0));
    const auto blocked = garage_.invoice(invoice_row(garage_.customer("Cara Lee"), "12-03-2024", 2.0));
    const QString path = generate_pdf(store_, kept).value();
    const QByteArray before = read_file(path);

    // The total picks out the first invoice. Its document is already on disk, so the failing
    // second call has something it could spoil.
    sql("DELETE FROM invoices WHERE total = 37.5");
    sql("DELETE FROM customers WHERE name = 'Bob Brown'");
    // A folder that already holds the document's name cannot be replaced by a file. The listing at
    // the end asks for files, so this folder does not appear in it.
    ASSERT_TRUE(QDir().mkpath(QString("saved_invoices/invoice_%1.pdf").arg(blocked)));

    EXPECT_ANY_THROW(generate_pdf(store_, kept));
    EXPECT_ANY_THROW(generate_pdf(store_, orphan));
    EXPECT_ANY_THROW(generate_pdf(store_, blocked));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(QDir("saved_invoices").entryList(QDir::Files | QDir::Hidden),
              QStringList({QString("invoice_%1.pdf").arg(kept)}));
}

// The saved invoices window, driven through its controls.
struct SavedInvoices
{
    // Borrowed pointers: the controls belong to the window, which the fixture deletes in TearDown.
    // They stay null when open_window finds no window, or no control of that name.
    QWidget* window = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* go = nullptr;
    ListView* list = nullptr;
    QPushButton* open = nullptr;
    QPushButton* remove = nullptr;

    // Reads one column from the list's rows in their present order, so a comparison checks the
    // sorting as well as the content. The id is the column's own identifier, which can differ from
    // its heading: "ID" is headed "Invoice ID".
    std::vector<QString> column(const QString& id) const
    {
        std::vector<QString> out;
        const int c = list->rows().column_index(id);
        for (int r = 0; r < list->rows().rowCount(); ++r)
            out.push_back(list->rows().cell_text(r, c));
        return out;
    }
    std::vector<QString> ids() const { return column("ID"); }
    // Presses the button because setting the text does not refill the list, and neither does
    // Enter, as EnterInTheSearchEntryDoesNotRefill shows.
    void search_for(const QString& text) const
    {
        search->setText(text);
        go->click();
    }
    // Takes positions in the list, counted from 0, and not invoice ids. The earlier selection is
    // cleared, and each row is then added across all its columns. The order in which the rows are
    // given does not decide which one a button acts on.
    void select_rows(std::initializer_list<int> rows) const
    {
        list->selectionModel()->clearSelection();
        for (int r : rows)
            list->selectionModel()->select(list->rows().index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

// Turns literals into the type that column returns, so both sides of a comparison match; texts({})
// is an empty list.
std::vector<QString> texts(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* t : list)
        out.push_back(QString::fromUtf8(t));
    return out;
}

// Adds the window to the Documents fixture. Windows are found by object name among the
// application's top-level widgets, so one left over from an earlier test could be mistaken for the
// new one; TearDown deletes them for that reason.
class SavedInvoicesWindow : public Documents
{
protected:
    void TearDown() override
    {
        // topLevelWidgets returns its list by value, so deleting a window does not disturb the
        // loop. The windows go before the base is torn down, while the store they were opened on
        // is still in place.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "saved_invoices_window")
                delete w;
        Documents::TearDown();
    }

    // Opens the window and finds its controls by object name. When no visible window appeared the
    // pointers stay null, so a test asserts s.window before it uses the rest.
    SavedInvoices open_window()
    {
        view_saved_invoices_ui(store_);
        SavedInvoices s;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "saved_invoices_window" && w->isVisible())
                s.window = w;
        if (!s.window)
            return s;
        s.search = s.window->findChild<QLineEdit*>("invoice_search_entry");
        s.go = s.window->findChild<QPushButton*>("invoice_search_button");
        // The lookup asks for a QTreeView, and the static_cast goes on to ListView without a check
        // at run time. The object of this name therefore has to be a ListView.
        s.list = static_cast<ListView*>(s.window->findChild<QTreeView*>("saved_invoices_list"));
        s.open = s.window->findChild<QPushButton*>("open_invoice_button");
        s.remove = s.window->findChild<QPushButton*>("delete_invoice_button");
        return s;
    }
};

// Gives the layout test a suite name of its own, by which a gtest filter can select it or leave it
// out.
class SavedInvoicesLayout : public SavedInvoicesWindow
{
};

TEST_F(SavedInvoicesLayout, LaysOutItsGridAndColumns)
{
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window && s.search && s.go && s.list && s.open && s.remove);
    // Lets pending layout events run, since the sizes need not be final before that.
    QApplication::processEvents();
    EXPECT_EQ(s.window->size(), for_fonts(QSize(542, 410), QSize(542, 410)));
    // The four column widths checked below add up to 500, and the list is 502 wide. With 20 of
    // padding on either side that makes the window's 542.
    EXPECT_EQ(s.list->size(), for_fonts(QSize(502, 200), QSize(502, 200)));
    EXPECT_EQ(s.window->windowTitle(), "Saved Invoices");
    auto* label = s.window->findChild<QLabel*>("invoice_search_label");
    ASSERT_TRUE(label);

    const struct
    {
        QWidget* widget;
        const char* text;
        Placement where;
    } cases[] = {
        {label, "Search", {1, 1, 1, 1, Sticky::none, {5, 5}}},
        {s.search, "", {2, 0, 1, 3, Sticky::none, {5, 5}}},
        {s.go, "Go!", {3, 1, 1, 1, Sticky::none, {10, 5}}},
        {s.list, nullptr, {4, 0, 1, 3, Sticky::nsew, {20, 40}}},
        {s.open, "Open Invoice", {5, 0, 1, 1, Sticky::none, {10, 10}}},
        {s.remove, "Delete Invoice", {5, 2, 1, 1, Sticky::none, {10, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(placement_of(c.widget), c.where);
        // The list has no text to compare. The label, the entry and the buttons each have a text
        // property, so one line reads them all without a cast.
        if (!c.text)
            continue;
        EXPECT_EQ(c.widget->property("text").toString(), c.text);
    }

    auto* grid = qobject_cast<QGridLayout*>(s.window->layout());
    ASSERT_TRUE(grid);
    // Row 0 holds no widget and takes up spare height, while the rows with controls do not
    // stretch. Spare width is shared equally by the three columns.
    for (int row = 0; row <= 5; ++row)
        EXPECT_EQ(grid->rowStretch(row), row == 0 ? 1 : 0) << row;
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(grid->columnStretch(column), 1) << column;

    const struct
    {
        const char* id;
        const char* heading;
        int width;
    } columns[] = {{"ID", "Invoice ID", 100},
                   {"Customer Name", "Customer Name", 150},
                   {"Date", "Date", 150},
                   {"Total", "Total", 100}};
    ASSERT_EQ(s.list->rows().columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s.list->rows().columns()[static_cast<std::size_t>(c)].id, columns[c].id);
        EXPECT_EQ(s.list->rows().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  columns[c].heading);
        EXPECT_EQ(s.list->columnWidth(c), columns[c].width);
    }

    // Extra height goes to the empty row above, so the list keeps its height.
    const int list_height = s.list->height();
    s.window->resize(s.window->width() + 300, s.window->height() + 300);
    QApplication::processEvents();
    EXPECT_EQ(s.list->height(), list_height);
    EXPECT_GT(s.list->width(), 400);
}

// Invoice 7 loses its customer by deletion, and invoice 8 names customer 999, who was not created.
// Searching for their ids or for the old name must not bring them back.
TEST_F(SavedInvoicesWindow, ListsOnlyInvoicesWhoseCustomerExists)
{
    const auto ann = garage_.customer("Ann Smith");
    const auto gone = garage_.customer("Bob Brown");
    garage_.invoice(invoice_row(ann, "01-01-2000", 37.5, 1));
    garage_.invoice(invoice_row(gone, "01-01-2000", 5.0, 7));
    garage_.invoice(invoice_row(999, "01-01-2000", 6.0, 8));
    sql("DELETE FROM customers WHERE name = 'Bob Brown'");

    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    EXPECT_EQ(s.ids(), texts({"1"}));
    EXPECT_EQ(s.column("Customer Name"), texts({"Ann Smith"}));
    EXPECT_EQ(s.column("Date"), texts({"01-01-2000"}));
    // The list shows the total as a plain number, without the pound sign and the two fixed
    // decimals of the document.
    EXPECT_EQ(s.column("Total"), texts({"37.5"}));
    for (const char* search : {"7", "8", "Bob"}) {
        s.search_for(search);
        EXPECT_EQ(s.ids(), texts({})) << search;
    }
}

// The list joins each invoice to its customer as the store's own join does, in the store's order,
// also for hand-edited rows: identifiers out of order or far apart, and a customer reference
// stored as a fraction or a text, which names no customer.
TEST_F(SavedInvoicesWindow, ListsTheRowsOfTheStoresOwnJoinForHandEditedRows)
{
    SKIP_ON_SERVER("customer references stored as a fraction or a text");
    const auto ann = garage_.customer("Ann Smith");
    sql("INSERT INTO customers (id, name, address1, address2, postcode, phone) "
        "VALUES (5000000, 'Far 12 Away', '', '', '', '')");
    const auto bob = garage_.customer("Bob Jones");
    garage_.invoice(invoice_row(bob, "01-01-2000", 1.0, 40));
    garage_.invoice(invoice_row(5000000, "02-01-2000", 2.0, 7));
    garage_.invoice(invoice_row(ann, "03-01-2000", 3.0, 9000000));
    garage_.invoice(invoice_row(ann, "04-01-2000", 4.0, 12));
    // The store turns a reference that is a whole number into an integer, so '1' and 1.0 both lead
    // to customer 1, Ann Smith. 1.5 and '1x' stay as they are and match nobody. Invoices 15 and 16
    // are therefore listed, and 13 and 14 are not.
    sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (13, 1.5, '05-01-2000', 5, 0)");
    sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (14, '1x', '06-01-2000', 6, 0)");
    sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (15, '1', '07-01-2000', 7, 0)");
    sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (16, 1.0, '08-01-2000', 8, 0)");

    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    // A search covers id, name and date alike: 12 finds invoice 12 by its id and invoice 7 through
    // the customer Far 12 Away. The x occurs in the reference of invoice 14, which is not
    // searched, so it finds nothing.
    for (const char* search : {"", "12", "Ann", "-01-", "9", "x"}) {
        SCOPED_TRACE(search);
        s.search_for(search);
        const QByteArray pattern = "'%" + QByteArray(search) + "%'";
        // group_concat over no rows gives NULL; coalesce turns that into an empty string, to equal
        // the joined text of an empty list.
        const QString joined = sql_text(
            ("SELECT coalesce(group_concat(invoices.id || '|' || customers.name || '|' || invoices.date, "
             "','), '') FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id "
             "WHERE CAST(invoices.id AS TEXT) LIKE " +
             pattern + " OR customers.name LIKE " + pattern + " OR invoices.date LIKE " + pattern)
                .constData());
        QStringList listed;
        const std::vector<QString> ids = s.ids(), names = s.column("Customer Name"), dates = s.column("Date");
        for (std::size_t r = 0; r < ids.size(); ++r)
            listed.append(ids[r] + '|' + names[r] + '|' + dates[r]);
        EXPECT_EQ(listed.join(','), joined);
    }
    s.search_for("");
    // The unsearched list runs by invoice id as a number, not in the order of insertion, which
    // began with 40.
    EXPECT_EQ(s.ids(), texts({"7", "12", "15", "16", "40", "9000000"}));
}

// A list of hundreds of invoices is read in parts: every invoice keeps its own customer's name,
// date and total across the parts, including the last short one, whether the list is whole,
// searched or sorted by its totals.
TEST_F(SavedInvoicesWindow, ALongListKeepsEachInvoiceWithItsOwnCustomerAndTotal)
{
    // An empty name and one with letters outside ASCII are included on purpose, as both have to
    // stay with their own invoices. The customer at index 3 is deleted once the invoices exist.
    const QString names[] = {"Ann Smith", "", QString::fromUtf8("Zoë Ærø"), "Gone Away", "Bob Jones"};
    constexpr int gone = 3;
    std::vector<std::int64_t> customer_ids;
    for (const QString& name : names)
        customer_ids.push_back(garage_.customer(name));
    constexpr int count = 700;
    // Builds a CASE that gives invoice i to customer i % 5. Neighbouring invoices then have
    // different customers, so a slip of a single row between two parts would show in the names.
    QString customer_of = "CASE i % 5";
    for (int c = 0; c < 5; ++c)
        customer_of += QString(" WHEN %1 THEN %2").arg(c).arg(customer_ids[static_cast<std::size_t>(c)]);
    customer_of += " END";
    // A recursive query makes the 700 rows in one statement. It gives no ids, and the expected
    // rows below count on the store numbering them from 1 to 700.
    const QString rows = "INSERT INTO invoices (customer_id, date, total, vat) "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         QString::number(count) + ") SELECT " + customer_of +
                         ", CASE WHEN i % 2 = 0 THEN '01-02-2003' ELSE '31-12-1999' END, i * 0.25, 0 FROM n";
    sql(rows.toUtf8().constData());
    sql(("DELETE FROM customers WHERE id = " + std::to_string(customer_ids[gone])).c_str());

    struct Row
    {
        QString id, name, date, total;
    };
    const char* quarters[] = {".0", ".25", ".5", ".75"};
    std::vector<Row> every;
    // The same rule worked out on the test's side, in id order. Invoices with i % 5 equal to 3
    // drop out with their customer, which leaves 560. The total is a quarter of i as the list
    // writes it: 7 gives "1" and ".75", 8 gives "2" and ".0".
    for (int i = 1; i <= count; ++i)
        if (i % 5 != gone)
            every.push_back({QString::number(i), names[i % 5], i % 2 == 0 ? "01-02-2003" : "31-12-1999",
                             QString::number(i / 4) + quarters[i % 4]});

    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    const auto listed = [&] {
        std::vector<QString> rows;
        const auto ids = s.ids(), customers = s.column("Customer Name"), dates = s.column("Date"),
                   totals = s.column("Total");
        for (std::size_t r = 0; r < ids.size(); ++r)
            rows.push_back(ids[r] + '|' + customers[r] + '|' + dates[r] + '|' + totals[r]);
        return rows;
    };
    const auto expected = [&](auto keep) {
        std::vector<QString> rows;
        for (const Row& row : every)
            if (keep(row))
                rows.push_back(row.id + '|' + row.name + '|' + row.date + '|' + row.total);
        return rows;
    };
    // Neither the dates nor the names contain a 7, so that search matches by id alone. "Away"
    // belongs to the deleted customer and has to find nothing.
    const struct
    {
        const char* search;
        std::function<bool(const Row&)> keep;
    } searches[] = {
        {"", [](const Row&) { return true; }},
        {"Zoë", [&](const Row& row) { return row.name == names[2]; }},
        {"7", [](const Row& row) { return row.id.contains('7'); }},
        {"02-2003", [](const Row& row) { return row.date == "01-02-2003"; }},
        {"Away", [](const Row&) { return false; }},
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(c.search);
        s.search_for(QString::fromUtf8(c.search));
        EXPECT_EQ(listed(), expected(c.keep));
    }

    s.search_for("");
    // The first click sorts upwards and the second downwards. Totals rise with the id and no two
    // are equal, so the result has to be the exact reverse of the unsorted list.
    click_heading(*s.list, "Total");
    click_heading(*s.list, "Total");
    std::vector<QString> descending = expected([](const Row&) { return true; });
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(listed(), descending);
}

TEST_F(SavedInvoicesWindow, SearchMatchesIdentifierNameOrDateAsTyped)
{
    const auto ann = garage_.customer("Ann Smith");
    const auto bob = garage_.customer("Bob Jones");
    const auto flat = garage_.customer("Flat 12 Garage");
    garage_.invoice(invoice_row(ann, "03-04-2023", 10.0, 3));
    garage_.invoice(invoice_row(bob, "05-05-2023", 10.0, 12));
    garage_.invoice(invoice_row(flat, "07-06-2023", 10.0, 13));
    garage_.invoice(invoice_row(ann, "12-07-2024", 10.0, 14));
    garage_.invoice(invoice_row(bob, "09-12-2024", 10.0, 15));

    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    // The text goes into a LIKE pattern as typed: case does not count, % stands for any text and _
    // for one character, so "Bob_J" finds Bob Jones. Spaces are kept, so "Smith " finds nothing,
    // as the name ends there. "12" finds invoice 12 by id, 13 through Flat 12 Garage, and 14 and
    // 15 through their dates.
    const struct
    {
        const char* search;
        std::vector<QString> ids;
    } cases[] = {
        {"12", texts({"12", "13", "14", "15"})},
        {"-2024", texts({"14", "15"})},
        {"%", texts({"3", "12", "13", "14", "15"})},
        {"ann", texts({"3", "14"})},
        {"Ann ", texts({"3", "14"})},
        {"Smith ", texts({})},
        {"Bob_J", texts({"12", "15"})},
        {"5", texts({"12", "15"})},
        {"", texts({"3", "12", "13", "14", "15"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        s.search_for(c.search);
        EXPECT_EQ(s.ids(), c.ids);
    }
}

TEST_F(SavedInvoicesWindow, EnterInTheSearchEntryDoesNotRefill)
{
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    // Added after the list was filled, so it can appear only once the list is read again. Enter
    // leaves Ann Smith in place, and the button then brings in Bob Jones.
    garage_.invoice(invoice_row(garage_.customer("Bob Jones"), "03-04-2023", 11.0));
    s.search->setText("Bob");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(s.search, &press);
    EXPECT_EQ(s.column("Customer Name"), texts({"Ann Smith"}));
    s.go->click();
    EXPECT_EQ(s.column("Customer Name"), texts({"Bob Jones"}));
}

// Each heading remembers its own direction: its first click sorts upwards, the next downwards,
// whatever was clicked in between. Go! puts back the store's order but does not reset the
// headings, so the second click on Customer Name still sorts downwards.
TEST_F(SavedInvoicesWindow, EachHeadingSortsByItsOwnDirection)
{
    const struct
    {
        std::int64_t id;
        const char* name;
        const char* date;
        double total;
    } invoices[] = {
        {1, "bob", "02-11-2023", 20.0}, {2, "Zed", "15-01-2024", 5.5},   {3, "alan", "02-03-2024", 100.0},
        {10, "Bob", "30-12-2022", 5.5}, {11, "Zed", "15-01-2023", 9.75},
    };
    for (const auto& i : invoices)
        garage_.invoice(invoice_row(garage_.customer(i.name), i.date, i.total, i.id));

    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    // Ids, names and dates sort as text: 10 comes before 2, Zed before alan, and 02-03-2024 before
    // 02-11-2023. Totals sort as numbers, with 100.0 after 20.0. Equal values keep the order they
    // had in either direction, so invoices 2 and 10, both at 5.5, stand as 2, 10 after both clicks
    // on Total.
    const struct
    {
        const char* heading; // nullptr: press Go! with an empty entry
        std::vector<QString> ids;
    } clicks[] = {
        {"Invoice ID", texts({"1", "10", "11", "2", "3"})},
        {"Invoice ID", texts({"3", "2", "11", "10", "1"})},
        {"Total", texts({"2", "10", "11", "1", "3"})},
        {"Total", texts({"3", "1", "11", "2", "10"})},
        {"Customer Name", texts({"10", "11", "2", "3", "1"})},
        {"Date", texts({"3", "1", "11", "2", "10"})},
        {nullptr, texts({"1", "2", "3", "10", "11"})},
        {"Customer Name", texts({"1", "3", "2", "11", "10"})},
        {"Invoice ID", texts({"1", "10", "11", "2", "3"})},
    };
    int step = 0;
    for (const auto& c : clicks) {
        SCOPED_TRACE(++step);
        if (c.heading)
            click_heading(*s.list, c.heading);
        else
            s.search_for("");
        EXPECT_EQ(s.ids(), c.ids);
    }
}

TEST_F(SavedInvoicesWindow, OpenInvoiceMakesAndOpensTheTopmostSelectedDocument)
{
    save_garage(store_, true);
    const auto ann = garage_.customer("Ann Smith");
    garage_.invoice(invoice_row(ann, "03-04-2023", 10.0, 2));
    garage_.invoice(invoice_row(ann, "04-04-2023", 20.0, 10));
    garage_.invoice(invoice_row(ann, "05-04-2023", 30.0, 3));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    click_heading(*s.list, "Invoice ID"); // 10, 2, 3
    // Selects invoices 3 and 2, naming the lower row first. The window has to take the topmost of
    // them, row 1, which is invoice 2, whatever the order of selection.
    s.select_rows({2, 1});

    ScriptedModal boxes;
    // The check runs while the box is shown, which proves that the document was handed to the
    // desktop before the message appeared.
    boxes.expect_info("Print Invoice", "Invoice 2 PDF has been prepared for printing.", [&] {
        EXPECT_EQ(opened_, std::vector<QString>{QDir::toNativeSeparators("saved_invoices/invoice_2.pdf")});
    });
    boxes.expect_info("Print Invoice", "Invoice 2 PDF has been prepared for printing.");
    s.open->click();
    // Changes the customer between two clicks on the same selection. The second click has to make
    // the document again under the same name, so Ann Jones is found in it and one file remains.
    sql("UPDATE customers SET name = 'Ann Jones'");
    s.open->click();
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_EQ(QDir("saved_invoices").entryList(QDir::Files), QStringList{"invoice_2.pdf"});
    const ReadBack pdf = read_pdf("saved_invoices/invoice_2.pdf");
    ASSERT_EQ(pdf.pages.size(), 1u);
    EXPECT_TRUE(has_text_at(pdf.pages[0], "Ann Jones", 100, 602));
    EXPECT_TRUE(has_text_at(pdf.pages[0], "Net Amount: £10.00", 425, 442));
}

// With nothing selected both buttons show an error and stop: no document is opened and no invoice
// deleted.
TEST_F(SavedInvoicesWindow, WithNoRowSelectedEachButtonAsksForOne)
{
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    const struct
    {
        QPushButton* button;
        const char* text;
    } cases[] = {
        {s.open, "No invoice selected. Please select an invoice to print."},
        {s.remove, "No invoice selected. Please select an invoice to delete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedModal boxes;
        boxes.expect_error("Selection Error", c.text);
        c.button->click();
        EXPECT_TRUE(boxes.all_answered());
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(SavedInvoicesWindow, AStoreThatCannotBeReadChangesNothing)
{
    SKIP_ON_SERVER("overwrites the file with bytes that are no database");
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0, 1));
    garage_.invoice(invoice_row(garage_.customer("Bob Jones"), "04-04-2023", 20.0, 2));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    const QByteArray store = read_file("invoice_app.db");
    // Puts bytes that are no database in place of the store while the window is open. The real
    // content is kept in memory and written back at the end, so that the last count can be read.
    write_file("invoice_app.db", QByteArray(4096, 'x'));

    Capture err(std::cerr);
    // The failed search is reported on std::cerr and leaves the old rows in the list; it does not
    // empty it.
    s.search_for("Bob");
    EXPECT_EQ(s.ids(), texts({"1", "2"}));
    s.select_rows({0});
    {
        ScriptedModal boxes;
        // The question comes before the store is touched, so it still appears. The deletion then
        // fails, no message of success follows, and the row stays in the list.
        boxes.answer_yes_no("Delete Invoice", "Are you sure you want to delete Invoice 1?", true);
        s.remove->click();
        EXPECT_TRUE(boxes.all_answered());
    }
    EXPECT_EQ(s.ids(), texts({"1", "2"}));
    // Opening another window is abandoned as a whole: no half-filled window appears.
    guarded(store_, "view_saved_invoices_ui", [this] { view_saved_invoices_ui(store_); });
    // Counts the windows whether visible or not, so one that was built but not shown would be
    // caught as well.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->objectName() == "saved_invoices_window" ? 1 : 0;
    EXPECT_EQ(windows, 1);
    EXPECT_NE(err.text().find("populate_invoices failed"), std::string::npos);
    EXPECT_NE(err.text().find("delete_selected_invoice failed"), std::string::npos);
    EXPECT_NE(err.text().find("view_saved_invoices_ui failed"), std::string::npos);

    write_file("invoice_app.db", store);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoices"), 2);
}

TEST_F(SavedInvoicesWindow, OpenInvoiceTellsWhyNothingOpened)
{
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0, 4));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    {
        ASSERT_TRUE(QFile::remove("images/Garage.png"));
        // The selection made here is still in force for the second half of the test, which clicks
        // the same button again.
        s.select_rows({0});
        ScriptedModal boxes;
        Capture out(std::cout);
        // The check runs with the box on screen, by which time generate_pdf has already written
        // its own message to std::cout.
        boxes.expect_error(
            "Print Invoice", "Invoice 4 could not be prepared: the logo image is missing.",
            [&] { EXPECT_NE(out.text().find("Failed to load the image from"), std::string::npos); });
        s.open->click();
        EXPECT_TRUE(boxes.all_answered());
    }
    {
        // An invoice deleted elsewhere after the list was filled: no document, no box.
        make_logo(40, 20);
        sql("DELETE FROM invoices");
        ScriptedModal boxes;
        Capture err(std::cerr);
        s.open->click();
        EXPECT_NE(err.text().find("print_selected_invoice failed"), std::string::npos);
        EXPECT_TRUE(boxes.calls().empty());
    }
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(QDir("saved_invoices").isEmpty());
}

TEST_F(SavedInvoicesWindow, ADesktopThatRefusesTheDocumentStopsBeforeThePreparedBox)
{
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0, 4));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    s.select_rows({0});
    // Replaces the fixture's recording opener with one that throws; Documents::TearDown clears it
    // again.
    set_desktop_opener_for_tests([](const QString& path) {
        throw std::runtime_error("the desktop could not open " + path.toStdString());
    });
    ScriptedModal boxes;
    Capture err(std::cerr);
    Capture out(std::cout);
    s.open->click();
    EXPECT_TRUE(boxes.calls().empty());
    const std::string errors = err.text();
    // Exactly one line of error is allowed, so the failure must not be reported a second time on
    // its way out.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("the desktop could not open"), std::string::npos) << errors;
    // The document was made; only showing it failed.
    EXPECT_TRUE(QFile::exists("saved_invoices/invoice_4.pdf"));
    EXPECT_EQ(s.list->rows().rowCount(), 1);
}

// A desktop of the test's own in a folder of the working directory: the programs on its PATH, the
// applications in its XDG data folders, and no BROWSER. The process's own come back at the end.
class DesktopOfItsOwn
{
public:
    // The constructor saves the four variables first and changes them afterwards. The folder is
    // given as an absolute path, so the lookups do not depend on the current directory.
    DesktopOfItsOwn() : root_(QDir::currentPath() + "/desktop")
    {
        // The flag tells an unset variable from an empty one, since qgetenv returns an empty array
        // for both. The names are string literals, so keeping the bare pointers is enough.
        for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "BROWSER"})
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        for (const char* folder : {"/bin", "/home/applications", "/system/applications"})
            QDir().mkpath(root_ + folder);
        // PATH holds this one folder, so programs installed on the machine running the tests are
        // not found there.
        qputenv("PATH", (root_ + "/bin").toUtf8());
        qputenv("XDG_DATA_HOME", (root_ + "/home").toUtf8());
        qputenv("XDG_DATA_DIRS", (root_ + "/system").toUtf8());
        qunsetenv("BROWSER");
    }
    ~DesktopOfItsOwn()
    {
        for (const auto& [name, value, set] : saved_)
            set ? qputenv(name, value) : qunsetenv(name);
    }
    // The destructor restores the environment, and a copy would do so a second time, perhaps after
    // a later change.
    DesktopOfItsOwn(const DesktopOfItsOwn&) = delete;
    DesktopOfItsOwn& operator=(const DesktopOfItsOwn&) = delete;

    // A program on the PATH that prints output and succeeds.
    void program(const QString& name, const QString& output = "") const
    {
        // The script names /bin/sh in full because the reduced PATH does not lead to it. The
        // output is used as printf's format between single quotes: the two characters \n become a
        // line break, and a % or a single quote would not come through as written.
        QFile file(root_ + "/bin/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\nprintf '" + output + "'\n").toUtf8());
        file.close();
        // Without the execute permission the script could not be run as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A desktop file in the user's applications folder, or the system's.
    void application(const QString& desktop_file, bool system) const
    {
        // The user's folder lies under XDG_DATA_HOME and the system's under XDG_DATA_DIRS, as the
        // constructor set them. The Exec line names a viewer that the cases do not put on the
        // PATH, so an answer of true rests on the desktop file itself.
        QFile file(root_ + (system ? "/system" : "/home") + "/applications/" + desktop_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=application/pdf;\n");
    }

private:
    QString root_;
    struct Saved
    {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

// Stands directly on InTempDir, because these cases need neither the documents' logo nor their
// recording opener.
class PdfDesktop : public InTempDir
{
};

TEST_F(PdfDesktop, TheDesktopCanShowAPdfWithItsRegisteredApplicationOrABrowserToFallBackTo)
{
    // An application counts when xdg-mime names it and its desktop file is found in either folder:
    // viewer.desktop registered with just other.desktop there gives false. Otherwise BROWSER, or a
    // program called x-www-browser or www-browser, is enough, even without xdg-mime.
    const struct
    {
        const char* what;
        const char* registered;  // what xdg-mime prints; nullptr: no xdg-mime
        const char* application; // the desktop file there is, in the user's folder or the system's
        bool system;
        const char* browser; // BROWSER, or a program of that name on the PATH
        bool shows;
    } cases[] = {
        {"no xdg-mime and no browser", nullptr, "", false, "", false},
        {"no application registered", "", "viewer.desktop", false, "", false},
        {"a registered application without its desktop file", "viewer.desktop\\n", "other.desktop", false, "",
         false},
        {"the user's application", "viewer.desktop\\n", "viewer.desktop", false, "", true},
        {"the system's application", "viewer.desktop\\n", "viewer.desktop", true, "", true},
        {"BROWSER", "", "", false, "BROWSER", true},
        {"x-www-browser", "", "", false, "x-www-browser", true},
        {"www-browser", nullptr, "", false, "www-browser", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the programs and applications of the case before. The environment is restored at
        // the end of each turn by the destructor of desktop, so a BROWSER set in one case does not
        // reach the next.
        QDir("desktop").removeRecursively();
        const DesktopOfItsOwn desktop;
        if (c.registered)
            desktop.program("xdg-mime", c.registered);
        if (*c.application)
            desktop.application(c.application, c.system);
        if (std::string_view(c.browser) == "BROWSER")
            qputenv("BROWSER", "firefox");
        else if (*c.browser)
            desktop.program(c.browser);
        EXPECT_EQ(desktop_can_show("application/pdf"), c.shows);
    }
}

TEST_F(SavedInvoicesWindow, OpenInvoiceWithNoProgramForPdfsSaysWhereTheDocumentWasSavedInsteadOfPrepared)
{
    garage_.invoice(invoice_row(garage_.customer("Ann Smith"), "03-04-2023", 10.0, 4));
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    s.select_rows({0});
    // Removes the recording opener so that the real lookup runs. The xdg-mime made below prints
    // nothing and there is no browser, so nothing can show a PDF.
    set_desktop_opener_for_tests({});
    const DesktopOfItsOwn desktop;
    desktop.program("xdg-mime");
    ScriptedModal boxes;
    boxes.expect_error("Print Invoice", "No program for PDF files is installed, so the invoice could not be "
                                        "shown. It was saved as " +
                                            QDir::currentPath() + "/saved_invoices/invoice_4.pdf.");
    const Capture err(std::cerr);
    s.open->click();
    // A missing viewer is told to the user in the box and is not logged as a failure. The document
    // stays on disk, where the message says it is.
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(QFile::exists("saved_invoices/invoice_4.pdf"));
}

TEST_F(SavedInvoicesWindow, DeleteInvoiceRemovesTheHeaderAndItsOneRow)
{
    const auto ann = garage_.customer("Ann Smith");
    const auto oil = garage_.product({.name = "Oil", .cost_price = 1.0, .sale_price = 9.99, .stock = 100});
    garage_.invoice(invoice_row(ann, "03-04-2023", 10.0, 1),
                    {{.product_id = oil, .quantity = 2, .sale_price = 5.0}});
    garage_.invoice(invoice_row(ann, "04-04-2023", 20.0, 2),
                    {{.product_id = oil, .quantity = 4, .sale_price = 5.0}});
    garage_.invoice(invoice_row(ann, "05-04-2023", 30.0, 3),
                    {{.product_id = oil, .quantity = 6, .sale_price = 5.0}});
    const SavedInvoices s = open_window();
    ASSERT_TRUE(s.window);
    // Rows 2 and 1 hold invoices 3 and 2. One click deletes a single invoice, the topmost
    // selected, which is why the question names invoice 2.
    s.select_rows({2, 1});
    {
        ScriptedModal boxes;
        boxes.answer_yes_no("Delete Invoice", "Are you sure you want to delete Invoice 2?", false);
        s.remove->click();
        EXPECT_TRUE(boxes.all_answered());
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoices"), 3);
        EXPECT_EQ(s.ids(), texts({"1", "2", "3"}));
    }
    {
        ScriptedModal boxes;
        boxes.answer_yes_no("Delete Invoice", "Are you sure you want to delete Invoice 2?", true);
        // The row is already gone from the list when the box of success appears.
        boxes.expect_info("Delete Invoice", "Invoice deleted successfully.", [&] {
            EXPECT_EQ(s.ids(), texts({"1", "3"}));
        });
        s.remove->click();
        EXPECT_TRUE(boxes.all_answered());
    }
    EXPECT_EQ(sql_text("SELECT group_concat(id) FROM invoices"), "1,3");
    // Deleting an invoice takes its row from invoices and leaves its rows in invoice_items. The
    // one of invoice 2 is still there, and after the second deletion the table still holds all
    // three.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoice_items WHERE invoice_id = 2"), 1);
    EXPECT_EQ(s.list->selected_row(), 1); // the other selected row stays, selected

    // Already deleted by another window: the row still goes, and the same box follows.
    sql("DELETE FROM invoices WHERE id = 3");
    {
        ScriptedModal boxes;
        boxes.answer_yes_no("Delete Invoice", "Are you sure you want to delete Invoice 3?", true);
        boxes.expect_info("Delete Invoice", "Invoice deleted successfully.");
        s.remove->click();
        EXPECT_TRUE(boxes.all_answered());
    }
    EXPECT_EQ(s.ids(), texts({"1"}));
    s.search_for("");
    EXPECT_EQ(s.ids(), texts({"1"}));
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM invoice_items"), 3);
}

} // namespace
