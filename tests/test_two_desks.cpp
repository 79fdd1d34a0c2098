/*
 * Runs several desks against one PostgreSQL database and checks that they neither lose nor double
 * each other's work. Each desk is a Store of its own, driven from threads, windows or the whole
 * program, and the results are read back with plain SQL. The fixtures build on one another:
 * TwoDesks gives a database and the desks, and the ones derived from it add a server that can be
 * stopped, or a link that cuts, holds and counts what passes. The later tests follow a committed
 * change through its announcement to the listening desk and the refill of its open lists. Tests
 * wait by polling a state for a bounded time or by serving the event loop, since changes arrive
 * through it.
 */
#include "accounts/accounts_summary.h"
#include "app/startup.h"
#include "bookings/booking_store.h"
#include "bookings/bookings_panel.h"
#include "common/clock.h"
#include "common/follow.h"
#include "common/grid.h"
#include "common/list_view.h"
#include "customers/customer_store.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_document.h"
#include "invoicing/invoice_store.h"
#include "invoicing/saved_invoices_store.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_file.h"
#include "stock/stock_store.h"
#include "stock/stock_window.h"
#include "store/backup.h"
#include "store/change_listener.h"
#include "store/postgres_engine.h"
#include "store/schema.h"
#include "store/settings_rows.h"
#include "store/sqlite_engine.h"
#include "store/store.h"
#include "store/store_choice.h"
#include "store/table_figures.h"
#include "support/fault_proxy.h"
#include "support/fixture.h"
#include "support/garage.h"
#include "support/scripted_modal.h"
#include "support/test_server.h"
#include "support/windows.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <latch>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <variant>

using namespace garage;
using namespace garage::testing;

namespace {

// Desks on one database of the run's server: each desk is a store of its own, with its own
// connection, so the two threads of at_once are two desks.
class TwoDesks : public InTempDir
{
protected:
    // The base is set up first and store_ then replaced by one on the server. An assertion that
    // fails here keeps the test's body from running, but TearDown still runs and copes with a
    // database_ that was never made.
    void SetUp() override
    {
        InTempDir::SetUp();
        ASSERT_FALSE(test_server_folder().empty()) << "no test server: run the tests under ctest";
        database_ = std::make_unique<ServerDatabase>(test_server_folder());
        // Three stores share one address but not a connection. Only store_ creates the tables, so
        // the desks find them ready.
        store_ = Store::server(database_->uri());
        for (Store& desk : desks_)
            desk = Store::server(database_->uri());
        initialize_db(store_);
    }
    // Undoes SetUp backwards: the stores let go of the database before its object is destroyed,
    // because PostgreSQL will not drop a database that still has sessions on it.
    void TearDown() override
    {
        for (Store& desk : desks_)
            desk = Store();
        store_ = Store();
        database_.reset();
        InTempDir::TearDown();
    }
    // A role of a desk that may only read and write the five tables and use their sequences.
    static std::string desk_role() { return "garage_desk_" + std::to_string(getpid()); }
    std::string desk_role_uri(const std::string& database)
    {
        // GRANT ... ON ALL TABLES reaches the tables that exist when it runs and none created
        // later, so a test that adds a table afterwards has to call this again. Roles belong to
        // the whole server, and the process number in the name keeps test processes apart.
        return role_uri(database, desk_role(),
                        {"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {role}",
                         "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO {role}"});
    }
    // The address of role on database, a login role given the grants ({role} written for its name).
    static std::string role_uri(const std::string& database, const std::string& role,
                                const std::vector<std::string>& grants)
    {
        // The session is opened on the database the role is meant for, since grants on tables act
        // only in the database one is connected to.
        PostgresSession admin(server_uri(test_server_folder(), database));
        // CREATE ROLE has no IF NOT EXISTS, so the block looks in pg_roles first. A role made by
        // an earlier call is kept, along with the grants it already has.
        admin.execute("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role +
                      "') THEN CREATE ROLE " + role + " LOGIN; END IF; END $$");
        // Each grant is taken as a copy because the replacement alters it. It must contain {role}:
        // without it find gives npos, and replace throws std::out_of_range. Only the first
        // occurrence is replaced.
        for (std::string grant : grants)
            admin.execute(grant.replace(grant.find("{role}"), 6, role));
        // A host that is a folder's path makes libpq connect through the Unix socket in that
        // folder instead of over the network.
        return "postgresql:///" + database + "?host=" + test_server_folder() + "&user=" + role;
    }

    std::unique_ptr<ServerDatabase> database_;
    // Built when the fixture is constructed, before SetUp assigns the server's store to store_;
    // rows made through it afterwards belong to the database store_ then points to.
    Garage garage_{store_};
    Store desks_[2];
};

// Runs work on two threads released together.
template <typename Work> void at_once(Work work)
{
    // Both threads count the latch down and wait on it, so neither starts its work until the other
    // is ready. An exception that leaves work ends the whole program, so work that may fail
    // catches it and records it under its desk's number.
    std::latch start(2);
    std::thread other([&] {
        start.arrive_and_wait();
        work(1);
    });
    start.arrive_and_wait();
    work(0);
    other.join();
}

// Serves the event loop until done holds, for a bounded number of its waits; whether it held.
bool serve_events_until(const std::function<bool()>& done, int waits = 800)
{
    // WaitForMoreEvents sleeps until some event comes, and without this timer a quiet loop would
    // never look at done again. At 25 ms a wait, 800 waits last at most about 20 seconds; other
    // events use them up sooner.
    QTimer wake;
    wake.start(std::chrono::milliseconds(25));
    for (int i = 0; i < waits && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Asked once more after the loop, because the last wait may have been the one that made it
    // true.
    return done();
}

// Until the desk listens for other desks' changes, serving the event loop meanwhile: its lists
// follow them from then on, refilled once for what came before.
bool listens(const Store& desk)
{
    return serve_events_until([&] { return desk.changes()->listening(); });
}

// Starts the program in this process on uri, which a start-up failure ends with status 1 after
// naming it (why) on one line and, since a desk started from the menu has no terminal, in a box.
void expect_start_refused(const std::string& uri, const std::string& shown, const std::string& why)
{
    // The box shows the same sentence as the line on standard error, only with a capital at its
    // start, so why must not be empty.
    QString box_text = QString::fromStdString(why);
    box_text[0] = box_text[0].toUpper();
    // Held in variables because argv needs writable characters that live as long as the call; the
    // list ends with a null pointer, as that of main does.
    std::string program = "corvane-billing";
    std::string option = "--database=" + uri;
    char* argv[] = {program.data(), option.data(), nullptr};
    ScriptedModal boxes;
    // The box has to be expected before the program runs, since run_program does not return until
    // the modal box has been answered.
    boxes.expect_error("Database Error", box_text);
    const Capture err(std::cerr);
    const Capture out(std::cout);
    EXPECT_EQ(run_program(2, argv), 1);
    EXPECT_EQ(err.text(), "Cannot open the database " + shown + ": " + why + "\n");
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// Polls query on session until it gives want, for a bounded number of tries; whether it did.
bool comes_to(Session& session, const std::string& query, long long want)
{
    // Prepared once and reset before each try, so every try runs the query afresh; 1,000 tries
    // with 5 ms between them are at least 5 seconds. The session must not be inside a transaction,
    // in which PostgreSQL would keep showing the same picture of pg_stat_activity.
    auto poll = session.prepare(query);
    for (int tries = 0; tries < 1000; ++tries) {
        poll->reset();
        if (poll->step() && poll->whole(0) == want)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST_F(TwoDesks, SellingTheLastUnitAtOnceStoresExactlyOneInvoiceInEveryRound)
{
    const FixedToday day(QDate(2026, 3, 5));
    const std::int64_t customer = garage_.customer("Ann Jones");
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // Every round sells a new product with a single unit, so the rounds do not depend on each
        // other and each of them is a fresh race for the last one.
        const std::int64_t plug =
            garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 1});
        // Each thread writes only its own element, so no lock is needed. The empty state stays
        // when a desk's save gave neither an invoice nor a refusal, and the check below then
        // fails.
        std::variant<std::monostate, std::int64_t, InvoiceRefused> outcome[2];
        at_once([&](int desk) {
            try {
                outcome[desk] = create_invoice(desks_[desk], customer, {{plug, "Spark plug", 5.0, 1}});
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
        // One desk must win and the other be refused for want of stock. Two winners would have
        // sold one plug twice and left the stock at -1, and none would have lost a sale that could
        // be made.
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(sql_int(("SELECT stock FROM products WHERE id = " + std::to_string(plug)).c_str()), 0);
    }
    // Across 50 rounds exactly one invoice and one line each: the refused saves left neither an
    // invoice without lines nor a line without its invoice.
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 50);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 50);
    EXPECT_EQ(sql_int("SELECT min(stock) FROM products"), 0);
}

TEST_F(TwoDesks, DesksStartingAtOnceOnAnEmptyDatabaseBothFindTheTables)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A new database without tables for each round, because the race is over creating them and
        // can be run only once in a database.
        const ServerDatabase empty(test_server_folder());
        std::string failure[2];
        at_once([&](int desk) {
            // Two sessions that create the same table at the same moment can fail in PostgreSQL
            // even with IF NOT EXISTS, so the failure of either desk is kept and must stay empty.
            try {
                const auto session = Store::server(empty.uri()).open();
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
        // The five tables and the garage's settings.
        EXPECT_EQ(tables->whole(0), 6);
    }
}

TEST_F(TwoDesks, BookingsAddedAtOnceTakeOneNumberAfterTheOther)
{
    std::vector<std::int64_t> ids[2];
    at_once([&](int desk) {
        for (int i = 0; i < 25; ++i)
            ids[desk].push_back(
                insert_booking(desks_[desk], "Desk " + QString::number(desk), "05-03-2026", "MOT", "0113"));
    });
    // Which desk gets which number is left to chance, so the two lists are joined and sorted.
    // Together they must be 1 to 50, which allows neither a number given twice nor one left out.
    std::vector<std::int64_t> all = ids[0];
    all.insert(all.end(), ids[1].begin(), ids[1].end());
    std::sort(all.begin(), all.end());
    std::vector<std::int64_t> expected(50);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(all, expected);
    // The highest booking number is issued again once its row is gone, on the server just as in
    // the file.
    remove_booking(store_, 50);
    EXPECT_EQ(insert_booking(store_, "Ann", "05-03-2026", "MOT", "0113"), 50);
}

// The stored row is read under a lock, so the desk that comes second sees the first one's phone and
// is asked, rather than writing over it unseen.
TEST_F(TwoDesks, EditsOfTheSameDetailSavedAtOnceStoreOneAndFindTheOtherChanged)
{
    const std::int64_t id = garage_.customer("Ann Jones");
    const std::string stored_phone = "SELECT phone FROM customers WHERE id = " + std::to_string(id);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // The phone goes back to its first value each round, so the details both desks filled
        // their forms from are the stored ones when the race begins.
        sql(("UPDATE customers SET phone = '0113' WHERE id = " + std::to_string(id)).c_str());
        const CustomerRow filled = *find_customer(store_, id);
        EditSave::Outcome outcome[2];
        at_once([&](int desk) {
            // Both desks start from the same row and change the same detail to different texts,
            // which is what makes the second save an overlap instead of a change that could be
            // merged.
            CustomerRow typed = filled;
            typed.phone = "desk " + QString::number(desk);
            outcome[desk] = update_customer(desks_[desk], id, customer_edit(filled, typed)).outcome;
        });
        const int stored = std::count(std::begin(outcome), std::end(outcome), EditSave::Outcome::stored);
        ASSERT_EQ(stored, 1);
        const int winner = outcome[0] == EditSave::Outcome::stored ? 0 : 1;
        EXPECT_EQ(outcome[1 - winner], EditSave::Outcome::overlap);
        // The stored phone must be the winner's. A loser that reported an overlap and wrote all
        // the same would show here.
        EXPECT_EQ(sql_text(stored_phone.c_str()), "desk " + QString::number(winner));
    }
}

TEST_F(TwoDesks, ASaleWaitingOnAnotherDesksLockFailsAfterTheLockWaitWithNothingStored)
{
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});
    PostgresSession other(database_->uri());
    // The transaction is never committed: its row lock lasts until the end of the test, longer
    // than the sale is ready to wait.
    Transaction holding(other);
    other.execute("SELECT stock FROM products WHERE id = " + std::to_string(oil) + " FOR UPDATE");
    try {
        // Called on the test's own thread, so it can come back only because the wait for the lock
        // ends; without a limit the test would hang here.
        create_invoice(store_, customer, {{oil, "Oil", 5.0, 1}});
        ADD_FAILURE() << "the sale went through another desk's lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::lock_wait) << e.what();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 0);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 0);
    // A row lock taken with FOR UPDATE does not stop a plain SELECT, so the stock can be read
    // while the other desk still holds it.
    EXPECT_EQ(sql_int("SELECT stock FROM products"), 4);
}

TEST_F(TwoDesks, SalesOfTheSameProductsInOppositeOrdersWaitForEachOtherAndBothAreStored)
{
    // If each sale locked its products in the order of its lines, one could hold the pads and wait
    // for the oil while the other held the oil and waited for the pads. PostgreSQL ends such a
    // deadlock by cancelling one of them, and that would show in failures.
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t pads =
        garage_.product({.name = "Brake pads", .cost_price = 20, .sale_price = 45, .stock = 10});
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 10});
    // A third desk holds the brake pads, so both sales are under way before either can go on.
    PostgresSession other(database_->uri());
    // On the heap so that reset() can end the transaction, and with it the lock, in the middle of
    // the test.
    auto holding = std::make_unique<Transaction>(other);
    other.execute("SELECT stock FROM products WHERE id = " + std::to_string(pads) + " FOR UPDATE");
    PostgresSession watcher(database_->uri());
    // Counts the sessions of this database that wait for a lock, as the server itself reports
    // them, so the test goes on when the sales really are held up and not after a guessed pause.
    const auto wait_for_waiting_desks = [&](long long count) {
        return comes_to(watcher,
                        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND wait_event_type = 'Lock'",
                        count);
    };

    std::string failures[2];
    // Each thread takes its own copy of the lines and writes only its own failure text, which is
    // read after both have been joined.
    const auto sell = [&](int desk, std::vector<PendingItem> lines) {
        return std::thread([this, &failures, desk, customer, lines] {
            try {
                create_invoice(desks_[desk], customer, lines);
            } catch (const std::exception& e) {
                failures[desk] = e.what();
            }
        });
    };
    std::thread first = sell(0, {{pads, "Brake pads", 45.0, 1}, {oil, "Oil", 5.0, 2}});
    ASSERT_TRUE(wait_for_waiting_desks(1));
    std::thread second = sell(1, {{oil, "Oil", 5.0, 3}, {pads, "Brake pads", 45.0, 4}});
    // Kept in a variable and asserted only after both joins: a return from the test with a thread
    // still running would end the whole program.
    const bool both_waiting = wait_for_waiting_desks(2);
    holding.reset();
    first.join();
    second.join();
    ASSERT_TRUE(both_waiting);
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 2);
    // Both products started at 10. The pads lose 1 and 4, the oil 2 and 3, so each must come down
    // to 5; a sale that wrote over the other's stock would leave more.
    EXPECT_EQ(sql_text("SELECT string_agg(stock::text, ',' ORDER BY id) FROM products"), "5,5");
}

TEST_F(TwoDesks, ASaleWhoseLastUnitsAnotherDeskSoldWhileItLookedIsRefusedWithNothingStored)
{
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});
    // Another desk has sold the oil but not yet committed: the sale still sees 4 in stock.
    PostgresSession other(database_->uri());
    // The uncommitted UPDATE keeps the row locked, while other sessions still read the old stock
    // of 4. The sale of 3 therefore looks possible until it reaches the lock.
    auto selling = std::make_unique<Transaction>(other);
    other.execute("UPDATE products SET stock = 0 WHERE id = " + std::to_string(oil));
    std::optional<InvoiceRefused> refused;
    std::string failure;
    // On a thread of its own, because it blocks until the commit further down, which this thread
    // has to make.
    std::thread sale([&] {
        try {
            create_invoice(store_, customer, {{oil, "Oil", 5.0, 3}});
        } catch (const InvoiceRefused& e) {
            refused = e;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    PostgresSession watcher(database_->uri());
    // Without this wait the commit might come before the sale has looked, and the sale would then
    // be refused for a stock of 0 it read at once, which is not the case under test.
    const bool waited = comes_to(watcher,
                                 "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                 "AND wait_event_type = 'Lock'",
                                 1);
    selling->commit();
    sale.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(refused);
    // After the wait the sale must go by the committed stock of 0, not by the 4 it saw first: the
    // refusal names the product and nothing of the invoice is left.
    EXPECT_EQ(refused->reason(), InvoiceRefused::Reason::not_enough_stock);
    EXPECT_EQ(refused->product_name(), "Oil");
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 0);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 0);
    EXPECT_EQ(sql_int("SELECT stock FROM products"), 0);
}

TEST_F(TwoDesks, ASaleIsStoredAndItsProductsFreedWhileAnotherDesksAnnouncementIsHeldUp)
{
    // A server whose commits wait for a standby that never answers, for the one session that asks
    // to (the test server's own commits do not wait for the disk): its announcement then holds the
    // server's turn for announcing transactions.
    const OwnServer server;
    const ServerDatabase own(server.folder());
    PostgresSession owner(own.uri());
    // ALTER SYSTEM changes the settings of the whole server, so this is done on a server of the
    // test's own and not on the one the other tests share.
    owner.execute("ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
    owner.execute("SELECT pg_reload_conf()");
    const Store desk = Store::server(own.uri());
    initialize_db(desk);
    Garage garage(desk);
    const std::int64_t customer = garage.customer("Ann Jones");
    const std::int64_t oil = garage.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});

    // Another desk's change and its announcement, made again until the server has taken in the
    // standby it waits for.
    std::atomic<bool> ended = false;
    std::thread announcing([&] {
        PostgresSession other(own.uri());
        // Set for this session only, so its commits wait for the standby while those of the other
        // sessions go through.
        other.execute("SET synchronous_commit TO on");
        while (!ended) {
            Transaction transaction(other);
            other.execute("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
                          "('Bob Lee', '', '', '', '')");
            // PostgreSQL lets transactions that announce something commit one after another. This
            // one, held up in its commit, therefore blocks the commit of every other transaction
            // that announces anything.
            other.execute("SELECT pg_notify('garage_other', '')");
            transaction.commit();
        }
    });
    // A session waiting on SyncRep has reached the held commit; only from here on does the sale
    // meet the blocked turn.
    ASSERT_TRUE(comes_to(owner, "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep'", 1));
    // Cleared only when the sale returns normally, so a sale that never got there is not mistaken
    // for one that went well.
    std::string failure = "not ended";
    std::thread sale([&] {
        try {
            create_invoice(desk, customer, {{oil, "Oil", 5.0, 3}});
            failure.clear();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // The invoice is visible to another session only after its commit, so finding it while the
    // announcement is still held up shows that the sale did not wait for that.
    const bool stored = comes_to(owner, "SELECT count(*) FROM invoices", 1);
    bool free = false;
    if (stored) {
        PostgresSession next_sale(own.uri());
        Transaction transaction(next_sale);
        // NOWAIT turns a held lock into an error at once, so this statement passes only if the
        // finished sale no longer locks its product.
        EXPECT_NO_THROW(next_sale.execute("SELECT stock FROM products WHERE id = " + std::to_string(oil) +
                                          " FOR UPDATE NOWAIT"));
        free = true;
    }
    // Set before the held commit is cancelled. The other way round, the loop could begin a further
    // transaction and be stuck again with nobody to cancel it.
    ended = true;
    owner.execute("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
    sale.join();
    announcing.join();
    EXPECT_TRUE(stored) << "the sale waited for another desk's announcement";
    EXPECT_TRUE(free);
    EXPECT_EQ(failure, "");
    // Four units less the three sold leave one, so the held announcement did not make the sale run
    // twice.
    EXPECT_EQ(garage::testing::sql_int(desk, "SELECT stock FROM products"), 1);
}

TEST_F(TwoDesks, SearchesMatchAsTheEmbeddedStoresLikeOnBothEngines)
{
    for (const bool on_server : {false, true}) {
        SCOPED_TRACE(on_server ? "server" : "file");
        const Store store = on_server ? Store::server(database_->uri()) : Store::embedded();
        Garage garage(store);
        initialize_db(store);
        const std::int64_t zoe = garage.customer("Zo\u00eb");
        garage.customer("ZO\u00cb");
        garage.customer("Back\\slash 50%");
        // Stored out of order on purpose, so that the order of the list found below comes from the
        // query and not from the order of storing.
        for (int id : {1, 12, 21, 3})
            garage.invoice({.id = id, .customer_id = zoe, .date = "05-03-2026", .total = 1.5, .vat = 0.3});
        // ASCII letters fold, others match exactly, no escape character.
        const ListCells zoe_found = customer_list_cells(store, "zo\u00eb");
        // Six cells are one customer. Z and O match in either case, but the capital and the small
        // e with diaeresis are two letters, so the name in capitals stays out.
        ASSERT_EQ(zoe_found.size(), 6u);
        EXPECT_EQ(zoe_found[1], "Zo\u00eb");
        EXPECT_EQ(customer_list_cells(store, "k\\s").size(), 6u);
        // A backslash is no escape: "50\%" would otherwise find "50%".
        EXPECT_EQ(customer_list_cells(store, "50\\%").size(), 0u);
        EXPECT_EQ(customer_list_cells(store, "50%").size(), 6u);
        // The invoice's number is matched through its decimal text, listed in number order.
        const ListCells found = saved_invoice_list_cells(store, "1");
        // Of 1, 12, 21 and 3 the first three contain the digit 1. Three invoices of four cells
        // give twelve, with a number at 0, 4 and 8.
        ASSERT_EQ(found.size(), 12u);
        EXPECT_EQ(found[0], "1");
        EXPECT_EQ(found[4], "12");
        EXPECT_EQ(found[8], "21");
    }
}

TEST_F(TwoDesks, TheSameRowsGiveTheSameSummaryAndDocumentOnBothEngines)
{
    const QByteArray settings = "Name: Corvane Motors\nAddress1: Unit 4\nAddress2: Leeds\nPostcode: LS2\n"
                                "Contact Number: 0113\nVAT Number: GB 1\nVAT Enabled: True\n";
    QDir().mkpath("images");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save("images/Garage.png"));
    QByteArray summary[2];
    QString document[2];
    QByteArray bytes[2];
    // The same rows are stored and the same files made once on the embedded file and once on the
    // server; whatever differs afterwards comes from the engine.
    for (const int engine : {0, 1}) {
        const Store store = engine ? Store::server(database_->uri()) : Store::embedded();
        Garage garage(store);
        initialize_db(store);
        garage::testing::write_settings(store, settings);
        // Two customers of one name, lines out of their invoices' order, prices whose sums depend
        // on the order they are added in.
        const std::int64_t ann = garage.customer("Ann");
        const std::int64_t bob = garage.customer("Bob");
        const std::int64_t ann_again = garage.customer("Ann");
        const std::int64_t part =
            garage.product({.name = "Part", .cost_price = 0.1, .sale_price = 0.7, .stock = 9});
        const std::int64_t later =
            garage.invoice({.customer_id = bob, .date = "06-03-2026", .total = 3, .vat = 0.6});
        const std::int64_t first =
            garage.invoice({.customer_id = ann, .date = "05-03-2026", .total = 3, .vat = 0.6});
        const std::int64_t third =
            garage.invoice({.customer_id = ann_again, .date = "07-03-2026", .total = 3, .vat = 0.6});
        // With 1e16 and -1e16 among the prices, the order of adding shows: 0.1 put in before them
        // is lost in rounding, put in after them it stays. Equal results therefore need both
        // engines to read the lines in the same order.
        for (const auto& [invoice, price] : std::vector<std::pair<std::int64_t, double>>{
                 {first, 0.1}, {later, 0.2}, {first, 1e16}, {third, 0.3}, {first, -1e16}, {later, 0.7}})
            garage.line({.invoice_id = invoice, .product_id = part, .quantity = 3, .sale_price = price});
        const SummaryResult result = calculate_and_export(store, "01-03-2026", "31-03-2026");
        ASSERT_EQ(result.outcome, SummaryOutcome::written);
        summary[engine] = read_file(result.file_name);
        // Removed so that the second engine starts with the folder as the first one found it.
        ASSERT_TRUE(QFile::remove(result.file_name));
        const std::optional<QString> pdf = generate_pdf(store, first);
        ASSERT_TRUE(pdf);
        QProcess text;
        // Needs the pdftotext program on the machine; if it cannot be started, waitForFinished
        // gives false and the test stops here.
        text.start("pdftotext", {"-layout", *pdf, "-"});
        ASSERT_TRUE(text.waitForFinished());
        document[engine] = QString::fromUtf8(text.readAllStandardOutput());
        bytes[engine] = read_file(*pdf);
        ASSERT_TRUE(QFile::remove(*pdf));
    }
    // Two empty results would be equal too, so one side is first shown to hold something.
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
    // The tables were made by store_ in SetUp, so initialize_db on this desk only has to find
    // them, and needs no right to create anything.
    const Store desk = Store::server(desk_role_uri(database_->name()));
    EXPECT_NO_THROW(initialize_db(desk));
    const std::int64_t customer = insert_customer(desk, {0, "Ann", "1 High St", "Leeds", "LS1", "0113"});
    const std::int64_t oil = garage_.product({.name = "Oil", .cost_price = 2, .sale_price = 5, .stock = 4});
    // The 1 returned for the invoice, as for the booking after it, shows that the role was issued
    // numbers in tables it does not own.
    EXPECT_EQ(create_invoice(desk, customer, {{oil, "Oil", 5.0, 1}}), 1);
    EXPECT_EQ(insert_booking(desk, "Ann", "05-03-2026", "MOT", "0113"), 1);
    remove_customer(desk, customer);
    EXPECT_EQ(customer_list_cells(desk, {}).size(), 0u);
}

TEST_F(TwoDesks, ADeskRoleThatCannotCreateMissingTablesSaysSoInALineAndABoxAndTheProgramEndsWithOne)
{
    const ServerDatabase empty(test_server_folder());
    // The database has no tables yet, so the grants on all tables give this role nothing; what
    // counts here is that it may not create any.
    const std::string desk = desk_role_uri(empty.name());
    std::string why;
    try {
        initialize_db(Store::server(desk));
        ADD_FAILURE() << "a role without the right to create tables created them";
    } catch (const StoreError& e) {
        why = e.what();
    }
    EXPECT_TRUE(why.starts_with("the table customers is missing and cannot be created: ")) << why;
    // The same failure again through the whole program, which must show the text of the exception
    // in its line and in its box.
    expect_start_refused(desk, server_name(test_server_folder(), empty.name(), desk_role()), why);
}

TEST_F(TwoDesks, ADeskRoleMissingARightOnATableIsNamedOnOneLineAndInABoxThenTheProgramEndsWithOne)
{
    // Each case names the first right found missing. A role without any is stopped at reading
    // customers, one that only reads at changing customers, and a single right taken back is found
    // on its own table.
    const struct
    {
        const char* role;
        std::vector<std::string> grants;
        const char* why; // {role} and {server} written for the role's name and the server's
    } cases[] = {
        {"none", {}, "the database role {role} may not read the table customers on {server}."},
        {"reads",
         {"GRANT SELECT ON ALL TABLES IN SCHEMA public TO {role}"},
         "the database role {role} may not change the table customers on {server}."},
        {"no_deletes",
         {"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {role}",
          "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO {role}",
          "REVOKE DELETE ON invoice_items FROM {role}"},
         "the database role {role} may not change the table invoice_items on {server}."},
        {"no_bookings",
         {"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {role}",
          "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO {role}", "REVOKE SELECT ON bookings FROM {role}"},
         "the database role {role} may not read the table bookings on {server}."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        // A role for each case, because grants add up on a role: with a shared one, a later case
        // would still hold the rights of an earlier one.
        const std::string role = desk_role() + "_" + c.role;
        const std::string desk = role_uri(database_->name(), role, c.grants);
        const std::string server = server_name(test_server_folder(), database_->name(), role);
        std::string why = c.why;
        // The lengths 6 and 8 are those of "{role}" and "{server}". Both must occur in the text,
        // or replace throws.
        why.replace(why.find("{role}"), 6, role);
        why.replace(why.find("{server}"), 8, server);
        why += " Ask the garage's database owner to grant it.";
        expect_start_refused(desk, server, why);
    }
    // The identity columns issue their numbers to a role without rights on their sequences.
    const Store tables = Store::server(
        role_uri(database_->name(), desk_role() + "_tables",
                 {"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {role}"}));
    EXPECT_NO_THROW(initialize_db(tables));
    EXPECT_EQ(insert_customer(tables, {0, "Ann", "1 High St", "Leeds", "LS1", "0113"}), 1);
}

TEST_F(TwoDesks, ADeskRoleThatMayNotSaveTheSettingsIsNamedAtStartAndOneThatMayNotDeleteThemStarts)
{
    // Names the five tables one by one instead of granting on all of them, so that each role's
    // rights on garage_settings are only those its own case adds.
    const std::vector<std::string> tables = {
        "GRANT SELECT, INSERT, UPDATE, DELETE ON customers, products, invoices, invoice_items, bookings TO "
        "{role}",
        "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO {role}"};
    std::vector<std::string> reads = tables;
    reads.push_back("GRANT SELECT ON garage_settings TO {role}");
    const std::string role = desk_role() + "_settings_reads";
    const std::string server = server_name(test_server_folder(), database_->name(), role);
    // May read the settings but not change them, which is refused at the start and not only when
    // somebody saves.
    expect_start_refused(role_uri(database_->name(), role, reads), server,
                         "the database role " + role + " may not change the table garage_settings on " +
                             server + ". Ask the garage's database owner to grant it.");
    std::vector<std::string> none = tables;
    const std::string unread = desk_role() + "_settings_none";
    const std::string unread_server = server_name(test_server_folder(), database_->name(), unread);
    expect_start_refused(role_uri(database_->name(), unread, none), unread_server,
                         "the database role " + unread + " may not read the table garage_settings on " +
                             unread_server + ". Ask the garage's database owner to grant it.");
    std::vector<std::string> saves = tables;
    // Without DELETE the start must still succeed, since saving settings only adds and updates
    // rows.
    saves.push_back("GRANT SELECT, INSERT, UPDATE ON garage_settings TO {role}");
    const Store desk = Store::server(role_uri(database_->name(), desk_role() + "_settings_saves", saves));
    EXPECT_NO_THROW(initialize_db(desk));
    // An empty optional is the outcome of a save that went well.
    EXPECT_EQ(save_settings(desk, "Shared Garage", "", "", "", "", "", true), std::nullopt);
    EXPECT_EQ(read_garage_settings(desk).text("Name"), "Shared Garage");
}

// What a reading of the settings prints when there are none to read.
const char* const no_settings = "Settings file not found. Using defaults.\n"
                                "Settings file not found. Using default VAT enabled status: False\n";

TEST_F(TwoDesks, OneSaveOfTheSettingsServesEveryDeskAndNoDeskReadsOrWritesItsOwnFile)
{
    // Says the opposite of what is saved on the server below, in the name as in the VAT setting,
    // so a reading from the wrong place would give itself away.
    const QByteArray own = "Name: This Desk Alone\nVAT Enabled: True\n";
    write_file(settings_file, own);
    {
        const Capture out(std::cout);
        EXPECT_EQ(read_garage_settings(desks_[0]).text("Name"), "");
        EXPECT_FALSE(load_vat_enabled_setting(desks_[0]));
        EXPECT_EQ(out.text(), no_settings);
    }
    EXPECT_EQ(save_settings(desks_[0], "Corvane Motors", "1 Mill Lane", "Leeds", "LS1 4AB", "Tel: 0113",
                            "GB123", false),
              std::nullopt);
    EXPECT_EQ(read_file(settings_file), own);

    // The other desk, on a connection of its own, in a folder of its own with no settings file.
    PostgresSession other(database_->uri());
    // Read on a plain session, past the settings code, to show that the rows themselves are in the
    // shared table, with the switch stored as the word False.
    EXPECT_EQ(read_settings_rows(other), (SettingsRows{{"Address1", "1 Mill Lane"},
                                                       {"Address2", "Leeds"},
                                                       {"Contact Number", "Tel: 0113"},
                                                       {"Name", "Corvane Motors"},
                                                       {"Postcode", "LS1 4AB"},
                                                       {"VAT Enabled", "False"},
                                                       {"VAT Number", "GB123"}}));
    ASSERT_TRUE(QDir().mkdir("other_desk"));
    // The settings file is named without a folder, so changing the working folder gives the second
    // desk a place of its own. The working folder belongs to the whole process and is set back
    // below.
    QDir::setCurrent("other_desk");
    const GarageSettings read = read_garage_settings(desks_[1]);
    EXPECT_EQ(read.text("Name"), "Corvane Motors");
    EXPECT_EQ(read.text("Contact Number"), "Tel: 0113");
    EXPECT_FALSE(read.vat_enabled());
    EXPECT_FALSE(load_vat_enabled_setting(desks_[1]));
    EXPECT_EQ(
        save_settings(desks_[1], "Corvane Motors", "2 Mill Lane", "Leeds", "LS1 4AB", "0113", "GB123", true),
        std::nullopt);
    // Neither reading nor saving has left a settings file in the second desk's folder.
    EXPECT_FALSE(QFileInfo::exists(settings_file));
    QDir::setCurrent("..");
    // The first desk sees what the second one saved: VAT is on now and the address is the new one,
    // though its own file has not changed by a byte.
    EXPECT_TRUE(load_vat_enabled_setting(desks_[0]));
    EXPECT_EQ(read_garage_settings(desks_[0]).text("Address1"), "2 Mill Lane");
    EXPECT_EQ(read_file(settings_file), own);
}

TEST_F(TwoDesks, ADeskRoleOnAServerWithoutTheSettingsTableKeepsItsOwnFileUntilTheOwnerStartsOnce)
{
    // Leaves the five tables but not the settings table, as on a server whose owner has not yet
    // started a program that knows it.
    sql("DROP TABLE garage_settings");
    const std::string desk = desk_role_uri(database_->name());
    const Store desk_store = Store::server(desk);
    {
        const Capture err(std::cerr);
        EXPECT_NO_THROW(initialize_db(desk_store));
        const std::string line = err.text();
        EXPECT_TRUE(line.starts_with("The database " +
                                     server_name(test_server_folder(), database_->name(), desk_role()) +
                                     " has no table garage_settings, and this desk cannot create it ("))
            << line;
        EXPECT_TRUE(
            line.ends_with("): this desk keeps reading its own garage_settings.txt until the garage's "
                           "database owner starts the program once\n"))
            << line;
        // The line carries the server's own reason in brackets, and still it must be a single line
        // with one newline at its end.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    }
    // With no table to go to, the save lands in the desk's own file, and the reading after it
    // finds it there.
    EXPECT_EQ(save_settings(desk_store, "Desk Garage", "", "", "", "", "", true), std::nullopt);
    EXPECT_EQ(read_garage_settings(desk_store).text("Name"), "Desk Garage");
    EXPECT_TRUE(QFileInfo::exists(settings_file));

    initialize_db(store_);
    // The grants are given again because the earlier ones did not reach garage_settings, which the
    // owner's start has only now created.
    const Store desk_again = Store::server(desk_role_uri(database_->name()));
    const Capture err(std::cerr);
    const Capture out(std::cout);
    initialize_db(desk_again);
    // Empty, not the name saved in the file: once the table exists the desk goes by it, even while
    // it holds no rows.
    EXPECT_EQ(read_garage_settings(desk_again).text("Name"), "");
    EXPECT_FALSE(load_vat_enabled_setting(desk_again));
    EXPECT_EQ(save_settings(desk_again, "Shared Garage", "", "", "", "", "", true), std::nullopt);
    EXPECT_EQ(read_garage_settings(desk_again).text("Name"), "Shared Garage");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(out.text().starts_with(no_settings)) << out.text();
    // The second save went to the table, so the file still holds what the first one wrote, with
    // the details left blank as empty values.
    EXPECT_EQ(read_file(settings_file), "Name: Desk Garage\nAddress1: \nAddress2: \nPostcode: \n"
                                        "Contact Number: \nVAT Number: \nVAT Enabled: True\n");
}

// The row counts and checksums of the five tables, which match only when every cell does.
std::vector<std::string> figures_of_tables(Session& session)
{
    // One line for each of garage_tables(), made the same way on either engine, so a copy in a
    // file can be compared directly with the server it came from.
    std::vector<std::string> figures;
    for (const TableSchema& table : garage_tables())
        figures.push_back(std::string(table.name) + ": " + figures_text(figures_of(session, table)));
    return figures;
}

// Stores a customer and gives the number it was issued. That alters the table, so figures have to
// be compared before this is called.
std::int64_t next_customer_id(Session& session)
{
    auto insert = session.prepare("INSERT INTO customers (name, address1, address2, postcode, phone) "
                                  "VALUES ('New', '', '', '', '') RETURNING id");
    EXPECT_TRUE(insert->step());
    const std::int64_t id = insert->whole(0);
    insert->run();
    return id;
}

TEST_F(TwoDesks, ADesksBackupOfTheServerIsAnEmbeddedFileThatTheOwnerRestoresWhole)
{
    // Text with a tab, a line break and letters of several bytes would show a copy that mangles
    // it. The third customer is deleted again, so the last number issued is 3 while the highest
    // row is 2.
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
        "('Ann', 'a\ttab', 'line\nbreak', 'LS1', ''), ('Zoë', '東京', '', '', '+44'), ('Gone', '', '', '', "
        "'')");
    sql("DELETE FROM customers WHERE id = 3");
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil', 0.1, 0.30000000000000004, "
        "-4)");
    sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES (2, '05-03-2026', 19.98, 3.996)");
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 2, 9.99)");
    sql("INSERT INTO bookings (id, name, date, job_description, contact) VALUES (8, 'Cy', '3/6/26', 'MOT', "
        "'')");
    ASSERT_EQ(save_settings(store_, "Corvane Motors", "1 Mill Lane", "", "", "Tel: 0113", "", false),
              std::nullopt);
    // The figures to which every copy below is held, taken before any backup or restore.
    const std::vector<std::string> monday = [&] {
        PostgresSession server(database_->uri());
        return figures_of_tables(server);
    }();

    // The backup is made by a role that may only read and write the tables; a restore, by
    // contrast, is the owner's.
    const Store desk = Store::server(desk_role_uri(database_->name()));
    const QString copy = backup_store(desk, "monday.db");
    EXPECT_EQ(copy, QDir::current().absoluteFilePath("monday.db"));
    {
        SqliteSession file("monday.db");
        EXPECT_EQ(figures_of_tables(file), monday);
        auto issued = file.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'customers'");
        ASSERT_TRUE(issued->step());
        // The file remembers 3 as the last customer number issued, not the 2 of its highest row,
        // so a number once given to a deleted customer is not given out again.
        EXPECT_EQ(issued->whole(0), 3);
    }
    EXPECT_EQ(read_file("monday.db.settings.txt"),
              "Address1: 1 Mill Lane\nAddress2: \nContact Number: Tel: 0113\n"
              "Name: Corvane Motors\nPostcode: \nVAT Enabled: False\n"
              "VAT Number: \n");
    // A second backup under the same name is refused, so an earlier copy is not written over.
    EXPECT_THROW(backup_store(desk, "monday.db"), BackupFailure);

    // Onto an empty database, which gets its tables first.
    const ServerDatabase empty(test_server_folder());
    const Store empty_store = Store::server(empty.uri());
    Restored restored =
        restore_server_store(empty_store, "monday.db", settings_file_rows("monday.db.settings.txt"));
    // Nothing was kept aside, because the database held no records to lose.
    EXPECT_EQ(restored.kept, std::nullopt);
    {
        PostgresSession server(empty.uri());
        EXPECT_EQ(figures_of_tables(server), monday);
        EXPECT_EQ(read_settings_rows(server).size(), 7u);
        EXPECT_FALSE(load_vat_enabled_setting(empty_store));
        // The numbering goes on after the 3 carried in the backup. Counting from the rows alone
        // would have given 3 again.
        EXPECT_EQ(next_customer_id(server), 4);
    }

    // Over the records, which are backed up first.
    sql("DELETE FROM invoices");
    // No settings are passed this time: only the records are compared afterwards.
    restored = restore_server_store(store_, "monday.db", std::nullopt);
    ASSERT_TRUE(restored.kept.has_value());
    EXPECT_TRUE(restored.kept->startsWith(QDir::current().absoluteFilePath("backups/invoice_app-")));
    {
        // The copy kept aside holds the state just before the restore, with no invoices, while the
        // live database has its one invoice back.
        SqliteSession kept(QFile::encodeName(*restored.kept).constData());
        EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 1);
        auto invoices = kept.prepare("SELECT count(*) FROM invoices");
        ASSERT_TRUE(invoices->step());
        EXPECT_EQ(invoices->whole(0), 0);
    }
    PostgresSession server(database_->uri());
    EXPECT_EQ(figures_of_tables(server), monday);
}

TEST_F(TwoDesks, ADeskRoleIsToldInOneLineThatARestoreIsTheOwnersAndNothingChanges)
{
    sql("INSERT INTO bookings (id, name, date, job_description, contact) VALUES (1, 'Cy', '3/6/26', 'MOT', "
        "'')");
    ASSERT_NO_THROW(backup_store(store_, "monday.db"));
    // Emptied after the backup, so a restore that went ahead in spite of the refusal would bring
    // one booking back.
    sql("DELETE FROM bookings");
    const std::string desk = desk_role_uri(database_->name());
    QProcess program;
    // The built program runs as a process of its own, which lets the test see its exit status and
    // exactly what it writes.
    program.start(GARAGE_PROGRAM_PATH, {QString::fromStdString("--database=" + desk), "--restore=monday.db"});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardOutput(), "");
    EXPECT_EQ(QString(program.readAllStandardError()),
              QString::fromStdString("Cannot restore: the database role " + desk_role() +
                                     " does not own the garage's tables on " +
                                     server_name(test_server_folder(), database_->name(), desk_role()) +
                                     "; a restore replaces every record, so it is run as the garage's "
                                     "database owner\n"));
    EXPECT_EQ(sql_int("SELECT count(*) FROM bookings"), 0);
    // Not even the safety copy was begun: the role is turned away before anything is written.
    EXPECT_FALSE(QFileInfo::exists("backups"));
}

TEST_F(TwoDesks, AnActionAfterTheServerRestartedConnectsAgain)
{
    const OwnServer server;
    const ServerDatabase own(server.folder());
    const Store desk = Store::server(own.uri());
    initialize_db(desk);
    insert_customer(desk, {0, "Ann", "1 High St", "Leeds", "LS1", "0113"});
    // The restart ends the connection the desk still keeps from the insert, so the next action
    // must notice and open another.
    server.restart();
    EXPECT_EQ(customer_list_cells(desk, {}).size(), 6u);
    // Number 2 shows that the save after the restart was stored once and followed on from the row
    // before it.
    EXPECT_EQ(insert_customer(desk, {0, "Bob", "2 High St", "Leeds", "LS1", "0113"}), 2);
}

// A desk whose server stops while one of its windows is open: the window stays as it was and nothing
// is stored, and the same window works again once the server is back.
class ServerStoppedWhileAWindowIsOpen : public TwoDesks
{
protected:
    void SetUp() override
    {
        // Sets up the shared database as well, then points store_ at a server of the test's own,
        // since stopping the shared one would stop every other test on it.
        TwoDesks::SetUp();
        own_ = std::make_unique<ServerDatabase>(server_.folder());
        store_ = Store::server(own_->uri());
        initialize_db(store_);
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
            "('Alice Smith', '1 High Street', 'Leeds', 'LS1 1AA', '0113')");
        sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES "
            "('Brake pads', 20.0, 45.0, 8), ('Oil filter', 4.0, 12.5, 3)");
    }
    void TearDown() override
    {
        // The windows hold stores on the server, so they go first, then store_, then the database,
        // and the base last.
        close_other_windows();
        store_ = Store();
        own_.reset();
        TwoDesks::TearDown();
    }
    // The one line a handler writes when it cannot reach the server.
    void expect_unreachable(const std::string& err, const std::string& action) const
    {
        // Checks the start of the line only: what follows the last colon is the reason the client
        // library gives.
        EXPECT_TRUE(err.starts_with(action + " failed: could not reach the database server " +
                                    server_name(server_.folder(), own_->name()) +
                                    "; check the address in database.url and that the server is running: "))
            << err;
        // The library's reason can run over several lines, but it must reach the person as one.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.ends_with("\n")) << err;
    }
    // The box that goes with that line.
    void expect_unreachable_box()
    {
        boxes_.expect_error("Database Error",
                            QString::fromStdString("Could not reach the database server " +
                                                   server_name(server_.folder(), own_->name()) +
                                                   ". Nothing was changed; try again once it is back."));
    }
    // Invoices, invoice lines, stock by product and customers in one text. As set up it reads
    // "0/0/8,3/1", so a single comparison shows whether anything was half stored.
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
    // A QPointer turns null when its widget is deleted, so the test can ask whether the window is
    // still there without touching a dead one.
    QPointer<QWidget> w = opened_window("create_invoice_window", [this] { create_invoice_ui(store_); });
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
        // Expected before the click, since the click does not return until the box has been
        // answered.
        expect_unreachable_box();
        const Capture err(std::cerr);
        click(w, "save_invoice_button");
        expect_unreachable(err.text(), "save_invoice");
    }
    EXPECT_TRUE(boxes_.all_answered());
    ASSERT_TRUE(w && w->isVisible());
    // The lines not yet saved must stay in the list, or the person would have to enter the sale
    // again.
    ASSERT_EQ(pending->count(), 2);
    EXPECT_EQ(pending->item(0)->text(), "Brake pads - 2 x 45.0");
    EXPECT_EQ(pending->item(1)->text(), "Oil filter - 1 x 12.5");

    server_.start();
    EXPECT_EQ(store_state(), "0/0/8,3/1");
    boxes_.expect_info("Invoice Created", "Invoice #1 created successfully!");
    const Capture err(std::cerr);
    click(w, "save_invoice_button");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(boxes_.all_answered());
    // One invoice of two lines, with 8 - 2 = 6 pads and 3 - 1 = 2 filters left. The failed attempt
    // took nothing from the stock.
    EXPECT_EQ(store_state(), "1/2/6,2/1");
}

TEST_F(ServerStoppedWhileAWindowIsOpen, TheCustomerRegisterKeepsItsRowsAndTypedDetailsThenWorksAgain)
{
    QWidget* w = open_customer_window(store_);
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
    // The second name of each pair is the action as the line on standard error gives it, which
    // differs from the button's name.
    for (const auto& [button, action] : {std::pair{"refresh_customers_button", "refresh_view"},
                                         std::pair{"customer_search_button", "search_customers"}}) {
        SCOPED_TRACE(button);
        expect_unreachable_box();
        const Capture err(std::cerr);
        click(w, button);
        expect_unreachable(err.text(), action);
        // A refresh or search that cannot reach the server leaves the old rows in place instead of
        // emptying the list.
        ASSERT_EQ(list->rows().rowCount(), 1);
        EXPECT_EQ(list->rows().cell_text(0, 1), "Alice Smith");
    }
    {
        expect_unreachable_box();
        const Capture err(std::cerr);
        click(dialog, "save_customer_button");
        expect_unreachable(err.text(), "save_new_customer");
    }
    EXPECT_TRUE(boxes_.all_answered());
    ASSERT_TRUE(dialog && dialog->isVisible());
    for (std::size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(entry(dialog, fields[i])->text(), typed[i]);

    server_.start();
    boxes_.expect_info("Success", "Customer added successfully!");
    const Capture err(std::cerr);
    click(dialog, "save_customer_button");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(boxes_.all_answered());
    // After a good save the dialog may be hidden or already deleted; both count as closed.
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    ASSERT_EQ(list->rows().rowCount(), 2);
    // The new customer is number 2, so the attempt made while the server was down used up no row
    // of its own.
    EXPECT_EQ(list->rows().cell_text(1, 0), "2");
    EXPECT_EQ(list->rows().cell_text(1, 1), "Zoe");
    EXPECT_EQ(store_state(), "0/0/8,3/2");
}

TEST_F(TwoDesks, ADeletionWaitingOnAnotherDesksLockPastTheWaitIsShownInABoxAndKeepsTheRow)
{
    garage_.customer("Ann Jones");
    ScriptedModal boxes;
    QWidget* w = open_customer_window(store_);
    auto* list = w->findChild<ListView*>("customer_list");
    select_rows(*list, {0});
    PostgresSession other(database_->uri());
    Transaction holding(other);
    // Locks the very row the window is about to delete, in a session that lives to the end of the
    // test.
    other.execute("SELECT id FROM customers WHERE id = 1 FOR UPDATE");

    // The answers are given in the order the boxes open: first the question, then the failure.
    boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", true);
    boxes.expect_error(
        "Database Error",
        "Another desk kept these records busy for more than 5 seconds. Nothing was changed; try again.");
    const Capture err(std::cerr);
    // Returns only after the wait for the lock has run out, which the server ends with the message
    // checked on the next line.
    click(w, "delete_customer_button");
    EXPECT_EQ(err.text(), "delete_customer failed: canceling statement due to lock timeout\n");
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_EQ(list->rows().rowCount(), 1);
    w->close();
}

// A right the garage's owner did not grant is named in the box, with the role that lacks it; a window
// with a box of its own for the failure shows that one instead.
TEST_F(TwoDesks, ARightTheDeskRoleLacksIsNamedInABoxWithTheRoleAndTheTable)
{
    garage_.customer("Ann Jones");
    garage_.booking({.name = "Ann", .date = "05-03-2026", .job_description = "MOT", .contact = "0111"});
    const std::string desk = desk_role_uri(database_->name());
    const QString server =
        QString::fromStdString(server_name(test_server_folder(), database_->name(), desk_role()));
    const QString role = QString::fromStdString(desk_role());
    const Store desk_store = Store::server(desk);
    ScriptedModal boxes;
    QWidget* w = open_customer_window(desk_store);
    auto* list = w->findChild<ListView*>("customer_list");
    auto host = std::make_unique<QWidget>();
    new BookingsPanel(desk_store, bare_grid(host.get()), 0);
    auto* calendar = host->findChild<QCalendarWidget*>("booking_calendar");
    auto* bookings = host->findChild<ListView*>("bookings_list");
    // Another day is selected before the wanted one because the calendar signals only a change: if
    // the wanted day were already selected, choosing it would not fill the list.
    calendar->setSelectedDate(QDate(2026, 3, 6));
    calendar->setSelectedDate(QDate(2026, 3, 5));
    PostgresSession owner(database_->uri());

    const struct
    {
        // Completes both a REVOKE and a GRANT statement, so each case gives back exactly the right
        // it took away.
        const char* revoke;
        std::function<void()> act;
        const char* title; // of the question answered Yes before the failure, if any
        const char* question;
        // Empty for the bookings panel, which shows the failure in a box of its own and writes no
        // line.
        const char* line;
        QString box;
    } cases[] = {
        {"SELECT ON customers", [&] { click(w, "refresh_customers_button"); }, nullptr, nullptr,
         "refresh_view failed: permission denied for table customers\n",
         "The database role " + role + " may not read the table customers on " + server +
             ". Ask the garage's database owner to grant it."},
        {"DELETE ON customers",
         [&] {
             select_rows(*list, {0});
             click(w, "delete_customer_button");
         },
         "Delete Customer", "Are you sure you want to delete this customer?",
         "delete_customer failed: permission denied for table customers\n",
         "The database role " + role + " may not change the table customers on " + server +
             ". Ask the garage's database owner to grant it."},
        {"DELETE ON bookings",
         [&] {
             select_rows(*bookings, {0});
             click(host.get(), "delete_booking_button");
         },
         "Confirm Deletion", "Are you sure you want to delete this booking?", "",
         "An error occurred: permission denied for table bookings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revoke);
        // PostgreSQL checks rights at each statement, so the desk's open connection meets the
        // missing right at once and need not connect again.
        owner.execute(std::string("REVOKE ") + c.revoke + " FROM " + desk_role());
        if (c.title)
            boxes.answer_yes_no(c.title, c.question, true);
        boxes.expect_error("Database Error", c.box);
        const Capture err(std::cerr);
        c.act();
        EXPECT_EQ(err.text(), c.line);
        EXPECT_TRUE(boxes.all_answered());
        owner.execute(std::string("GRANT ") + c.revoke + " TO " + desk_role());
    }
    // Neither the failed refresh nor the refused deletions took a row from the lists, and both
    // records are still stored.
    EXPECT_EQ(list->rows().rowCount(), 1);
    EXPECT_EQ(bookings->rows().rowCount(), 1);
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers") + sql_int("SELECT count(*) FROM bookings"), 2);
    w->close();
}

TEST_F(TwoDesks, AServerDownAtStartIsNamedOnOneLineAndInABoxThenTheProgramEndsWithOne)
{
    // A folder that does not exist makes the attempt fail at once, so the test need not wait for a
    // time-out.
    const std::string socket = "host=/nonexistent-socket-folder";
    // The forms an address can take: a URI with the password before the host or as a parameter,
    // even with an escaped letter in its name, and a list of keywords with an escaped space. A
    // password shows as asterisks, and an address libpq cannot read is not shown at all.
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
            Store::server(c.uri).open();
        } catch (const StoreError& e) {
            why = e.what();
        }
        ASSERT_TRUE(why.starts_with("could not reach the database server " + c.name)) << why;
        // Searched in the whole message, since the library's own reason after the address could
        // repeat it.
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
        expect_start_refused(c.uri, c.name, why);
    }
}

// libpq ships its messages translated. A desk whose environment asks for German, which
// QApplication puts in force, still reads them in English as every other text of the program;
// under C.UTF-8, unlike C, gettext takes the language from LANGUAGE.
TEST_F(TwoDesks, ATranslatedEnvironmentStillGivesTheServerLibrarysMessagesInEnglish)
{
    const std::string socket = QDir::currentPath().toStdString() + "/nowhere";
    const std::string uri = "postgresql:///garage?host=" + socket;
    // Copied into a string, because a later call of setlocale may overwrite the text its result
    // points to.
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    setenv("LANGUAGE", "de", 1);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
    // The library puts the question about the running server on a line of its own; here it must
    // follow on the same line, in English.
    expect_start_refused(uri, uri,
                         "could not reach the database server " + uri +
                             "; check the address in database.url and that the server is running: connection "
                             "to server on socket \"" +
                             socket +
                             "/.s.PGSQL.5432\" failed: No such file or directory Is the server running "
                             "locally and accepting connections on that socket?");
    // The environment and the locale belong to the whole process, so both are put back for the
    // tests that follow.
    unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, messages.c_str());
}

TEST_F(TwoDesks, ATableOfAnotherLayoutIsRefusedAtStartNamingTheTableAndHowItDiffers)
{
    const std::string another = " on the server has another layout: ";
    // Each change is made to tables the store itself has just created, so the refusal can only
    // come from that change. A further column is accepted if it allows NULL or has a default,
    // because the program's inserts do not name it. Several differences are joined with
    // semicolons, across tables too.
    const struct
    {
        const char* change;
        std::string refusal; // empty: the desk starts and saves
    } cases[] = {
        {"ALTER TABLE invoices ALTER COLUMN id DROP IDENTITY",
         "the table invoices" + another + "its column id is not an identity column"},
        {"ALTER TABLE customers ALTER COLUMN id SET GENERATED ALWAYS",
         "the table customers" + another +
             "its column id is an identity column generated always, not by default"},
        {"ALTER TABLE bookings ALTER COLUMN id ADD GENERATED BY DEFAULT AS IDENTITY",
         "the table bookings" + another + "its column id is an identity column"},
        {"ALTER TABLE products ALTER COLUMN stock TYPE integer",
         "the table products" + another + "its column stock is integer, not bigint"},
        {"ALTER TABLE invoices ALTER COLUMN total TYPE numeric(10,2)",
         "the table invoices" + another + "its column total is numeric(10,2), not double precision"},
        {"ALTER TABLE customers ALTER COLUMN phone DROP NOT NULL",
         "the table customers" + another + "its column phone allows NULL"},
        {"ALTER TABLE invoice_items DROP COLUMN sale_price",
         "the table invoice_items" + another + "it has no column sale_price"},
        {"ALTER TABLE bookings DROP CONSTRAINT bookings_pkey",
         "the table bookings" + another + "it has no primary key on id alone"},
        {"ALTER TABLE customers ADD COLUMN notes TEXT NOT NULL",
         "the table customers" + another +
             "it has a column notes of its own that does not allow NULL and has no "
             "default"},
        {"ALTER TABLE products RENAME COLUMN name TO title; ALTER TABLE invoices DROP COLUMN vat",
         "the table products" + another +
             "it has no column name; it has a column title of its own that does "
             "not allow NULL and has no default; the table invoices" +
             another + "it has no column vat"},
        {"ALTER TABLE garage_settings ALTER COLUMN value DROP NOT NULL",
         "the table garage_settings" + another + "its column value allows NULL"},
        {"ALTER TABLE garage_settings DROP CONSTRAINT garage_settings_pkey",
         "the table garage_settings" + another + "it has no primary key on key alone"},
        {"DROP TABLE garage_settings", ""},
        {"ALTER TABLE customers ADD COLUMN notes TEXT", ""},
        {"ALTER TABLE customers ADD COLUMN vip BOOLEAN NOT NULL DEFAULT false", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A database for each case, because the changes would otherwise pile up.
        const ServerDatabase own(test_server_folder());
        const Store desk = Store::server(own.uri());
        initialize_db(desk);
        garage::testing::sql(desk, c.change);
        if (c.refusal.empty()) {
            // Covers the dropped settings table as well, whose absence is no reason to refuse the
            // desk.
            EXPECT_NO_THROW(initialize_db(desk));
            EXPECT_EQ(insert_customer(desk, {0, "Ann", "1 High St", "Leeds", "LS1", "0113"}), 1);
            continue;
        }
        try {
            initialize_db(desk);
            ADD_FAILURE() << "a table of another layout was taken";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
}

TEST_F(TwoDesks, ATableOfAnotherLayoutAtStartIsNamedOnOneLineAndInABoxThenTheProgramEndsWithOne)
{
    sql("ALTER TABLE invoices ALTER COLUMN id DROP IDENTITY");
    const std::string why =
        "the table invoices on the server has another layout: its column id is not an identity column";
    // A start that took the table would wait at the agreement window.
    try {
        initialize_db(store_);
        // FAIL returns from the test, so the program below is started only when the refusal is
        // certain.
        FAIL() << "a table of another layout was taken";
    } catch (const StoreError& e) {
        ASSERT_EQ(e.what(), why);
    }
    expect_start_refused(database_->uri(), server_name(test_server_folder(), database_->name()), why);
}

TEST_F(TwoDesks, ATextHoldingANulIsRefusedOnTheServerWithNothingStored)
{
    // Joined from pieces because a plain literal would end at its NUL. PostgreSQL cannot keep that
    // character in a text, while SQLite can.
    const QString name = QString("Ann") + QChar(0) + "Jones";
    try {
        insert_customer(store_, {0, name, "1 High St", "Leeds", "LS1", "0113"});
        ADD_FAILURE() << "the server took a text holding a NUL";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::refused) << e.what();
    }
    EXPECT_EQ(sql_int("SELECT count(*) FROM customers"), 0);
    // The embedded file keeps taking it.
    const Store file;
    initialize_db(file);
    const std::int64_t id = insert_customer(file, {0, name, "1 High St", "Leeds", "LS1", "0113"});
    // Compared in full: a text cut at its NUL would give only the first three letters.
    EXPECT_EQ(find_customer(file, id)->name, name);
}

TEST_F(TwoDesks, ATableOfTheSameNameInOtherCaseCountsAsPresentInTheFileAndIsRefusedOnTheServer)
{
    const Store file;
    // SQLite takes this for the customers table whatever its case and columns, so the start adds
    // the other tables and leaves it empty as it was.
    garage::testing::sql(file, "CREATE TABLE \"Customers\" (id BIGINT, name TEXT)");
    EXPECT_NO_THROW(initialize_db(file));
    EXPECT_EQ(garage::testing::sql_int(file, "SELECT count(*) FROM products"), 0);
    EXPECT_EQ(garage::testing::sql_int(file, "SELECT count(*) FROM bookings"), 0);
    EXPECT_EQ(garage::testing::sql_int(file, "SELECT count(*) FROM \"Customers\""), 0);

    // The server, unlike the file, takes customers and "Customers" as two names.
    const ServerDatabase fresh(test_server_folder());
    // PostgreSQL folds a name without quotes to small letters, so statements that name customers
    // would pass this table by. Creating a second table beside it would leave two of nearly one
    // name, so the start is refused.
    const Store server = Store::server(fresh.uri());
    garage::testing::sql(server, "CREATE TABLE \"Customers\" (id BIGINT, name TEXT)");
    try {
        initialize_db(server);
        ADD_FAILURE() << "a table the statements do not reach was taken for customers";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the table Customers on the server has another layout: its name is "
                  "written with capitals, which the statements naming customers do not "
                  "reach");
    }
}

namespace {

// A desk whose every connection goes through a link that can break at the moment a COMMIT is on
// its way; the test's rows and checks go through it too.
class LostCommit : public TwoDesks
{
protected:
    // store_ is replaced by one that goes through the link before any row is made, so the rows
    // below pass through it too. They are one of each kind with a stock of 10, the state
    // "1/1/1/1/1/10"; the prepared invoice does not draw on the stock.
    void SetUp() override
    {
        TwoDesks::SetUp();
        link_ = std::make_unique<FaultProxy>(test_server_folder());
        store_ = Store::server(link_->uri(database_->name()));
        customer_ = garage_.customer("Ann Jones");
        plug_ = garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 10});
        booking_ = garage_.booking(
            {.name = "Ann", .date = "05-03-2026", .job_description = "MOT", .contact = "0111"});
        invoice_ = garage_.invoice({.customer_id = customer_, .date = "04-03-2026", .total = 5, .vat = 1},
                                   {{.product_id = plug_, .quantity = 1, .sale_price = 5}});
    }
    void TearDown() override
    {
        // Windows and store_ hold connections through the link, so they go before it does.
        close_other_windows();
        store_ = Store();
        link_.reset();
        TwoDesks::TearDown();
    }
    // The rows of each table, and the stock of the spark plugs.
    QString store_state() const
    {
        return sql_text(
            "SELECT (SELECT count(*) FROM invoices) || '/' || (SELECT count(*) FROM invoice_items) || "
            "'/' || (SELECT count(*) FROM customers) || '/' || (SELECT count(*) FROM products) || '/' "
            "|| (SELECT count(*) FROM bookings) || '/' || (SELECT stock FROM products WHERE id = 1)");
    }

    // One kind of save with what the tables hold once it is stored, and the sentence to show when
    // nobody can tell whether it was.
    struct Save
    {
        const char* what;
        std::function<void()> save;
        const char* stored_state; // the state once the save is stored; before it, "1/1/1/1/1/10"
        const char* may_be_saved;
    };
    // One save of each kind. The state's last figure falls only for the invoice, whose three plugs
    // bring 10 down to 7.
    std::vector<Save> saves()
    {
        return {
            {"invoice",
             [this] {
                 create_invoice(store_, customer_, {{plug_, "Spark plug", 5.0, 3}});
             },
             "2/2/1/1/1/7",
             "The invoice may have been saved: check the Invoices window before saving it again."},
            {"customer",
             [this] {
                 insert_customer(store_, {0, "Zoe", "2 Mill Lane", "York", "YO1 2BB", "01904"});
             },
             "1/1/2/1/1/10",
             "The customer may have been saved: check Customer Management before saving them again."},
            {"product",
             [this] {
                 insert_product(store_, {"Wiper", 3, 1, 5});
             },
             "1/1/1/2/1/10", "The product may have been saved: check Stock Levels before saving it again."},
            {"booking", [this] { insert_booking(store_, "Bo", "05-03-2026", "Brakes", "0222"); },
             "1/1/1/1/2/10",
             "The booking may have been saved: check its day in the calendar before saving it again."},
        };
    }

    std::unique_ptr<FaultProxy> link_;
    std::int64_t customer_ = 0;
    std::int64_t plug_ = 0;
    std::int64_t booking_ = 0;
    std::int64_t invoice_ = 0;
};

} // namespace

TEST_F(LostCommit, ASaveWhoseAnswerWasLostIsLookedUpFoundStoredOnceAndReportedAsSaved)
{
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.what);
        // The count is kept across cases, so each one checks that it rose by exactly one: a save
        // that sent a second COMMIT unhindered would not show in it, but would in the state below.
        const int cuts = link_->cuts();
        link_->cut_next_commit(FaultProxy::Cut::after_commit_sent);
        EXPECT_NO_THROW(s.save());
        EXPECT_EQ(link_->cuts(), cuts + 1);
        // The COMMIT reached the server and only its answer was lost, so trying again blindly
        // would store a second row. The state must show the save once.
        EXPECT_EQ(store_state(), s.stored_state);
        // Back as it was for the next case.
        sql("DELETE FROM invoices WHERE id > 1");
        sql("DELETE FROM invoice_items WHERE id > 1");
        sql("DELETE FROM customers WHERE id > 1");
        sql("DELETE FROM products WHERE id > 1");
        sql("DELETE FROM bookings WHERE id > 1");
        sql("UPDATE products SET stock = 10");
    }
}

TEST_F(LostCommit, ASaveCutOffBeforeItsCommitReachedTheServerFailsWithNothingStored)
{
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.what);
        // The server never sees the COMMIT and rolls the transaction back when the connection
        // ends, so this failure may say for certain that nothing was stored.
        link_->cut_next_commit(FaultProxy::Cut::before_commit_sent);
        try {
            s.save();
            ADD_FAILURE() << "reported as saved";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.failure(), StoreFailure::connection_lost) << e.what();
        }
        // Nothing has to be put back between the cases, since every one of them leaves the
        // starting state.
        EXPECT_EQ(store_state(), "1/1/1/1/1/10");
    }
}

TEST_F(LostCommit, WithTheServerUnreachableAfterTheCutEachSaveSaysWhereToLook)
{
    for (const Save& s : saves()) {
        SCOPED_TRACE(s.what);
        // The second argument keeps the link down after the cut, so the desk cannot connect again
        // to look the save up and has to leave the outcome open.
        link_->cut_next_commit(FaultProxy::Cut::after_commit_sent, true);
        try {
            s.save();
            ADD_FAILURE() << "reported as saved";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.failure(), StoreFailure::outcome_unknown);
            EXPECT_STREQ(e.what(), s.may_be_saved);
        }
        // Opened again so that the next case can reach the server and lose its own answer.
        link_->reachable();
    }
    // Each was in fact stored, which is why the person is told to look before saving again.
    EXPECT_EQ(store_state(), "2/2/2/2/2/7");
}

TEST_F(LostCommit, AChangeOrDeletionWhoseAnswerWasLostSaysItMayHaveBeenStored)
{
    // Every change here is in fact stored although it is reported as uncertain, so the order
    // matters: the edits come before the deletions, and the customer and the product go only after
    // the invoice that uses them.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"stock adjustment", [this] { change_stored_stock(store_, plug_, 1); }},
        {"customer edit",
         [this] {
             update_customer(store_, customer_,
                             customer_edit(*find_customer(store_, customer_),
                                           {customer_, "Ann Lee", "1 Road", "Leeds", "LS1", "0113"}));
         }},
        {"booking edit",
         [this] {
             const BookingRow booking = *find_booking(store_, booking_);
             BookingRow typed = booking;
             typed.name = "Ann Lee";
             update_booking(store_, booking_, booking_edit(booking, typed));
         }},
        {"invoice deletion", [this] { remove_invoice(store_, invoice_); }},
        {"booking deletion", [this] { remove_booking(store_, booking_); }},
        {"customer deletion", [this] { remove_customer(store_, customer_); }},
        {"product deletion", [this] { remove_product(store_, plug_); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        link_->cut_next_commit(FaultProxy::Cut::after_commit_sent);
        try {
            change();
            ADD_FAILURE() << "reported as stored";
        } catch (const StoreError& e) {
            // Unlike a new record, a change is not looked up afterwards even though the server
            // could be reached: the desk says it may have been stored.
            EXPECT_EQ(e.failure(), StoreFailure::outcome_unknown);
            EXPECT_STREQ(e.what(), "The change may have been stored: look again before repeating it.");
        }
    }
    // Seven changes, seven cuts: none was sent a second time through another connection while its
    // cut was still armed.
    EXPECT_EQ(link_->cuts(), 7);
}

TEST_F(LostCommit, SaveInvoiceWhoseAnswerWasLostSavesOnceOrKeepsItsLinesAndSaysWhereToLook)
{
    ScriptedModal boxes;
    QPointer<QWidget> w = opened_window("create_invoice_window", [this] { create_invoice_ui(store_); });
    ASSERT_TRUE(w);
    auto* pending = w->findChild<QListWidget*>("pending_list");
    w->findChild<QComboBox*>("product_combo")->setEditText("1");
    w->findChild<QLineEdit*>("quantity_entry")->setText("2");
    click(w, "add_item_button");
    w->findChild<QComboBox*>("customer_combo")->setEditText("1");
    ASSERT_EQ(pending->count(), 1);

    link_->cut_next_commit(FaultProxy::Cut::after_commit_sent, true);
    boxes.expect_error("Database Error",
                       "The invoice may have been saved: check the Invoices window before saving it again.");
    {
        const Capture err(std::cerr);
        click(w, "save_invoice_button");
        EXPECT_EQ(err.text(),
                  "save_invoice failed: The invoice may have been saved: check the Invoices window "
                  "before saving it again.\n");
    }
    EXPECT_TRUE(boxes.all_answered());
    ASSERT_TRUE(w && w->isVisible());
    // The window keeps its line because the outcome is unknown, and the person is told to look
    // before saving again.
    EXPECT_EQ(pending->count(), 1);
    link_->reachable();
    // The invoice was stored after all: a second invoice and line, and 10 - 2 = 8 plugs left.
    EXPECT_EQ(store_state(), "2/2/1/1/1/8");

    // Found stored on the new connection, the save ends as any save does: the box, the window
    // closed, and the stock drawn down once.
    link_->cut_next_commit(FaultProxy::Cut::after_commit_sent);
    // Number 3, because the prepared invoice is 1 and the one reported as uncertain took 2.
    boxes.expect_info("Invoice Created", "Invoice #3 created successfully!");
    const Capture err(std::cerr);
    click(w, "save_invoice_button");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(boxes.all_answered());
    EXPECT_TRUE(!w || !w->isVisible());
    // The second save is a sale of its own and takes two more plugs, from 8 to 6; its lost answer
    // did not make it count twice.
    EXPECT_EQ(store_state(), "3/3/1/1/1/6");
}

TEST_F(LostCommit, DeleteBookingWhoseAnswerWasLostSaysItMayHaveBeenStoredAndKeepsTheRow)
{
    ScriptedModal boxes;
    auto host = std::make_unique<QWidget>();
    // The panel belongs to the host widget through its grid and is destroyed with it, so the bare
    // new leaves nothing to delete.
    new BookingsPanel(store_, bare_grid(host.get()), 0);
    auto* calendar = host->findChild<QCalendarWidget*>("booking_calendar");
    auto* list = host->findChild<ListView*>("bookings_list");
    host->show();
    calendar->setSelectedDate(QDate(2026, 3, 6));
    calendar->setSelectedDate(QDate(2026, 3, 5));
    ASSERT_EQ(list->rows().rowCount(), 1);
    select_rows(*list, {0});

    link_->cut_next_commit(FaultProxy::Cut::after_commit_sent);
    boxes.answer_yes_no("Confirm Deletion", "Are you sure you want to delete this booking?", true);
    boxes.expect_error("Database Error", "The change may have been stored: look again before repeating it.");
    click(host.get(), "delete_booking_button");
    EXPECT_TRUE(boxes.all_answered());
    // The row stays although the deletion may have been stored, because the desk does not claim an
    // outcome it does not know.
    EXPECT_EQ(list->rows().rowCount(), 1);
    EXPECT_EQ(link_->cuts(), 1);
}

namespace {

// One desk whose connections go through a link that counts them and their round trips; the test's
// rows and checks go straight to the server.
class DeskOnALink : public TwoDesks
{
protected:
    void SetUp() override
    {
        TwoDesks::SetUp();
        link_ = std::make_unique<FaultProxy>(test_server_folder());
        // Only desk_ goes through the link. store_ keeps its direct way to the server, so rows and
        // checks made with it do not count as the desk's traffic.
        desk_ = Store::server(link_->uri(database_->name()));
        customer_ = garage_.customer("Ann Jones");
        for (int i = 0; i < 20; ++i)
            products_.push_back(garage_.product(
                {.name = "Part " + QString::number(i), .cost_price = 1, .sale_price = 2.5, .stock = 1000}));
        garage_.booking({.name = "Ann", .date = "05-03-2026", .job_description = "MOT", .contact = "0111"});
    }
    void TearDown() override
    {
        desk_ = Store();
        link_.reset();
        TwoDesks::TearDown();
    }
    // A sale of that many lines, one unit each, over the products in turn.
    std::vector<PendingItem> lines(std::size_t count) const
    {
        std::vector<PendingItem> items;
        for (std::size_t i = 0; i < count; ++i)
            items.push_back({products_[i % products_.size()], "Part", 2.5, 1});
        return items;
    }
    // The bookings of the main window, open all the time a desk runs, so that the desk listens for
    // the other desks' changes before any window opens, as it does at work.
    std::unique_ptr<QWidget> main_window_of_desk() const
    {
        // The host must be kept alive by the caller: when it goes, its bookings list stops
        // following and the desk has no list left to listen for.
        auto host = std::make_unique<QWidget>();
        new BookingsPanel(desk_, bare_grid(host.get()), 0);
        EXPECT_TRUE(listens(desk_));
        return host;
    }
    int round_trips_of(const std::function<void()>& work) const
    {
        // Takes the difference of the link's running count, so nothing else may use the desk while
        // work runs.
        const int before = link_->round_trips();
        work();
        return link_->round_trips() - before;
    }
    // Until the link has closed every connection of the desk that the server ended.
    bool all_closed() const
    {
        // Ending a session on the server takes a moment to reach the link, so this waits up to
        // about 5 seconds for it.
        for (int tries = 0; tries < 1000 && link_->open_connections() > 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return link_->open_connections() == 0;
    }

    std::unique_ptr<FaultProxy> link_;
    Store desk_;
    std::int64_t customer_ = 0;
    std::vector<std::int64_t> products_;
};

} // namespace

TEST_F(DeskOnALink, EveryActionOfTheDeskAndOfItsWindowsGoesOverItsOneConnection)
{
    const auto main_window = main_window_of_desk();
    EXPECT_EQ(customer_list_cells(desk_, {}).size(), 6u);
    create_invoice(desk_, customer_, lines(5));
    insert_booking(desk_, "Bo", "05-03-2026", "Brakes", "0222");
    // The search finds "Part 1" and "Part 10" to "Part 19", eleven products of four cells each.
    EXPECT_EQ(stock_list_cells(desk_, "part 1").size(), 11u * 4);
    change_stored_stock(desk_, products_[0], 1);
    // The window keeps a copy of the desk's store, which is the same desk.
    QPointer<QWidget> w = opened_window("create_invoice_window", [this] { create_invoice_ui(desk_); });
    ASSERT_TRUE(w);
    // Deleted at once instead of closed, so that the window's copy of the store is gone before the
    // connections are counted.
    delete w.data();
    EXPECT_EQ(saved_invoice_list_cells(Store(desk_), {}).size(), 4u);
    // Besides it, the one on which the desk listens for the other desks' changes.
    EXPECT_EQ(link_->connections(), 2);
    // Each statement text was prepared on it once.
    const auto session = desk_.open();
    // The view lists the prepared statements of the session that asks, so the question goes over
    // the desk's own connection. The count less the count of different texts is 0 only if none was
    // prepared twice.
    auto prepared =
        session->prepare("SELECT count(*) - count(DISTINCT statement) FROM pg_prepared_statements");
    ASSERT_TRUE(prepared->step());
    EXPECT_EQ(prepared->whole(0), 0);
}

TEST_F(DeskOnALink, AnActionWhileTheConnectionIsLentTakesOneOfItsOwnAndOneIsKeptAfterwards)
{
    {
        // As long as this session is held, the desk's kept connection is lent out, and the list
        // read below has to take another.
        const auto outer = desk_.open();
        Transaction transaction(*outer);
        auto lower = outer->prepare("UPDATE products SET stock = stock - 1 WHERE id = ?1");
        lower->bind(1, products_[0]);
        lower->run();
        // Nothing runs inside the other's transaction: the other desk's view is the committed one.
        const ListCells stock = stock_list_cells(desk_, "Part 0");
        ASSERT_EQ(stock.size(), 4u);
        EXPECT_EQ(stock[3], "1000");
        transaction.commit();
    }
    // One for the open transaction and one for the list read meanwhile. The read after both are
    // finished uses one of them again, so the count stays at two.
    EXPECT_EQ(link_->connections(), 2);
    EXPECT_EQ(stock_list_cells(desk_, "Part 0")[3], "999");
    EXPECT_EQ(link_->connections(), 2);
}

TEST_F(DeskOnALink, AConnectionTheServerEndedBetweenActionsIsOpenedAgainBeforeTheNextAction)
{
    EXPECT_EQ(customer_list_cells(desk_, {}).size(), 6u);
    // Sent over the direct connection, which leaves itself out and ends every other session on
    // this database, the desk's among them.
    sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
        "pid <> pg_backend_pid()");
    // The desk can notice the end of its connection only once the link has passed it on, so the
    // next action waits for that.
    ASSERT_TRUE(all_closed());
    EXPECT_EQ(insert_customer(desk_, {0, "Bob", "2 High St", "Leeds", "LS1", "0113"}), 2);
    EXPECT_EQ(customer_list_cells(desk_, {}).size(), 12u);
    // Two in all: the one that was ended and its successor, over which both the insert and the
    // list went.
    EXPECT_EQ(link_->connections(), 2);
}

TEST_F(DeskOnALink, CreateInvoiceCarriesFromTheServerOnlyTheEntriesItsChoicesShow)
{
    // Long addresses that the customer choices never show.
    const QString street(1000, QChar('x'));
    for (int i = 0; i < 30; ++i)
        garage_.customer({0, "Cust " + QString::number(i), street, street, "LS1", "0113"});
    const auto main_window = main_window_of_desk();
    // Taken when the main window is already listening, so only what opening Create Invoice brings
    // is counted.
    const long before = link_->bytes_to_desks();
    QPointer<QWidget> w = opened_window("create_invoice_window", [this] { create_invoice_ui(desk_); });
    ASSERT_TRUE(w);
    const long carried = link_->bytes_to_desks() - before;
    auto* customers = w->findChild<QComboBox*>("customer_combo");
    auto* products = w->findChild<QComboBox*>("product_combo");
    // The customer from SetUp and the 30 added here, so the last entry is number customer_ + 30.
    ASSERT_EQ(customers->count(), 31);
    EXPECT_EQ(customers->itemText(30), QString::number(customer_ + 30) + " - Cust 29");
    ASSERT_EQ(products->count(), 20);
    EXPECT_EQ(products->itemText(19), QString::number(products_[19]) + " - Part 19");
    delete w.data();
    // The 60,000 bytes of addresses stay on the server; the entries and the messages around them
    // take a few thousand.
    EXPECT_LT(carried, 10'000);
}

TEST_F(DeskOnALink, EachListReadIsOneRoundTripAndASaveOfAnyLengthAtMostFour)
{
    // Listening has begun and the read after it has opened the desk's own connection, so neither
    // connecting nor logging in counts towards the round trips below.
    const auto main_window = main_window_of_desk();
    EXPECT_EQ(customer_list_cells(desk_, {}).size(), 6u);
    const struct
    {
        const char* what;
        std::function<void()> work;
        int round_trips; // exactly, or at most for a save
        bool save;
    } cases[] = {
        {"customer register", [this] { customer_list_cells(desk_, {}); }, 1, false},
        {"customer search", [this] { customer_list_cells(desk_, "ann"); }, 1, false},
        {"stock levels", [this] { stock_list_cells(desk_, {}); }, 1, false},
        {"stock search", [this] { stock_list_cells(desk_, "part"); }, 1, false},
        {"saved invoices", [this] { saved_invoice_list_cells(desk_, {}); }, 1, false},
        {"saved invoices search", [this] { saved_invoice_list_cells(desk_, "1"); }, 1, false},
        {"saved invoices read again by identifier",
         [this] {
             saved_invoice_rows_cells(desk_, "1", std::vector<std::int64_t>{1, 2, 3});
         },
         1, false},
        {"a day's bookings", [this] { bookings_on(desk_, "05-03-2026"); }, 1, false},
        {"Create Invoice's two lists", [this] { fetch_invoice_choices(desk_); }, 1, false},
        {"Create Invoice opened",
         [this] {
             QPointer<QWidget> w =
                 opened_window("create_invoice_window", [this] { create_invoice_ui(desk_); });
             delete w.data();
         },
         1, false},
        {"a sale of one line", [this] { create_invoice(desk_, customer_, lines(1)); }, 4, true},
        {"a sale of five lines", [this] { create_invoice(desk_, customer_, lines(5)); }, 4, true},
        {"a sale of 400 lines", [this] { create_invoice(desk_, customer_, lines(400)); }, 4, true},
    };
    for (const auto& c : cases) {
        // The first time prepares the statements on the way, the second only gives their values.
        for (const char* time : {"first", "again"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + time);
            // Reads must take exactly the stated number on both passes, so preparing a statement
            // may not cost a trip of its own; saves are held to an upper bound that does not grow
            // with their lines.
            const int made = round_trips_of(c.work);
            if (c.save)
                EXPECT_LE(made, c.round_trips);
            else
                EXPECT_EQ(made, c.round_trips);
        }
    }
    // Three sales, each made twice, are six invoices with 2 * (1 + 5 + 400) = 812 lines of one
    // unit, and the stock falls by the same 812.
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 6);
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 2 * (1 + 5 + 400));
    EXPECT_EQ(sql_int("SELECT sum(stock) FROM products"), 20 * 1000 - 2 * (1 + 5 + 400));
    EXPECT_EQ(link_->connections(), 2) << "the desk's one, and the one it listens on";
}

namespace {

// The identifiers of the list's rows, in its order.
std::vector<std::int64_t> listed_ids(const ListView& list)
{
    // A cell that holds no whole number gives -1, which no stored row has, so it fails a
    // comparison instead of being skipped.
    std::vector<std::int64_t> ids;
    for (int row = 0; row < list.rows().rowCount(); ++row)
        ids.push_back(list.cell_whole(row, 0).value_or(-1));
    return ids;
}

// Sorted, because the selection gives its rows in no order the tests could rely on.
std::vector<std::int64_t> selected_ids(const ListView& list)
{
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : list.selectionModel()->selectedRows())
        ids.push_back(list.cell_whole(index.row(), 0).value_or(-1));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Empty when no row lies at the top of the view, as in a list without rows.
std::optional<std::int64_t> top_id(const ListView& list)
{
    const QModelIndex top = list.indexAt(list.viewport()->rect().topLeft());
    return top.isValid() ? list.cell_whole(top.row(), 0) : std::nullopt;
}

// The payloads of the announcements of other desks that reach listener before the one whose
// payload is last, which is sent after everything else, so that all that came before it has arrived.
std::vector<std::string> payloads_before(ChangeListener& listener, const std::string& last)
{
    std::vector<std::string> payloads;
    bool ended = false;
    // Several announcements can arrive in one take, so those after the last one are dropped here
    // and not only by the end of the loop.
    const auto seen = [&](std::string_view payload) {
        if (payload == last)
            ended = true;
        else if (!ended)
            payloads.emplace_back(payload);
    };
    // Waits on the listener's socket for up to 100 ms at a time, 10 seconds at most, and needs no
    // event loop.
    for (int wait = 0; wait < 100 && !ended; ++wait) {
        pollfd socket{listener.socket(), POLLIN, 0};
        poll(&socket, 1, 100);
        listener.take(seen);
    }
    EXPECT_TRUE(ended) << "the last announcement never came";
    return payloads;
}

// An announcement sent by hand from a connection of no desk, with that payload, or none when empty.
void announce_by_hand(const std::string& uri, const std::string& payload)
{
    // The payload stands between quotes in the statement, so it must not contain one. Without a
    // payload the channel is named alone, which arrives as an empty text.
    PostgresSession(uri).execute("NOTIFY " + std::string(change_channel) +
                                 (payload.empty() ? "" : ", '" + payload + "'"));
}

// A change another desk makes, with what it reaches: the tables its announcement names, or the
// lists it refills.
struct ChangeCase
{
    const char* what;
    std::function<void()> change;
    std::set<std::string> names;
};

// The table names of a payload, before the rows it names.
std::set<std::string> names_in(std::string payload)
{
    // Cuts off everything from the semicolon on; without one, find gives npos and the whole
    // payload is kept.
    payload = payload.substr(0, payload.find(';'));
    std::set<std::string> names;
    // For "invoices,products" the ends are 8 and 17, and at 18 the loop stops. Because of <= an
    // empty payload still gives one empty name, so it is not mistaken for an announcement without
    // names.
    for (std::size_t at = 0; at <= payload.size();) {
        const std::size_t end = std::min(payload.find(',', at), payload.size());
        names.insert(payload.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

} // namespace

// What another desk stores shows in the open register as the last search shows it: the text typed
// since and the selected customer stay as they were.
TEST_F(TwoDesks, CustomerManagementRefillsWithAnotherDesksSaveKeepingTheSearchAndTheSelection)
{
    for (const char* name : {"Cara Ames", "Dan Fox", "Cara Bell"})
        garage_.customer(name);
    QWidget* w = open_customer_window(store_);
    auto* list = w->findChild<ListView*>("customer_list");
    ASSERT_NE(list, nullptr);
    entry(w, "customer_search_entry")->setText("Cara");
    click(w, "customer_search_button");
    ASSERT_EQ(listed_ids(*list), (std::vector<std::int64_t>{1, 3}));
    select_rows(*list, {1});
    // Only typed, not searched: a refill that took its search from the entry would find nobody.
    entry(w, "customer_search_entry")->setText("typed, not searched");

    // The first save does not match the search and the second does, as numbers 4 and 5. The list
    // must therefore grow by one row only.
    insert_customer(desks_[1], {0, "Eve Hart", "1 Road", "Town", "AB1 2CD", "0111"});
    insert_customer(desks_[1], {0, "Cara Cole", "2 Road", "Town", "AB1 2CD", "0222"});
    ASSERT_TRUE(serve_events_until([&] { return list->rows().rowCount() == 3; }));
    EXPECT_EQ(listed_ids(*list), (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(list->rows().cell_text(2, 1), "Cara Cole");
    // The selection is followed by identifier, so customer 3 stays selected whatever row it now
    // stands in.
    EXPECT_EQ(selected_ids(*list), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(entry(w, "customer_search_entry")->text(), "typed, not searched");
    close_other_windows();
}

// A refill keeps the order of the last heading click and the row at the top of the view, though
// the new row sorts above it.
TEST_F(TwoDesks, StockLevelsRefillsKeepingTheHeadingOrderTheSelectedRowsAndTheTopRow)
{
    // Part n costs 100 - n, so in order of price row r holds part 40 - r, the reverse of the order
    // of storing.
    for (int n = 1; n <= 40; ++n)
        garage_.product(
            {.name = QString("Part %1").arg(n), .cost_price = 1, .sale_price = 100.0 - n, .stock = n});
    view_stock_levels(store_);
    const auto windows = windows_named("stock_window");
    ASSERT_EQ(windows.size(), 1u);
    auto* list = windows.front()->findChild<ListView*>("stock_list");
    ASSERT_NE(list, nullptr);
    click_heading(*list, "Price");
    ASSERT_EQ(list->cell_whole(0, 0), 40) << "the cheapest first";
    select_rows(*list, {20, 22});
    const auto selected = selected_ids(*list);
    // Brings row 15 to the top, so a refill that simply went back to the start of the list would
    // be noticed.
    list->scrollTo(list->rows().index(15, 0), QAbstractItemView::PositionAtTop);
    const auto top = top_id(*list);
    // In a window tall enough for all 40 rows nothing would scroll, and keeping the top row would
    // prove nothing.
    ASSERT_TRUE(top && *top != 40) << "the list scrolls";

    insert_product(desks_[1], {"Washer", 0.5, 0.1, 3});
    ASSERT_TRUE(serve_events_until([&] { return list->rows().rowCount() == 41; }));
    EXPECT_EQ(list->cell_whole(0, 0), 41) << "the new cheapest part heads the list, as the click ordered";
    EXPECT_EQ(list->cell_whole(40, 0), 1);
    EXPECT_EQ(selected_ids(*list), selected);
    // Every earlier row has moved down by one, yet the same part must still be at the top of the
    // view.
    EXPECT_EQ(top_id(*list), top);
    close_other_windows();
}

// The bookings of the day on show and the saved invoices follow as well.
TEST_F(TwoDesks, TheBookingsOfTheDayAndTheSavedInvoicesFollowAnotherDesksSaves)
{
    const FixedToday day(QDate(2026, 3, 5));
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t plug =
        garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 9});
    garage_.booking({.name = "Ann", .date = "05-03-2026", .job_description = "MOT", .contact = "0111"});
    auto host = std::make_unique<QWidget>();
    new BookingsPanel(store_, bare_grid(host.get()), 0);
    auto* bookings = host->findChild<ListView*>("bookings_list");
    host->findChild<QCalendarWidget*>("booking_calendar")->setSelectedDate(QDate(2026, 3, 6));
    host->findChild<QCalendarWidget*>("booking_calendar")->setSelectedDate(QDate(2026, 3, 5));
    ASSERT_EQ(bookings->rows().rowCount(), 1);
    view_saved_invoices_ui(store_);
    auto* invoices =
        windows_named("saved_invoices_window").front()->findChild<ListView*>("saved_invoices_list");
    ASSERT_NE(invoices, nullptr);
    const int invoices_before = invoices->rows().rowCount();

    insert_booking(desks_[1], "Bob", "05-03-2026", "Brakes", "0222");
    // A booking for another day, which must not appear in the list of the day on show: two rows
    // are expected, not three.
    insert_booking(desks_[1], "Cy", "06-03-2026", "Tyres", "0333");
    create_invoice(desks_[1], customer, {{plug, "Spark plug", 5.0, 2}});
    // The announcements come one by one, so the test waits until both lists have taken in theirs.
    ASSERT_TRUE(serve_events_until([&] {
        return bookings->rows().rowCount() == 2 && invoices->rows().rowCount() == invoices_before + 1;
    }));
    EXPECT_EQ(bookings->rows().cell_text(1, 1), "Bob");
    close_other_windows(host.get());
}

namespace {

// Each row's identifier and customer name, in the list's order.
std::vector<std::pair<std::int64_t, QString>> listed_invoices(const ListView& list)
{
    std::vector<std::pair<std::int64_t, QString>> rows;
    for (int row = 0; row < list.rows().rowCount(); ++row)
        rows.emplace_back(list.cell_whole(row, 0).value_or(-1), list.rows().cell_text(row, 1));
    return rows;
}

// The saved invoices a whole read of the store lists for the search, put in order of their totals
// as a click on the heading puts them, leaving out the one invoice left_out.
std::vector<std::pair<std::int64_t, QString>> invoices_by_total(const Store& store, const QString& search,
                                                                std::int64_t left_out)
{
    const ListCells cells = saved_invoice_list_cells(store, search);
    std::vector<std::tuple<double, std::int64_t, QString>> read;
    // Four cells make an invoice: its number first, the customer's name second and the total last.
    // The total is read back as a number, since as text "100.0" would come before "20.0".
    for (std::size_t at = 0; at + 3 < cells.size(); at += 4) {
        const std::int64_t id = std::stoll(std::string(cells[at]));
        // Numbers start at 1, so passing 0 leaves out nothing.
        if (id != left_out)
            read.emplace_back(
                std::stod(std::string(cells[at + 3])), id,
                QString::fromUtf8(cells[at + 1].data(), static_cast<qsizetype>(cells[at + 1].size())));
    }
    // Stable, so invoices of equal total keep the order the store listed them in.
    std::stable_sort(read.begin(), read.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<std::pair<std::int64_t, QString>> rows;
    for (const auto& [total, id, name] : read)
        rows.emplace_back(id, name);
    return rows;
}

} // namespace

// Saved Invoices takes in another desk's saved or deleted invoice by reading that invoice alone, in
// its place under the heading order and the last search, keeping the selection; a customer's change,
// or an announcement that does not name its invoices, reads the whole list again. An invoice stored
// meanwhile at this desk, whose own saves are not announced to it, shows whether the whole list was
// read again, and a later save the search matches, that every change before it has been taken in.
TEST_F(TwoDesks, SavedInvoicesReadsAgainOnlyTheInvoicesAnotherDeskSavedOrDeleted)
{
    const FixedToday today(QDate(2026, 3, 5));
    const std::int64_t ann = garage_.customer("Ann Jones");
    const std::int64_t bob = garage_.customer("Bob Lee");
    const std::int64_t plug =
        garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 900});
    for (int n = 1; n <= 30; ++n)
        garage_.invoice(
            {.customer_id = n % 2 ? ann : bob, .date = "01-02-2026", .total = 10.0 * n, .vat = 1});
    // That many spark plugs sold at the other desk.
    const auto sale = [&](std::int64_t customer, std::int64_t plugs) {
        return create_invoice(desks_[1], customer, {{plug, "Spark plug", 5.0, plugs}});
    };
    // For each change, the search in force and whether it makes the window read its whole list.
    // Only the ids shown at the time are passed in, so a deletion can pick a row that is on show.
    const struct
    {
        const char* what;
        QString search;
        std::function<void(const std::vector<std::int64_t>& shown)> change;
        bool reads_all;
    } cases[] = {
        {"a save", "", [&](const auto&) { sale(ann, 3); }, false},
        {"a save the search matches", "Bob", [&](const auto&) { sale(bob, 9); }, false},
        {"a save the search does not match", "Bob", [&](const auto&) { sale(ann, 9); }, false},
        {"a deletion", "", [&](const auto& shown) { remove_invoice(desks_[1], shown.at(1)); }, false},
        {"a deletion the search matches", "Bob",
         [&](const auto& shown) { remove_invoice(desks_[1], shown.at(3)); }, false},
        {"a customer renamed", "",
         [&](const auto&) {
             const CustomerRow filled = *find_customer(desks_[1], ann);
             CustomerRow typed = filled;
             typed.name = "Ann Smith";
             update_customer(desks_[1], ann, customer_edit(filled, typed));
         },
         true},
        {"an announcement naming the invoices but not which", "",
         [&](const auto&) { announce_by_hand(database_->uri(), "invoices"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_saved_invoices_ui(store_);
        // The window refills once when listening begins; that has to be over before the order, the
        // selection and the desk's own invoice are put in place.
        ASSERT_TRUE(listens(store_));
        QWidget* w = windows_named("saved_invoices_window").front();
        auto* list = w->findChild<ListView*>("saved_invoices_list");
        ASSERT_NE(list, nullptr);
        if (!c.search.isEmpty()) {
            entry(w, "invoice_search_entry")->setText(c.search);
            click(w, "invoice_search_button");
        }
        click_heading(*list, "Total");
        // Rows 0 and 2 are selected, while the deletions take rows 1 and 3, so the selection must
        // come through every case unchanged.
        select_rows(*list, {0, 2});
        const auto selected = selected_ids(*list);
        const auto shown = listed_ids(*list);
        const std::int64_t own =
            garage_.invoice({.customer_id = bob, .date = "05-03-2026", .total = 1, .vat = 0});

        c.change(shown);
        // Sold to the customer whose name the search finds, so it shows up in every case. As
        // changes arrive in order, its row means that the one before it has been dealt with.
        const std::int64_t last = sale(bob, 1);
        ASSERT_TRUE(serve_events_until([&] { return std::ranges::count(listed_ids(*list), last) == 1; }));
        // The list must equal a full read sorted by total, except for the desk's own invoice,
        // which may be there only if the whole list was read again.
        EXPECT_EQ(listed_invoices(*list), invoices_by_total(store_, c.search, c.reads_all ? 0 : own));
        EXPECT_EQ(std::ranges::count(listed_ids(*list), own), c.reads_all ? 1 : 0);
        EXPECT_EQ(selected_ids(*list), selected);
        close_other_windows();
    }
}

// A desk's own commits raise nothing on its listener, and neither does a transaction that only
// read; another desk's committed change comes through once.
TEST_F(TwoDesks, OnlyAnotherDesksCommittedChangeIsAnnouncedToADesk)
{
    ChangeListener& listener = *store_.changes();
    listener.listen();
    // The desk's own save while it listens, which must raise nothing on its own listener.
    insert_customer(store_, {0, "Own Desk", "1 Road", "Town", "AB1 2CD", "0111"});
    {
        const auto session = desks_[1].open();
        Transaction only_reading(*session);
        auto read = session->prepare("SELECT id FROM customers");
        read->run();
        only_reading.commit();
    }
    {
        // Destroyed without a commit, so the deletion is rolled back and must not be announced.
        const auto session = desks_[1].open();
        Transaction rolled_back(*session);
        session->execute("DELETE FROM customers");
    }
    insert_customer(desks_[1], {0, "Other Desk", "2 Road", "Town", "AB1 2CD", "0222"});
    announce_by_hand(database_->uri(), "last");
    // Of four transactions before the marker only the other desk's insert counts, and it comes
    // through once.
    EXPECT_EQ(payloads_before(listener, "last").size(), 1u);
    EXPECT_TRUE(listener.listening());
}

// A deletion's question is open while another desk deletes a customer above the selected one: the
// list is not refilled under the handler, which removes the row it asked about, and refills after.
TEST_F(TwoDesks, NoRefillRunsWhileAHandlersBoxIsOpen)
{
    for (const char* name : {"Ann", "Bob", "Cara"})
        garage_.customer(name);
    QWidget* w = open_customer_window(store_);
    auto* list = w->findChild<ListView*>("customer_list");
    auto* pacer = w->findChild<RefillPacer*>();
    ASSERT_NE(pacer, nullptr);
    select_rows(*list, {1});
    ScriptedModal boxes;
    // Runs while the question is open. The announcement arrives and the refill is held back, so
    // the list must still show all three rows, with the chosen one in its place.
    boxes.answer_yes_no("Delete Customer", "Are you sure you want to delete this customer?", true, [&] {
        remove_customer(desks_[1], 1);
        EXPECT_TRUE(serve_events_until([&] { return pacer->waiting(); }));
        EXPECT_EQ(listed_ids(*list), (std::vector<std::int64_t>{1, 2, 3}));
    });
    boxes.expect_info("Success", "Customer deleted successfully.");
    click(w, "delete_customer_button");
    EXPECT_TRUE(boxes.all_answered());
    ASSERT_TRUE(serve_events_until([&] { return !pacer->waiting(); }));
    // Customer 1 went at the other desk and customer 2 through the handler. Had the list been
    // refilled under it, the row it asked about would have been another.
    EXPECT_EQ(listed_ids(*list), (std::vector<std::int64_t>{3}));
    close_other_windows();
}

// A listening connection the server ended is opened again, and every open list refills once for
// what it may have missed meanwhile, whichever tables that was.
TEST_F(TwoDesks, ADeskListensAgainAfterItsConnectionIsLostAndRefillsItsListsOnce)
{
    garage_.customer("Ann");
    QWidget* w = open_customer_window(store_);
    auto* list = w->findChild<ListView*>("customer_list");
    view_stock_levels(store_);
    auto* stock = windows_named("stock_window").front()->findChild<ListView*>("stock_list");
    ASSERT_EQ(stock->rows().rowCount(), 0);
    ASSERT_TRUE(listens(store_));
    ChangeListener& listener = *store_.changes();
    // The server's process number for the listening connection, used to end exactly that one and
    // later to tell the new connection from it.
    const int lost = listener.backend();
    {
        PostgresSession owner(database_->uri());
        auto end = owner.prepare("SELECT pg_terminate_backend(CAST(?1 AS integer))");
        end->bind(1, std::int64_t{lost});
        end->run();
    }
    ASSERT_TRUE(serve_events_until([&] { return !listener.listening(); }));
    // Stored while nobody listened: no announcement reaches the desk.
    const Capture quiet(std::cerr);
    // The two saves touch different tables and no announcement of them is received, so both lists
    // can catch up only by refilling everything once listening resumes.
    insert_customer(desks_[1], {0, "Bob", "2 Road", "Town", "AB1 2CD", "0222"});
    insert_product(desks_[1], {"Washer", 0.5, 0.1, 3});
    ASSERT_TRUE(
        serve_events_until([&] { return list->rows().rowCount() == 2 && stock->rows().rowCount() == 1; }));
    EXPECT_TRUE(listener.listening());
    EXPECT_NE(listener.backend(), lost);
    close_other_windows();
}

// Until the link holds that many open connections of the desk, serving the event loop meanwhile.
bool open_connections_reach(const FaultProxy& link, int count)
{
    return serve_events_until([&] { return link.open_connections() == count; });
}

// A desk whose server takes the listening connection and does not answer it keeps serving its
// windows and actions meanwhile, and listens, refilling each following list once, when it answers.
// The time-out only ends a desk that waits for the server in its windows' thread.
TEST_F(DeskOnALink, TheWindowsKeepWorkingWhileTheListeningConnectionWaitsForTheServer)
{
    // A store of its own, because the address needs a longer time to connect. The parameter is
    // added with &, so the link's address must already have others.
    const Store desk = Store::server(link_->uri(database_->name()) + "&connect_timeout=20");
    ASSERT_EQ(customer_list_cells(desk, {}).size(), 6u) << "the desk's own connection is open";
    const ChangeListener& listener = *desk.changes();
    // Held only after the desk's own connection is open, so the next one to be opened, the
    // listening one, is what has to wait.
    link_->hold();
    const Capture err(std::cerr);
    QWidget main_window;
    new BookingsPanel(desk, bare_grid(&main_window), 0);
    QObject list;
    int refills = 0;
    // Follows every table without a window, so each refill the desk asks for is counted.
    follow_changes(&list, desk, TableSet::every(), [&] { ++refills; });
    bool served = false;
    bool waiting = false;
    std::size_t cells = 0;
    // Runs from the event loop, so it can run at all only if the waiting connection does not block
    // that thread; the list read inside it goes over the connection already open.
    QTimer::singleShot(0, [&] {
        served = true;
        waiting = !listener.listening() && err.text().empty();
        cells = customer_list_cells(desk, {}).size();
    });
    ASSERT_TRUE(serve_events_until([&] { return served; }));
    EXPECT_TRUE(waiting) << "the listening connection's attempt had ended: " << err.text();
    EXPECT_EQ(cells, 6u);
    ASSERT_TRUE(open_connections_reach(*link_, 2)) << "the desk tries to listen";
    EXPECT_EQ(refills, 0);
    link_->release();
    ASSERT_TRUE(serve_events_until([&] { return listener.listening() && refills > 0; }));
    // One refill when listening begins covers whatever was missed; a second would be wasted
    // reading.
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(err.text(), "");
}

// A following list closed while its desk still waits to listen leaves nothing open: the connection
// the server answers afterwards is closed unseen, and the next list to follow listens again.
TEST_F(DeskOnALink, AListClosedWhileItsListenerWaitsForTheServerLeavesNoConnectionOpen)
{
    ASSERT_EQ(customer_list_cells(desk_, {}).size(), 6u);
    const ChangeListener& listener = *desk_.changes();
    link_->hold();
    {
        QWidget main_window;
        new BookingsPanel(desk_, bare_grid(&main_window), 0);
        ASSERT_TRUE(open_connections_reach(*link_, 2)) << "the desk tries to listen";
    }
    link_->release();
    // Only the connection of the desk's own actions is left; the late answer does not leave a
    // second one behind.
    ASSERT_TRUE(open_connections_reach(*link_, 1));
    EXPECT_FALSE(listener.listening());
    const auto main_window = main_window_of_desk();
    // Three over the whole test: the desk's own, the listening one that was given up and the one
    // opened for the next list.
    EXPECT_EQ(link_->connections(), 3);
}

// Create Invoice's choices take in another desk's customer and product, and what is typed into
// them stays as typed.
TEST_F(TwoDesks, CreateInvoiceChoicesFollowAnotherDesksSavesAndKeepWhatIsTyped)
{
    garage_.customer("Ann Jones");
    garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 9});
    create_invoice_ui(store_);
    const auto windows = windows_named("create_invoice_window");
    ASSERT_EQ(windows.size(), 1u);
    auto* customers = windows.front()->findChild<QComboBox*>("customer_combo");
    auto* products = windows.front()->findChild<QComboBox*>("product_combo");
    // Begins like an entry that does not exist yet and comes into being below, so a refill that
    // completed or chose it would change the text.
    customers->setEditText("2 - Bo");
    products->setCurrentIndex(0);
    const QString product = products->currentText();

    insert_customer(desks_[1], {0, "Bob Lee", "1 Road", "Town", "AB1 2CD", "0111"});
    insert_product(desks_[1], {"Oil filter", 9, 4, 3});
    ASSERT_TRUE(serve_events_until([&] { return customers->count() == 2 && products->count() == 2; }));
    EXPECT_EQ(customers->itemText(1), "2 - Bob Lee");
    EXPECT_EQ(products->itemText(1), "2 - Oil filter");
    EXPECT_EQ(customers->currentText(), "2 - Bo");
    EXPECT_EQ(products->currentText(), product);
    close_other_windows();
}

// A commit's announcement names the tables its transaction wrote, and every table when a write's
// table cannot be told from its statement, so that no write goes unannounced.
TEST_F(TwoDesks, AnAnnouncementNamesTheTablesItsTransactionWrote)
{
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t plug =
        garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 9});
    garage_.booking({.name = "Ann", .date = "05-03-2026", .job_description = "MOT", .contact = "0111"});
    ChangeListener& listener = *store_.changes();
    listener.listen();
    // Makes a change out of SQL statements run in one transaction at the other desk. The
    // statements are copied into it, since it is called only later.
    const auto in_one_transaction = [this](std::vector<std::string> statements) {
        return [this, statements] {
            const auto session = desks_[1].open();
            Transaction transaction(*session);
            for (const std::string& statement : statements)
                session->execute(statement);
            transaction.commit();
        };
    };
    const std::set<std::string> every = {"customers",     "products", "invoices",
                                         "invoice_items", "bookings", "garage_settings"};
    // Set by the second case and read by the third, so the cases have to run in the order they are
    // listed.
    std::int64_t saved = 0;
    const ChangeCase cases[] = {
        {"a customer added",
         [&] {
             insert_customer(desks_[1], {0, "Bob Lee", "1 Road", "Town", "AB1 2CD", "0222"});
         },
         {"customers"}},
        {"an invoice saved",
         [&] {
             saved = create_invoice(desks_[1], customer, {{plug, "Spark plug", 5.0, 2}});
         },
         {"invoices", "invoice_items", "products"}},
        {"an invoice deleted", [&] { remove_invoice(desks_[1], saved); }, {"invoices"}},
        {"the settings saved",
         [&] {
             save_server_settings(desks_[1], {{"Name", "Corvane Motors"}});
         },
         {"garage_settings"}},
        {"a booking and a customer in one transaction",
         in_one_transaction({"INSERT INTO bookings (id, name, date, job_description, contact) "
                             "VALUES (7, 'Cy', '05-03-2026', 'Tyres', '0333')",
                             "UPDATE customers SET phone = '0999' WHERE id = 1"}),
         {"customers", "bookings"}},
        {"a deletion that removed no row",
         in_one_transaction({"DELETE FROM bookings WHERE id = 99"}),
         {"bookings"}},
        {"a table named in capitals", in_one_transaction({"update Products SET stock = 4"}), {"products"}},
        {"a table named with its schema", in_one_transaction({"UPDATE public.products SET stock = 5"}),
         every},
        {"a deletion inside a WITH",
         in_one_transaction({"WITH gone AS (DELETE FROM bookings WHERE id = 7 RETURNING id) "
                             "SELECT count(*) FROM gone"}),
         every},
    };
    // All the changes are made first and their announcements read afterwards in one go. Commits
    // are announced in order, so payload i belongs to case i.
    for (const auto& c : cases)
        c.change();
    announce_by_hand(database_->uri(), "last");
    const std::vector<std::string> payloads = payloads_before(listener, "last");
    ASSERT_EQ(payloads.size(), std::size(cases));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(names_in(payloads[i]), cases[i].names) << payloads[i];
    }
    // The invoice saved, then deleted, is named by both; writes of the invoices that name no row
    // leave them unknown.
    EXPECT_EQ(Announcement::read(payloads[1]).invoices, std::vector<std::int64_t>{saved});
    EXPECT_EQ(Announcement::read(payloads[2]).invoices, std::vector<std::int64_t>{saved});
    EXPECT_EQ(Announcement::read(payloads[0]).invoices, std::vector<std::int64_t>{});
    EXPECT_EQ(Announcement::read(payloads[7]).invoices, std::nullopt);
}

// Another desk's save refills only the open lists that show a table it wrote, and an announcement
// that names no table, or one this desk does not know, refills every list. Rows stored meanwhile
// at this desk, whose own saves are not announced to it, show which lists refilled.
TEST_F(TwoDesks, AnotherDesksSaveRefillsOnlyTheListsThatShowWhatItChanged)
{
    const FixedToday today(QDate(2026, 3, 5));
    const std::int64_t customer = garage_.customer("Ann Jones");
    const std::int64_t plug =
        garage_.product({.name = "Spark plug", .cost_price = 2, .sale_price = 5, .stock = 90});
    const auto by_hand = [this](std::string payload) {
        return [this, payload] { announce_by_hand(database_->uri(), payload); };
    };
    // Here the names are those of the lists in the windows, not of tables.
    const std::set<std::string> every = {"bookings",       "customer register", "stock levels",
                                         "saved invoices", "customer choice",   "product choice"};
    const ChangeCase cases[] = {
        {"a booking saved",
         [&] { insert_booking(desks_[1], "Bob", "05-03-2026", "Brakes", "0222"); },
         {"bookings"}},
        {"an invoice saved",
         [&] {
             create_invoice(desks_[1], customer, {{plug, "Spark plug", 5.0, 1}});
         },
         {"saved invoices", "stock levels", "product choice"}},
        {"a customer added",
         [&] {
             insert_customer(desks_[1], {0, "Eve Hart", "1 Road", "Town", "AB1 2CD", "0111"});
         },
         {"customer register", "saved invoices", "customer choice"}},
        {"a product added",
         [&] {
             insert_product(desks_[1], {"Oil filter", 9, 4, 3});
         },
         {"stock levels", "product choice"}},
        {"the settings saved, then a booking",
         [&] {
             // No list shows the settings, so a booking is saved after them: once it appears, the
             // settings' announcement has come and gone too.
             save_server_settings(desks_[1], {{"Name", "Corvane Motors"}});
             insert_booking(desks_[1], "Cy", "05-03-2026", "Tyres", "0333");
         },
         {"bookings"}},
        {"an announcement naming no table", by_hand(""), every},
        {"an announcement naming a table this desk does not know", by_hand("vehicles"), every},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = std::make_unique<QWidget>();
        new BookingsPanel(store_, bare_grid(host.get()), 0);
        auto* calendar = host->findChild<QCalendarWidget*>("booking_calendar");
        calendar->setSelectedDate(QDate(2026, 3, 6));
        calendar->setSelectedDate(QDate(2026, 3, 5));
        QWidget* register_window = open_customer_window(store_);
        view_stock_levels(store_);
        view_saved_invoices_ui(store_);
        create_invoice_ui(store_);
        QWidget* invoice_window = windows_named("create_invoice_window").front();
        // The windows refill once when listening begins, so the rows are counted only after that.
        ASSERT_TRUE(listens(store_));
        const auto list_rows = [](QWidget* in, const char* name) {
            auto* list = in->findChild<ListView*>(name);
            EXPECT_NE(list, nullptr) << name;
            return [list] { return list->rows().rowCount(); };
        };
        const auto choices = [invoice_window](const char* name) {
            auto* combo = invoice_window->findChild<QComboBox*>(name);
            EXPECT_NE(combo, nullptr) << name;
            return [combo] { return combo->count(); };
        };
        const std::map<std::string, std::function<int()>> shown = {
            {"bookings", list_rows(host.get(), "bookings_list")},
            {"customer register", list_rows(register_window, "customer_list")},
            {"stock levels", list_rows(windows_named("stock_window").front(), "stock_list")},
            {"saved invoices",
             list_rows(windows_named("saved_invoices_window").front(), "saved_invoices_list")},
            {"customer choice", choices("customer_combo")},
            {"product choice", choices("product_combo")},
        };
        std::map<std::string, int> before;
        for (const auto& [list, rows] : shown)
            before[list] = rows();
        // One new row for every list, stored at this desk and so not announced to it. A list whose
        // count rises has been read again, whether or not the other desk's change adds a row to
        // it.
        garage_.customer("Stored here");
        garage_.product({.name = "Stored here", .cost_price = 1, .sale_price = 2, .stock = 3});
        garage_.booking(
            {.name = "Stored here", .date = "05-03-2026", .job_description = "Oil", .contact = "0"});
        garage_.invoice({.customer_id = customer, .date = "05-03-2026", .total = 6, .vat = 1});

        c.change();
        // The names of the lists whose number of rows is no longer what it was before the change.
        const auto refilled = [&] {
            std::set<std::string> lists;
            for (const auto& [list, rows] : shown)
                if (rows() != before.at(list))
                    lists.insert(list);
            return lists;
        };
        // A refill that is due but has not yet run is still to be counted, so the test looks for a
        // waiting pacer in every open window.
        const auto waiting = [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (const RefillPacer* pacer : top->findChildren<RefillPacer*>())
                    if (pacer->waiting())
                        return true;
            return false;
        };
        EXPECT_TRUE(
            serve_events_until([&] { return std::ranges::includes(refilled(), c.names) && !waiting(); }));
        // The wait ends as soon as the expected lists have refilled, and others may be among them.
        // This comparison is what fails when a list was read again without need.
        EXPECT_EQ(refilled(), c.names);
        close_other_windows(host.get());
    }
}
