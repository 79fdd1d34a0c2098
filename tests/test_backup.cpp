#include "store/backup.h"
#include "store/engine.h"
#include "store/store.h"
#include "support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>

using namespace garage;
using namespace garage::testing;

namespace {

const QDateTime taken_at(QDate(2026, 3, 5), QTime(14, 7, 9));

// Every row of the five tables of the database at path, as text, table by table.
QStringList contents(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QStringList rows;
    for (const char* table : {"customers", "products", "invoices", "invoice_items", "bookings"}) {
        SQLite::Statement q(db, std::string("SELECT * FROM ") + table + " ORDER BY id");
        while (q.executeStep()) {
            QStringList cells{table};
            for (int i = 0; i < q.getColumnCount(); ++i)
                cells << QString::fromStdString(q.getColumn(i).getString());
            rows << cells.join('|');
        }
    }
    return rows;
}

std::string customer_row(const std::string& name)
{
    return "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('" + name +
           "', '1 High St', 'Leeds', 'LS1', '0113');";
}

void add_customer(const char* name)
{
    sql(customer_row(name).c_str());
}

// A store with a row in every table, enough customers to fill several pages.
void make_store()
{
    initialize_db();
    std::string rows = "BEGIN;";
    for (int i = 0; i < 200; ++i)
        rows += customer_row("Customer " + std::to_string(i));
    rows +=
        "INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil', 4.5, 9.99, 12);"
        "INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, '05-03-2026', 19.98, 3.996);"
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 2, 9.99);"
        "INSERT INTO bookings (name, date, job_description, contact) VALUES ('Ann', '3/5/26', 'MOT', '0113');"
        "COMMIT;";
    sql(rows.c_str());
}

// Makes a file at path by running statements on a fresh database there.
void make_database(const QString& path, const char* statements)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(statements);
}

QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

class Backup : public InTempDir
{
};

TEST_F(Backup, ACopyHoldsTheWholeStoreAndIsNamedByWhereItWent)
{
    make_store();
    EXPECT_EQ(backup_store("copy.db"), QDir::current().absoluteFilePath("copy.db"));
    EXPECT_EQ(contents("copy.db"), contents(database_file));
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
    EXPECT_EQ(backup_store({}, taken_at), stem + ".db");
    EXPECT_EQ(backup_store({}, taken_at), stem + "-2.db");
    // A file of the user's own under the next name is passed over, not overwritten.
    write_file(stem + "-3.db", "mine");
    EXPECT_EQ(backup_store({}, taken_at), stem + "-4.db");
    EXPECT_EQ(read_file(stem + "-3.db"), "mine");
    EXPECT_EQ(contents(stem + "-4.db"), contents(database_file));
    EXPECT_EQ(backup_store({}, taken_at.addSecs(1)),
              QDir::current().absoluteFilePath("backups/invoice_app-2026-03-05-140710.db"));
}

TEST_F(Backup, WithNoStoreItSaysSoAndMakesNoStoreAndNoCopy)
{
    try {
        backup_store({}, taken_at);
        FAIL() << "a backup without a store succeeded";
    } catch (const BackupFailure& e) {
        EXPECT_EQ(QString(e.what()), "there is no invoice_app.db in " + QDir::currentPath());
    }
    EXPECT_EQ(files_in("."), QStringList());
}

TEST_F(Backup, AnExistingFileIsNeverOverwrittenAndAFailedCopyIsRemoved)
{
    make_store();
    write_file("copy.db", "my notes");
    EXPECT_THROW(backup_store("copy.db"), BackupFailure);
    EXPECT_EQ(read_file("copy.db"), "my notes");

    {
        FileSizeLimit full(4096);
        EXPECT_THROW(backup_store({}, taken_at), BackupFailure);
    }
    EXPECT_EQ(files_in("backups"), QStringList());
}

TEST_F(Backup, AStoreThatIsNoDatabaseGivesNoCopy)
{
    write_file(database_file, QByteArray("these are my notes, not a database\n").repeated(100));
    try {
        backup_store({}, taken_at);
        FAIL() << "a backup of a file that is no database succeeded";
    } catch (const BackupFailure& e) {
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
    ASSERT_NO_THROW(backup_store("monday.db"));
    const QStringList monday = contents(database_file);
    sql("DELETE FROM customers WHERE id > 10");
    add_customer("Tuesday customer");
    const QStringList tuesday = contents(database_file);

    const std::optional<QString> kept = restore_store("monday.db", taken_at);
    EXPECT_EQ(kept, QDir::current().absoluteFilePath("backups/invoice_app-2026-03-05-140709.db"));
    EXPECT_EQ(contents(database_file), monday);
    EXPECT_EQ(contents(*kept), tuesday);
    // The program's next action reads the restored records.
    const std::vector<CustomerRow> customers = fetch_customers();
    ASSERT_EQ(customers.size(), 200u);
    EXPECT_EQ(customers.back().name, "Customer 199");

    // And back again, from the copy the restore kept.
    restore_store(*kept, taken_at);
    EXPECT_EQ(contents(database_file), tuesday);
}

TEST_F(Restore, IntoAFolderWithoutAStoreTheFileBecomesTheStore)
{
    make_store();
    ASSERT_NO_THROW(backup_store("copy.db"));
    const QStringList before = contents(database_file);
    ASSERT_TRUE(QFile::remove(database_file));
    EXPECT_EQ(restore_store("copy.db", taken_at), std::nullopt);
    EXPECT_EQ(contents(database_file), before);
    EXPECT_FALSE(QFileInfo::exists("backups"));
}

// Each refusal comes before anything is touched: the store keeps its bytes and no copy is made.
void expect_refused(const QString& file, const QString& why)
{
    const QByteArray store = read_file(database_file);
    EXPECT_EQ(unfit_for_restore(file), why);
    try {
        restore_store(file, taken_at);
        ADD_FAILURE() << "the restore went ahead";
    } catch (const BackupFailure& e) {
        EXPECT_EQ(QString(e.what()), why);
    }
    EXPECT_EQ(read_file(database_file), store);
    EXPECT_FALSE(QFileInfo::exists("backups"));
}

TEST_F(Restore, ADamagedFileIsRefusedAndNothingChanges)
{
    make_store();
    ASSERT_NO_THROW(backup_store("good.db"));
    const QByteArray good = read_file("good.db");
    ASSERT_GT(good.size(), 4 * 4096);

    // A stray write over a page in use leaves the header, and so a file that opens as a database.
    QByteArray overwritten = good;
    overwritten.replace(2 * 4096, 4096, QByteArray(4096, '\x5a'));
    QByteArray header_gone = good;
    header_gone.replace(0, 16, "not SQLite here!");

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
    const char* rest =
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY, customer_id, date, total, vat);"
        "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY, invoice_id, product_id, quantity, "
        "sale_price);"
        "CREATE TABLE bookings (id INTEGER PRIMARY KEY, name, date, job_description, contact);";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    EXPECT_EQ(unfit_for_restore("other.db"), std::nullopt);
}

TEST_F(Restore, TheStoreItselfOrAStoreThatCannotBeKeptFirstIsNotReplaced)
{
    make_store();
    expect_refused(database_file, "invoice_app.db is the store itself");

    ASSERT_NO_THROW(backup_store("copy.db"));
    sql("DELETE FROM customers");
    const QByteArray store = read_file(database_file);
    write_file("backups", "a file where the folder of copies would go");
    try {
        restore_store("copy.db", taken_at);
        FAIL() << "the restore went ahead without keeping the store first";
    } catch (const BackupFailure& e) {
        EXPECT_TRUE(
            QString(e.what()).startsWith("the store could not be backed up first, so it was left as it is: "))
            << e.what();
    }
    EXPECT_EQ(read_file(database_file), store);
}

// The program started with the given arguments and no display at all: a window would need one.
struct CommandRun
{
    int status;
    QString out, err;
};

CommandRun run_command(const QStringList& arguments)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(GARAGE_PROGRAM_PATH, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

const QString usage = "Usage: corvane-billing [--database=URI] [--backup[=FILE] | --restore=FILE | "
                      "--copy-database-to=URI]\n";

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
    const QRegularExpression taken("^Backed up the store to " + QRegularExpression::escape(here) +
                                   "/backups/invoice_app-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.db\n$");
    EXPECT_TRUE(taken.match(run.out).hasMatch()) << run.out.toStdString();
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
    EXPECT_EQ(contents(database_file).size(), monday.size() - 200);

    run = run_command({"--restore=monday.db"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Backed up the store to " + here + "/backups/invoice_app-"));
    EXPECT_EQ(lines[1], "Restored the store from monday.db");
    EXPECT_EQ(contents(database_file), monday);
    EXPECT_EQ(contents(lines[0].mid(23)).size(), monday.size() - 200);
}

TEST_F(Commands, HelpAndVersionAnswerWithoutADisplayOrAStore)
{
    const struct
    {
        QStringList arguments;
        QString out;
    } cases[] = {
        {{"--version"}, "Corvane Billing 2.1\n"},
        {{"--help"},
         usage + "  --database=URI          keep the records on the PostgreSQL database of this address\n"
                 "  --backup[=FILE]         copy the store into FILE, by default into backups/\n"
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
        EXPECT_EQ(files_in("."), QStringList());
    }
}

TEST_F(Commands, AnOptionItDoesNotKnowIsRefusedBeforeTheStoreIsMade)
{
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandRun run = run_command(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.first_line + "\n" + usage);
        EXPECT_EQ(files_in("."), QStringList());
    }
}

} // namespace
