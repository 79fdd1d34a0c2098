#include "common/clock.h"
#include "common/grid.h"
#include "common/numbers.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_store.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace garage;
using namespace garage::testing;

namespace {

TEST(IdentifierIn, TakesTheWholeNumberBeforeTheFirstHyphen)
{
    const struct
    {
        const char* text;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"7", 7},
        {"7 - Brake pads", 7},
        {"12 - Tyre 205/55 - R16", 12},
        {" 42 ", 42},
        {"+3 - x", 3},
        {"7-", 7},
        {"", std::nullopt},
        {" - Brake pads", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"Brake pads - 7", std::nullopt},
        {"12.0", std::nullopt},
        {"12.0 - Oil", std::nullopt},
        {"7x - y", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(identifier_in(c.text), c.id);
    }
}

// A garage with two customers and a few products, today fixed, and the Create Invoice windows
// the test opened closed at its end.
class CreateInvoice : public InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        initialize_db(store_);
        sql("INSERT INTO customers (id, name, address1, address2, postcode, phone) VALUES "
            "(1, 'Alice Smith', '1 High Street', 'Leeds', 'LS1 1AA', '0113 000001'), "
            "(2, 'Bob Jones', '2 Mill Lane', 'York', 'YO1 2BB', '01904 000002')");
        sql("INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES "
            "(1, 'Brake pads', 20.0, 45.0, 8), (2, 'Oil filter', 4.0, 12.5, 3), "
            "(3, 'Labour', 0.0, 10.1, 9999), (4, 'Wiper blades', 3.0, 5.2, 10), "
            "(5, 'Coolant', 2.0, 4.0, 10), (6, 'Washer', 0.0, 0.1, 10)");
    }
    void TearDown() override
    {
        // One at a time: a window takes its combo boxes' pop-ups, top-level widgets too, with it.
        while (QWidget* w = any_window())
            delete w;
        InTempDir::TearDown();
    }

    static QWidget* any_window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "create_invoice_window")
                return w;
        return nullptr;
    }
    QWidget* open_window()
    {
        QWidget* w = opened_window("create_invoice_window", [this] { create_invoice_ui(store_); });
        EXPECT_NE(w, nullptr) << "no Create Invoice window opened";
        return w;
    }

    static QComboBox* customer(QWidget* w) { return w->findChild<QComboBox*>("customer_combo"); }
    static QComboBox* product(QWidget* w) { return w->findChild<QComboBox*>("product_combo"); }
    static QLineEdit* quantity(QWidget* w) { return w->findChild<QLineEdit*>("quantity_entry"); }
    static QListWidget* list(QWidget* w) { return w->findChild<QListWidget*>("pending_list"); }
    static void click(QWidget* w, const char* button) { w->findChild<QPushButton*>(button)->click(); }

    static void add(QWidget* w, const QString& product_text, const QString& quantity_text)
    {
        product(w)->setEditText(product_text);
        quantity(w)->setText(quantity_text);
        click(w, "add_item_button");
    }
    static void save(QWidget* w, const QString& customer_text)
    {
        customer(w)->setEditText(customer_text);
        click(w, "save_invoice_button");
    }
    static QStringList rows(QWidget* w)
    {
        QStringList texts;
        for (int i = 0; i < list(w)->count(); ++i)
            texts.append(list(w)->item(i)->text());
        return texts;
    }
    static QStringList entries(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }
    long long stock_of(int product_id)
    {
        return sql_int(
            QString("SELECT stock FROM products WHERE id = %1").arg(product_id).toUtf8().constData());
    }
    static double real_at(const char* query)
    {
        SQLite::Database db("invoice_app.db", SQLite::OPEN_READONLY);
        SQLite::Statement q(db, query);
        EXPECT_TRUE(q.executeStep()) << query;
        return q.getColumn(0).getDouble();
    }
    // Invoices, lines and each product's stock, to show that a refused save changed nothing.
    QString store_state()
    {
        return sql_text(
            "SELECT (SELECT COUNT(*) FROM invoices) || '/' || (SELECT COUNT(*) FROM invoice_items) "
            "|| '/' || (SELECT group_concat(stock) FROM (SELECT stock FROM products ORDER BY id) AS t)");
    }

    const FixedToday today_{QDate(2026, 3, 7)};
};

class CreateInvoiceLayout : public CreateInvoice
{
};

TEST_F(CreateInvoiceLayout, PutsEveryControlOnItsGridAndGrowsToItsContents)
{
    ScriptedModal boxes;
    QWidget* w = open_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Create Invoice");
    // 500 x 450 unless the contents need more, so that Save Invoice is never cut off.
    EXPECT_EQ(w->size(), QSize(500, 450).expandedTo(w->minimumSizeHint()));
    EXPECT_EQ(w->size(), for_fonts(QSize(500, 450), QSize(500, 519)));
    EXPECT_TRUE(quantity(w)->text().isEmpty());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->parentWidget(), nullptr);

    auto named = [w](const char* name) { return w->findChild<QWidget*>(name); };
    QWidget* labels[] = {label_with_text(w, "Customer:"), label_with_text(w, "Product:"),
                         label_with_text(w, "Quantity:")};
    expect_placements({
        {labels[0], {0, 0, 1, 1, Sticky::east, {10, 10}}},
        {named("customer_combo"), {0, 1, 1, 1, Sticky::none, {10, 10}}},
        {labels[1], {1, 0, 1, 1, Sticky::east, {10, 10}}},
        {named("product_combo"), {1, 1, 1, 1, Sticky::none, {10, 10}}},
        {labels[2], {2, 0, 1, 1, Sticky::east, {10, 10}}},
        {named("quantity_entry"), {2, 1, 1, 1, Sticky::none, {10, 10}}},
        {named("add_item_button"), {3, 1, 1, 1, Sticky::ew, {0, 10}}},
        {named("delete_item_button"), {3, 2, 1, 1, Sticky::ew, {0, 10}}},
        {named("pending_list"), {4, 0, 1, 3, Sticky::none, {10, 10}}},
        {named("save_invoice_button"), {5, 1, 1, 1, Sticky::ew, {0, 10}}},
    });
    for (QWidget* label : labels) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font(), QFont("Helvetica", 14));
    }
    for (const char* control : {"customer_combo", "product_combo", "quantity_entry", "add_item_button",
                                "delete_item_button", "pending_list", "save_invoice_button"}) {
        SCOPED_TRACE(control);
        EXPECT_EQ(named(control)->font(), QFont("Helvetica", 12));
    }

    const QString buttons[][2] = {{"add_item_button", "Add Item"},
                                  {"delete_item_button", "Delete Item"},
                                  {"save_invoice_button", "Save Invoice"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b[0].toStdString());
        auto* button = w->findChild<QPushButton*>(b[0]);
        EXPECT_EQ(button->text(), b[1]);
        const QImage face = button->grab().toImage();
        EXPECT_EQ(face.pixelColor(4, face.height() / 2), QColor(173, 216, 230));
    }

    QListWidget* pending = list(w);
    EXPECT_EQ(pending->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(pending->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(pending->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(pending->viewport()->width(), width_for_characters(pending, 50));
    add(w, "1", "1");
    EXPECT_EQ(pending->viewport()->height(), 10 * pending->sizeHintForRow(0));
    EXPECT_EQ(pending->visualItemRect(pending->item(0)).width(), pending->viewport()->width());
    EXPECT_TRUE(customer(w)->isEditable());
    EXPECT_TRUE(product(w)->isEditable());
}

TEST_F(CreateInvoice, OffersTheEntriesReadWhenTheWindowOpened)
{
    ScriptedModal boxes;
    QWidget* w = open_window();
    sql("INSERT INTO customers (id, name, address1, address2, postcode, phone) VALUES (3, 'Cara', '', '', "
        "'', '')");
    sql("UPDATE products SET name = 'Renamed' WHERE id = 1");
    EXPECT_EQ(entries(customer(w)), QStringList({"1 - Alice Smith", "2 - Bob Jones"}));
    EXPECT_EQ(entries(product(w)), QStringList({"1 - Brake pads", "2 - Oil filter", "3 - Labour",
                                                "4 - Wiper blades", "5 - Coolant", "6 - Washer"}));
    EXPECT_EQ(customer(w)->currentText(), "");
    EXPECT_EQ(product(w)->currentText(), "");

    QWidget* later = open_window();
    EXPECT_EQ(entries(customer(later)).last(), "3 - Cara");
    EXPECT_EQ(entries(product(later)).first(), "1 - Renamed");
}

TEST_F(CreateInvoice, AddsALineForAPickedOrTypedProduct)
{
    ScriptedModal boxes;
    QWidget* w = open_window();
    product(w)->setCurrentIndex(1);
    quantity(w)->setText("2");
    click(w, "add_item_button");
    add(w, "1", "3");
    add(w, "3 - whatever was typed", " 4 ");
    EXPECT_EQ(rows(w), QStringList({"Oil filter - 2 x 12.5", "Brake pads - 3 x 45.0", "Labour - 4 x 10.1"}));
    EXPECT_EQ(product(w)->currentText(), "3 - whatever was typed");
    EXPECT_EQ(quantity(w)->text(), " 4 ");
    EXPECT_EQ(list(w)->selectionModel()->selectedRows().size(), 0);
}

TEST_F(CreateInvoice, KeepsATypedIdentifierAsTyped)
{
    sql("INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES (70, 'Tyre', 40.0, 80.0, 4)");
    ScriptedModal boxes;
    QWidget* w = open_window();
    QLineEdit* typed = product(w)->lineEdit();
    QApplication::setActiveWindow(w);
    typed->setFocus();
    for (const auto& [key, text] : {std::pair{Qt::Key_7, "7"}, std::pair{Qt::Key_Return, "\r"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(typed, &press);
    }
    EXPECT_EQ(product(w)->currentText(), "7")
        << (product(w)->completer() ? "has completer" : "none") << " focus " << typed->hasFocus();
    EXPECT_EQ(product(w)->count(), 7);
    quantity(w)->setText("1");
    boxes.expect_error("Stock Error", "Not enough stock available or invalid quantity");
    click(w, "add_item_button");
    EXPECT_EQ(rows(w), QStringList());
}

TEST_F(CreateInvoice, RefusesALineThatStockCannotCover)
{
    // Brake pads have 8 in stock.
    const struct
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> earlier;
        const char* product;
        const char* quantity;
    } cases[] = {
        {"one above the stock", {}, "1 - Brake pads", "9"},
        {"no such product", {}, "77", "1"},
        {"zero", {}, "1 - Brake pads", "0"},
        {"negative", {}, "1 - Brake pads", "-2"},
        {"pending lines of the same product count", {{"1", "5"}}, "1 - Brake pads", "5"},
        {"every pending line counts", {{"1", "3"}, {"2", "1"}, {"1", "3"}}, "1", "3"},
        {"far beyond any stock", {{"1", "8"}}, "1", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedModal boxes;
        QWidget* w = open_window();
        for (const auto& [p, q] : c.earlier)
            add(w, p, q);
        const QStringList before = rows(w);
        boxes.expect_error("Stock Error", "Not enough stock available or invalid quantity");
        add(w, c.product, c.quantity);
        EXPECT_EQ(rows(w), before);
        delete w;
    }
}

TEST_F(CreateInvoice, AcceptsLinesUpToTheStockTogether)
{
    ScriptedModal boxes;
    QWidget* w = open_window();
    add(w, "1", "5");
    add(w, "2", "3");
    add(w, "1", "3");
    EXPECT_EQ(rows(w),
              QStringList({"Brake pads - 5 x 45.0", "Oil filter - 3 x 12.5", "Brake pads - 3 x 45.0"}));
}

TEST_F(CreateInvoice, AbandonsAddItemOnTextThatYieldsNoNumber)
{
    const struct
    {
        const char* product;
        const char* quantity;
        const char* diagnostic;
    } cases[] = {
        {"", "1", "add_item failed: the product text yields no identifier\n"},
        {"-1 - Brake pads", "1", "add_item failed: the product text yields no identifier\n"},
        {"Brake pads", "1", "add_item failed: the product text yields no identifier\n"},
        {"1.0", "1", "add_item failed: the product text yields no identifier\n"},
        {"abc", "abc", "add_item failed: the product text yields no identifier\n"},
        {"1", "", "add_item failed: the quantity is not a whole number\n"},
        {"1", "1.5", "add_item failed: the quantity is not a whole number\n"},
        {"1", "two", "add_item failed: the quantity is not a whole number\n"},
    };
    ScriptedModal boxes;
    QWidget* w = open_window();
    add(w, "2", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " / " + c.quantity);
        Capture err(std::cerr);
        add(w, c.product, c.quantity);
        EXPECT_EQ(err.text(), c.diagnostic);
        EXPECT_EQ(rows(w), QStringList({"Oil filter - 1 x 12.5"}));
    }
}

TEST_F(CreateInvoice, DeletesTheSelectedLine)
{
    ScriptedModal boxes;
    QWidget* w = open_window();
    boxes.expect_info("Selection Error", "Please select an item to delete.");
    click(w, "delete_item_button");

    add(w, "1", "1");
    add(w, "2", "2");
    add(w, "3", "3");
    list(w)->setCurrentRow(1);
    click(w, "delete_item_button");
    EXPECT_EQ(rows(w), QStringList({"Brake pads - 1 x 45.0", "Labour - 3 x 10.1"}));
    EXPECT_EQ(list(w)->selectionModel()->selectedRows().size(), 0);

    boxes.expect_info("Selection Error", "Please select an item to delete.");
    click(w, "delete_item_button");
    EXPECT_EQ(rows(w).size(), 2);

    // The deleted line is gone from what is saved, not only from the list.
    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
    save(w, "1");
    EXPECT_EQ(sql_text("SELECT group_concat(product_id || 'x' || quantity, ' ') FROM invoice_items"),
              "1x1 3x3");
}

TEST_F(CreateInvoice, SavesTheInvoiceWithItsLinesAndTakesTheStock)
{
    SKIP_ON_SERVER("reads the stored doubles straight from the file");
    ScriptedModal boxes;
    QPointer<QWidget> w = open_window();
    add(w, "3", "2");
    add(w, "4", "1");
    add(w, "5", "3");
    customer(w)->setCurrentIndex(1);
    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!", [&] {
        // The window closes only once the box is dismissed.
        EXPECT_TRUE(w && w->isVisible());
    });
    click(w, "save_invoice_button");
    EXPECT_TRUE(!w || !w->isVisible());

    EXPECT_EQ(sql_text("SELECT id || '|' || customer_id || '|' || date FROM invoices"), "1|2|07-03-2026");
    EXPECT_EQ(shortest_text(real_at("SELECT total FROM invoices")), "37.4");
    EXPECT_EQ(shortest_text(real_at("SELECT vat FROM invoices")), "7.48");
    EXPECT_EQ(real_at("SELECT vat FROM invoices"), real_at("SELECT total FROM invoices") * 0.2);
    EXPECT_EQ(
        sql_text(
            "SELECT group_concat(invoice_id || ':' || product_id || ':' || quantity || ':' || sale_price, "
            "' ') FROM (SELECT * FROM invoice_items ORDER BY id) AS t"),
        "1:3:2:10.1 1:4:1:5.2 1:5:3:4.0");
    EXPECT_EQ(store_state(), "1/3/8,3,9997,9,7,10");
}

TEST_F(CreateInvoice, StoresTheUnroundedTotalAndVat)
{
    SKIP_ON_SERVER("reads the stored doubles straight from the file");
    ScriptedModal boxes;
    const std::int64_t id = create_invoice(store_, 1, {{6, "Washer", 0.1, 3}});
    EXPECT_EQ(id, 1);
    EXPECT_EQ(sql_text("SELECT typeof(total) || ' ' || typeof(vat) FROM invoices"), "real real");
    EXPECT_EQ(real_at("SELECT total FROM invoices"), 0.30000000000000004);
    EXPECT_EQ(real_at("SELECT vat FROM invoices"), 0.06000000000000001);
    EXPECT_EQ(create_invoice(store_, 2, {{2, "Oil filter", 12.5, 1}}), 2);
}

TEST_F(CreateInvoice, KeepsThePriceReadWhenTheLineWasAdded)
{
    SKIP_ON_SERVER("compares the embedded store's text of stored doubles");
    ScriptedModal boxes;
    QWidget* w = open_window();
    add(w, "1", "1");
    sql("UPDATE products SET sale_price = 50.0 WHERE id = 1");
    add(w, "1", "1");
    EXPECT_EQ(rows(w), QStringList({"Brake pads - 1 x 45.0", "Brake pads - 1 x 50.0"}));
    sql("UPDATE products SET sale_price = 60.0 WHERE id = 1");
    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
    save(w, "1");
    EXPECT_EQ(
        sql_text("SELECT group_concat(sale_price, ' ') FROM (SELECT * FROM invoice_items ORDER BY id) AS t"),
        "45.0 50.0");
    EXPECT_EQ(real_at("SELECT total FROM invoices"), 95.0);
}

TEST_F(CreateInvoice, ParsesTheCustomerBeforeLookingAtThePendingLines)
{
    ScriptedModal boxes;
    QPointer<QWidget> w = open_window();
    {
        Capture err(std::cerr);
        save(w, "");
        EXPECT_EQ(err.text(), "save_invoice failed: the customer text yields no identifier\n");
    }
    boxes.expect_error("Error", "No items added to the invoice.");
    save(w, "1 - Alice Smith");

    add(w, "1", "1");
    list(w)->setCurrentRow(0);
    click(w, "delete_item_button");
    boxes.expect_error("Error", "No items added to the invoice.");
    save(w, "1");

    add(w, "1", "1");
    {
        Capture err(std::cerr);
        save(w, "Alice Smith");
        EXPECT_EQ(err.text(), "save_invoice failed: the customer text yields no identifier\n");
    }
    EXPECT_EQ(store_state(), "0/0/8,3,9999,10,10,10");
    EXPECT_TRUE(w && w->isVisible());
    EXPECT_EQ(rows(w), QStringList({"Brake pads - 1 x 45.0"}));
}

// What may change in another window while the lines are pending, and the box that Save Invoice
// then shows instead of storing the invoice.
TEST_F(CreateInvoice, TestsCustomerAndStockAgainWhenSaving)
{
    SKIP_ON_SERVER("changes the store in the embedded store's dialect");
    const struct
    {
        const char* what;
        const char* customer;
        const char* meanwhile;
        const char* title;
        const char* text;
    } cases[] = {
        {"customer never existed", "9", "", "Error", "Customer not found."},
        {"customer deleted", "2", "DELETE FROM customers WHERE id = 2", "Error", "Customer not found."},
        {"product deleted", "1", "DELETE FROM products WHERE id = 2", "Stock Error",
         "Not enough stock available for Oil filter."},
        {"stock sold", "1", "UPDATE products SET stock = 7 WHERE id = 1", "Stock Error",
         "Not enough stock available for Brake pads."},
        {"renamed product keeps its line's name", "1",
         "UPDATE products SET stock = 2, name = 'Filter' WHERE id = 2", "Stock Error",
         "Not enough stock available for Oil filter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM customers");
        sql("INSERT INTO customers (id, name, address1, address2, postcode, phone) VALUES "
            "(1, 'Alice Smith', '', '', '', ''), (2, 'Bob Jones', '', '', '', '')");
        sql("DELETE FROM products");
        sql("INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES "
            "(1, 'Brake pads', 20.0, 45.0, 8), (2, 'Oil filter', 4.0, 12.5, 3)");
        ScriptedModal boxes;
        QPointer<QWidget> w = open_window();
        add(w, "1", "5");
        add(w, "2", "3");
        add(w, "1", "3");
        if (*c.meanwhile)
            sql(c.meanwhile);
        const QString before = store_state();
        boxes.expect_error(c.title, c.text);
        save(w, c.customer);
        EXPECT_EQ(store_state(), before);
        ASSERT_TRUE(w && w->isVisible());
        EXPECT_EQ(rows(w).size(), 3);

        // Once the user has put it right, the same window saves.
        sql("INSERT OR REPLACE INTO customers (id, name, address1, address2, postcode, phone) VALUES "
            "(2, 'Bob Jones', '', '', '', '')");
        sql("INSERT OR REPLACE INTO products (id, name, cost_price, sale_price, stock) VALUES "
            "(1, 'Brake pads', 20.0, 45.0, 8), (2, 'Oil filter', 4.0, 12.5, 3)");
        boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
        save(w, "2");
        EXPECT_EQ(sql_text("SELECT customer_id FROM invoices"), "2");
        EXPECT_EQ(sql_text("SELECT group_concat(stock) FROM products"), "0,0");
        sql("DELETE FROM invoices");
        sql("DELETE FROM invoice_items");
        sql("DELETE FROM sqlite_sequence");
        delete w;
    }
}

// A stock cell edited by hand in the file counts as the whole number the store reads from it, and the
// sale takes its lines' sum from the cell as the store subtracts.
TEST_F(CreateInvoice, CountsAHandEditedStockAsTheWholeNumberItStartsWith)
{
    SKIP_ON_SERVER("stores cells of other types in the embedded file");
    const struct
    {
        const char* what;
        const char* stock;
        bool sold;
        const char* after;
    } cases[] = {
        {"text that is no number", "'none'", false, "text:none"},
        {"text that starts with the number", "'5 boxes'", true, "integer:1"},
        {"text that starts with too small a number", "'3 boxes'", false, "text:3 boxes"},
        {"a fraction above the sum", "4.5", true, "real:0.5"},
        {"a fraction below the next whole number", "3.99", false, "real:3.99"},
        {"a number past the largest whole number", "1e300", true, "real:1.0e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql(("UPDATE products SET stock = " + std::string(c.stock) + " WHERE id = 1").c_str());
        const std::vector<PendingItem> lines{
            {1, "Brake pads", 45.0, 3}, {2, "Oil filter", 12.5, 1}, {1, "Brake pads", 45.0, 1}};
        if (c.sold) {
            EXPECT_GT(create_invoice(store_, 1, lines), 0);
        } else {
            try {
                create_invoice(store_, 1, lines);
                ADD_FAILURE() << "the invoice was stored";
            } catch (const InvoiceRefused& e) {
                EXPECT_EQ(e.reason(), InvoiceRefused::Reason::not_enough_stock);
                EXPECT_EQ(e.product_name(), "Brake pads");
            }
        }
        EXPECT_EQ(sql_text("SELECT typeof(stock) || ':' || stock FROM products WHERE id = 1"), c.after);
        EXPECT_EQ(sql_int("SELECT stock FROM products WHERE id = 2"), c.sold ? 2 : 3);
        EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), c.sold ? 3 : 0);
        sql("UPDATE products SET stock = 3 WHERE id = 2");
        sql("DELETE FROM invoices");
        sql("DELETE FROM invoice_items");
    }
}

TEST_F(CreateInvoice, StoresNothingWhenTheStoreFailsHalfWay)
{
    SKIP_ON_SERVER("makes the store fail through a trigger of the file");
    sql("CREATE TRIGGER second_line_fails BEFORE INSERT ON invoice_items "
        "WHEN (SELECT COUNT(*) FROM invoice_items) >= 1 BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    ScriptedModal boxes;
    QPointer<QWidget> w = open_window();
    add(w, "1", "2");
    add(w, "2", "1");
    {
        Capture err(std::cerr);
        save(w, "1");
        EXPECT_EQ(err.text(), "save_invoice failed: disk trouble\n");
    }
    EXPECT_EQ(store_state(), "0/0/8,3,9999,10,10,10");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM sqlite_sequence WHERE name IN ('invoices', 'invoice_items')"), 0);
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(rows(w), QStringList({"Brake pads - 2 x 45.0", "Oil filter - 1 x 12.5"}));

    sql("DROP TRIGGER second_line_fails");
    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
    save(w, "1");
    EXPECT_EQ(store_state(), "1/2/6,2,9999,10,10,10");
}

TEST_F(CreateInvoice, TwoWindowsKeepTheirOwnLinesAndCannotOversellTogether)
{
    ScriptedModal boxes;
    QPointer<QWidget> first = open_window();
    QPointer<QWidget> second = open_window();
    add(first, "1", "6");
    add(second, "1", "8");
    add(second, "2", "1");
    EXPECT_EQ(rows(first), QStringList({"Brake pads - 6 x 45.0"}));
    EXPECT_EQ(rows(second), QStringList({"Brake pads - 8 x 45.0", "Oil filter - 1 x 12.5"}));

    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
    save(first, "1");
    boxes.expect_error("Stock Error", "Not enough stock available for Brake pads.");
    save(second, "2");
    EXPECT_EQ(store_state(), "1/1/2,3,9999,10,10,10");
    ASSERT_TRUE(second && second->isVisible());

    list(second)->setCurrentRow(0);
    click(second, "delete_item_button");
    add(second, "1", "2");
    boxes.expect_info("Invoice Created", "Invoice #2 created successfully!");
    save(second, "2");
    EXPECT_EQ(store_state(), "2/3/0,2,9999,10,10,10");
}

} // namespace
