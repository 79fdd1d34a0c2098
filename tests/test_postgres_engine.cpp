#include "store/changed_tables.h"
#include "store/engine.h"
#include "store/password_mask.h"
#include "store/postgres_engine.h"
#include "store/schema.h"
#include "store/sqlite_engine.h"
#include "store/store_choice.h"
#include "support/fixture.h"
#include "support/test_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace garage;
using namespace garage::testing;

namespace {

// Runs a test on each engine, named in its output: the embedded file in a fresh working directory,
// and a fresh database on the test run's server.
class Engine : public InTempDir, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        if (std::string(GetParam()) == "postgres") {
            const std::string folder = test_server_folder();
            ASSERT_FALSE(folder.empty()) << "no test server: run under ctest, which starts one";
            database_ = std::make_unique<ServerDatabase>(folder);
            uri_ = database_->uri();
        }
    }
    void TearDown() override
    {
        database_.reset();
        InTempDir::TearDown();
    }
    std::unique_ptr<Session> open() const { return Store::at(uri_).open(); }

    std::unique_ptr<ServerDatabase> database_;
    std::string uri_;
};

INSTANTIATE_TEST_SUITE_P(, Engine, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

std::int64_t count_rows(Session& session, const char* table)
{
    auto count = session.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    EXPECT_TRUE(count->step());
    return count->whole(0);
}

const char* const parts_table =
    "CREATE TABLE parts (id {issued_id}, name TEXT NOT NULL, price {real} NOT NULL, "
    "stock {whole} NOT NULL, note TEXT)";

std::int64_t add_part(Session& session, std::string_view name, double price, std::int64_t stock)
{
    auto insert = session.prepare("INSERT INTO parts (name, price, stock) VALUES (?1, ?2, ?3) RETURNING id");
    insert->bind(1, name);
    insert->bind(2, price);
    insert->bind(3, stock);
    EXPECT_TRUE(insert->step());
    const std::int64_t id = insert->whole(0);
    EXPECT_FALSE(insert->step());
    return id;
}

TEST_P(Engine, StoresAndReadsBackEveryKindOfCell)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    const struct
    {
        const char* name;
        double price;
        std::int64_t stock;
    } rows[] = {
        {"Oil filter", 12.5, 3},
        {"", 0.1 + 0.2, 0},
        {"£ Bremsbeläge 日本 😀", std::numeric_limits<double>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {"O'Brien \"quoted\" \\ back", std::numeric_limits<double>::denorm_min(),
         std::numeric_limits<std::int64_t>::min()},
        {"tiny", 2.2250738585072014e-308, -1},
        {"third", 1.0 / 3.0, 42},
        {"big", 1e300 * 7.0, 7},
        {"negative", -123456.789e-10, -7},
        {"infinite", std::numeric_limits<double>::infinity(), 1},
    };
    {
        Transaction transaction(*session);
        std::int64_t expected_id = 1;
        for (const auto& row : rows)
            EXPECT_EQ(add_part(*session, row.name, row.price, row.stock), expected_id++);
        transaction.commit();
    }

    auto read = session->prepare("SELECT id, name, price, stock, note FROM parts" +
                                 session->texts().in_stored_order("id"));
    std::int64_t id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(read->step());
        EXPECT_EQ(read->whole(0), id++);
        EXPECT_EQ(read->text(1), QString::fromUtf8(row.name));
        EXPECT_EQ(std::string(read->utf8(1)), row.name);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read->real(2)), std::bit_cast<std::uint64_t>(row.price))
            << read->real(2) << " != " << row.price;
        EXPECT_EQ(read->whole(3), row.stock);
        EXPECT_EQ(read->type(0), CellType::whole);
        EXPECT_EQ(read->type(1), CellType::text);
        EXPECT_EQ(read->type(2), CellType::real);
        EXPECT_TRUE(read->is_null(4));
        EXPECT_EQ(read->type(4), CellType::null);
        EXPECT_FALSE(read->is_null(1));
    }
    EXPECT_FALSE(read->step());
    EXPECT_FALSE(read->step());
}

TEST_P(Engine, RunsAStatementAgainWithTheBindingsThatChanged)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    add_part(*session, "Wiper", 8.0, 10);
    add_part(*session, "Bulb", 2.0, 10);

    auto lower = session->prepare("UPDATE parts SET stock = stock - ?2 WHERE name = ?1");
    lower->bind(1, "Wiper");
    lower->bind(2, 3);
    lower->run();
    EXPECT_EQ(lower->changes(), 1);
    lower->reset();
    lower->run();
    lower->bind(1, "Bulb");
    lower->run();
    lower->bind(1, "Nothing");
    lower->run();
    EXPECT_EQ(lower->changes(), 0);
    if (std::string(GetParam()) == "postgres") {
        // Run again, it is given only its values, as the lines of an invoice are: prepared once.
        auto prepared = session->prepare("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement = "
                                         "'UPDATE parts SET stock = stock - $2 WHERE name = $1'");
        ASSERT_TRUE(prepared->step());
        EXPECT_EQ(prepared->whole(0), 1);
    }

    auto stock = session->prepare("SELECT stock FROM parts WHERE name = ?1");
    for (const auto& [name, left] : {std::pair{"Wiper", 4}, std::pair{"Bulb", 7}}) {
        stock->bind(1, name);
        ASSERT_TRUE(stock->step()) << name;
        EXPECT_EQ(stock->whole(0), left) << name;
    }

    auto note = session->prepare("UPDATE parts SET note = ?1 WHERE name = ?2");
    note->bind(1, QString("Ersatzteil §1"));
    note->bind(2, "Bulb");
    note->run();
    note->bind_null(1);
    note->bind(2, "Wiper");
    note->run();
    auto notes = session->prepare("SELECT note FROM parts" + session->texts().in_stored_order("id"));
    ASSERT_TRUE(notes->step());
    EXPECT_TRUE(notes->is_null(0));
    ASSERT_TRUE(notes->step());
    EXPECT_EQ(notes->text(0), QString("Ersatzteil §1"));
}

TEST_P(Engine, NumbersParametersAsTheEmbeddedStoreDoes)
{
    const auto session = open();
    // ?NNN keeps its number, a bare ? takes one more than the highest so far, and a question mark
    // in a quoted literal is text.
    auto joined = session->prepare("SELECT ?2 || '-' || ?1 || '?' || ? || ?1");
    joined->bind(1, "a");
    joined->bind(2, "b");
    joined->bind(3, "c");
    ASSERT_TRUE(joined->step());
    EXPECT_EQ(joined->text(0), "b-a?ca");
}

TEST_P(Engine, RollsBackAnActionThatDoesNotCommit)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    try {
        Transaction transaction(*session);
        add_part(*session, "Half stored", 1.0, 1);
        throw std::runtime_error("the handler stops");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(count_rows(*session, "parts"), 0);
    EXPECT_EQ(count_rows(*open(), "parts"), 0);
}

TEST_P(Engine, NeverIssuesAnIdentifierTwice)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    session->execute(session->texts().table("CREATE TABLE jobs (id {assigned_id}, name TEXT NOT NULL)"));
    for (const char* name : {"a", "b", "c"})
        add_part(*session, name, 1.0, 1);
    session->execute("DELETE FROM parts WHERE id = 3");
    EXPECT_EQ(add_part(*session, "d", 1.0, 1), 4);

    // An assigned identifier is the one the inserting statement gives.
    auto job = session->prepare(
        "INSERT INTO jobs (id, name) VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM jobs), ?1) RETURNING id");
    for (const std::int64_t expected : {1, 2, 3}) {
        job->bind(1, "job");
        ASSERT_TRUE(job->step());
        EXPECT_EQ(job->whole(0), expected);
    }
    session->execute("DELETE FROM jobs WHERE id = 3");
    job->reset();
    ASSERT_TRUE(job->step());
    EXPECT_EQ(job->whole(0), 3);
}

TEST_P(Engine, DeclaresReferencesWithoutEnforcingThem)
{
    const auto session = open();
    const SqlTexts& texts = session->texts();
    session->execute(texts.table(parts_table));
    session->execute(texts.table("CREATE TABLE sales (id {issued_id}, part {whole} NOT NULL" +
                                 texts.reference("part", "parts") + ")"));
    const std::int64_t part = add_part(*session, "Sold then deleted", 1.0, 1);
    auto sell = session->prepare("INSERT INTO sales (part) VALUES (?1)");
    sell->bind(1, part);
    sell->run();
    sell->bind(1, std::int64_t{999}); // a part that was never stored
    sell->run();
    session->execute("DELETE FROM parts");
    EXPECT_EQ(count_rows(*session, "sales"), 2);
}

TEST_P(Engine, FindsTheTablesThatExist)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    auto exists = session->prepare(session->texts().table_exists);
    for (const auto& [name, present] : {std::pair{"parts", true}, std::pair{"customers", false}}) {
        exists->bind(1, name);
        EXPECT_EQ(exists->step(), present) << name;
    }
}

TEST_P(Engine, MatchesAsTheEmbeddedStoresLike)
{
    // Longer than a page of either engine, so a text kept out of line on the server is searched too.
    const std::string long_text = std::string(9000, 'x') + "Zo\u00eb" + std::string(9000, 'y');
    const std::string long_umlauts = [] {
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "\u00e4";
        return text;
    }();
    const std::string long_pattern = "%" + std::string(9000, 'Y');
    const struct
    {
        std::optional<std::string> text; // NULL when absent
        std::string pattern;
        bool matches;
    } cases[] = {
        {"Brake pads", "brake pads", true},
        {"brake pads", "BRAKE%", true},
        {"Brake pads", "%E P%", true},
        {"aB", "Ab", true},
        {"AZaz", "azAZ", true},  // both ends of the ASCII alphabet
        {"@[`{", "`{@[", false}, // the characters beside A-Z and a-z are not letters
        {"", "%", true},
        {"", "%%", true},
        {"", "", true},
        {"", "_", false},
        {"", "%_%", false},
        {"a", "", false},
        {"a", "_%", true},
        {"a", "%_", true},
        {std::nullopt, "%", false},
        {"xzy", "x_y", true},
        {"xy", "x_y", false},
        {"x%y", "x%%y", true},
        {"abc", "A_C", true},
        {"a_c", "a_c", true},
        {"a_c", "%\\_%", false},
        {"日本", "_本", true}, // _ is one character, not one byte
        {"日本", "__", true},
        {"日本", "___", false},
        {"Bremsbeläge", "BREMSBELÄGE", false}, // letters outside ASCII match only themselves
        {"BREMSBELÄGE", "bremsbelÄge", true},
        {"Ärger", "ärger", false},
        {"Ärger", "ÄRGER", true},
        {"é", "É", false},
        {"straße", "STRASSE", false},
        {"STRASSE", "straße", false},
        {"\u212a", "k", false}, // KELVIN SIGN, which a Unicode fold takes for k
        {"K", "\u212a", false},
        {"i", "\u0130", false},
        {"ı", "I", false},
        {"ς", "Σ", false},
        {"\u01c5", "\u01c6", false}, // a title-case letter and its lower case
        {"a\\b", "a\\b", true},      // a backslash is an ordinary character
        {"ab", "a\\b", false},
        {"50%", "50\\%", false},
        {"a\\%", "a\\%", true},
        {"a\\", "A\\", true}, // a pattern may end in a backslash
        {"a\\\\b", "a\\\\b", true},
        {"a\\_", "%\\_", true},
        {"a.c", "a.c", true},
        {"abc", "a.c", false},
        {"[a]", "[a]", true},
        {"a", "[a]", false},
        {"a*c", "a*c", true},
        {"abc", "a*c", false},
        {"O'Brien", "%'b%", true},
        {long_text, "%zo\u00eb%", true},
        {long_text, "%ZO\u00cb%", false},
        {long_text, "x%Y", true},
        {long_text, long_pattern, true},
        {long_text, "_" + long_pattern, true},
        {long_text, long_pattern + "_", false},
        {long_umlauts, std::string(5000, '_'), true},
        {long_umlauts, std::string(4999, '_'), false},
        {long_umlauts, "%\u00c4%", false},
    };
    const auto session = open();
    if (std::string(GetParam()) == "postgres") {
        // The server's own rule folds letters outside ASCII, so the rows above tell the rules apart.
        auto server_rule = session->prepare("SELECT CASE WHEN ?1 ILIKE ?2 THEN 1 ELSE 0 END");
        server_rule->bind(1, "Ärger");
        server_rule->bind(2, "ärger");
        ASSERT_TRUE(server_rule->step());
        ASSERT_EQ(server_rule->whole(0), 1);
    }
    auto match =
        session->prepare("SELECT CASE WHEN " + session->texts().matches("?1", "?2") + " THEN 1 ELSE 0 END");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("NULL").substr(0, 40) + " LIKE " + c.pattern.substr(0, 40));
        if (c.text)
            match->bind(1, *c.text);
        else
            match->bind_null(1);
        match->bind(2, c.pattern);
        ASSERT_TRUE(match->step());
        EXPECT_EQ(match->whole(0), c.matches ? 1 : 0);
    }

    // An invoice number is matched through its decimal text.
    auto number = session->prepare("SELECT CASE WHEN " + session->texts().matches("CAST(?1 AS TEXT)", "?2") +
                                   " THEN 1 ELSE 0 END");
    for (const auto& [pattern, matches] :
         {std::pair{"%12%", 1}, std::pair{"%21%", 0}, std::pair{"4_2_", 1}}) {
        number->bind(1, std::int64_t{4120});
        number->bind(2, pattern);
        ASSERT_TRUE(number->step()) << pattern;
        EXPECT_EQ(number->whole(0), matches) << pattern;
    }
}

TEST_P(Engine, SortsTextsByteByByte)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    for (const char* name : {"b", "ä", "B", "a", "Z", "a b", "ab", "É", "e", "日"})
        add_part(*session, name, 1.0, 1);
    auto sorted =
        session->prepare(std::string("SELECT name FROM parts ORDER BY name") + session->texts().text_order);
    QStringList names;
    while (sorted->step())
        names << sorted->text(0);
    EXPECT_EQ(names.join(','), "B,Z,a,a b,ab,b,e,É,ä,日");
}

TEST_P(Engine, WaitsForAnotherDesksLockThenFailsWithNothingStored)
{
    const auto setup = open();
    setup->execute(setup->texts().table(parts_table));
    add_part(*setup, "Last unit", 30.0, 1);
    setup->execute(setup->texts().table("CREATE TABLE sales (id {issued_id}, part {whole} NOT NULL)"));

    // The front desk reads the stock it is about to sell, which another desk then waits for.
    const auto front_desk = open();
    Transaction holding(*front_desk);
    auto read = front_desk->prepare(std::string("SELECT stock FROM parts WHERE id = 1") +
                                    front_desk->texts().lock_rows);
    ASSERT_TRUE(read->step());
    ASSERT_EQ(read->whole(0), 1);

    const auto workshop = open();
    try {
        Transaction transaction(*workshop);
        workshop->execute("INSERT INTO sales (part) VALUES (1)");
        workshop->execute("UPDATE parts SET stock = stock - 1 WHERE id = 1");
        transaction.commit();
        ADD_FAILURE() << "the second desk went through a held lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::lock_wait) << e.what();
    }
    front_desk->execute("UPDATE parts SET stock = stock - 1 WHERE id = 1");
    holding.commit();

    const auto check = open();
    EXPECT_EQ(count_rows(*check, "sales"), 0);
    auto stock = check->prepare("SELECT stock FROM parts");
    ASSERT_TRUE(stock->step());
    EXPECT_EQ(stock->whole(0), 0);
}

TEST_P(Engine, ThrowsUnderTheFailureConventionOnABadStatement)
{
    const auto session = open();
    try {
        session->execute("SELECT * FROM no_such_table");
        ADD_FAILURE() << "a statement on a missing table went through";
    } catch (const StoreError& e) {
        // One line for standard error, naming what is missing.
        const std::string message = e.what();
        EXPECT_NE(message.find("no_such_table"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(e.failure(), StoreFailure::other);
    }
    EXPECT_THROW(session->prepare("SELECT FROM WHERE")->run(), StoreError);
}

TEST_P(Engine, TakesAParameterLeftUnboundAsNull)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    auto insert = session->prepare("INSERT INTO parts (note, name, price, stock) VALUES (?1, ?2, ?3, ?4)");
    insert->bind(2, "No note");
    insert->bind(3, 1.5);
    insert->bind(4, 2);
    insert->run();
    auto note = session->prepare("SELECT note FROM parts");
    ASSERT_TRUE(note->step());
    EXPECT_TRUE(note->is_null(0));
}

// Rows 1 to count in order, each with its number written as a text beside it, read without a table.
std::string numbers_up_to(int count)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") SELECT i, 'row ' || i FROM n ORDER BY i";
}

TEST_P(Engine, GoesOnWithOtherStatementsWhileAReadIsPartWay)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    constexpr int count = 20'000;
    {
        Transaction transaction(*session);
        auto read = session->prepare(numbers_up_to(count));
        ASSERT_TRUE(read->step());
        const std::string_view first = read->utf8(1);
        add_part(*session, "Filter", 2.5, 3);
        EXPECT_EQ(count_rows(*session, "parts"), 1);
        EXPECT_EQ(first, "row 1");
        int rows = 1;
        while (read->step()) {
            ++rows;
            ASSERT_EQ(read->whole(0), rows);
            ASSERT_EQ(read->utf8(1), "row " + std::to_string(rows));
        }
        EXPECT_EQ(rows, count);

        // Left part-way, by a new start and then by its end, it leaves the transaction going.
        auto left = session->prepare(numbers_up_to(count));
        ASSERT_TRUE(left->step());
        ASSERT_TRUE(left->step());
        left->reset();
        ASSERT_TRUE(left->step());
        EXPECT_EQ(left->whole(0), 1);
        left.reset();
        add_part(*session, "Belt", 4.0, 1);
        transaction.commit();
    }
    EXPECT_EQ(count_rows(*open(), "parts"), 2);
}

class Postgres : public Engine
{
};
INSTANTIATE_TEST_SUITE_P(, Postgres, ::testing::Values("postgres"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(Postgres, RefusesATextHoldingANulWithNothingStored)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    const std::string with_nul("Oil\0filter", 10);
    try {
        Transaction transaction(*session);
        add_part(*session, "Before", 1.0, 1);
        add_part(*session, with_nul, 1.0, 1);
        transaction.commit();
        ADD_FAILURE() << "a text holding a NUL was taken";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::refused);
        EXPECT_STREQ(e.what(),
                     "a text holding a NUL character cannot be stored in the database (parameter 1)");
    }
    EXPECT_EQ(count_rows(*open(), "parts"), 0);
}

TEST_P(Postgres, HandsOverTheRowsOfALargeReadAsTheyComeAndDropsTheRestOfOneLeft)
{
    const auto session = open();
    auto pid = session->prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->step());
    const std::int64_t reader = pid->whole(0);
    pid.reset();
    const auto other_desk = open();
    auto state = other_desk->prepare("SELECT state FROM pg_stat_activity WHERE pid = ?1");
    state->bind(1, reader);
    const auto state_of_reader = [&] {
        state->reset();
        EXPECT_TRUE(state->step());
        return std::string(state->utf8(0));
    };
    {
        // Far more than the connection's buffers hold: the server is still sending when the first
        // row has come.
        auto read = session->prepare("SELECT i, repeat('x', 1000) FROM generate_series(1, 20000) AS i");
        ASSERT_TRUE(read->step());
        EXPECT_EQ(read->whole(0), 1);
        EXPECT_EQ(state_of_reader(), "active");
    }
    EXPECT_EQ(state_of_reader(), "idle");
    auto next = session->prepare("SELECT 2");
    ASSERT_TRUE(next->step());
    EXPECT_EQ(next->whole(0), 2);
}

TEST(Sqlite, KeepsATextHoldingANul)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("nul.db").toStdString();
    const std::string with_nul("Oil\0filter", 10);
    SqliteSession session(path.c_str());
    session.execute("CREATE TABLE t (name TEXT)");
    auto insert = session.prepare("INSERT INTO t VALUES (?1)");
    insert->bind(1, with_nul);
    insert->run();
    auto read = session.prepare("SELECT name FROM t");
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->utf8(0), with_nul);
}

TEST_P(Postgres, TalksUtf8AndBoundsOnlyTheLockWait)
{
    const auto session = open();
    for (const auto& [setting, value] :
         {std::pair{"client_encoding", "UTF8"}, std::pair{"lock_timeout", "5s"},
          std::pair{"statement_timeout", "0"}}) {
        auto show = session->prepare(std::string("SHOW ") + setting);
        ASSERT_TRUE(show->step());
        EXPECT_EQ(show->text(0), value) << setting;
    }
}

TEST_P(Postgres, RefusesADatabaseThatIsNotUtf8)
{
    const ServerDatabase ascii(test_server_folder(), "ENCODING SQL_ASCII LOCALE 'C'");
    try {
        PostgresSession session(ascii.uri());
        ADD_FAILURE() << "a SQL_ASCII database was taken";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::refused);
        EXPECT_EQ(std::string(e.what()),
                  "the database \"" + ascii.name() +
                      "\" has the server encoding SQL_ASCII; the garage's records need UTF8");
    }
}

TEST_P(Postgres, EndsATransactionWithAFailedStatementInARollback)
{
    const auto session = open();
    session->execute(session->texts().table(parts_table));
    Transaction transaction(*session);
    add_part(*session, "Kept?", 1.0, 1);
    EXPECT_THROW(session->execute("SELECT * FROM no_such_table"), StoreError);
    EXPECT_THROW(transaction.commit(), StoreError);
    EXPECT_EQ(count_rows(*open(), "parts"), 0);
}

TEST(PostgresServer, NamesAServerItCannotReachWithoutThePassword)
{
    const QTemporaryDir empty;
    const std::string uri = "postgresql://garage:s3cret@/postgres?host=" + empty.path().toStdString();
    try {
        PostgresSession session(uri);
        ADD_FAILURE() << "connected to no server";
    } catch (const StoreError& e) {
        const std::string message = e.what();
        EXPECT_EQ(e.failure(), StoreFailure::connection_lost);
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.find("postgresql://garage:****@/postgres?host=" + empty.path().toStdString()),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(empty.path().toStdString() + "/.s.PGSQL"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(PostgresServer, LosesAConnectionWithNothingHalfStoredAndConnectsAgainAfterARestart)
{
    const OwnServer server;
    const ServerDatabase database(server.folder());
    {
        const auto session = std::make_unique<PostgresSession>(database.uri());
        session->execute(session->texts().table(parts_table));
        add_part(*session, "Stored before", 1.0, 1);
    }

    const auto session = std::make_unique<PostgresSession>(database.uri());
    try {
        Transaction transaction(*session);
        add_part(*session, "Half stored", 2.0, 1);
        server.restart();
        add_part(*session, "After the restart", 3.0, 1);
        transaction.commit();
        ADD_FAILURE() << "the session outlived its server";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.failure(), StoreFailure::connection_lost) << e.what();
    }
    EXPECT_THROW(session->execute("SELECT 1"), StoreError);

    const auto next = std::make_unique<PostgresSession>(database.uri());
    auto names = next->prepare("SELECT name FROM parts");
    ASSERT_TRUE(names->step());
    EXPECT_EQ(names->text(0), "Stored before");
    EXPECT_FALSE(names->step());
}

TEST(AddressName, NamesAnAddressByWhatLibpqReadsInItAlone)
{
    const std::string unreadable = "an address that libpq cannot read";
    const struct
    {
        const char* address;
        std::string name;
    } cases[] = {
        {"postgresql://garage:s3cret@db.example/garage", "postgresql://garage:****@db.example/garage"},
        {"postgres://garage:s3cret@db.example:5432/garage?sslmode=verify-full",
         "postgresql://garage:****@db.example:5432/garage"},
        {"postgresql://u:p%40s3cret@host/db", "postgresql://u:****@host/db"},
        {"postgresql://u:pa?s3cret@host/db", "postgresql://u:****@host/db"},
        {"postgresql://u:@host/db", "postgresql://u@host/db"},
        {"postgresql://garage@host/db", "postgresql://garage@host/db"},
        {"postgresql://host:5432/db", "postgresql://host:5432/db"},
        {"postgresql://[::1]:5433/db", "postgresql://[::1]:5433/db"},
        {"postgresql://a:1,b:2/db", "postgresql:///db?host=a,b&port=1,2"},
        {"postgresql:///garage?host=/run/pg&password=s3cret",
         "postgresql:///garage?host=/run/pg&password=****"},
        {"postgresql:///garage?password=s3cret&sslmode=require", "postgresql:///garage?password=****"},
        {"postgresql://a:one@h/db?password=s3cret", "postgresql://a:****@h/db"},
        {"postgresql:///garage?%70assword=s3cret", "postgresql:///garage?password=****"},
        {"postgresql:///garage?sslpassword=s3cret", "postgresql:///garage"},
        {"postgresql:///garage?service=desks&user=clerk%20one",
         "postgresql://clerk%20one@/garage?service=desks"},
        {"postgresql:///garage?password=pa%zzs3cret", unreadable},
        {"postgresql:///garage?no_such_option=s3cret", unreadable},
        {"host=db user=garage password=s3cret dbname=garage",
         "host=db dbname=garage user=garage password=****"},
        {"host=db password = s3cret", "host=db password=****"},
        {"password='two s3cret words' host=db", "host=db password=****"},
        {"password='it\\'s \\\\ s3cret' host=db", "host=db password=****"},
        {"host=db password=ab\\ s3cret", "host=db password=****"},
        {"host=db sslpassword=s3cret", "host=db"},
        {"host=db dbname='my garage'", "host=db dbname='my garage'"},
        {"host=db password s3cret", unreadable},
        {"host=db password", unreadable},
        {"PASSWORD=s3cret", unreadable},
        {"host=db password='s3cret", unreadable},
        {"garage", "dbname=garage"},
        {"dbname=s3cret password=s3cret", "dbname=**** password=****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string name = address_name(c.address);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(name.find("s3cret"), std::string::npos);
    }
}

TEST(AddressName, TakesThePasswordsLibpqReadsOutOfAMessage)
{
    const struct
    {
        const char* address;
        const char* message;
        const char* shown;
    } cases[] = {
        {"postgresql://u:s3cret@h/db", "no s3cret here, s3cret", "no **** here, ****"},
        {"postgresql:///db?%70assword=s3cret", "\"s3cret\"", "\"****\""},
        {"host=h password=ab\\ cd sslpassword=k3y", "ab cd and k3y and ab", "**** and **** and ab"},
        {"host=h password=ab sslpassword=xaby", "xaby ab", "**** ****"},
        {"host=h", "nothing to take", "nothing to take"},
        {"host=h password s3cret", "a message of its own", "a message of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(without_passwords(c.message, c.address), c.shown);
    }
}

TEST_P(Postgres, TakesThePasswordOutOfAServersMessageThatQuotesIt)
{
    const std::string uri = database_->uri() + "&password=s3cret&sslpassword=k3y";
    const auto session = Store::server(uri).open();
    const struct
    {
        const char* statement;
        const char* message;
    } cases[] = {
        {"SELECT 's3cret'::integer", "invalid input syntax for type integer: \"****\""},
        {"SELECT 'k3y'::integer", "invalid input syntax for type integer: \"****\""},
        {"SELECT 'other'::integer", "invalid input syntax for type integer: \"other\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        try {
            session->execute(c.statement);
            ADD_FAILURE() << "the server took it";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    // A database named like the password, as the server's refusal quotes it.
    const std::string missing = server_uri(test_server_folder(), "s3cret_db") + "&password=s3cret_db";
    try {
        PostgresSession refused(missing);
        ADD_FAILURE() << "connected to a database that is not there";
    } catch (const StoreError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_TRUE(message.starts_with("the database server postgresql://garage_test:****@/****?host=" +
                                        test_server_folder() + " refused the login; "))
            << message;
        EXPECT_NE(message.find("database \"****\" does not exist"), std::string::npos) << message;
    }
}

// A failed login names what happened and where the person at the desk looks: whether the server
// was reached, refused the login, or TLS failed is told by how far the connection got.
TEST(PostgresServer, TellsAServerItCannotReachFromARefusedLoginAndAFailedTls)
{
    const PasswordServer server;
    const QTemporaryDir work;
    const std::string wrong_passfile = work.path().toStdString() + "/wrong";
    {
        QFile file(QString::fromStdString(wrong_passfile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*:*:*:garage_bench:not-the-password\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const std::string unreachable = "could not reach the database server {name}; check the address in "
                                    "database.url and that the server is running: ";
    const std::string no_password = "the database server {name} refused the login: no password was found for "
                                    "it; put the role's password in ~/.pgpass on this desk: ";
    const std::string refused = "the database server {name} refused the login; check the role and its "
                                "password in ~/.pgpass and database.url, and the server's pg_hba.conf: ";
    const std::string tls = "could not set up TLS with the database server {name}; check sslmode and "
                            "sslrootcert in database.url and the server's certificate: ";
    // A port that takes connections and never answers them, as a server stuck at its start would.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof loopback;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&loopback), length), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&loopback), &length), 0);
    const std::string silent_port = std::to_string(ntohs(loopback.sin_port));
    std::string untrusted = server.tls_uri();
    untrusted.replace(untrusted.find("ca.crt"), 6, "server.crt");
    const struct
    {
        const char* what;
        std::string uri;
        std::string passfile;
        std::string message; // how the failure begins; empty when the login succeeds
    } cases[] = {
        {"a missing socket", "postgresql:///garage_bench?host=" + server.folder() + "/nowhere",
         server.passfile(), unreachable},
        {"a port nobody listens on", "postgresql://garage_bench@127.0.0.1:1/garage_bench?sslmode=disable",
         server.passfile(), unreachable},
        {"a server that never answers",
         "postgresql://garage_bench@127.0.0.1:" + silent_port +
             "/garage_bench?sslmode=disable&connect_timeout=1",
         server.passfile(), unreachable + "timeout expired"},
        {"no password", server.plain_uri(), work.path().toStdString() + "/none", no_password},
        {"a wrong password", server.plain_uri(), wrong_passfile, refused},
        {"no such role", server.socket_uri("nobody_of_the_garage"), server.passfile(), refused},
        {"a certificate the desk does not trust", untrusted, server.passfile(), tls},
        {"the password in the password file", server.plain_uri(), server.passfile(), ""},
        {"TLS with the server's authority", server.tls_uri(), server.passfile(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("PGPASSFILE", c.passfile.c_str(), 1);
        std::string message;
        try {
            PostgresSession session(c.uri);
        } catch (const StoreError& e) {
            EXPECT_EQ(e.failure(), StoreFailure::connection_lost);
            message = e.what();
        }
        unsetenv("PGPASSFILE");
        std::string begins = c.message;
        if (!begins.empty())
            begins.replace(begins.find("{name}"), 6, address_name(c.uri));
        EXPECT_TRUE(message.starts_with(begins)) << message;
        EXPECT_EQ(message.empty(), begins.empty()) << message;
    }
    close(silent);
}

TEST(PostgresServer, NamesAnAddressLibpqCannotReadWithoutItsTextOrLibpqsMessage)
{
    for (const char* address : {"postgresql:///garage?password=pa%zzs3cret", "host=/tmp password s3cret"}) {
        SCOPED_TRACE(address);
        try {
            PostgresSession session(address);
            ADD_FAILURE() << "connected through an address libpq cannot read";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.failure(), StoreFailure::connection_lost);
            EXPECT_EQ(std::string(e.what()),
                      "could not reach the database server an address that libpq cannot read");
        }
    }
}

TEST(PostgresServer, PutsTheSessionSettingsAndKeepalivesIntoTheConnectionUnlessTheAddressSetsThem)
{
    const std::string ours = "-c lock_timeout=5000ms -c extra_float_digits=3";
    const struct
    {
        const char* address;
        std::vector<std::pair<std::string, std::string>> added; // after dbname, in order
    } cases[] = {
        {"postgresql:///garage",
         {{"client_encoding", "UTF8"},
          {"fallback_application_name", "corvane-billing"},
          {"keepalives", "1"},
          {"keepalives_idle", "5"},
          {"keepalives_interval", "2"},
          {"keepalives_count", "3"},
          {"tcp_user_timeout", "15000"},
          {"options", ours}}},
        {"postgresql://desk@db/garage?keepalives_idle=30&tcp_user_timeout=60000&options=-c%20search_path%3Dg",
         {{"client_encoding", "UTF8"},
          {"fallback_application_name", "corvane-billing"},
          {"keepalives", "1"},
          {"keepalives_interval", "2"},
          {"keepalives_count", "3"},
          {"options", "-c search_path=g " + ours}}},
        {"host=db dbname=garage keepalives=0 keepalives_idle=1 keepalives_interval=1 keepalives_count=1 "
         "tcp_user_timeout=1 options='-c work_mem=8MB'",
         {{"client_encoding", "UTF8"},
          {"fallback_application_name", "corvane-billing"},
          {"options", "-c work_mem=8MB " + ours}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto expected = c.added;
        expected.insert(expected.begin(), {"dbname", c.address});
        EXPECT_EQ(connection_parameters(c.address), expected);
    }
}

TEST(PostgresServer, TheLockWaitAndNumberFormTravelBesideTheAddresssOwnOptions)
{
    const ServerDatabase database(test_server_folder());
    const Store store = Store::server(database.uri() + "&options=-c%20statement_timeout%3D7000");
    const auto session = store.open();
    for (const auto& [setting, value] : {std::pair{"statement_timeout", "7s"},
                                         {"lock_timeout", "5s"},
                                         {"extra_float_digits", "3"},
                                         {"client_encoding", "UTF8"}}) {
        SCOPED_TRACE(setting);
        auto show = session->prepare(std::string("SELECT current_setting('") + setting + "')");
        ASSERT_TRUE(show->step());
        EXPECT_EQ(show->text(0), value);
    }
}

} // namespace

// An announcement names each table as the server holds it, and a payload that names no table, or
// anything but the tables, stands for every table.
TEST(ChangedTables, AnAnnouncementNamesTheServersTablesAndTakesAnythingElseForEveryTable)
{
    const GarageTable each[] = {GarageTable::customers, GarageTable::products,
                                GarageTable::invoices,  GarageTable::invoice_items,
                                GarageTable::bookings,  GarageTable::garage_settings};
    const std::vector<const TableSchema*> held = server_tables();
    ASSERT_EQ(held.size(), std::size(each));
    std::string all;
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(held[i]->name);
        EXPECT_EQ(TableSet{each[i]}.payload(), held[i]->name);
        EXPECT_EQ(TableSet::announced(held[i]->name), TableSet{each[i]});
        all += (all.empty() ? "" : ",") + std::string(held[i]->name);
    }
    EXPECT_EQ(TableSet::every().payload(), all);
    EXPECT_EQ(TableSet::announced("bookings,customers"),
              (TableSet{GarageTable::customers, GarageTable::bookings}));
    for (const char* payload : {"", "vehicles", "customers,", ",customers", "customers,vehicles", "Customers",
                                "customers, bookings"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(TableSet::announced(payload), TableSet::every());
    }
}

// An announcement carries the invoices its transaction inserted or deleted after its tables, where
// the tables are still read as before; one without them, or with anything else there, leaves the
// invoices unknown, and one whose identifiers would not fit a payload names only its tables.
TEST(ChangedTables, AnAnnouncementCarriesTheInvoicesItNamesAndAnythingElseLeavesThemUnknown)
{
    using Ids = std::optional<std::vector<std::int64_t>>;
    const TableSet sale = {GarageTable::products, GarageTable::invoices, GarageTable::invoice_items};
    EXPECT_EQ((Announcement{sale, std::vector<std::int64_t>{12, 9}}).payload(),
              "products,invoices,invoice_items;invoices=12,9");
    EXPECT_EQ((Announcement{sale, std::nullopt}).payload(), "products,invoices,invoice_items");
    EXPECT_EQ((Announcement{{GarageTable::customers}, std::vector<std::int64_t>{}}).payload(), "customers");
    const struct
    {
        std::string payload;
        TableSet tables;
        Ids invoices;
    } cases[] = {
        {"products,invoices,invoice_items;invoices=12,9", sale, std::vector<std::int64_t>{12, 9}},
        {"invoices;invoices=9223372036854775807",
         {GarageTable::invoices},
         std::vector<std::int64_t>{9223372036854775807}},
        {"products,invoices,invoice_items", sale, std::nullopt},
        {"customers", {GarageTable::customers}, std::vector<std::int64_t>{}},
        {"", TableSet::every(), std::nullopt},
        {"vehicles;invoices=3", TableSet::every(), std::nullopt},
        {"invoices;invoices=", {GarageTable::invoices}, std::nullopt},
        {"invoices;invoices=3,", {GarageTable::invoices}, std::nullopt},
        {"invoices;invoices=3,x", {GarageTable::invoices}, std::nullopt},
        {"invoices;invoices=-3", {GarageTable::invoices}, std::nullopt},
        {"invoices;invoices=3 4", {GarageTable::invoices}, std::nullopt},
        {"invoices;invoices=99999999999999999999", {GarageTable::invoices}, std::nullopt},
        {"invoices;customers=3", TableSet::every(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const Announcement read = Announcement::read(c.payload);
        EXPECT_EQ(read.tables, c.tables);
        EXPECT_EQ(TableSet::announced(c.payload), c.tables);
        EXPECT_EQ(read.invoices, c.invoices);
    }
    std::vector<std::int64_t> many;
    for (std::int64_t id = 1'000'000; many.size() < 2000; ++id)
        many.push_back(id);
    const std::string too_long = Announcement{{GarageTable::invoices}, many}.payload();
    EXPECT_EQ(too_long, "invoices");
    EXPECT_EQ(Announcement::read(too_long).invoices, std::nullopt);
}
