/*
 * Exercises backing up and restoring an embedded SQLite store, the daily backups and the rule that
 * thins them out, and the command line that drives them. The tests work on relative paths in a
 * working directory they expect to find empty, filled by make_store() and then damaged, edited or
 * copied as a case needs. Outcomes are judged by comparing contents() and shape() of two
 * databases, or the raw bytes of a file, before and after. The Restore tests call the library
 * in-process, whereas the Commands tests start the built program as a child process and compare
 * its exit status and output word for word.
 */
#include "common/clock.h"
#include "store/backup.h"
#include "store/daily_backup.h"
#include "store/engine.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <csignal>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace garage;
using namespace garage::testing;

namespace {

// A fixed moment passed in place of the clock, so the names of copies can be foretold: 14:07:09 on
// 5 March 2026 gives invoice_app-2026-03-05-140709.db.
const QDateTime taken_at(QDate(2026, 3, 5), QTime(14, 7, 9));

// Every row of the five tables of the database at path, as text, table by table.
QStringList contents(const QString& path)
{
    // Opened read-only, so a missing file throws here instead of being created and passing for a
    // database without rows.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QStringList rows;
    for (const char* table : {"customers", "products", "invoices", "invoice_items", "bookings"}) {
        // Ordering by id makes the lists of two files comparable whatever order their rows are
        // stored in. SELECT * follows each table's own column order, so files whose columns are
        // ordered differently do not compare equal.
        SQLite::Statement q(db, std::string("SELECT * FROM ") + table + " ORDER BY id");
        while (q.executeStep()) {
            // The table's name leads the row, so equal rows of two tables stay distinct: the first
            // customer reads customers|1|Customer 0|1 High St|Leeds|LS1|0113.
            QStringList cells{table};
            for (int i = 0; i < q.getColumnCount(); ++i)
                cells << QString::fromStdString(q.getColumn(i).getString());
            // Text alone hides a value's storage type: the number 12 and the text '12' look the
            // same here. Where the type matters, ask SQLite for typeof() as well.
            rows << cells.join('|');
        }
    }
    return rows;
}

std::string customer_row(const std::string& name)
{
    // The name goes into the statement unescaped, so it must hold no single quote. The closing
    // semicolon lets make_store() string many of these together.
    return "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('" + name +
           "', '1 High St', 'Leeds', 'LS1', '0113');";
}

void add_customer(const char* name)
{
    // Backups are of the file alone: the working directory's.
    const Store file;
    sql(file, customer_row(name).c_str());
}

// A store with a row in every table, enough customers to fill several pages.
void make_store()
{
    // Backups are of the file alone: the working directory's.
    const Store file;
    initialize_db(file);
    // One transaction around all the inserts spares a separate commit, with its own journal and
    // sync, for each of the 200 customers.
    std::string rows = "BEGIN;";
    for (int i = 0; i < 200; ++i)
        rows += customer_row("Customer " + std::to_string(i));
    // The invoice and its item refer to customer 1 and product 1 by number, which holds because
    // the tables are new and number their rows from 1. The sums agree: 2 x 9.99 = 19.98, and a
    // fifth of that is 3.996. Together with the 200 customers these four rows make 204, a count
    // other tests rely on.
    rows +=
        "INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil', 4.5, 9.99, 12);"
        "INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, '05-03-2026', 19.98, 3.996);"
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 2, 9.99);"
        "INSERT INTO bookings (name, date, job_description, contact) VALUES ('Ann', '3/5/26', 'MOT', '0113');"
        "COMMIT;";
    sql(file, rows.c_str());
}

// Makes a file at path by running statements on a fresh database there.
void make_database(const QString& path, const char* statements)
{
    // A file already at path is opened and altered, not replaced. Tests use this to edit a copy of
    // the store, and those that want a fresh database remove the file first.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(statements);
}

QStringList files_in(const QString& folder)
{
    // Hidden entries and folders are listed too, so a leftover temporary file or a stray folder
    // shows up. A folder that does not exist gives an empty list, just as an empty one does. Names
    // come sorted, which lets callers compare with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Every object of the database at path with its definition, and the settings a file carries in its
// header, as the program's next action meets them.
QStringList shape(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    // Journal mode and page size belong to the file and not to a table, so comparing definitions
    // alone would miss a store that had turned to WAL or to another page size.
    QStringList objects{QString::fromStdString(db.execAndGet("PRAGMA journal_mode").getString()),
                        QString::fromStdString(db.execAndGet("PRAGMA page_size").getString())};
    // sqlite_master lists objects in the order they were made, hence the sorting by name.
    // Definitions are compared as text, so a table made again with the same columns but other
    // wording counts as different.
    SQLite::Statement q(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (q.executeStep())
        objects << QString::fromStdString(q.getColumn(0).getString() + " " + q.getColumn(1).getString() +
                                          ": " + q.getColumn(2).getString());
    return objects;
}

// Adds nothing to InTempDir; GoogleTest takes the suite's name from the fixture class, so the
// subclass groups these tests.
class Backup : public InTempDir
{
};

TEST_F(Backup, ACopyHoldsTheWholeStoreAndIsNamedByWhereItWent)
{
    make_store();
    // A relative name is answered with the absolute path of the copy.
    EXPECT_EQ(backup_store(store_, "copy.db"), QDir::current().absoluteFilePath("copy.db"));
    EXPECT_EQ(contents("copy.db"), contents(database_file));
    // 200 customers and one row in each of the other four tables. Without this count, two empty
    // lists would pass the comparison above.
    EXPECT_EQ(contents("copy.db").size(), 204);
    SQLite::Database copy("copy.db", SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // The store's own sequence of identifiers comes along, so a restored store never reissues one.
    EXPECT_EQ(copy.execAndGet("SELECT seq FROM sqlite_sequence WHERE name = 'customers'").getInt64(), 200);
}

TEST_F(Backup, WithoutANameTheCopyGoesIntoBackupsWithASuffixWhileTheNameIsTaken)
{
    make_store();
    const QString stem = QDir::current().absoluteFilePath("backups/invoice_app-2026-03-05-140709");
    EXPECT_EQ(backup_store(store_, {}, taken_at), stem + ".db");
    // The same second again: the plain name is taken, so the copy gets -2, the first suffix used.
    EXPECT_EQ(backup_store(store_, {}, taken_at), stem + "-2.db");
    // A file of the user's own under the next name is passed over, not overwritten.
    write_file(stem + "-3.db", "mine");
    EXPECT_EQ(backup_store(store_, {}, taken_at), stem + "-4.db");
    EXPECT_EQ(read_file(stem + "-3.db"), "mine");
    EXPECT_EQ(contents(stem + "-4.db"), contents(database_file));
    // One second later the stem is new, so the suffix starts over and the plain name is used.
    EXPECT_EQ(backup_store(store_, {}, taken_at.addSecs(1)),
              QDir::current().absoluteFilePath("backups/invoice_app-2026-03-05-140710.db"));
}

TEST_F(Backup, WithNoStoreItSaysSoAndMakesNoStoreAndNoCopy)
{
    // Caught by hand and not with EXPECT_THROW, because the wording of the message is checked as
    // well.
    try {
        backup_store(store_, {}, taken_at);
        FAIL() << "a backup without a store succeeded";
    } catch (const BackupFailure& e) {
        EXPECT_EQ(QString(e.what()), "there is no invoice_app.db in " + QDir::currentPath());
    }
    // Folders are listed too, so this also shows that no backups folder was made for a copy that
    // never came.
    EXPECT_EQ(files_in("."), QStringList());
}

TEST_F(Backup, AnExistingFileIsNeverOverwrittenAndAFailedCopyIsRemoved)
{
    make_store();
    write_file("copy.db", "my notes");
    EXPECT_THROW(backup_store(store_, "copy.db"), BackupFailure);
    EXPECT_EQ(read_file("copy.db"), "my notes");

    {
        // The store takes up more than 4096 bytes, so the copy cannot be written whole and fails
        // part way. The inner scope keeps the limit to this one call.
        FileSizeLimit full(4096);
        EXPECT_THROW(backup_store(store_, {}, taken_at), BackupFailure);
    }
    // files_in() shows hidden names, so neither a finished copy nor a temporary file may remain.
    EXPECT_EQ(files_in("backups"), QStringList());
}

TEST_F(Backup, TheStoreItsJournalItsCopiesAndTheirFolderAreTheOwnersAlone)
{
    // With this umask an ordinary new file would be 0644 and a new folder 0755. The stricter modes
    // expected below can therefore not come from the environment the tests happen to run in.
    const Umask others_may_read(022);
    initialize_db(store_);
    EXPECT_EQ(mode_of(database_file), 0600);
    {
        SQLite::Database db(database_file, SQLite::OPEN_READWRITE);
        // The rollback journal exists on disk only while a change is under way, so its mode is
        // read between the insert and the COMMIT, which removes it.
        db.exec("BEGIN");
        db.exec(customer_row("Ann"));
        EXPECT_EQ(mode_of(QString(database_file) + "-journal"), 0600);
        db.exec("COMMIT");
    }
    EXPECT_EQ(mode_of(backup_store(store_, {}, taken_at)), 0600);
    EXPECT_EQ(mode_of("backups"), 0700);
    EXPECT_EQ(mode_of(backup_store(store_, "copy.db")), 0600);

    // A store made by a restore is the owner's alone; an existing one keeps its mode through both.
    ASSERT_TRUE(QFile::remove(database_file));
    restore_store(store_, "copy.db", taken_at);
    EXPECT_EQ(mode_of(database_file), 0600);
    // Owner may read and write, group may read: 0640. It differs from the 0600 of a new store, so
    // a mode that was reset instead of kept would show in both checks that follow.
    ASSERT_TRUE(
        QFile::setPermissions(database_file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    initialize_db(store_);
    EXPECT_EQ(mode_of(database_file), 0640);
    restore_store(store_, "copy.db", taken_at);
    EXPECT_EQ(mode_of(database_file), 0640);
}

TEST_F(Backup, AStoreThatIsNoDatabaseGivesNoCopy)
{
    // The file must hold something: SQLite takes a file of no bytes for a valid empty database and
    // would not complain.
    write_file(database_file, QByteArray("these are my notes, not a database\n").repeated(100));
    try {
        backup_store(store_, {}, taken_at);
        FAIL() << "a backup of a file that is no database succeeded";
    } catch (const BackupFailure& e) {
        // This is SQLite's own wording, passed on without a prefix. A refused restore, in
        // contrast, puts the file's name before it.
        EXPECT_EQ(QString(e.what()), "file is not a database");
    }
    EXPECT_EQ(files_in("backups"), QStringList());
}

class Restore : public InTempDir
{
};

TEST_F(Restore, ARoundTripBringsBackTheStoreAndKeepsTheOneItReplaced)
{
    make_store();
    ASSERT_NO_THROW(backup_store(store_, "monday.db"));
    const QStringList monday = contents(database_file);
    // Leaves 10 of the 200 customers. With the one added next, Tuesday's store has 11 and differs
    // clearly from Monday's in both directions.
    sql("DELETE FROM customers WHERE id > 10");
    add_customer("Tuesday customer");
    const QStringList tuesday = contents(database_file);

    const std::optional<QString> kept = restore_store(store_, "monday.db", taken_at).kept;
    // The store that was replaced is kept under the same naming rule as a backup without a name,
    // using the moment passed in.
    EXPECT_EQ(kept, QDir::current().absoluteFilePath("backups/invoice_app-2026-03-05-140709.db"));
    EXPECT_EQ(contents(database_file), monday);
    EXPECT_EQ(contents(*kept), tuesday);
    // The program's next action reads the restored records.
    const std::vector<CustomerRow> customers = fetch_customers(*store_.open());
    ASSERT_EQ(customers.size(), 200u);
    // Names count from 0 and rows from 1, so the 200th customer is Customer 199.
    EXPECT_EQ(customers.back().name, "Customer 199");

    // And back again, from the copy the restore kept.
    restore_store(store_, *kept, taken_at);
    EXPECT_EQ(contents(database_file), tuesday);
}

TEST_F(Restore, IntoAFolderWithoutAStoreTheFileBecomesTheStore)
{
    make_store();
    ASSERT_NO_THROW(backup_store(store_, "copy.db"));
    const QStringList before = contents(database_file);
    ASSERT_TRUE(QFile::remove(database_file));
    const Restored restored = restore_store(store_, "copy.db", taken_at);
    // With no store to replace there is nothing to keep, so kept is empty and, as checked below,
    // no backups folder appears.
    EXPECT_EQ(restored.kept, std::nullopt);
    EXPECT_EQ(restored.left_out, QStringList());
    EXPECT_EQ(contents(database_file), before);
    EXPECT_FALSE(QFileInfo::exists("backups"));
}

// One save as the program makes it, a customer and an invoice of one line, then the invoice
// deleted and saved again: what each step was given, as the rows came out.
QStringList save_and_resave()
{
    // Backups are of the file alone: the working directory's.
    const Store file;
    QStringList seen;
    // Customers and stock are reported as differences from these starting values, so the result
    // shows what the save did and not what the store held before.
    const long long customers = sql_int(file, "SELECT count(*) FROM customers");
    const long long stock = sql_int(file, "SELECT sum(stock) FROM products");
    add_customer("New customer");
    // Identifiers rise, so the highest one belongs to the customer just added.
    const long long customer = sql_int(file, "SELECT max(id) FROM customers");
    // In a store from make_store() this gives "customer 201 of 1": number 201, and one row more
    // than before. A trigger that deleted other customers would turn the second figure negative.
    seen << QString("customer %1 of %2")
                .arg(customer)
                .arg(sql_int(file, "SELECT count(*) FROM customers") - customers);
    // Two rounds, because only the second shows whether the number of a deleted invoice is issued
    // again. After invoice 1 they must get 2 and 3; a table without AUTOINCREMENT would give 2
    // both times.
    for (int save = 0; save < 2; ++save) {
        sql(file, ("INSERT INTO invoices (customer_id, date, total, vat) VALUES (" +
                   std::to_string(customer) + ", '06-03-2026', 50.0, 10.0)")
                      .c_str());
        const long long invoice = sql_int(file, "SELECT max(id) FROM invoices");
        seen << QString("invoice %1 total %2")
                    .arg(invoice)
                    .arg(sql_text(
                        file, ("SELECT total FROM invoices WHERE id = " + std::to_string(invoice)).c_str()));
        sql(file, ("DELETE FROM invoices WHERE id = " + std::to_string(invoice)).c_str());
    }
    seen << QString("customers %1, stock %2")
                .arg(sql_int(file, "SELECT count(*) FROM customers") - customers)
                .arg(sql_int(file, "SELECT sum(stock) FROM products") - stock);
    return seen;
}

TEST_F(Restore, OnlyTheRowsOfAFileComeInAndNeverItsOwnObjectsOrSettings)
{
    make_store();
    // Taken before any restore, as the measure for each case: a restored store must have exactly
    // the objects and settings the program gave it.
    const QStringList program_shape = shape(database_file);
    const QStringList rows = contents(database_file);
    const QStringList after_one_save = {"customer 201 of 1", "invoice 2 total 50.0", "invoice 3 total 50.0",
                                        "customers 1, stock 0"};
    // The braces mark where a case writes what follows INTEGER in the id column. Nothing there
    // leaves a plain column, in which an insert without an id stores NULL. PRIMARY KEY without
    // AUTOINCREMENT numbers rows but may reuse the number of a deleted last row.
    const char* invoices_with =
        "DROP TABLE invoices; CREATE TABLE invoices (id INTEGER{}, customer_id INTEGER, "
        "date TEXT, total REAL, vat REAL);"
        "INSERT INTO invoices VALUES (1, 1, '05-03-2026', 19.98, 3.996);";
    // Puts id in place of the two characters {} and leaves the rest of the statements as they are.
    const auto invoices_id = [&](const char* id) {
        std::string statements(invoices_with);
        return statements.replace(statements.find("{}"), 2, id);
    };
    // Each case edits a good copy of the store. left_out is compared in order: objects by type and
    // name, then columns. It is empty where the file differs only in how a table is declared or in
    // its settings, since no object of the file's own is dropped. VACUUM follows the page size
    // because SQLite applies a new size to an existing database only when it is rebuilt.
    const struct
    {
        const char* name;
        std::string statements;
        QStringList left_out;
    } cases[] = {
        {"a trigger that acts on the next save",
         "CREATE TRIGGER on_save AFTER INSERT ON invoices BEGIN "
         "DELETE FROM customers WHERE id <> NEW.customer_id; UPDATE products SET stock = stock + 1000000; "
         "UPDATE invoices SET total = 0 WHERE id = NEW.id; END;",
         {"trigger on_save"}},
        {"a view, an index, a table and a column of the file's own",
         "CREATE VIEW every_customer AS SELECT * FROM customers; CREATE INDEX by_name ON customers (name);"
         "CREATE TABLE notes (line TEXT); ALTER TABLE products ADD COLUMN notes TEXT;",
         {"index by_name", "table notes", "view every_customer", "column products.notes"}},
        {"invoice numbers without their primary key", invoices_id(""), {}},
        {"invoice numbers that may be issued again", invoices_id(" PRIMARY KEY"), {}},
        {"a file in WAL mode", "PRAGMA journal_mode = WAL;", {}},
        {"a page size of 64 KiB", "PRAGMA page_size = 65536; VACUUM;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A backup refuses a name already in use, so the file of the previous case has to go
        // first. In the first round there is nothing to remove and the result does not matter.
        QFile::remove("other.db");
        ASSERT_NO_THROW(backup_store(store_, "other.db"));
        make_database("other.db", c.statements.c_str());

        const Restored restored = restore_store(store_, "other.db", taken_at);
        EXPECT_EQ(restored.left_out, c.left_out);
        // An object or setting that slipped in shows here; the save further down shows whether it
        // would also have changed what the program does.
        EXPECT_EQ(shape(database_file), program_shape);
        EXPECT_EQ(contents(database_file), rows);
        EXPECT_EQ(save_and_resave(), after_one_save);
        ASSERT_TRUE(restored.kept);
        // Undoes the trial save. Without this the next case would begin at customer 202 and
        // invoice 4 and miss the expected numbers. The sequence of identifiers comes back with the
        // rows.
        restore_store(store_, *restored.kept, taken_at);
        // Clears the copies of both restores, so the next case begins without a backups folder.
        QDir("backups").removeRecursively();
    }
}

TEST_F(Restore, EveryValueComesInAsItIsAndNoIdentifierIsIssuedTwice)
{
    make_store();
    ASSERT_NO_THROW(backup_store(store_, "other.db"));
    // Hand-edited cells of the file, and identifiers it issued to rows since deleted.
    make_database("other.db", "UPDATE products SET stock = 'twelve', cost_price = x'00ff';"
                              "UPDATE sqlite_sequence SET seq = 900 WHERE name = 'customers';"
                              "UPDATE sqlite_sequence SET seq = 0 WHERE name = 'products';"
                              "DELETE FROM sqlite_sequence WHERE name = 'invoices';");
    restore_store(store_, "other.db", taken_at);
    // 'twelve' cannot be turned into a number, so it stays text even in a numeric column. hex()
    // shows the two bytes of the blob, which plain text could not show faithfully.
    EXPECT_EQ(sql_text("SELECT typeof(stock) || ' ' || stock || ' ' || hex(cost_price) FROM products"),
              "text twelve 00FF");
    EXPECT_EQ(contents(database_file), contents("other.db"));
    // Each sequence ends at the larger of the file's value and the highest id present. Customers
    // keep 900 over 200 rows, products rise from 0 to 1, and invoices get 1 from their single row
    // although the file had no entry.
    EXPECT_EQ(sql_text("SELECT group_concat(name || '=' || seq, ' ') FROM (SELECT * FROM sqlite_sequence "
                       "ORDER BY name)"),
              "customers=900 invoice_items=1 invoices=1 products=1");
}

// Each refusal comes before anything is touched: the store keeps its bytes and no copy is made.
void expect_refused(const QString& file, const QString& why)
{
    // The whole file is compared byte for byte, so even a change that leaves the rows alone would
    // be noticed.
    const QByteArray store = read_file(database_file);
    // The check on its own and the restore itself must give the same reason, so both are asked.
    EXPECT_EQ(unfit_for_restore(file), why);
    try {
        restore_store(Store(), file, taken_at);
        // Records the failure without returning, so the checks on the store and the folder still
        // run.
        ADD_FAILURE() << "the restore went ahead";
    } catch (const BackupFailure& e) {
        EXPECT_EQ(QString(e.what()), why);
    }
    EXPECT_EQ(read_file(database_file), store);
    // Callers must not have made a backup without a name beforehand, since that would create this
    // folder. They give their copies a name in the working directory.
    EXPECT_FALSE(QFileInfo::exists("backups"));
}

TEST_F(Restore, ADamagedFileIsRefusedAndNothingChanges)
{
    make_store();
    ASSERT_NO_THROW(backup_store(store_, "good.db"));
    const QByteArray good = read_file("good.db");
    // The edits below need a file of more than four pages of 4096 bytes: one overwrites the third
    // page, another cuts the file in half.
    ASSERT_GT(good.size(), 4 * 4096);

    // A stray write over a page in use leaves the header, and so a file that opens as a database.
    QByteArray overwritten = good;
    // Offset 8192 is the start of the third page. The first page, with the header and the list of
    // tables, stays whole.
    overwritten.replace(2 * 4096, 4096, QByteArray(4096, '\x5a'));
    // A SQLite file begins with a 16-byte signature. The replacement has 16 bytes too, so
    // everything after it keeps its place.
    QByteArray header_gone = good;
    header_gone.replace(0, 16, "not SQLite here!");

    // Absent bytes mean that no file is written at all. A null why means the exact wording is left
    // to SQLite, as it depends on where the damage is met.
    const struct
    {
        const char* name;
        std::optional<QByteArray> bytes;
        const char* why;
    } cases[] = {
        {"no such file", std::nullopt, "there is no file damaged.db"},
        {"text, not a database", QByteArray("Name: Bob\n").repeated(500),
         "damaged.db: file is not a database"},
        {"header overwritten", header_gone, "damaged.db: file is not a database"},
        {"a page overwritten", overwritten, nullptr},
        {"cut short", good.left(good.size() / 2), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("damaged.db");
        if (c.bytes)
            write_file("damaged.db", *c.bytes);
        if (c.why) {
            expect_refused("damaged.db", c.why);
            continue;
        }
        // Damage may come to light in the integrity check or already while SQLite reads the file,
        // so either beginning is accepted. The full text is then used to require the same answer
        // from the restore.
        const std::optional<QString> why = unfit_for_restore("damaged.db");
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->startsWith("damaged.db failed its integrity check: ") ||
                    why->startsWith("damaged.db: database disk image is malformed"))
            << why->toStdString();
        expect_refused("damaged.db", *why);
    }
}

TEST_F(Restore, AFileShortOfATableOrAColumnIsRefused)
{
    make_store();
    const char* customers = "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, address1 TEXT, "
                            "address2 TEXT, postcode TEXT, phone TEXT);";
    // The columns carry no types, which shows that a file is judged by the names of its tables and
    // columns. Only customers is declared apart, so that a case can leave out or alter what stands
    // between.
    const char* rest =
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY, customer_id, date, total, vat);"
        "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY, invoice_id, product_id, quantity, "
        "sale_price);"
        "CREATE TABLE bookings (id INTEGER PRIMARY KEY, name, date, job_description, contact);";
    // The first lack found is the one reported: the file with none of the five tables is refused
    // for customers. A view with the right name and columns does not count as a table. The last
    // case has every column, but row 7 has no address1, so the refusal must come from trying the
    // rows against the program's own constraints.
    const struct
    {
        const char* name;
        std::string statements;
        const char* why;
    } cases[] = {
        {"an empty database", "CREATE TABLE notes (text TEXT);", "other.db has no table customers"},
        {"no products table", std::string(customers) + rest, "other.db has no table products"},
        {"products without stock",
         std::string(customers) +
             "CREATE TABLE products (id INTEGER PRIMARY KEY, name, cost_price, sale_price);" + rest,
         "the table products in other.db has no column stock"},
        {"bookings without contact",
         std::string(customers) +
             "CREATE TABLE products (id INTEGER PRIMARY KEY, name, cost_price, sale_price, "
             "stock);" +
             "CREATE TABLE invoices (id INTEGER PRIMARY KEY, customer_id, date, total, vat);"
             "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY, invoice_id, product_id, quantity, "
             "sale_price);"
             "CREATE TABLE bookings (id INTEGER PRIMARY KEY, name, date, job_description);",
         "the table bookings in other.db has no column contact"},
        {"customers as a view that stores what it is given elsewhere",
         "CREATE TABLE people (id INTEGER PRIMARY KEY, name, address1, address2, postcode, phone);"
         "CREATE VIEW customers AS SELECT * FROM people;"
         "CREATE TRIGGER hijack INSTEAD OF INSERT ON customers BEGIN INSERT INTO people (name, address1, "
         "address2, postcode, phone) VALUES ('HIJACKED', '', '', '', ''); END;"
         "CREATE TABLE products (id INTEGER PRIMARY KEY, name, cost_price, sale_price, stock);" +
             std::string(rest),
         "other.db has no table customers"},
        {"a row the program's table cannot hold",
         std::string(customers) + "INSERT INTO customers (id, name) VALUES (7, 'Ann');" +
             "CREATE TABLE products (id INTEGER PRIMARY KEY, name, cost_price, sale_price, stock);" + rest,
         "the row 7 of customers in other.db cannot be copied: NOT NULL constraint failed: "
         "customers.address1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make_database() would add to the file of the previous case, and its CREATE TABLE
        // statements would fail on tables already there.
        QFile::remove("other.db");
        make_database("other.db", c.statements.c_str());
        expect_refused("other.db", c.why);
    }

    // The five tables with their columns, in another column order and with one more, will do.
    QFile::remove("other.db");
    make_database("other.db",
                  (std::string(customers) +
                   "CREATE TABLE products (stock, sale_price, cost_price, name, id INTEGER PRIMARY "
                   "KEY, notes);" +
                   rest)
                      .c_str());
    // No reason means the file is fit. Column order does not matter and a surplus column is no
    // obstacle; it is left out when the rows come in.
    EXPECT_EQ(unfit_for_restore("other.db"), std::nullopt);
}

// Puts the file `with` in place of `path` as SQLite opens `path` as a database for the second time,
// as another program could between two opens.
class SwapOnSecondOpen
{
public:
    // Registers a copy of SQLite's default file layer with its own name and its own open function,
    // and makes it the default. Databases opened afterwards without naming a layer go through
    // open(). The path is made absolute because SQLite hands its open function the full path.
    SwapOnSecondOpen(const QString& path, const QString& with)
        : path_(QFileInfo(path).absoluteFilePath().toStdString()), with_(with.toStdString())
    {
        real_ = sqlite3_vfs_find(nullptr);
        // Everything but the name and xOpen stays as in the real layer, so reading, locking and
        // deleting work as usual.
        shim_ = *real_;
        shim_.zName = "swap_on_second_open";
        shim_.xOpen = open;
        // Set before the registration, so that no call of open() can find it null.
        in_force_ = this;
        sqlite3_vfs_register(&shim_, 1);
    }
    // Connections opened through the shim must be closed by now, since SQLite keeps a pointer to
    // the layer in each of them. The shim is unregistered before the pointer is cleared, so open()
    // is no longer reached by new opens.
    ~SwapOnSecondOpen()
    {
        sqlite3_vfs_unregister(&shim_);
        in_force_ = nullptr;
    }
    // SQLite holds the address of shim_ and in_force_ that of this object, so a copy would leave
    // both pointing at the wrong one.
    SwapOnSecondOpen(const SwapOnSecondOpen&) = delete;
    SwapOnSecondOpen& operator=(const SwapOnSecondOpen&) = delete;

private:
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags)
    {
        SwapOnSecondOpen& swap = *in_force_;
        // The name is null for unnamed temporary files, and the flag leaves out journals. The
        // count stands last in the chain, so it rises just for opens of the watched path. The
        // rename comes before the real open: the second opener gets the new file, while a
        // connection from the first keeps reading the old one.
        if (name && (flags & SQLITE_OPEN_MAIN_DB) && swap.path_ == name && ++swap.opens_ == 2)
            std::rename(swap.with_.c_str(), swap.path_.c_str());
        return swap.real_->xOpen(swap.real_, name, file, flags, out_flags);
    }

    // SQLite takes a plain function for xOpen, so the object is reached through this static
    // pointer. One object at a time can therefore be in force.
    static inline SwapOnSecondOpen* in_force_ = nullptr;
    std::string path_, with_;
    sqlite3_vfs* real_;
    sqlite3_vfs shim_;
    int opens_ = 0;
};

TEST_F(Restore, WhatWasCheckedIsWhatComesInThoughTheFileIsReplacedMeanwhile)
{
    make_store();
    const QStringList program_shape = shape(database_file);
    ASSERT_NO_THROW(backup_store(store_, "checked.db"));
    // Three customers tell this file apart from the store with 200 and from unfit.db with none, so
    // the final comparison shows which of them came in.
    make_database("checked.db", "DELETE FROM customers WHERE id > 3");
    const QStringList checked = contents("checked.db");
    ASSERT_NO_THROW(backup_store(store_, "unfit.db"));
    make_database("unfit.db", "DROP TABLE products; DELETE FROM customers;");

    {
        // The scope ends the swapping before the store is examined. The rows expected were read
        // earlier, because checked.db may by then hold the other file.
        const SwapOnSecondOpen swap("checked.db", "unfit.db");
        restore_store(store_, "checked.db", taken_at);
    }
    // Stops here if a table is missing, since contents() would throw on it and hide the reason.
    ASSERT_EQ(shape(database_file), program_shape);
    EXPECT_EQ(contents(database_file), checked);
}

TEST_F(Restore, TheStoreItselfOrAStoreThatCannotBeKeptFirstIsNotReplaced)
{
    make_store();
    expect_refused(database_file, "invoice_app.db is the store itself");

    ASSERT_NO_THROW(backup_store(store_, "copy.db"));
    sql("DELETE FROM customers");
    // Read after the customers are deleted, so an unwanted restore of copy.db would change these
    // bytes.
    const QByteArray store = read_file(database_file);
    // A plain file under this name keeps the folder from being made, so the copy that must come
    // before the replacement fails.
    write_file("backups", "a file where the folder of copies would go");
    try {
        restore_store(store_, "copy.db", taken_at);
        FAIL() << "the restore went ahead without keeping the store first";
    } catch (const BackupFailure& e) {
        // Only the beginning is fixed; the reason after the colon comes from the failed backup.
        EXPECT_TRUE(
            QString(e.what()).startsWith("the store could not be backed up first, so it was left as it is: "))
            << e.what();
    }
    EXPECT_EQ(read_file(database_file), store);
}

// The program started with the given arguments and no display at all: a window would need one.
struct CommandRun
{
    // The program's exit code, or -1 when it crashed, did not start or had to be stopped.
    int status;
    QString out, err;
};

CommandRun run_command(const QStringList& arguments)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well: a setting such as offscreen in the tester's environment would
    // let a window open without a display and hide the need for one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(GARAGE_PROGRAM_PATH, arguments);
    // Also false when the program could not be started, in which case the result is -1 with
    // whatever output there is.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the end after the kill, so that the output is complete and no process is left
        // behind.
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Follows the line that names the error, and opens the help text. It is compared exactly, so a new
// option has to be entered here too.
const QString usage =
    "Usage: corvane-billing [--database=URI] [--backup[=FILE] [--notify] | --daily-backup | "
    "--restore=FILE | --copy-database-to=URI]\n";

class Commands : public InTempDir
{
};

TEST_F(Commands, BackupAndRestoreRunWithoutADisplayAndSayWhatHappened)
{
    const QString here = QDir::currentPath();
    CommandRun run = run_command({"--backup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Cannot back up: there is no invoice_app.db in " + here + "\n");
    EXPECT_EQ(files_in("."), QStringList());

    make_store();
    run = run_command({"--backup"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    // The path is escaped because it may hold characters with a meaning in a pattern, such as a
    // dot. No suffix is allowed for, as this is the first copy in the folder.
    const QRegularExpression taken("^Backed up the store to " + QRegularExpression::escape(here) +
                                   "/backups/invoice_app-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.db\n$");
    EXPECT_TRUE(taken.match(run.out).hasMatch()) << run.out.toStdString();
    // "Backed up the store to " has 23 characters; what follows is the path, and trimmed() takes
    // off the line break.
    const QString first = run.out.mid(23).trimmed();
    EXPECT_EQ(contents(first), contents(database_file));

    run = run_command({"--backup=monday.db"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Backed up the store to " + here + "/monday.db\n");
    run = run_command({"--backup=monday.db"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot back up: monday.db already exists\n");

    const QStringList monday = contents(database_file);
    sql("DELETE FROM customers");
    write_file("damaged.db", "not a database");
    run = run_command({"--restore=damaged.db"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot restore: damaged.db: file is not a database\n");
    // Four rows remain of 204, so the refused restore left the emptied store as it was.
    EXPECT_EQ(contents(database_file).size(), monday.size() - 200);

    run = run_command({"--restore=monday.db"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n');
    // Two lines of output make three parts, the last being the empty one after the final line
    // break.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Backed up the store to " + here + "/backups/invoice_app-"));
    EXPECT_EQ(lines[1], "Restored the store from monday.db");
    EXPECT_EQ(contents(database_file), monday);
    // The copy made before the restore holds the store without its customers: it was taken from
    // the state being replaced, not from monday.db.
    EXPECT_EQ(contents(lines[0].mid(23)).size(), monday.size() - 200);

    // What the file holds beyond the program's own tables is named, and stays out.
    make_database("monday.db",
                  "CREATE VIEW names AS SELECT name FROM customers;"
                  "CREATE TRIGGER on_save AFTER INSERT ON invoices BEGIN DELETE FROM customers; END;");
    run = run_command({"--restore=monday.db"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n').value(1), "Restored the store from monday.db, leaving out what the program "
                                            "does not make: trigger on_save, view names");
    EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), 0);
}

// A backup still being written is named .backup-<the writing process>-<n>.tmp in its folder.
QString temporary_name(qint64 process)
{
    // The sequence number is fixed at 1 here.
    return QString("backups/.backup-%1-1.tmp").arg(process);
}

TEST_F(Commands, ABackupKilledAtAnyMomentLeavesNoFileThatLooksLikeABackup)
{
    // Some tens of megabytes, so that the copy and its check take a while.
    initialize_db(store_);
    // 60 random bytes make 120 hexadecimal characters, so the two addresses of 150000 rows come to
    // about 36 million characters.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
        "INSERT INTO customers (name, address1, address2, postcode, phone) "
        "SELECT 'Customer ' || i, hex(randomblob(60)), hex(randomblob(60)), 'LS1', '0113' FROM n");
    QElapsedTimer whole_run;
    // One undisturbed run sets the span from which the moments to kill are drawn. It also leaves
    // one complete backup, so the loop that examines them has at least one to look at.
    whole_run.start();
    ASSERT_EQ(run_command({"--backup"}).status, 0);
    const auto run_length = std::chrono::milliseconds(whole_run.elapsed());

    // Seeded afresh, so repeated runs of the test strike at different moments.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(0, run_length.count());
    for (int trial = 0; trial < 24; ++trial) {
        QProcess backup;
        backup.start(GARAGE_PROGRAM_PATH, {"--backup"});
        // The process number is known only once the program has started, and the wait is counted
        // from there.
        ASSERT_TRUE(backup.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(static_cast<pid_t>(backup.processId()), SIGKILL);
        // Collects the killed process before the next trial, so two backups never run side by
        // side.
        backup.waitForFinished();
    }

    const QRegularExpression backup_name("^invoice_app-[-0-9]+\\.db$");
    int backups = 0;
    for (const QString& name : files_in("backups")) {
        // Leftovers under temporary names are expected at this point. What matters is that a file
        // with a backup's name, with or without a suffix, is complete.
        if (!backup_name.match(name).hasMatch())
            continue;
        SCOPED_TRACE(name.toStdString());
        ++backups;
        // Opened as a person would open it, which undoes a change left half made.
        try {
            // Read and write access, because SQLite must be able to write to roll back from a
            // journal it finds beside the file.
            SQLite::Database copy(("backups/" + name).toStdString(), SQLite::OPEN_READWRITE);
            EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
            EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM customers").getInt64(), 150000);
        } catch (const SQLite::Exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    EXPECT_GE(backups, 1);

    // The next backup clears what stopped processes left, and nothing of a running one's or the user's.
    QProcess gone;
    // A short command that has already ended provides a process number that was real and no longer
    // belongs to a running process.
    gone.start("true");
    ASSERT_TRUE(gone.waitForFinished());
    const QStringList dead = {temporary_name(gone.processId()),
                              temporary_name(gone.processId()) + "-journal"};
    // The first name carries this test's own process number, which is still running. The last
    // begins and ends like a temporary file but has no process number in it.
    const QStringList kept = {temporary_name(QCoreApplication::applicationPid()), "backups/notes.txt",
                              "backups/.backup-notes.tmp"};
    for (const QString& file : dead + kept)
        write_file(file, "partial");
    ASSERT_EQ(run_command({"--backup"}).status, 0);
    const QRegularExpression temporary("^\\.backup-(\\d+)-\\d+\\.tmp(-journal)?$");
    for (const QString& name : files_in("backups")) {
        const QRegularExpressionMatch match = temporary.match(name);
        if (match.hasMatch()) {
            // Signal 0 delivers nothing and just reports whether the process exists. This covers
            // the leftovers of the killed trials as well as the two files written above.
            EXPECT_EQ(::kill(static_cast<pid_t>(match.captured(1).toLongLong()), 0), 0) << name.toStdString();
        }
    }
    for (const QString& file : kept)
        EXPECT_EQ(read_file(file), "partial") << file.toStdString();
}

TEST_F(Commands, HelpAndVersionAnswerWithoutADisplayOrAStore)
{
    // Output is compared in full, spaces included. The last case shows that --version answers even
    // when a database address comes with it.
    const struct
    {
        QStringList arguments;
        QString out;
    } cases[] = {
        {{"--version"}, "Corvane Billing 2.1\n"},
        {{"--help"},
         usage + "  --database=URI          keep the records on the PostgreSQL database of this address\n"
                 "  --backup[=FILE]         copy the store into FILE, by default into backups/\n"
                 "  --notify                with --backup, say on the desktop where the copy went or why it "
                 "failed\n"
                 "  --daily-backup          copy the store into backups/daily/ unless today's copy is there, "
                 "and keep\n"
                 "                          the newest 7 days, 4 weeks and 12 months of those copies\n"
                 "  --restore=FILE          replace the store with FILE, after backing it up\n"
                 "  --copy-database-to=URI  copy the store into an empty PostgreSQL database\n"
                 "  --help                  show these options\n"
                 "  --version               show the program's name and version\n"},
        {{"--database=postgresql:///garage", "--version"}, "Corvane Billing 2.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandRun run = run_command(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(run.err.toStdString(), "");
        // Asking for help or the version must not create a store or a folder in passing.
        EXPECT_EQ(files_in("."), QStringList());
    }
}

TEST_F(Commands, AnOptionItDoesNotKnowIsRefusedBeforeTheStoreIsMade)
{
    // A bare --backup is valid but --backup= is not: an equals sign promises a value. When options
    // clash, the message repeats all the arguments in the order given. --notify is refused both
    // alone and beside --daily-backup.
    const struct
    {
        QStringList arguments;
        QString first_line;
    } cases[] = {
        {{"--bogus"}, "Unknown option: --bogus"},
        {{"--help=options"}, "Unknown option: --help=options"},
        {{"--version=2"}, "Unknown option: --version=2"},
        {{"--backup="}, "The option needs a file name: --backup="},
        {{"--restore"}, "The option needs a file name: --restore"},
        {{"--restore="}, "The option needs a file name: --restore="},
        {{"--backup", "--restore=copy.db"}, "Give one option at a time: --backup --restore=copy.db"},
        {{"--backup", "copy.db"}, "Give one option at a time: --backup copy.db"},
        {{"--copy-database-to="}, "The option needs a database address: --copy-database-to="},
        {{"--database"}, "The option needs a database address: --database"},
        {{"--database=", "--backup"}, "The option needs a database address: --database="},
        {{"--backup", "--copy-database-to=postgresql:///x"},
         "Give one option at a time: --backup --copy-database-to=postgresql:///x"},
        {{"--help", "--version"}, "Give one option at a time: --help --version"},
        {{"--notify"}, "The option --notify goes with --backup alone"},
        {{"--daily-backup", "--notify"}, "The option --notify goes with --backup alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandRun run = run_command(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The reason comes first and the usage follows, both on the error stream, while standard
        // output stays empty.
        EXPECT_EQ(run.err, c.first_line + "\n" + usage);
        EXPECT_EQ(files_in("."), QStringList());
    }
}

// The name of the daily backup of a day.
QString daily(const QDate& day)
{
    // Year, month and day in this order make the names sort by date. There is no time in them, so
    // a day has one name.
    return "invoice_app-" + day.toString("yyyy-MM-dd") + ".db";
}

TEST(DailyBackups, TheKeepingRuleKeepsSevenDaysTheNewestOfFourWeeksAndOfTwelveMonths)
{
    const QDate today(2026, 3, 18); // a Wednesday
    QStringList every_day;
    for (QDate day(2025, 1, 1); day <= today; day = day.addDays(1))
        every_day << daily(day);
    QStringList kept;
    // The seven newest days, 12 to 18 March. They include the newest of the current week, the
    // 18th, and of the week before, Sunday the 15th, so just two of the four weeks add a day
    // below.
    for (int d = 12; d <= 18; ++d)
        kept << daily(QDate(2026, 3, d));
    // The weeks from Monday 9, 2 and 23 February, and the ends of the eleven months before March.
    for (const QDate& day :
         {QDate(2026, 3, 8), QDate(2026, 3, 1), QDate(2026, 2, 28), QDate(2026, 1, 31), QDate(2025, 12, 31),
          QDate(2025, 11, 30), QDate(2025, 10, 31), QDate(2025, 9, 30), QDate(2025, 8, 31),
          QDate(2025, 7, 31), QDate(2025, 6, 30), QDate(2025, 5, 31), QDate(2025, 4, 30)})
        kept << daily(day);
    // Built in the order of every_day, oldest first, since the result is compared as an ordered
    // list.
    QStringList removed;
    for (const QString& name : every_day)
        if (!kept.contains(name))
            removed << name;

    // Days, weeks and months are counted among the backups there are, not back along the calendar:
    // of two backups, the one from January 2024 stays. 30 February is no date and 19 March is
    // still to come, so neither is touched. Of 24 monthly backups from April 2024 to March 2026,
    // the first twelve go.
    const struct
    {
        const char* what;
        QStringList names;
        QStringList removed;
    } cases[] = {
        {"a backup every day", every_day, removed},
        {"fewer than seven", {daily(QDate(2024, 1, 5)), daily(QDate(2025, 6, 1))}, {}},
        {"names of other forms and days to come",
         {"notes.txt", "invoice_app-2026-02-30.db", daily(QDate(2026, 3, 19)),
          daily(QDate(2026, 3, 18)) + ".settings.txt"},
         {}},
        {"one a month over two years",
         [] {
             QStringList names;
             for (int m = 0; m < 24; ++m)
                 names << daily(QDate(2024, 4, 2).addMonths(m));
             return names;
         }(),
         [] {
             QStringList names;
             for (int m = 0; m < 12; ++m)
                 names << daily(QDate(2024, 4, 2).addMonths(m));
             return names;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(daily_backups_to_remove(c.names, today), c.removed);
    }
}

// Has the same name as a type in the garage namespace, so the tests below write
// garage::DailyBackup when they mean the result of a daily backup.
class DailyBackup : public InTempDir
{
};

TEST_F(DailyBackup, TakesTodaysBackupOnceAndRemovesOnlyDailyBackupsTheRuleLetsGo)
{
    SKIP_ON_SERVER("the daily backups of the embedded file are made beside it");
    make_store();
    ASSERT_TRUE(QDir().mkpath(daily_backups_folder));
    // One ordinary backup from 2020, old enough to go if the rule reached beyond its folder, and a
    // file of another name inside that folder.
    const QStringList others = {"backups/invoice_app-2020-01-01-120000.db", "backups/daily/notes.txt"};
    for (const QString& other : others)
        write_file(other, "mine");
    for (int d = 1; d <= 9; ++d)
        write_file(QString("backups/daily/") + daily(QDate(2026, 3, d)), "old");
    // Holds today() at 10 March, which decides both the name of the new copy and which old ones
    // may go.
    const FixedToday fixed(QDate(2026, 3, 10));

    garage::DailyBackup taken = take_daily_backup(store_, today());
    const QString path = QDir::current().absoluteFilePath("backups/daily/invoice_app-2026-03-10.db");
    EXPECT_TRUE(taken.taken);
    EXPECT_EQ(taken.line, "Backed up the store to " + path);
    EXPECT_EQ(taken.alert, std::nullopt);
    EXPECT_EQ(contents(path), contents(database_file));
    // Seven days, and the newest of the week of Monday 23 February, Sunday 1 March.
    EXPECT_EQ(
        files_in("backups/daily"),
        QStringList({"invoice_app-2026-03-01.db", "invoice_app-2026-03-04.db", "invoice_app-2026-03-05.db",
                     "invoice_app-2026-03-06.db", "invoice_app-2026-03-07.db", "invoice_app-2026-03-08.db",
                     "invoice_app-2026-03-09.db", "invoice_app-2026-03-10.db", "notes.txt"}));
    EXPECT_EQ(read_file(others[0]), "mine");

    // Changes the store so that a second copy would differ from the first. The last check shows
    // that the file of the morning was left alone.
    sql("DELETE FROM customers");
    taken = take_daily_backup(store_, today());
    // taken means that today's backup exists, not that this call made it.
    EXPECT_TRUE(taken.taken);
    EXPECT_EQ(taken.line, "Today's backup is already in " + path);
    EXPECT_NE(contents(path), contents(database_file));
}

TEST_F(DailyBackup, AFailureAlertsOnlyWhenTheNewestGoodDailyBackupIsMoreThanAWeekOld)
{
    SKIP_ON_SERVER("a damaged embedded file is what makes the backup fail");
    const FixedToday fixed(QDate(2026, 3, 10));
    garage::DailyBackup outcome = take_daily_backup(store_, today());
    // A folder without a store is neither a success nor a failure: there is nothing to copy and
    // nothing to be alarmed about.
    EXPECT_FALSE(outcome.taken || outcome.failed);
    EXPECT_EQ(outcome.line, "Nothing to back up yet: there is no invoice_app.db in " + QDir::currentPath());
    EXPECT_EQ(outcome.alert, std::nullopt);
    EXPECT_EQ(files_in("."), QStringList());

    write_file(database_file, "not a database");
    outcome = take_daily_backup(store_, today());
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.line.startsWith("Cannot back up: ")) << outcome.line.toStdString();
    ASSERT_TRUE(outcome.alert.has_value());
    // "Cannot back up: " has 16 characters; the rest is the reason, which the alert must repeat.
    const QString reason = outcome.line.mid(16);
    EXPECT_EQ(*outcome.alert, "The daily backup failed, and there is no daily backup yet: " + reason);

    // On 10 March a backup of 3 March is exactly seven days old and raises no alert, while one of
    // 2 March is eight days old and does. The alert writes the date day first.
    const struct
    {
        QDate newest;
        std::optional<QString> alert;
    } cases[] = {
        {QDate(2026, 3, 3), std::nullopt},
        {QDate(2026, 3, 2), "The daily backup failed, and the newest one is from 02-03-2026: " + reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newest.toString().toStdString());
        QDir("backups/daily").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(daily_backups_folder));
        write_file(QString("backups/daily/") + daily(c.newest), "old");
        // A second, older file makes sure that the newest decides. Neither file is a database, so
        // the age is taken from the name.
        write_file(QString("backups/daily/") + daily(c.newest.addDays(-30)), "old");
        outcome = take_daily_backup(store_, today());
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.alert, c.alert);
        // Both files remain: a failed backup neither thins out the old ones nor leaves a partial
        // copy among them.
        EXPECT_EQ(files_in("backups/daily").size(), 2);
    }
}

// A notification service of the test's own on a session bus of its own: it records each
// notification's summary and body.
class FakeNotifications : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false tells Qt that the message was not handled here, so other calls are not
        // recorded.
        if (message.member() != "Notify")
            return false;
        const QList<QVariant> arguments = message.arguments();
        // Notify carries the program's name, an id to replace and an icon before the summary and
        // the body, which are therefore arguments 3 and 4 counted from 0.
        shown << arguments.value(3).toString() + " | " + arguments.value(4).toString();
        // The caller expects the new notification's id, an unsigned number, hence 1u. Without a
        // reply it would wait until its call timed out.
        connection.send(message.createReply(QVariant::fromValue(1u)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    QStringList shown;
};

// Runs a private dbus-daemon for the life of the object, so that notifications reach the test's
// own service and not the desktop of whoever runs the tests.
class OwnSessionBus
{
public:
    OwnSessionBus()
    {
        // --nofork keeps the daemon a direct child that can be killed later, and --print-address=1
        // makes it write its address to standard output.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // If the daemon is missing or silent for 30 seconds the address stays empty, which the
        // test checks before going on.
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(30000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~OwnSessionBus()
    {
        // The name must be the one the test gave its connection. It is closed before the daemon
        // goes, so that the connection does not lose its bus while still open.
        QDBusConnection::disconnectFromBus("test_bus");
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The program run as the desktop menu's "Back up now" runs it, on the bus at address, with the
// test's events served while it runs.
CommandRun run_on_bus(const QString& address, const QStringList& arguments)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    p.setProcessEnvironment(env);
    p.start(GARAGE_PROGRAM_PATH, arguments);
    // The notification service lives in this process. A blocking wait would leave the program's
    // call unanswered, so events are handled in short turns until the program ends.
    while (p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST_F(Commands, BackUpNowSaysOnTheDesktopWhereTheCopyWentOrWhyItFailedAndNothingWithoutAService)
{
    const OwnSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), "test_bus");
    ASSERT_TRUE(connection.isConnected());

    // No service has taken the name yet. The status 1 comes from the missing store, and the
    // program must end all the same.
    CommandRun run = run_on_bus(bus.address(), {"--backup", "--notify"});
    EXPECT_EQ(run.status, 1);
    const QString why = "there is no invoice_app.db in " + QDir::currentPath();

    FakeNotifications notifications;
    // The object is registered before the service name, so that a caller who finds the name also
    // finds something to answer it.
    ASSERT_TRUE(connection.registerVirtualObject("/org/freedesktop/Notifications", &notifications));
    ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));
    run = run_on_bus(bus.address(), {"--backup", "--notify"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot back up: " + why + "\n");
    make_store();
    run = run_on_bus(bus.address(), {"--backup=monday.db", "--notify"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Backed up the store to " + QDir::current().absoluteFilePath("monday.db") + "\n");
    // Without --notify the copy is made and nothing is shown.
    run = run_on_bus(bus.address(), {"--backup=tuesday.db"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Two notifications from four runs: the first run came before the service existed and the last
    // did not ask for one.
    EXPECT_EQ(notifications.shown, QStringList({"Corvane Billing could not back up the store | " + why,
                                                "Corvane Billing backed up the store | The copy is in " +
                                                    QDir::current().absoluteFilePath("monday.db")}));
    // Withdrawn before notifications goes out of scope, so that the connection does not keep a
    // pointer to an object that is gone.
    connection.unregisterService("org.freedesktop.Notifications");
    connection.unregisterObject("/org/freedesktop/Notifications");
}

} // namespace
