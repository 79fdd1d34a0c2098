#include "accounts/accounts_summary.h"
#include "app/startup.h"
#include "bookings/booking_store.h"
#include "common/clock.h"
#include "common/list_view.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_document.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_store.h"
#include "store/postgres_engine.h"
#include "store/store.h"
#include "store/store_choice.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"
#include "support/test_server.h"
#include "support/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <latch>
#include <thread>
#include <unistd.h>
#include <variant>

using namespace garage;
using namespace garage::testing;

namespace {

// Desks on one database of the run's server: every action of either opens its own connection, so
// two threads here are two desks.
class TwoDesks : public InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        ASSERT_FALSE(test_server_folder().empty()) << "no test server: run the tests under ctest";
        database_ = std::make_unique<ServerDatabase>(test_server_folder());
        choose_store(database_->uri());
        initialize_db();
    }
    void TearDown() override
    {
        choose_store({});
        database_.reset();
        InTempDir::TearDown();
    }
    // A role of a desk that may only read and write the five tables and use their sequences.
    static std::string desk_role() { return "garage_desk_" + std::to_string(getpid()); }
    std::string desk_role_uri(const std::string& database)
    {
        const std::string role = desk_role();
        PostgresSession admin(server_uri(test_server_folder(), database));
        admin.execute("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role +
                      "') THEN CREATE ROLE " + role + " LOGIN; END IF; END $$");
        admin.execute("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
        admin.execute("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
        return "postgresql:///" + database + "?host=" + test_server_folder() + "&user=" + role;
    }

    std::unique_ptr<ServerDatabase> database_;
    Garage garage_;
};

// Runs work on two threads released together.
template <typename Work> void at_once(Work work)
{
    std::latch start(2);
    std::thread other([&] {
        start.arrive_and_wait();
        work(1);
    });
    start.arrive_and_wait();
    work(0);
    other.join();
}

} // namespace

TEST_F(TwoDesks, SellingTheLastUnitAtOnceStoresExactlyOneInvoiceInEveryRound)
{
    const FixedToday day(QDate(2026, 3, 5));
    const std::int64_t customer = garage_.customer("Ann Jones");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t plug =
            garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 1});
        std::variant<std::monostate, std::int64_t, InvoiceRefused> outcome[2];
        at_once([&](int desk) {
            try {
                outcome[desk] = create_invoice(customer, {{plug, "Spark plug", 5.0, 1}});
            } catch (const InvoiceRefused& refused) {
                outcome[desk] = refused;
            }
        });
        int stored = 0;
        for (const auto& o : outcome) {
            if (std::holds_alternative<std::int64_t>(o)) {
                ++stored;
            } else {
                ASSERT_TRUE(std::holds_alternative<InvoiceRefused>(o))
                    << "a desk's save neither stored nor refused";
                EXPECT_EQ(std::get<InvoiceRefused>(o).reason(), InvoiceRefused::Reason::not_enough_stock);
                EXPECT_EQ(std::get<InvoiceRefused>(o).product_name(), "Spark plug");
            }
        }
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(sql_int(("SELECT stock FROM products WHERE id = " + std::to_string(plug)).c_str()), 0);
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 50);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 50);
    EXPECT_EQ(sql_int("SELECT min(stock) FROM products"), 0);
}

TEST_F(TwoDesks, DesksStartingAtOnceOnAnEmptyDatabaseBothFindTheTables)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const ServerDatabase empty(test_server_folder());
        std::string failure[2];
        at_once([&](int desk) {
            try {
                const auto session = open_session(empty.uri());
                create_missing_tables(*session);
            } catch (const std::exception& e) {
                failure[desk] = e.what();
            }
        });
        EXPECT_EQ(failure[0], "");
        EXPECT_EQ(failure[1], "");
        PostgresSession check(empty.uri());
        auto tables = check.prepare("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'");
        ASSERT_TRUE(tables->step());
        EXPECT_EQ(tables->whole(0), 5);
    }
}

TEST_F(TwoDesks, BookingsAddedAtOnceTakeOneNumberAfterTheOther)
{
    std::vector<std::int64_t> ids[2];
    at_once([&](int desk) {
        for (int i = 0; i < 25; ++i)
            ids[desk].push_back(insert_booking("Desk " + QString::number(desk), "05-03-2026", "MOT", "0113"));
    });
    std::vector<std::int64_t> all = ids[0];
    all.insert(all.end(), ids[1].begin(), ids[1].end());
    std::sort(all.begin(), all.end());
    std::vector<std::int64_t> expected(50);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(all, expected);
    remove_booking(50);
    EXPECT_EQ(insert_booking("Ann", "05-03-2026", "MOT", "0113"), 50);
}

TEST_F(TwoDesks, ASaleWaitingOnAnotherDesksLockFailsAfterTheLockWaitWithNothingStored)
{
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});
    PostgresSession other(database_->uri());
    Transaction holding(other);
    other.execute("SELECT stock FROM products WHERE id = " + std::to_string(oil) + " FOR UPDATE");
    try {
        create_invoice(customer, {{oil, "Oil", 5.0, 1}});
        ADD_FAILURE() << "the sale went through another desk's lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::lock_wait) << e.what();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 0);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 0);
    EXPECT_EQ(sql_int("SELECT stock FROM products"), 4);
}

TEST_F(TwoDesks, SearchesMatchAsTheEmbeddedStoresLikeOnBothEngines)
{
    for (const bool on_server : {false, true}) {
        SCOPED_TRACE(on_server ? "server" : "file");
        choose_store(on_server ? database_->uri() : std::string());
        initialize_db();
        const std::int64_t zoe = garage_.customer("Zo\u00eb");
        garage_.customer("ZO\u00cb");
        garage_.customer("Back\\slash 50%");
        for (int id : {1, 12, 21, 3})
            garage_.invoice({.id = id, .customer_id = zoe, .date = "05-03-2026", .total = 1.5, .vat = 0.3});
        // ASCII letters fold, others match exactly, no escape character.
        const ListCells zoe_found = customer_list_cells("zo\u00eb");
        ASSERT_EQ(zoe_found.size(), 6u);
        EXPECT_EQ(zoe_found[1], "Zo\u00eb");
        EXPECT_EQ(customer_list_cells("k\\s").size(), 6u);
        // A backslash is no escape: "50\%" would otherwise find "50%".
        EXPECT_EQ(customer_list_cells("50\\%").size(), 0u);
        EXPECT_EQ(customer_list_cells("50%").size(), 6u);
        // The invoice's number is matched through its decimal text, listed in number order.
        const ListCells found = saved_invoice_list_cells("1");
        ASSERT_EQ(found.size(), 12u);
        EXPECT_EQ(found[0], "1");
        EXPECT_EQ(found[4], "12");
        EXPECT_EQ(found[8], "21");
    }
}

TEST_F(TwoDesks, TheSameRowsGiveTheSameSummaryAndDocumentOnBothEngines)
{
    write_file("garage_settings.txt",
               "Name: Corvane Motors\nAddress1: Unit 4\nAddress2: Leeds\nPostcode: LS2\n"
               "Contact Number: 0113\nVAT Number: GB 1\nVAT Enabled: True\n");
    QDir().mkpath("images");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save("images/Garage.png"));
    QByteArray summary[2];
    QString document[2];
    QByteArray bytes[2];
    for (const int engine : {0, 1}) {
        choose_store(engine ? database_->uri() : std::string());
        initialize_db();
        // Two customers of one name, lines out of their invoices' order, prices whose sums depend
        // on the order they are added in.
        const std::int64_t ann = garage_.customer("Ann");
        const std::int64_t bob = garage_.customer("Bob");
        const std::int64_t ann_again = garage_.customer("Ann");
        const std::int64_t part =
            garage_.product({.name = "Part", .cost_price = 0.1, .sale_price = 0.7, .stock = 9});
        const std::int64_t later =
            garage_.invoice({.customer_id = bob, .date = "06-03-2026", .total = 3, .vat = 0.6});
        const std::int64_t first =
            garage_.invoice({.customer_id = ann, .date = "05-03-2026", .total = 3, .vat = 0.6});
        const std::int64_t third =
            garage_.invoice({.customer_id = ann_again, .date = "07-03-2026", .total = 3, .vat = 0.6});
        for (const auto& [invoice, price] : std::vector<std::pair<std::int64_t, double>>{
                 {first, 0.1}, {later, 0.2}, {first, 1e16}, {third, 0.3}, {first, -1e16}, {later, 0.7}})
            garage_.line({.invoice_id = invoice, .product_id = part, .quantity = 3, .sale_price = price});
        const SummaryResult result = calculate_and_export("01-03-2026", "31-03-2026");
        ASSERT_EQ(result.outcome, SummaryOutcome::written);
        summary[engine] = read_file(result.file_name);
        ASSERT_TRUE(QFile::remove(result.file_name));
        const std::optional<QString> pdf = generate_pdf(first);
        ASSERT_TRUE(pdf);
        QProcess text;
        text.start("pdftotext", {"-layout", *pdf, "-"});
        ASSERT_TRUE(text.waitForFinished());
        document[engine] = QString::fromUtf8(text.readAllStandardOutput());
        bytes[engine] = read_file(*pdf);
        ASSERT_TRUE(QFile::remove(*pdf));
    }
    EXPECT_FALSE(summary[0].isEmpty());
    EXPECT_EQ(summary[1], summary[0]);
    EXPECT_TRUE(document[0].contains("Part")) << document[0].toStdString();
    EXPECT_EQ(document[1], document[0]);
    // The file itself differs only where the PDF writer stamps the moment it was written.
    const auto unstamped = [](QByteArray pdf) {
        return QString::fromLatin1(pdf).replace(QRegularExpression("\\(D:[0-9+\\-Z']*\\)"), "(D:)");
    };
    EXPECT_EQ(unstamped(bytes[1]), unstamped(bytes[0]));
}

TEST_F(TwoDesks, ADeskRoleThatMayOnlyReadAndWriteFindsTheTablesAndWorks)
{
    const std::string desk = desk_role_uri(database_->name());
    choose_store(desk);
    EXPECT_NO_THROW(initialize_db());
    const std::int64_t customer = insert_customer({0, "Ann", "1 High St", "Leeds", "LS1", "0113"});
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});
    EXPECT_EQ(create_invoice(customer, {{oil, "Oil", 5.0, 1}}), 1);
    EXPECT_EQ(insert_booking("Ann", "05-03-2026", "MOT", "0113"), 1);
    remove_customer(customer);
    EXPECT_EQ(customer_list_cells({}).size(), 0u);
}

TEST_F(TwoDesks, ADeskRoleThatCannotCreateMissingTablesSaysSoAndTheProgramEndsWithOne)
{
    const ServerDatabase empty(test_server_folder());
    const std::string desk = desk_role_uri(empty.name());
    choose_store(desk);
    try {
        initialize_db();
        ADD_FAILURE() << "a role without the right to create tables created them";
    } catch (const StoreError& e) {
        EXPECT_TRUE(
            std::string(e.what()).starts_with("the table customers is missing and cannot be created: "))
            << e.what();
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove(database_url_variable);
    program.setProcessEnvironment(env);
    program.start(GARAGE_PROGRAM_PATH, {QString::fromStdString("--database=" + desk)});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QString::fromStdString(
        "Cannot open the database " + server_name(test_server_folder(), empty.name(), desk_role()) +
        ": the table customers is missing and cannot be created")))
        << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).isEmpty());
}

TEST_F(TwoDesks, AnActionAfterTheServerRestartedConnectsAgain)
{
    const OwnServer server;
    const ServerDatabase own(server.folder());
    choose_store(own.uri());
    initialize_db();
    insert_customer({0, "Ann", "1 High St", "Leeds", "LS1", "0113"});
    server.restart();
    EXPECT_EQ(customer_list_cells({}).size(), 6u);
    EXPECT_EQ(insert_customer({0, "Bob", "2 High St", "Leeds", "LS1", "0113"}), 2);
    choose_store(database_->uri());
}

// A desk whose server stops while one of its windows is open: the window stays as it was and nothing
// is stored, and the same window works again once the server is back.
class ServerStoppedWhileAWindowIsOpen : public TwoDesks
{
protected:
    void SetUp() override
    {
        TwoDesks::SetUp();
        own_ = std::make_unique<ServerDatabase>(server_.folder());
        choose_store(own_->uri());
        initialize_db();
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
            "('Alice Smith', '1 High Street', 'Leeds', 'LS1 1AA', '0113')");
        sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES "
            "('Brake pads', 20.0, 45.0, 8), ('Oil filter', 4.0, 12.5, 3)");
    }
    void TearDown() override
    {
        close_other_windows();
        choose_store(database_->uri());
        own_.reset();
        TwoDesks::TearDown();
    }
    // The one line a handler writes when it cannot reach the server.
    void expect_unreachable(const std::string& err, const std::string& action) const
    {
        EXPECT_TRUE(err.starts_with(action + " failed: could not reach the database server " +
                                    server_name(server_.folder(), own_->name()) + ": "))
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.ends_with("\n")) << err;
    }
    QString store_state() const
    {
        return sql_text(
            "SELECT (SELECT count(*) FROM invoices) || '/' || (SELECT count(*) FROM invoice_items) "
            "|| '/' || (SELECT string_agg(stock::text, ',' ORDER BY id) FROM products) || '/' || "
            "(SELECT count(*) FROM customers)");
    }

    // Stopped with its databases when the test ends, whether halted or not.
    const OwnServer server_;
    std::unique_ptr<ServerDatabase> own_;
    ScriptedModal boxes_;
};

TEST_F(ServerStoppedWhileAWindowIsOpen, SaveInvoiceStoresNothingThenSavesOnceTheServerIsBack)
{
    QPointer<QWidget> w = opened_window("create_invoice_window", create_invoice_ui);
    ASSERT_TRUE(w);
    auto* product = w->findChild<QComboBox*>("product_combo");
    auto* quantity = w->findChild<QLineEdit*>("quantity_entry");
    auto* pending = w->findChild<QListWidget*>("pending_list");
    for (const auto& [id, count] : {std::pair{"1", "2"}, std::pair{"2", "1"}}) {
        product->setEditText(id);
        quantity->setText(count);
        click(w, "add_item_button");
    }
    w->findChild<QComboBox*>("customer_combo")->setEditText("1");
    ASSERT_EQ(pending->count(), 2);

    server_.halt();
    {
        const Capture err(std::cerr);
        click(w, "save_invoice_button");
        expect_unreachable(err.text(), "save_invoice");
    }
    ASSERT_TRUE(w && w->isVisible());
    ASSERT_EQ(pending->count(), 2);
    EXPECT_EQ(pending->item(0)->text(), "Brake pads - 2 x 45.0");
    EXPECT_EQ(pending->item(1)->text(), "Oil filter - 1 x 12.5");
    EXPECT_TRUE(boxes_.calls().empty());

    server_.start();
    EXPECT_EQ(store_state(), "0/0/8,3/1");
    boxes_.expect_info("Invoice Created", "Invoice #1 created successfully!");
    const Capture err(std::cerr);
    click(w, "save_invoice_button");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(boxes_.all_answered());
    EXPECT_EQ(store_state(), "1/2/6,2/1");
}

TEST_F(ServerStoppedWhileAWindowIsOpen, TheCustomerRegisterKeepsItsRowsAndTypedDetailsThenWorksAgain)
{
    QWidget* w = open_customer_window();
    auto* list = w->findChild<ListView*>("customer_list");
    ASSERT_NE(list, nullptr);
    click(w, "add_customer_button");
    const auto dialogs = windows_named("add_customer_dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    QPointer<QWidget> dialog = dialogs.front();
    const char* const fields[] = {"customer_name_entry", "customer_address1_entry", "customer_address2_entry",
                                  "customer_postcode_entry", "customer_phone_entry"};
    const QString typed[] = {"Zoe", "2 Mill Lane", "York", "YO1 2BB", "01904"};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        entry(dialog, fields[i])->setText(typed[i]);

    server_.halt();
    for (const auto& [button, action] : {std::pair{"refresh_customers_button", "refresh_view"},
                                         std::pair{"customer_search_button", "search_customers"}}) {
        SCOPED_TRACE(button);
        const Capture err(std::cerr);
        click(w, button);
        expect_unreachable(err.text(), action);
        ASSERT_EQ(list->rows().rowCount(), 1);
        EXPECT_EQ(list->rows().cell_text(0, 1), "Alice Smith");
    }
    {
        const Capture err(std::cerr);
        click(dialog, "save_customer_button");
        expect_unreachable(err.text(), "save_new_customer");
    }
    ASSERT_TRUE(dialog && dialog->isVisible());
    for (std::size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(entry(dialog, fields[i])->text(), typed[i]);
    EXPECT_TRUE(boxes_.calls().empty());

    server_.start();
    boxes_.expect_info("Success", "Customer added successfully!");
    const Capture err(std::cerr);
    click(dialog, "save_customer_button");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(boxes_.all_answered());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    ASSERT_EQ(list->rows().rowCount(), 2);
    EXPECT_EQ(list->rows().cell_text(1, 0), "2");
    EXPECT_EQ(list->rows().cell_text(1, 1), "Zoe");
    EXPECT_EQ(store_state(), "0/0/8,3/2");
}

TEST_F(TwoDesks, AServerDownAtStartIsNamedOnOneLineAndInABoxThenTheProgramEndsWithOne)
{
    const std::string socket = "host=/nonexistent-socket-folder";
    const struct
    {
        std::string uri;
        std::string name; // how the line and the box name the store
    } cases[] = {
        {"postgresql://clerk:s3cret@/garage?" + socket, "postgresql://clerk:****@/garage?" + socket},
        {"postgresql:///garage?" + socket + "&%70assword=s3cret",
         "postgresql:///garage?" + socket + "&password=****"},
        {socket + " dbname=garage password=ab\\ s3cret", socket + " dbname=garage password=****"},
        {socket + " dbname=garage sslpassword=s3cret", socket + " dbname=garage"},
        {socket + " dbname=garage password s3cret", "an address that libpq cannot read"},
        {"postgresql:///garage?password=pa%zzs3cret", "an address that libpq cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string why;
        try {
            open_session(c.uri);
        } catch (const StoreError& e) {
            why = e.what();
        }
        ASSERT_TRUE(why.starts_with("could not reach the database server " + c.name)) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
        QString box_text = QString::fromStdString(why);
        box_text[0] = 'C';

        std::string program = "corvane-billing";
        std::string option = "--database=" + c.uri;
        char* argv[] = {program.data(), option.data(), nullptr};
        ScriptedModal boxes;
        boxes.expect_error("Database Error", box_text);
        const Capture err(std::cerr);
        const Capture out(std::cout);
        EXPECT_EQ(run_program(2, argv), 1);
        EXPECT_EQ(err.text(), "Cannot open the database " + c.name + ": " + why + "\n");
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
}

TEST_F(TwoDesks, ATextHoldingANulIsRefusedOnTheServerWithNothingStored)
{
    const QString name = QString("Ann") + QChar(0) + "Jones";
    try {
        insert_customer({0, name, "1 High St", "Leeds", "LS1", "0113"});
        ADD_FAILURE() << "the server took a text holding a NUL";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::refused) << e.what();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 0);
    // The embedded file keeps taking it.
    choose_store({});
    initialize_db();
    const std::int64_t id = insert_customer({0, name, "1 High St", "Leeds", "LS1", "0113"});
    EXPECT_EQ(find_customer(id)->name, name);
}

TEST_F(TwoDesks, ATableOfTheSameNameInOtherCaseCountsAsPresentOnBothEngines)
{
    const ServerDatabase fresh(test_server_folder());
    for (const std::string& uri : {std::string(), fresh.uri()}) {
        SCOPED_TRACE(uri.empty() ? "file" : "server");
        choose_store(uri);
        sql("CREATE TABLE \"Customers\" (id BIGINT, name TEXT)");
        EXPECT_NO_THROW(initialize_db());
        EXPECT_EQ(sql_int("SELECT count(*) FROM products"), 0);
        EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 0);
        EXPECT_EQ(sql_int("SELECT count(*) FROM \"Customers\""), 0);
    }
    choose_store(database_->uri());
}
