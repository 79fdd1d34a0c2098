/*
 * Checks that stored invoices, backups, settings and PDF documents stay whole when a process is
 * killed, a lock is held elsewhere or a file cannot grow. The fixture fills a store with known
 * rows, and most tests start a second process on the same directory, which saves invoices, holds a
 * lock or leaves a change half made. The tests that wait for a lock read the child's "locked" line
 * before they act, so the clash is certain and not a matter of timing. Afterwards the database is
 * opened directly with SQLiteCpp and compared with the known starting stock.
 */
#include "invoicing/create_invoice_window.h"
#include "invoicing/invoice_document.h"
#include "settings/settings_file.h"
#include "store/backup.h"
#include "store/engine.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <random>

using namespace garage;
using namespace garage::testing;

namespace {

// Starting stock of each product, far above what the tests sell, so that units sold can be worked
// out as this number minus the stock left.
constexpr long long plenty = 1000000000000LL;

// Gives each test a store with one customer and 50 identical products at a sale price of 2. In a
// new database their ids count from 1, which the tests rely on when they name customer 1 or
// product 1.
class Reliability : public InTempDir
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the tables and rows below go into the store it
        // provides.
        InTempDir::SetUp();
        initialize_db(store_);
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('Ann', '', '', '', "
            "'')");
        for (int i = 0; i < 50; ++i)
            sql(("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Part', 1, 2, " +
                 std::to_string(plenty) + ")")
                    .c_str());
    }

    // Starts the helper program in the given mode and passes it the current directory, so that it
    // works on the same database file. With no owner the caller must delete the process; the tests
    // hold it in a unique_ptr. A failed start is reported with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    static QProcess* start_child(const QString& mode, QObject* owner = nullptr)
    {
        auto* p = new QProcess(owner);
        p->start(RELIABILITY_CHILD_PATH, {mode, QDir::currentPath()});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
};

// Every invoice stored is whole: its 200 lines, a total that agrees with them, and every unit
// sold taken off stock; no line stands without its invoice.
void expect_every_invoice_whole(const QString& file = database_file)
{
    // Read-write, so that a journal a killed save left behind is rolled back first.
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
    // SQLite answers with the single row "ok" when it finds no damage, and with descriptions of
    // the damage otherwise.
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // Grouping the lines finds invoices with too few or too many of them, but an invoice with no
    // lines forms no group; the third query below catches that one.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM (SELECT invoice_id FROM invoice_items GROUP BY invoice_id "
                            "HAVING count(*) <> 200)")
                  .getInt64(),
              0);
    EXPECT_EQ(
        db.execAndGet("SELECT count(*) FROM invoice_items WHERE invoice_id NOT IN (SELECT id FROM invoices)")
            .getInt64(),
        0);
    EXPECT_EQ(
        db.execAndGet("SELECT count(*) FROM invoices WHERE id NOT IN (SELECT invoice_id FROM invoice_items)")
            .getInt64(),
        0);
    // Totals are floating-point sums, so a tiny difference is allowed: 400 against 400.0000001
    // agrees, 400 against 400.01 does not.
    EXPECT_EQ(
        db.execAndGet("SELECT count(*) FROM invoices i JOIN (SELECT invoice_id, sum(quantity * sale_price) "
                      "AS lines FROM invoice_items GROUP BY invoice_id) l ON l.invoice_id = i.id "
                      "WHERE abs(i.total - l.lines) > 1e-6")
            .getInt64(),
        0);
    // The left join keeps products that were never sold, and coalesce turns their missing sum into
    // 0, so their stock must still be the full starting amount. A product with 7 units sold must
    // stand at plenty - 7.
    SQLite::Statement stock(
        db, "SELECT p.id, p.stock, coalesce(s.sold, 0) FROM products p LEFT JOIN "
            "(SELECT product_id, sum(quantity) AS sold FROM invoice_items GROUP BY product_id) s "
            "ON s.product_id = p.id");
    while (stock.executeStep())
        EXPECT_EQ(plenty - stock.getColumn(1).getInt64(), stock.getColumn(2).getInt64())
            << "product " << stock.getColumn(0).getInt64();
}

} // namespace

// The store is not reset between trials, so each check also covers the invoices that earlier
// trials left behind.
TEST_F(Reliability, AnInvoiceKilledMidSaveIsStoredWholeOrNotAtAll)
{
    int mid_transaction = 0;
    // The fixed seed repeats the same delays on every run, though where each kill lands still
    // depends on the machine.
    std::mt19937 seeds(20261220);
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        std::unique_ptr<QProcess> child(start_child("save-loop"));
        // The delay runs from 20 to 419 ms, to spread the kills over start-up and many points of a
        // save.
        QThread::msleep(20 + seeds() % 400);
        child->kill(); // SIGKILL
        child->waitForFinished();
        // A journal left behind means the kill landed inside a save's transaction.
        if (QFileInfo(QString(database_file) + "-journal").size() > 0)
            ++mid_transaction;
        // This must come after the look at the journal, because opening the database here rolls
        // the journal back and would hide that the kill landed inside a transaction.
        expect_every_invoice_whole();
    }
    const long long invoices = sql_int("SELECT count(*) FROM invoices");
    // Without a stored invoice the checks above would have passed on an empty table.
    EXPECT_GT(invoices, 0);
    std::cout << "kill trials: 50, landed mid-transaction: " << mid_transaction
              << ", invoices stored: " << invoices << std::endl;
    // The number is only reported, not required, since timing alone decides how many kills hit a
    // transaction.
    RecordProperty("mid_transaction_kills", mid_transaction);
}

TEST_F(Reliability, ASaveWaitsForTheOtherCopysLockFailsWholeAndThenSucceeds)
{
    std::unique_ptr<QProcess> other(start_child("hold-lock"));
    ASSERT_TRUE(other->waitForReadyRead(10000));
    ASSERT_EQ(other->readLine().trimmed(), "locked");

    // No box is expected yet, so one shown by the failing save counts as an error.
    ScriptedModal boxes;
    create_invoice_ui(store_);
    QWidget* window = QApplication::activeWindow();
    // The window is picked by its object name, since the active window need not be the new one;
    // the active window is only the fallback.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "create_invoice_window" && w->isVisible())
            window = w;
    ASSERT_NE(window, nullptr);
    window->findChild<QComboBox*>("customer_combo")->setCurrentIndex(0);
    window->findChild<QComboBox*>("product_combo")->setCurrentIndex(0);
    window->findChild<QLineEdit*>("quantity_entry")->setText("2");
    window->findChild<QPushButton*>("add_item_button")->click();
    auto* pending = window->findChild<QListWidget*>("pending_list");
    ASSERT_EQ(pending->count(), 1);

    {
        // The failed save reports on the error stream, and the capture ends with this block.
        Capture err(std::cerr);
        QElapsedTimer waited;
        waited.start();
        // The click runs the save to its end before it returns, so the timer covers the whole wait
        // for the lock.
        window->findChild<QPushButton*>("save_invoice_button")->click();
        std::cout << "the save waited " << waited.elapsed() << " ms for the other copy's lock" << std::endl;
        const std::string said = err.text();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("locked"), std::string::npos) << said;
    }
    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_TRUE(window->isVisible());
    // The pending line must survive the failure, because the second attempt below saves it without
    // entering it again.
    EXPECT_EQ(pending->count(), 1);

    other->write("release\n");
    // Once the process has ended its lock is gone, so the counts below can be read and the retry
    // can succeed.
    ASSERT_TRUE(other->waitForFinished(10000));
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoices"), 0);
    EXPECT_EQ(sql_int("SELECT stock FROM products WHERE id = 1"), plenty);

    // Number 1 shows that the failed attempt used up no invoice number.
    boxes.expect_info("Invoice Created", "Invoice #1 created successfully!");
    window->findChild<QPushButton*>("save_invoice_button")->click();
    EXPECT_EQ(sql_int("SELECT count(*) FROM invoice_items"), 1);
    EXPECT_EQ(sql_int("SELECT stock FROM products WHERE id = 1"), plenty - 2);
}

// A sound copy of the store as the fixture made it: one customer, and 50 products each with its
// whole stock.
void expect_the_store_as_set_up(const char* file)
{
    // Opened read-only, since a backup must be complete by itself, with no journal that has to be
    // rolled back first.
    SQLite::Database copy(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM customers").getInt64(), 1);
    EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM products").getInt64(), 50);
    EXPECT_EQ(
        copy.execAndGet("SELECT count(*) FROM products WHERE stock = " + std::to_string(plenty)).getInt64(),
        50);
}

TEST_F(Reliability, ABackupTakenWhileAnotherCopyHoldsAWriteTransactionHasWhatWasCommitted)
{
    std::unique_ptr<QProcess> other(start_child("hold-lock"));
    ASSERT_TRUE(other->waitForReadyRead(10000));
    ASSERT_EQ(other->readLine().trimmed(), "locked");

    // The copy is made while the lock is still held; the child is told to go on only afterwards.
    ASSERT_NO_THROW(backup_store(store_, "held.db"));
    other->write("\n");
    ASSERT_TRUE(other->waitForFinished(10000));
    // The other copy's uncommitted change to every product's stock is not in it.
    expect_the_store_as_set_up("held.db");
}

TEST_F(Reliability, ABackupAfterAnotherCopyStoppedMidChangeAsksForAStartFirst)
{
    std::unique_ptr<QProcess> other(start_child("spill"));
    ASSERT_TRUE(other->waitForReadyRead(10000));
    ASSERT_EQ(other->readLine().trimmed(), "locked");
    other->kill(); // SIGKILL, with part of its change already in the file
    other->waitForFinished();
    // A journal with content shows that the change really was cut off midway; without it the
    // refusal below would not be put to the test.
    ASSERT_GT(QFileInfo(QString(database_file) + "-journal").size(), 0);

    // A try block is used and not EXPECT_THROW, so that the wording of the message can be compared
    // too.
    try {
        backup_store(store_, "copy.db");
        FAIL() << "a copy was taken of a store with a change left half made";
    } catch (const BackupFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a change that a copy of the program left unfinished when it stopped must be undone first: "
                  "start the program once, then try again");
    }
    EXPECT_FALSE(QFileInfo::exists("copy.db"));

    // Starting the program undoes the half-made change; the copy then holds the store as it was.
    initialize_db(store_);
    // The name refused before can be used again because that attempt left no file.
    ASSERT_NO_THROW(backup_store(store_, "copy.db"));
    expect_the_store_as_set_up("copy.db");
}

TEST_F(Reliability, BackupsTakenWhileAnotherCopySavesInvoicesAreEachWhole)
{
    std::unique_ptr<QProcess> child(start_child("save-loop"));
    // The copies start once the other copy has saved its first invoice.
    for (long long saved = 0; saved == 0;) {
        // If the child died before its first save the count would stay 0 for good, so this check
        // ends the loop.
        ASSERT_EQ(child->state(), QProcess::Running);
        try {
            saved = sql_int("SELECT count(*) FROM invoices");
        } catch (const SQLite::Exception&) {
            // The other copy was committing; ask again.
        }
    }
    long long previous = 0;
    for (int copy = 0; copy < 10; ++copy) {
        SCOPED_TRACE(copy);
        const QString name = QString("copy-%1.db").arg(copy);
        ASSERT_NO_THROW(backup_store(store_, name));
        expect_every_invoice_whole(name);
        SQLite::Database db(name.toStdString(), SQLite::OPEN_READONLY);
        const long long invoices = db.execAndGet("SELECT count(*) FROM invoices").getInt64();
        // Invoices are only added, so a later copy cannot hold fewer than the one before. The
        // first copy must hold at least 1, since the loop above waited for that.
        EXPECT_GE(invoices, std::max(previous, 1LL));
        previous = invoices;
    }
    child->kill();
    child->waitForFinished();
}

TEST_F(Reliability, AFullDiskLeavesTheEarlierSettingsAndDocumentWholeWithNoTemporaryFile)
{
    QDir().mkpath("images");
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save("images/Garage.png"));
    // The total agrees with the single line below: 5 units at 2 make 10.
    sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, '05-03-2024', 10, 2)");
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 5, 2)");
    ASSERT_EQ(save_settings(store_, "Corvane Garage", "14 Forge Street", "Hexham", "NE46 3QT",
                            "01434 605 218", "GB 1", true),
              std::nullopt);
    const QString pdf = generate_pdf(store_, 1).value();
    const QByteArray settings_before = read_file(settings_file);
    const QByteArray pdf_before = read_file(pdf);
    // With another customer name a second document would have different content, so an overwrite
    // of the first could be noticed.
    sql("UPDATE customers SET name = 'Ann Other'");

    {
        // The limit lasts until the end of its block, so the files are read back under normal
        // conditions.
        FileSizeLimit full(16);
        EXPECT_EQ(save_settings(store_, "Another Garage", "", "", "", "", "", false), "File too large");
    }
    {
        Capture quiet(std::cout);
        FileSizeLimit full(16);
        EXPECT_ANY_THROW(generate_pdf(store_, 1));
    }
    EXPECT_EQ(read_file(settings_file), settings_before);
    EXPECT_EQ(read_file(pdf), pdf_before);
    // Hidden files are listed as well, so a temporary file with a leading dot would also be found.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), (QStringList{settings_file, database_file}));
    EXPECT_EQ(QDir("saved_invoices").entryList(QDir::Files | QDir::Hidden), QStringList{"invoice_1.pdf"});
}
