/*
 * Checks how the store creates its tables, keeps rows, issues identifiers, waits for locks and
 * reads lists, and tests the LIKE matcher and the identifier table without a database. A store
 * test usually runs initialize_db on store_, puts rows in with plain SQL and reads them back
 * through the store's own functions, so that both sides meet in one database. Tests that open or
 * replace the database file, or that rely on the embedded store's loose typing, begin with
 * SKIP_ON_SERVER and give their reason there.
 */
#include "store/engine.h"
#include "store/id_table.h"
#include "store/list_read.h"
#include "store/sqlite_engine.h"
#include "store/store.h"
#include "support/fixture.h"
#include "support/garage.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <chrono>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <thread>

using namespace garage;
using namespace garage::testing;

namespace {

// name:type:notnull:pk for every column of a table, in order.
std::string columns_of(const char* table)
{
    // A connection of its own, opened read-only: it can neither create a missing file nor alter
    // the one under test, and it sees only what the store has committed.
    SQLite::Database db(database_file, SQLite::OPEN_READONLY);
    // The column name notnull is quoted because NOTNULL is an operator in SQLite. The table's name
    // is pasted into the text, so callers pass plain literals.
    SQLite::Statement q(db, std::string("SELECT name, type, \"notnull\", pk FROM pragma_table_info('") +
                                table + "')");
    std::string out;
    // Each column ends with a space, the last one too, so the expected strings end with one as
    // well: an id column gives "id:INTEGER:0:1 ".
    while (q.executeStep())
        out += q.getColumn(0).getString() + ":" + q.getColumn(1).getString() + ":" +
               q.getColumn(2).getString() + ":" + q.getColumn(3).getString() + " ";
    return out;
}

std::string references_of(const char* table)
{
    SQLite::Database db(database_file, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, std::string("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('") +
                                table + "') ORDER BY \"from\"");
    std::string out;
    while (q.executeStep())
        out += q.getColumn(0).getString() + "->" + q.getColumn(1).getString() + "." +
               q.getColumn(2).getString() + " ";
    return out;
}

// Adds nothing to InTempDir, whose store_ the tests use; it gives them a suite name of their own.
class TheStore : public InTempDir
{
};

} // namespace

TEST_F(TheStore, CreatesExactlyTheFiveTablesInOrder)
{
    SKIP_ON_SERVER("reads the file's own sqlite_master and column declarations");
    initialize_db(store_);
    SQLite::Database db(database_file, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT type, name FROM sqlite_master ORDER BY rowid");
    std::string objects;
    while (q.executeStep())
        objects += q.getColumn(0).getString() + " " + q.getColumn(1).getString() + ", ";
    // SQLite makes sqlite_sequence by itself when the first AUTOINCREMENT table is created, which
    // is why it stands right after customers in rowid order.
    EXPECT_EQ(objects, "table customers, table sqlite_sequence, table products, table invoices, "
                       "table invoice_items, table bookings, ");

    const struct
    {
        const char* table;
        const char* columns;
        const char* references;
        bool autoincrement;
    } cases[] = {
        {"customers",
         "id:INTEGER:0:1 name:TEXT:1:0 address1:TEXT:1:0 address2:TEXT:1:0 postcode:TEXT:1:0 phone:TEXT:1:0 ",
         "", true},
        {"products",
         "id:INTEGER:0:1 name:TEXT:1:0 cost_price:REAL:1:0 sale_price:REAL:1:0 stock:INTEGER:1:0 ", "", true},
        {"invoices", "id:INTEGER:0:1 customer_id:INTEGER:1:0 date:TEXT:1:0 total:REAL:1:0 vat:REAL:1:0 ",
         "customer_id->customers.id ", true},
        {"invoice_items",
         "id:INTEGER:0:1 invoice_id:INTEGER:1:0 product_id:INTEGER:1:0 quantity:INTEGER:1:0 "
         "sale_price:REAL:1:0 ",
         "invoice_id->invoices.id product_id->products.id ", true},
        {"bookings", "id:INTEGER:0:1 name:TEXT:1:0 date:TEXT:1:0 job_description:TEXT:1:0 contact:TEXT:1:0 ",
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(columns_of(c.table), c.columns);
        EXPECT_EQ(references_of(c.table), c.references);
        const QString create =
            sql_text((std::string("SELECT sql FROM sqlite_master WHERE name = '") + c.table + "'").c_str());
        EXPECT_EQ(create.contains("AUTOINCREMENT"), c.autoincrement);
        EXPECT_EQ(sql_int((std::string("SELECT count(*) FROM ") + c.table).c_str()), 0);
    }
    // An INTEGER PRIMARY KEY is the rowid itself and needs no index, so even SQLite's automatic
    // indexes would show here as a change of the schema.
    EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE type IN ('index', 'view', 'trigger')"), 0);
    EXPECT_TRUE(fetch_customers(*store_.open()).empty());
    EXPECT_TRUE(fetch_products(*store_.open()).empty());
}

TEST_F(TheStore, LeavesExistingTablesAndRowsAsTheyAre)
{
    SKIP_ON_SERVER("writes rows the embedded store's typing lets through");
    // A customers table of another shape stands before the store's first start, so a start that
    // replaced or extended it would show in its columns.
    sql("CREATE TABLE customers (id INTEGER PRIMARY KEY, nickname TEXT)");
    sql("INSERT INTO customers (nickname) VALUES ('Bob')");
    initialize_db(store_);
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('', 1.5, 2.25, -4)");
    initialize_db(store_);
    EXPECT_EQ(columns_of("customers"), "id:INTEGER:0:1 nickname:TEXT:0:0 ");
    EXPECT_EQ(sql_text("SELECT nickname FROM customers"), "Bob");
    // Six is the customers table made by hand, the four the store added and sqlite_sequence, which
    // came with the first AUTOINCREMENT table among those four.
    EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 6);

    const auto products = fetch_products(*store_.open());
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].name, "");
    // Both prices are sums of powers of two, 1 + 1/2 and 2 + 1/4, so they are stored exactly and
    // can be compared with ==.
    EXPECT_EQ(products[0].cost_price, 1.5);
    EXPECT_EQ(products[0].sale_price, 2.25);
    EXPECT_EQ(products[0].stock, -4);
}

TEST_F(TheStore, TakesATableNamedInOtherLettercaseAsTheExistingOne)
{
    SKIP_ON_SERVER("replaces the file and reads its sqlite_master; the server's case is a two-desk test");
    for (const char* name : {"Customers", "CUSTOMERS", "cUsToMeRs"}) {
        SCOPED_TRACE(name);
        // Each spelling starts without a file. Otherwise the second round's CREATE TABLE would
        // meet the first round's table, since SQLite compares table names without regard to the
        // case of ASCII letters.
        QFile::remove("invoice_app.db");
        sql(QString("CREATE TABLE \"%1\" (nickname TEXT)").arg(name).toUtf8().constData());
        sql(QString("INSERT INTO \"%1\" (nickname) VALUES ('Bob')").arg(name).toUtf8().constData());
        ASSERT_NO_THROW(initialize_db(store_));
        EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 6);
        EXPECT_EQ(sql_text("SELECT nickname FROM customers"), "Bob");
        // Shows that the start went on to create the other tables after it had met the one in
        // another lettercase.
        EXPECT_EQ(sql_int("SELECT count(*) FROM sqlite_master WHERE name = 'products'"), 1);
    }
}

TEST_F(TheStore, FetchesEveryRowWithItsTypesAndText)
{
    initialize_db(store_);
    // The values hold what a careless conversion would spoil: letters outside ASCII, an empty
    // text, spaces at both ends and a comma inside a name.
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
        "('Zoë Ünal', '1 High St', '', 'AB1 2CD', ' 0123 '), ('Depot, East', 'a', 'b', 'c', 'd')");
    const auto customers = fetch_customers(*store_.open());
    ASSERT_EQ(customers.size(), 2u);
    EXPECT_EQ(customers[0].id, 1);
    EXPECT_EQ(customers[0].name, QString::fromUtf8("Zoë Ünal"));
    EXPECT_EQ(customers[0].phone, " 0123 ");
    EXPECT_EQ(customers[1].name, "Depot, East");
}

TEST_F(TheStore, IssuesIdentifiersByTheirTablesRules)
{
    initialize_db(store_);
    const auto insert_customer = [this] {
        sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES ('n', '', '', '', '')");
    };
    const auto insert_booking = [this] {
        sql("INSERT INTO bookings (name, date, job_description, contact) VALUES ('n', '01-01-2025', 'j', "
            "'c')");
    };
    // Both tables reach number 3 and then lose it. The next customer gets 4, since the table
    // remembers the highest number ever issued, while the next booking gets 3, one above the
    // highest still present.
    for (int i = 0; i < 3; ++i) {
        insert_customer();
        insert_booking();
    }
    sql("DELETE FROM customers WHERE id = 3");
    sql("DELETE FROM bookings WHERE id = 3");
    insert_customer();
    insert_booking();
    // A deleted customer's number is never issued again; a booking's highest number is.
    EXPECT_EQ(sql_int("SELECT max(id) FROM customers"), 4);
    EXPECT_EQ(sql_int("SELECT max(id) FROM bookings"), 3);
    // With 2 and 3 left, the next booking is 4: a number is one above the highest, and a gap below
    // it is not filled.
    sql("DELETE FROM bookings WHERE id = 1");
    insert_booking();
    EXPECT_EQ(sql_text("SELECT group_concat(id) FROM (SELECT id FROM bookings ORDER BY id) AS t"), "2,3,4");
}

TEST_F(TheStore, AWriteWaitsForAnotherCopysLockAndFailsWithNothingChanged)
{
    SKIP_ON_SERVER("holds the file's write lock from another connection");
    initialize_db(store_);
    sql("INSERT INTO products (name, cost_price, sale_price, stock) VALUES ('Oil', 1, 2, 5)");
    // Opens its own session for each call and writes in a transaction. When the UPDATE throws, the
    // transaction is destroyed without a commit, so nothing of it stays.
    const auto lower_stock = [this] {
        const auto c = store_.open();
        Transaction t(*c);
        c->execute("UPDATE products SET stock = stock - 1");
        t.commit();
    };

    SQLite::Database other(database_file, SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, though this connection never writes
    // anything; a plain BEGIN would take no lock until its first statement.
    other.exec("BEGIN IMMEDIATE");
    try {
        lower_stock();
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::lock_wait);
    }
    other.exec("ROLLBACK");
    EXPECT_EQ(sql_int("SELECT stock FROM products"), 5);

    // Released while the write is still waiting, the same write goes through.
    other.exec("BEGIN IMMEDIATE");
    // The second connection is used by this thread alone until the join. The one-second pause has
    // to stay shorter than the store's own wait for a lock, or the write would give up first.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        other.exec("ROLLBACK");
    });
    EXPECT_NO_THROW(lower_stock());
    // Joined before the stock is read; the count then falls from 5 to 4, so the waiting write took
    // effect once and the failed one not at all.
    release.join();
    EXPECT_EQ(sql_int("SELECT stock FROM products"), 4);
}

TEST_F(TheStore, AFileThatIsNoDatabaseFailsToInitialise)
{
    SKIP_ON_SERVER("a file that is no database");
    // Repeated 200 times, the 31 bytes make 6,200, well past the 100-byte header by which SQLite
    // knows its files. An empty file would not do, since SQLite takes it for a new database.
    write_file(database_file, QByteArray("this is a note, not a database\n").repeated(200));
    EXPECT_THROW(initialize_db(store_), StoreError);
}

TEST_F(TheStore, ReadsListCellsInTheFormOfEachColumn)
{
    SKIP_ON_SERVER("stores values of every type in one untyped column");
    initialize_db(store_);
    // A column declared without a type keeps each value in the type it is written with, so one
    // column can hold numbers, text, blobs and NULL in turn.
    sql("CREATE TABLE cells (value)");
    // The stored value is an SQL expression pasted into the INSERT. The decimal form writes as
    // many digits as bring the same double back, so 0.1 + 0.2 shows 17 of them and a whole -3
    // becomes "-3.0"; NULL reads as an empty cell.
    const struct
    {
        const char* stored;
        CellForm form;
        const char* text;
    } cases[] = {
        {"12.5", CellForm::as_stored, "12.5"},
        {"10.0", CellForm::as_stored, "10.0"},
        {"7", CellForm::as_stored, "7"},
        {"'n/a'", CellForm::as_stored, "n/a"},
        {"NULL", CellForm::as_stored, ""},
        {"x'4142'", CellForm::as_stored, "AB"},
        {"0.1 + 0.2", CellForm::decimal, "0.30000000000000004"},
        {"-3", CellForm::decimal, "-3.0"},
        {"-9223372036854775808", CellForm::whole, "-9223372036854775808"},
        {"'Zo\u00eb \U0001F600'", CellForm::text, "Zo\u00eb \U0001F600"},
        {"NULL", CellForm::text, ""},
        {"45", CellForm::text, "45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Emptied for each case, so the new row gets rowid 1 again, which is what the second cell
        // is compared with.
        sql("DELETE FROM cells");
        sql(("INSERT INTO cells VALUES (" + std::string(c.stored) + ")").c_str());
        const CellForm forms[] = {c.form, CellForm::whole};
        const ListCells cells = read_list_cells(store_, "SELECT value, rowid FROM cells", forms);
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_EQ(cells[0], c.text);
        EXPECT_EQ(cells[1], "1");
    }
}

TEST_F(TheStore, ReadsTheStoredNumbersBesideTheCellsOfAListReadAsStored)
{
    SKIP_ON_SERVER("writes a table of untyped columns, as only the embedded store's typing lets through");
    initialize_db(store_);
    sql("CREATE TABLE cells (value, other)");
    // 9007199254740993 is 2^53 + 1, which no double holds, and 1e999 lies beyond the largest
    // double, so SQLite stores it as infinity. The text '12.5' and the blob x'31' look like
    // numbers but are none.
    sql("INSERT INTO cells VALUES (12.5, 'n/a'), (9007199254740993, NULL), ('12.5', -0.0), (1e999, x'31')");
    const CellForm as_stored[] = {CellForm::as_stored_number, CellForm::as_stored_number};
    const ListCells cells = read_list_cells(store_, "SELECT value, other FROM cells", as_stored);
    EXPECT_EQ(cells.number_columns, (std::vector<int>{0, 1}));
    // Four rows of two number columns give eight numbers, row by row: row r and column c stand at
    // 2r + c, so index 6 is the 1e999 of the last row.
    ASSERT_EQ(cells.numbers.size(), 8u);
    EXPECT_EQ(cells.numbers[0], 12.5);
    EXPECT_EQ(cells.numbers[2], static_cast<double>(9007199254740993LL));
    EXPECT_EQ(cells.numbers[5], 0.0);
    EXPECT_EQ(cells.numbers[6], std::numeric_limits<double>::infinity());
    // Texts, a blob and nothing at all hold no number, whatever the text reads as.
    for (const std::size_t text : {1u, 3u, 4u, 7u}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(cells.numbers[text]));
    }
    // Only the columns read as stored numbers keep theirs.
    const CellForm one[] = {CellForm::as_stored, CellForm::as_stored_number};
    const ListCells second = read_list_cells(store_, "SELECT value, other FROM cells", one);
    EXPECT_EQ(second.number_columns, (std::vector<int>{1}));
    ASSERT_EQ(second.numbers.size(), 4u);
    EXPECT_TRUE(std::isnan(second.numbers[0]));
    EXPECT_EQ(second.numbers[2], 0.0);
    EXPECT_TRUE(std::isnan(second.numbers[3]));
    const CellForm shown[] = {CellForm::text, CellForm::decimal};
    EXPECT_TRUE(read_list_cells(store_, "SELECT value, other FROM cells", shown).numbers.empty());
}

TEST_F(TheStore, ReadsListCellsMatchingABoundPattern)
{
    SKIP_ON_SERVER("matches with the embedded store's own LIKE");
    initialize_db(store_);
    sql("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
        "('Ann', 'a', 'b', 'c', 'd'), ('Bob', 'e', 'f', 'g', 'h'), ('Jo''anna', 'i', 'j', 'k', 'l')");
    const CellForm forms[] = {CellForm::whole, CellForm::text};
    // The pattern is bound as the value of ?1 and never becomes part of the statement. It finds
    // the first name although its A is a capital, and the third although a quote stands before the
    // letters.
    const QString pattern = "%an%";
    const ListCells cells =
        read_list_cells(store_, "SELECT id, name FROM customers WHERE name LIKE ?1", forms, &pattern);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(cells[1], "Ann");
    EXPECT_EQ(cells[2], "3");
    EXPECT_EQ(cells[3], "Jo'anna");
}

// A list read again is read into room made for it at once, as the last read of it needed,
// and comes out whole whether it has grown or shrunk since.
TEST_F(TheStore, ReadsAListAgainIntoRoomMadeForItAndWholeAsItGrowsOrShrinks)
{
    initialize_db(store_);
    // Adds customers numbered from up to but not including to, in one INSERT. On the empty table
    // their ids run one ahead of the names: "Customer 0" gets id 1.
    const auto add_customers = [this](int from, int to) {
        std::string values;
        for (int i = from; i < to; ++i)
            values += std::string(values.empty() ? "" : ", ") + "('Customer " + std::to_string(i) +
                      "', 'a', 'b', 'c', 'd')";
        sql(("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES " + values).c_str());
    };
    const CellForm forms[] = {CellForm::whole, CellForm::text};
    const std::string select = "SELECT id, name FROM customers" + store_.texts().in_stored_order("id");
    // Reads the list and compares both its text and the ends of its cells with a list built by
    // hand, then gives back how much room the ends took, which tells whether the room was made at
    // once.
    const auto expect_listed = [&](int count) {
        ListCells expected;
        for (int i = 0; i < count; ++i) {
            expected.add(std::to_string(i + 1));
            expected.add("Customer " + std::to_string(i));
        }
        const ListCells cells = read_list_cells(store_, select, forms);
        EXPECT_EQ(cells.text, expected.text);
        EXPECT_EQ(cells.ends, expected.ends);
        return cells.ends.capacity();
    };
    add_customers(0, 600);
    expect_listed(600);
    // Read as long as before: no room doubled as it grew.
    const std::size_t room = expect_listed(600);
    // 600 rows of two cells are 1,200 ends, so the bound is 1200 + 37 + 16 = 1,253. Room grown by
    // doubling from one would have reached 2,048.
    EXPECT_LE(room, 1200u + 1200u / 32 + 16);
    // Grown by far more than the room made for it, and shrunk again.
    add_customers(600, 3000);
    expect_listed(3000);
    // Leaves ids 1 to 10, the names 0 to 9 that expect_listed builds. The first read after it has
    // the room of 3,000 rows behind it, the second that of ten.
    sql("DELETE FROM customers WHERE id > 10");
    expect_listed(10);
    expect_listed(10);
}

TEST(EmbeddedLike, MatchesWildcardsLettersOfEitherCaseAndCharactersOfSeveralBytes)
{
    // Several cases need the matcher to go back: "%ab%" on "aaab" fails at the first two letters
    // before it holds, and "%aB" on "xAbAb" must let the first "Ab" go to end at the last. An
    // underscore needs one character, so "%_" does not match an empty text while "%" does.
    const struct
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"%a%", "John Smith", false},
        {"%a%", "JOHN SMITH-A", true},
        {"%h%", "John Smith", true},
        {"%ab%", "aaab", true},
        {"%ab%", "aaba", true},
        {"%ab%", "aaa", false},
        {"%aB", "xAbAb", true},
        {"%aB", "xAbA", false},
        {"%a_c%", "xxabxaxc", true},
        {"%a_c%", "xxabxac", false},
        {"%%a%%", "ba", true},
        {"a%", "abc", true},
        {"a%", "bac", false},
        {"A%", "a", true},
        {"%_", "", false},
        {"%", "", true},
        {"%.%", "St. Ives", true},
        {"%.%", "St Ives", false},
        {"%\xc3\xa9%",
         "Ren\xc3\xa9"
         "e",
         true},
        {"%e%", "Ren\xc3\xa9", true},
        {"%\xc3\xa9",
         "Re\xc3\xa9"
         "e",
         false},
        // A stray continuation byte belongs to the character before it, and is never a letter.
        {"%\x80%", "a\x80", false},
        {"%a\x80%", "ba\x80", true},
        {"%b%",
         "a\x80\x80"
         "b",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        EXPECT_EQ(embedded_like(reinterpret_cast<const unsigned char*>(c.pattern),
                                reinterpret_cast<const unsigned char*>(c.text)),
                  c.matches);
    }
}

TEST_F(TheStore, ASearchReadsNoFurtherThanAStoredNameWithStrayContinuationBytes)
{
    SKIP_ON_SERVER("only the embedded store keeps bytes that are not UTF-8");
    initialize_db(store_);
    // A hand-edited or restored file may hold an e acute followed by a long run of bytes that
    // only continue a character: it is one character of its own, not the e acute of the search.
    const std::string stray = "C3A9" + [] {
        // Written as hex digits: C3A9 and 200 times 80 are 202 bytes that count as one character.
        // A matcher that compared bytes would find the search's two bytes at their start.
        std::string run;
        for (int i = 0; i < 200; ++i)
            run += "80";
        return run;
    }();
    sql(("INSERT INTO customers (name, address1, address2, postcode, phone) VALUES "
         "(CAST(X'" +
         stray +
         "' AS TEXT), 'a', 'b', 'c', 'd'), ('Ren\u00e9e', 'e', 'f', 'g', 'h'), "
         "(CAST(X'41" +
         stray + "' AS TEXT), 'i', 'j', 'k', 'l')")
            .c_str());
    const CellForm forms[] = {CellForm::whole};
    // The third name is an A and one such long character, so "A_" finds it and "A__", which needs
    // three characters, does not. A lone underscore finds all three names, since each has at least
    // one character.
    const struct
    {
        QString search;
        std::vector<std::string> ids;
    } cases[] = {
        {QString::fromUtf8("\u00e9"), {"2"}},
        {QString::fromUtf8("Ren\u00e9e"), {"2"}},
        {"A", {"3"}},
        {"A_", {"3"}},
        {"A__", {}},
        {"_", {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        const ListCells cells = read_named_list(store_, "SELECT id FROM customers", "name", forms, c.search);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < cells.size(); ++i)
            ids.emplace_back(cells[i]);
        EXPECT_EQ(ids, c.ids);
    }
}

// Identifiers one after another, across the table's blocks, with gaps, below zero and far beyond
// the rows put so far: each is found with its value, and every other is absent.
TEST(IdTable, FindsEachIdentifierPutAndNoOther)
{
    // The value given here is what find returns for an identifier that was never put, so it must
    // not be among the values stored.
    IdTable<int> table(-1);
    // 16383, 16384 and 16385 lie around 2^14 and 32767 just below 2^15, while a million million
    // comes before the much smaller 200000, so identifiers need not arrive in order.
    const struct
    {
        std::int64_t id;
        int value;
    } put[] = {{0, 10},      {1, 11},     {16383, 12}, {16384, 13},
               {16385, 14},  {50000, 15}, {-3, 16},    {1'000'000'000'000, 17},
               {200000, 18}, {32767, 19}};
    for (const auto& p : put)
        table.put(p.id, p.value);
    for (const auto& p : put) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(table.find(p.id), p.value);
    }
    // Most of these are neighbours of identifiers that were put, where a wrong offset would return
    // the neighbour's value instead of -1.
    for (const std::int64_t id : {2LL, 16382LL, 16386LL, 32768LL, 49999LL, 50001LL, 65536LL, 199999LL, -1LL,
                                  -16384LL, 1'000'000'000'001LL}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(table.find(id), -1);
    }
    // A row put again keeps its latest value.
    table.put(16384, 20);
    EXPECT_EQ(table.find(16384), 20);
}
