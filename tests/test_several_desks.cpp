/*
 * Tests how the billing program picks its store, either the local file or a database server, and
 * how it copies a garage file into an empty server database. Most tests start the real program or
 * its launcher as a child process and compare exit status, output and the files left behind. They
 * depend on the working directory, because the store file is named relative to it and the fixtures
 * work in a temporary folder. The copy tests also need the test run's server, where they open
 * sessions of their own to read back what arrived.
 */
#include "store/engine.h"
#include "store/postgres_engine.h"
#include "store/schema.h"
#include "store/settings_rows.h"
#include "store/sqlite_engine.h"
#include "store/store.h"
#include "store/store_choice.h"
#include "support/fixture.h"
#include "support/test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <bit>
#include <cstdio>
#include <limits>

using namespace garage;
using namespace garage::testing;

namespace {

// A database address with a password in it, on a server that is not there.
const QString unreachable = "postgresql://clerk:s3cret@/garage?host=/nonexistent-socket-folder";
// The user name stays and four asterisks stand in for the password, whatever its length, so
// expected messages can be compared literally.
const QString unreachable_masked = "postgresql://clerk:****@/garage?host=/nonexistent-socket-folder";

// What a finished run left behind. A status of -1 means it crashed, did not start or ran out of
// time, so a test expecting 1 cannot mistake a crash for an orderly refusal.
struct ProgramRun
{
    int status;
    QString out, err;
};

// The program (or the launcher) started in the working directory with no display, and with
// variables added to the environment; a value of "-" removes the variable.
ProgramRun run_with(const QString& program, const QStringList& arguments,
                    const QList<std::pair<QString, QString>>& variables = {})
{
    // The child inherits the tester's environment except for the display and the two database
    // variables. Left in, those could open a window or send a test to a real store.
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", database_url_variable, database_url_file_variable})
        env.remove(name);
    // Applied after the removals, so a test can put one of those variables back. An empty value
    // sets the variable to an empty string, which is a different case from "-", where it is
    // absent.
    for (const auto& [name, value] : variables)
        value == "-" ? env.remove(name) : env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // The limit is two minutes. A false return also covers a program that could not be started, in
    // which case the kill has nothing to do.
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed process to end, so that its last output can be read and the
        // QProcess is not destroyed while it still runs.
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // The exit code means nothing after a crash, so it is read only for a normal exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

ProgramRun run_program(const QStringList& arguments, const QList<std::pair<QString, QString>>& variables = {})
{
    return run_with(GARAGE_PROGRAM_PATH, arguments, variables);
}

// How a backup or a restore on a server that is not there begins its one line.
QString refused_backup(const QString& what, const QString& uri)
{
    // Ends in a colon and a space because the reason for the failed connection follows. Tests
    // therefore match this text with startsWith and count line breaks to check the rest.
    return "Cannot " + what + ": could not reach the database server " + uri +
           "; check the address in database.url and that the server is running: ";
}

class StoreChoice : public InTempDir
{
};

TEST_F(StoreChoice, TheOptionWinsOverTheEnvironmentAndWithNeitherTheFileIsTheStore)
{
    // An unset variable and an empty one both give the empty address, which stands for the local
    // file.
    EXPECT_EQ(store_uri(std::nullopt, nullptr), "");
    EXPECT_EQ(store_uri(std::nullopt, ""), "");
    EXPECT_EQ(store_uri(std::nullopt, "postgresql:///env"), "postgresql:///env");
    EXPECT_EQ(store_uri(std::string("postgresql:///option"), "postgresql:///env"), "postgresql:///option");
    EXPECT_EQ(store_uri(std::string("postgresql:///option"), nullptr), "postgresql:///option");

    // Through the program: a backup goes to the server exactly when a server is the store, naming it.
    initialize_db(store_);
    const struct
    {
        // The option is tried before and after --backup, so its place on the command line must not
        // matter. The first case also leaves a.db behind, the name that the restore cases use.
        QStringList arguments;
        QString environment; // "-" for none
        QString error;       // empty: the file was backed up
    } cases[] = {
        {{"--backup=a.db"}, "-", ""},
        {{"--backup=b.db"}, "", ""},
        {{"--backup"}, "postgresql:///from_env", refused_backup("back up", "postgresql:///from_env")},
        {{"--database=postgresql:///from_option", "--backup"},
         "-",
         refused_backup("back up", "postgresql:///from_option")},
        {{"--backup", "--database=postgresql:///from_option"},
         "postgresql:///from_env",
         refused_backup("back up", "postgresql:///from_option")},
        {{"--restore=a.db"}, "postgresql:///from_env", refused_backup("restore", "postgresql:///from_env")},
        {{"--database=postgresql:///from_option", "--restore=a.db"},
         "-",
         refused_backup("restore", "postgresql:///from_option")},
    };
    // Taken before the runs and compared after them all: neither a file backup nor a refused
    // restore may change a byte of the store.
    const QByteArray store = read_file(database_file);
    for (const auto& c : cases) {
        SCOPED_TRACE((c.arguments.join(' ') + " with " + c.environment).toStdString());
        const ProgramRun result = run_program(c.arguments, {{database_url_variable, c.environment}});
        if (c.error.isEmpty()) {
            EXPECT_EQ(result.status, 0) << result.err.toStdString();
            EXPECT_TRUE(result.out.startsWith("Backed up the store to ")) << result.out.toStdString();
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.err.startsWith(c.error)) << result.err.toStdString();
            // The connection error that ends the message must not spread over several lines, since
            // the whole refusal has to stay on one.
            EXPECT_EQ(result.err.count('\n'), 1);
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_EQ(read_file(database_file), store);
    // The two file backups were given names and the bare --backup runs were all refused, so none
    // of them may have made a backups folder.
    EXPECT_FALSE(QFile::exists("backups"));
}

TEST_F(StoreChoice, NoLineTheProgramPrintsHoldsAPassword)
{
    const QString socket = "host=/nonexistent-socket-folder";
    const QString key_value = socket + " dbname=garage password='s3cret'";
    const QString key_value_named = socket + " dbname=garage password=****";
    const QString in_parameters = "postgresql:///garage?" + socket + "&password=s3cret";
    const QString in_parameters_named = "postgresql:///garage?" + socket + "&password=****";
    const QString unreadable = "an address that libpq cannot read";
    // Each form names the store by what libpq reads in it, never by the text as typed.
    const struct
    {
        // Covers spellings that a plain text search for "password=" would miss or cut wrongly. In
        // a URI, %70 decodes to p, so that parameter is the password too, and %40 puts an @ inside
        // the password itself. In the key and value form, a backslash before a space keeps the
        // space in the value. A word without an equals sign, or %zz, which is not a hex pair,
        // makes the whole address unreadable.
        QString address;
        // An sslpassword is left out of the name altogether rather than masked. An unreadable
        // address gets a fixed phrase, because no part of it can be told apart from the password.
        QString name;
    } addresses[] = {
        {unreachable, unreachable_masked},
        {key_value, key_value_named},
        {in_parameters, in_parameters_named},
        {"postgresql:///garage?" + socket + "&%70assword=s3cret", in_parameters_named},
        {"postgresql://clerk:s3cret%40x@/garage?" + socket, unreachable_masked},
        {socket + " dbname=garage password=ab\\ s3cret", key_value_named},
        {socket + " dbname=garage sslpassword=s3cret", socket + " dbname=garage"},
        {socket + " dbname=garage password s3cret", unreadable},
        {socket + " password", unreadable},
        {"postgresql:///garage?" + socket + "&password=pa%zzs3cret", unreadable},
    };
    initialize_db(store_);
    for (const auto& a : addresses) {
        const struct
        {
            // Feeds the address in through each route: the copy target, the option and the
            // environment. Where --database is given twice the later one is named, and where a
            // copy is asked for, its target is named rather than the --database store.
            QStringList arguments;
            QString environment;
            QString shown; // the name the error line holds
        } runs[] = {
            {{"--copy-database-to=" + a.address}, "-", a.name},
            {{"--database=" + a.address, "--backup"}, "-", a.name},
            {{"--restore=x.db"}, a.address, a.name},
            {{"--database=" + unreachable, "--database=" + a.address}, "-", a.name},
            {{"--copy-database-to=" + a.address, "--backup"}, "-", a.name},
            {{"--database=" + a.address, "--copy-database-to=" + unreachable}, "-", unreachable_masked},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE((run.arguments.join(' ') + " with " + run.environment).toStdString());
            const ProgramRun result = run_program(run.arguments, {{database_url_variable, run.environment}});
            EXPECT_EQ(result.status, 1);
            // Uses contains because copy, backup and restore each begin their error with different
            // words.
            EXPECT_TRUE(result.err.contains(run.shown)) << result.err.toStdString();
            // The passwords in the table share one ending, so this single search catches a leak
            // from any form, even when only the tail of a password slips through. Both output
            // streams are searched.
            EXPECT_FALSE((result.out + result.err).contains("s3cret"))
                << (result.out + result.err).toStdString();
        }
        SCOPED_TRACE(a.address.toStdString());
        // The environment variable is absent here, so the option alone decides. Even an address
        // that cannot be read must be reported as a failed backup.
        const QString err = run_program({"--database=" + a.address, "--backup"}).err;
        EXPECT_TRUE(err.startsWith("Cannot back up: ") && err.contains(a.name)) << err.toStdString();
    }
}

// The real launcher, copied beside a program of the test's choosing, with its own configuration
// and data folders.
class Launcher : public InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        // The folders come first because QFile::copy does not create them. The copy keeps the
        // permissions of its source, so the launcher can still be executed.
        ASSERT_TRUE(QDir().mkpath("bin"));
        ASSERT_TRUE(QDir().mkpath("config/corvane-billing"));
        launcher_ = path("bin/corvane-billing-launcher");
        ASSERT_TRUE(QFile::copy(GARAGE_PACKAGING_DIR "/corvane-billing-launcher", launcher_));
    }
    // Writes the address with a line break after it, which the launcher has to drop: the first
    // Launcher test expects the bare address. Permissions are set after writing, and the owner
    // must keep write access for a later call to replace the file.
    void point_at(const QString& uri, QFile::Permissions permissions)
    {
        write_file(url_file(), (uri + "\n").toUtf8());
        ASSERT_TRUE(QFile::setPermissions(url_file(), permissions));
    }
    QString url_file() const { return path("config/corvane-billing/database.url"); }
    ProgramRun start(const QStringList& arguments) const
    {
        return run_with(
            launcher_, arguments,
            {{"XDG_CONFIG_HOME", path("config")}, {"XDG_DATA_HOME", path("data")}, {"HOME", path(".")}});
    }

    QString launcher_;
};

constexpr QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner;

TEST_F(Launcher, HandsTheFileAddressToTheProgramThroughTheEnvironmentOnly)
{
    // The script ends each argument with a bar, so "--backup|" shows that exactly one argument
    // arrived and that the address was not added as another.
    write_file(path("bin/corvane-billing"), "#!/bin/sh\n"
                                            "printf '%s|' \"$@\" > arguments\n"
                                            "printf '%s' \"$GARAGE_DATABASE_URL\" > address\n");
    ASSERT_TRUE(QFile::setPermissions(path("bin/corvane-billing"), owner_only | QFile::ExeOwner));

    // No address file exists yet, so the program must find the variable empty or unset.
    ProgramRun result = start({"--backup"});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(read_file(path("data/corvane-billing/arguments")), "--backup|");
    EXPECT_EQ(read_file(path("data/corvane-billing/address")), "");

    point_at(unreachable, owner_only);
    result = start({"--backup"});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(read_file(path("data/corvane-billing/arguments")), "--backup|");
    EXPECT_EQ(read_file(path("data/corvane-billing/address")), unreachable.toUtf8());
}

TEST_F(Launcher, AStartFromTheMenuTakesTheDailyBackupInAProcessOfItsOwnAndBackUpNowDoesNot)
{
    // The program the launcher starts waits until the daily backup has been asked for, as the
    // desk works on while that copy is taken beside it.
    write_file(path("bin/corvane-billing"),
               "#!/bin/sh\n"
               "if [ \"$1\" = --daily-backup ]; then printf '%s|%s\\n' \"$*\" \"$$\" >> daily; exit 0; fi\n"
               "while [ ! -s daily ]; do sleep 0.1; done\n"
               "printf '%s|%s\\n' \"$*\" \"$$\" >> started\n");
    ASSERT_TRUE(QFile::setPermissions(path("bin/corvane-billing"), owner_only | QFile::ExeOwner));
    point_at(unreachable, owner_only);

    ProgramRun result = start({});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    const QList<QByteArray> daily = read_file(path("data/corvane-billing/daily")).split('|');
    const QList<QByteArray> started = read_file(path("data/corvane-billing/started")).split('|');
    ASSERT_EQ(daily.size(), 2);
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(daily[0], "--daily-backup");
    // A start from the menu passes no arguments, so the line begins with the bar and its first
    // part is empty.
    EXPECT_EQ(started[0], "");
    // Different process numbers show that the backup did not run inside the process that became
    // the program.
    EXPECT_NE(daily[1], started[1]);

    result = start({"--backup", "--notify"});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(read_file(path("data/corvane-billing/daily")).count('\n'), 1);
    const QList<QByteArray> runs = read_file(path("data/corvane-billing/started")).split('\n');
    // Two lines that each end in a line break split into three parts, the last of them empty.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[1].startsWith("--backup --notify|")) << runs[1].toStdString();
}

TEST_F(Launcher, TheProgramWorksOnTheFilesServerAndWarnsWhenOthersCanReadTheFile)
{
    // A link to the real program takes the place of the script, so these messages come from the
    // launcher and the program together.
    ASSERT_TRUE(QFile::link(GARAGE_PROGRAM_PATH, path("bin/corvane-billing")));
    const QString warning = "Warning: other users of this computer can read the database address in " +
                            url_file() + "; make it readable only by you with: chmod 600 " + url_file() +
                            "\n";
    const QString refused = refused_backup("back up", unreachable_masked);

    // Without an address file the program falls back to the local file, which the data folder does
    // not hold.
    ProgramRun result = start({"--backup"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Cannot back up: there is no invoice_app.db in " + path("data/corvane-billing") + "\n");

    const struct
    {
        // Only read access for the group or for others brings the warning. Write access for others
        // without read access does not.
        QFile::Permissions permissions;
        QString err;
    } cases[] = {
        {owner_only, refused},
        {owner_only | QFile::ReadGroup, warning + refused},
        {owner_only | QFile::ReadOther, warning + refused},
        {owner_only | QFile::WriteOther, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.permissions));
        point_at(unreachable, c.permissions);
        result = start({"--backup"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.startsWith(c.err)) << result.err.toStdString();
        // The refusal text holds no line break, as its line ends after the reason that follows.
        // That gives one line without the warning, 0 + 1, and two with it, 1 + 1.
        EXPECT_EQ(result.err.count('\n'), c.err.count('\n') + 1);
        EXPECT_EQ(result.out, "");
    }
}

// The rows of a table on either engine, id order, each cell as text with doubles by their bits.
QStringList rows_of(Session& session, const TableSchema& table)
{
    // The columns are named from the schema and the order is fixed by id, so the lists from both
    // engines can be compared directly whatever order the rows are stored in.
    const auto rows =
        session.prepare("SELECT " + table.column_list() + " FROM " + table.name + " ORDER BY id");
    QStringList out;
    while (rows->step()) {
        QStringList cells;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const int i = static_cast<int>(c);
            switch (table.columns[c].kind()) {
            case ColumnKind::whole:
                cells << QString::number(rows->whole(i));
                break;
            case ColumnKind::real:
                // Comparing bits tells -0.0 from 0.0, which compare equal as numbers, and avoids
                // any rounding when a double is turned into text.
                cells << QString::number(std::bit_cast<std::uint64_t>(rows->real(i)), 16);
                break;
            case ColumnKind::text:
                cells << rows->text(i);
                break;
            }
        }
        out << cells.join('|');
    }
    return out;
}

// Runs an insert that ends in RETURNING id and gives back the number the engine chose. The insert
// really adds a row, so each call moves the next number on.
std::int64_t added_id(Session& session, const char* insert)
{
    const auto statement = session.prepare(insert);
    EXPECT_TRUE(statement->step());
    return statement->whole(0);
}

// Lists which of the schema's tables exist, in schema order. It asks about those names only, so
// other tables, the settings table among them, do not show up and are checked separately.
QStringList tables_on(Session& session)
{
    QStringList names;
    for (const TableSchema& table : garage_tables()) {
        const auto found = session.prepare(session.texts().table_exists);
        found->bind(1, table.name);
        if (found->step())
            names << table.name;
    }
    return names;
}

// A garage file and an empty database on the test run's server.
class CopyDatabase : public InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        const std::string folder = test_server_folder();
        // Stops the setup before a database is made, and the test body is then skipped, so the
        // tests can use database_ without checking it.
        ASSERT_FALSE(folder.empty()) << "no test server: run under ctest, which starts one";
        database_ = std::make_unique<ServerDatabase>(folder);
        initialize_db(store_);
    }
    void TearDown() override
    {
        // Does nothing when the setup stopped early and no database was made.
        database_.reset();
        InTempDir::TearDown();
    }
    QString uri() const { return QString::fromStdString(database_->uri()); }
    // The source is not named: the program copies the store file in the working directory.
    ProgramRun copy() const { return run_program({"--copy-database-to=" + uri()}); }

    // Owned by the fixture, but a test may put a new one here to give each of its cases an empty
    // database.
    std::unique_ptr<ServerDatabase> database_;
};

TEST_F(CopyDatabase, EveryRowArrivesWithItsIdentifierAndTheNextNumbersContinue)
{
    // Tabs, line breaks, backslashes, \N and \. all have a special meaning in PostgreSQL's bulk
    // text format, so they would arrive changed if sent that way without escaping.
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
        "('Ann', 'a\ttab', 'a\nline\r\nbreak', 'back\\slash \\N', ''), "
        "('Zoë Ünal', '東京', '\\.', 'LS1', '+44'), ('Gone', '', '', '', '')");
    sql("DELETE FROM customers WHERE id = 3");
    // Numbers at the edges of their types: 0.30000000000000004 needs 17 digits to survive as text,
    // 5e-324 is the smallest positive double, SQLite reads 1e999 as infinity, and the stocks
    // include both ends of the 64-bit range.
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES "
        "('Oil', 0.1, 0.30000000000000004, -4), ('Huge', 1e300, -0.0, 9223372036854775807), "
        "('Tiny', 5e-324, 12, -9223372036854775808), ('Endless', 1e999, -1e999, 0)");
    sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES (2, '05-03-2026', 19.98, 3.996)");
    // Customer 9 and product 77 do not exist. Such rows must be copied as they stand, not refused
    // or dropped.
    sql("INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (41, 9, '06-03-2026', 1.5, 0.3)");
    sql("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES "
        "(1, 1, 2, 9.99), (41, 77, -1, 1.5)");
    sql("INSERT INTO bookings (id, name, date, job_description, contact) VALUES "
        "(3, 'Bob', '3/5/26', 'MOT', '0113'), (8, 'Cy', '3/6/26', '', '')");
    const QByteArray before = read_file(database_file);
    // Hidden files are listed too, so a journal or temporary file left beside the store would be
    // noticed.
    const QStringList files = QDir().entryList(QDir::Files | QDir::Hidden);

    const ProgramRun result = copy();
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, "");
    // The line break in front ties the match to the start of a line. Three customers were added
    // and one deleted, which leaves 2.
    EXPECT_TRUE(result.out.contains("\nVerified customers: 2 rows, checksum ")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("\nVerified bookings: 2 rows, checksum ")) << result.out.toStdString();
    EXPECT_TRUE(result.out.endsWith(QString::fromStdString(
        "Copied invoice_app.db into " + server_name(test_server_folder(), database_->name()) + "\n")))
        << result.out.toStdString();
    EXPECT_EQ(read_file(database_file), before);
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), files);

    PostgresSession server(database_->uri());
    {
        SqliteSession file(database_file);
        for (const TableSchema& table : garage_tables()) {
            SCOPED_TRACE(table.name);
            const QStringList rows = rows_of(file, table);
            // Two empty lists would be equal as well, so each table must have rows for the
            // comparison below to prove anything.
            EXPECT_FALSE(rows.isEmpty());
            EXPECT_EQ(rows_of(server, table), rows);
        }
    }
    // The deleted customer 3 is never issued again; invoices continue past 41, lines past 2.
    EXPECT_EQ(added_id(server, "INSERT INTO customers (name, address1, address2, postcode, phone) "
                               "VALUES ('New', '', '', '', '') RETURNING id"),
              4);
    // The four copied products carry ids 1 to 4. Rows that arrive with their own ids do not move a
    // PostgreSQL identity counter, so the copy has to set it.
    EXPECT_EQ(added_id(server, "INSERT INTO products (name, cost_price, sale_price, stock) "
                               "VALUES ('New', 0, 0, 0) RETURNING id"),
              5);
    EXPECT_EQ(added_id(server, "INSERT INTO invoices (customer_id, date, total, vat) "
                               "VALUES (1, '07-03-2026', 0, 0) RETURNING id"),
              42);
    EXPECT_EQ(added_id(server, "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) "
                               "VALUES (42, 1, 1, 0) RETURNING id"),
              3);
}

TEST_F(CopyDatabase, AnEmptyFileMakesTheFiveEmptyTablesAndFirstNumbersStartAtOne)
{
    const ProgramRun result = copy();
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    PostgresSession server(database_->uri());
    EXPECT_EQ(tables_on(server).size(), 5);
    // The settings table exists even though there was no settings file to copy, and it holds no
    // rows.
    EXPECT_TRUE(has_settings_table(server));
    EXPECT_EQ(read_settings_rows(server), SettingsRows());
    EXPECT_EQ(added_id(server, "INSERT INTO customers (name, address1, address2, postcode, phone) "
                               "VALUES ('First', '', '', '', '') RETURNING id"),
              1);
}

TEST_F(CopyDatabase, TheDesksSettingsFileBecomesTheServersSettingsForEveryDesk)
{
    // Mixes both kinds of line ending and has a value with a colon in it, which must be split at
    // the first colon only.
    write_file("garage_settings.txt", "Name: Corvane Motors\r\nContact Number: Tel: 0113\nVAT Enabled: no\n"
                                      "Opening Hours: 8-5\n");
    const ProgramRun result = copy();
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    // Four settings are in the file and four more, two address lines, the postcode and the VAT
    // number, are added as blanks, which makes 8. The "no" is stored as "False".
    EXPECT_TRUE(result.out.contains("\nCopied the 8 settings of garage_settings.txt\nCopied invoice_app.db"))
        << result.out.toStdString();
    PostgresSession server(database_->uri());
    EXPECT_EQ(read_settings_rows(server), (SettingsRows{{"Address1", ""},
                                                        {"Address2", ""},
                                                        {"Contact Number", "Tel: 0113"},
                                                        {"Name", "Corvane Motors"},
                                                        {"Opening Hours", "8-5"},
                                                        {"Postcode", ""},
                                                        {"VAT Enabled", "False"},
                                                        {"VAT Number", ""}}));
}

TEST_F(CopyDatabase, ATargetThatHoldsRowsIsRefusedAndLeftAsItIs)
{
    sql("INSERT INTO bookings (name, date, job_description, contact) VALUES ('Bob', '3/5/26', 'MOT', "
        "'0113')");
    {
        PostgresSession server(database_->uri());
        // Makes the products table alone, from the program's own definition, so its layout is
        // right and only its row can be the reason for the refusal. The block closes this session
        // before the copy starts.
        server.execute(garage_tables()[1].create_statement(server.texts()));
        server.execute("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Mine', 1, 2, 3)");
    }
    const ProgramRun result = copy();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Cannot copy: the database already holds records in products; a garage is copied "
                          "only into an empty database; nothing was copied\n");
    PostgresSession server(database_->uri());
    // No other table may have been added, although the file held a booking to copy.
    EXPECT_EQ(tables_on(server), QStringList{"products"});
    EXPECT_EQ(rows_of(server, garage_tables()[1]).size(), 1);
}

TEST_F(CopyDatabase, AnEmptyTableOfAnotherLayoutIsRefusedNamingItAndNothingIsCopied)
{
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('Ann', '', '', '', '')");
    sql("INSERT INTO invoices (customer_id, date, total, vat) VALUES (1, '05-03-2026', 10, 2)");
    // The program's own customers table with one more column that may be left empty.
    std::string with_notes = garage_tables()[0].create_statement(postgres_texts);
    // The statement ends in a closing bracket, so inserting one character before the end puts the
    // extra column inside the column list.
    with_notes.insert(with_notes.size() - 1, ", notes TEXT");
    const struct
    {
        std::string table;
        std::string made;
        // Every difference found is listed, not just the first: the text id is reported both for
        // its type and for not being an identity column. An extra column that accepts null is no
        // obstacle, because the copied rows can leave it empty.
        std::string refusal; // empty: the copy goes into it
    } cases[] = {
        {"invoices",
         "CREATE TABLE invoices (id BIGINT PRIMARY KEY, customer_id BIGINT NOT NULL, date TEXT NOT NULL, "
         "total "
         "DOUBLE PRECISION NOT NULL, vat DOUBLE PRECISION NOT NULL)",
         "the table invoices on the server has another layout: its column id is not an identity column"},
        {"customers",
         "CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT NOT NULL, address1 TEXT NOT NULL, address2 "
         "TEXT NOT NULL, postcode TEXT NOT NULL, phone TEXT NOT NULL)",
         "the table customers on the server has another layout: its column id is text, not bigint; its "
         "column "
         "id is not an identity column"},
        {"customers", with_notes, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        database_ = std::make_unique<ServerDatabase>(test_server_folder());
        // The session is a temporary that closes at the end of this statement, before the program
        // connects.
        PostgresSession(database_->uri()).execute(c.made);
        const ProgramRun result = copy();
        PostgresSession server(database_->uri());
        if (c.refusal.empty()) {
            EXPECT_EQ(result.status, 0) << result.err.toStdString();
            EXPECT_EQ(tables_on(server).size(), 5);
            EXPECT_EQ(rows_of(server, garage_tables()[0]).size(), 1);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.toStdString(), "Cannot copy: " + c.refusal + "; nothing was copied\n");
        EXPECT_EQ(result.out.toStdString(), "");
        EXPECT_EQ(tables_on(server), QStringList{QString::fromStdString(c.table)});
        // Counts instead of using rows_of, which reads cells by the schema's types and would not
        // suit a table whose id is text.
        const auto rows = server.prepare("SELECT count(*) FROM " + c.table);
        ASSERT_TRUE(rows->step());
        EXPECT_EQ(rows->whole(0), 0);
    }
}

TEST_F(CopyDatabase, ACellTheServerCannotStoreIsNamedAndTheTargetStaysEmpty)
{
    // Good rows in four tables surround the bad one, so the check that no table remains covers
    // rows that could have been stored.
    const char* const good_rows =
        "INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('Ann', '', '', '', '');"
        "INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil', 1, 2, 3);"
        "INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) VALUES (1, 1, 1, 2);"
        "INSERT INTO bookings (name, date, job_description, contact) VALUES ('Bob', '3/5/26', 'MOT', '');";
    const struct
    {
        // SQLite accepts each of these because it does not hold a column to its declared type.
        // X'41004200' puts NUL characters after A and B, which PostgreSQL text cannot hold, and
        // the byte ff in X'4cff' does not occur in UTF-8.
        const char* bad_row;
        const char* error;
    } cases[] = {
        {"INSERT INTO bookings (id, name, date, job_description, contact) "
         "VALUES (7, CAST(X'41004200' AS TEXT), '', '', '')",
         "in bookings, row 7, column name: a text holding a NUL character"},
        {"INSERT INTO customers (id, name, address1, address2, postcode, phone) "
         "VALUES (5, 'Ann', '', '', CAST(X'4cff' AS TEXT), '')",
         "in customers, row 5, column postcode: bytes that are not UTF-8"},
        {"INSERT INTO products (id, name, cost_price, sale_price, stock) VALUES (9, 'Oil', 1, 2, 'lots')",
         "in products, row 9, column stock: a text in a whole-number column"},
        {"INSERT INTO invoice_items (id, invoice_id, product_id, quantity, sale_price) VALUES (4, 1, 1, 2.5, "
         "2)",
         "in invoice_items, row 4, column quantity: a number with a fraction in a whole-number column"},
        {"INSERT INTO invoices (id, customer_id, date, total, vat) VALUES (3, 1, '', 'free', 0)",
         "in invoices, row 3, column total: a text in a number column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad_row);
        // Each case starts from a new file, so one bad row cannot hide the next. The automatic ids
        // also begin at 1 again and stay clear of the ids given to the bad rows.
        QFile::remove(database_file);
        initialize_db(store_);
        sql((std::string("BEGIN;") + good_rows + c.bad_row + "; COMMIT;").c_str());
        const QByteArray before = read_file(database_file);
        const ProgramRun result = copy();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, QString("Cannot copy: ") + c.error +
                                  ", which the database server cannot store; nothing was copied\n");
        EXPECT_EQ(read_file(database_file), before);
        PostgresSession server(database_->uri());
        // Not even empty tables may remain, so a corrected file can be copied into the same
        // database afterwards.
        EXPECT_EQ(tables_on(server), QStringList());
    }
}

TEST_F(CopyDatabase, WithoutAFileNothingIsMadeOnEitherSide)
{
    // Removes the store that the fixture made. SQLite can create a missing file when it opens one,
    // so the program has to notice its absence without leaving a new, empty store behind.
    QFile::remove(database_file);
    const ProgramRun result = copy();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Cannot copy: there is no invoice_app.db in " + QDir::currentPath() + "; nothing was copied\n");
    EXPECT_FALSE(QFile::exists(database_file));
    PostgresSession server(database_->uri());
    EXPECT_EQ(tables_on(server), QStringList());
}

TEST(Schema, TheOneDefinitionMakesTheEmbeddedStoresOwnTables)
{
    // There is no fixture here, so the test makes its own folder and moves into it before the
    // store is created, because the store's file name is relative.
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    initialize_db(Store());
    {
        // Opened for reading only, so a missing store fails here instead of being created empty.
        // The block closes the database before the folder is left.
        SQLite::Database db(database_file, SQLite::OPEN_READONLY);
        for (const TableSchema& table : garage_tables()) {
            SCOPED_TRACE(table.name);
            SQLite::Statement created(db, "SELECT sql FROM sqlite_master WHERE name = ?");
            created.bind(1, table.name);
            ASSERT_TRUE(created.executeStep());
            // SQLite keeps the text of each CREATE TABLE in sqlite_master, so this compares the
            // whole definition, spacing included, with what the schema produces.
            EXPECT_EQ(created.getColumn(0).getString(), table.create_statement(sqlite_texts));
        }
    }
    QDir::setCurrent(previous);
}

} // namespace
