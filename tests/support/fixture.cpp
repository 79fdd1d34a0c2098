/*
 * Gives tests a folder and a store of their own, on the embedded file or on a test server, with
 * helpers to fill, query and observe them. InTempDir::SetUp moves the process into the folder and,
 * on a server, makes a database and adds the SQLite functions that checks use; TearDown undoes
 * this in reverse. The free sql functions open a session for each call, and the members of the
 * same names pass them the fixture's store. Other helpers limit file sizes, set the umask, find
 * windows and run the program as a child process.
 */
#include "support/fixture.h"

#include "common/list_view.h"
#include "fonts/pinned_fonts.h"
#include "store/settings_rows.h"
#include "store/store.h"
#include "support/test_server.h"
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace garage::testing {
namespace {

// The few functions of the embedded store that checks in the tests use, so that a check reads the
// same on both engines: group_concat in the order the rows come, typeof by the embedded store's
// names of the types.
void add_sqlite_checks(const Store& store)
{
    // PostgreSQL calls the state function for nulls too, as it is not declared STRICT, so the CASE
    // passes over them: rows 'a', NULL, 'b' take the state from null to 'a', 'a' and 'a,b'. The
    // three-argument function comes first because the two-argument one calls it, and both come
    // before their aggregates.
    const auto session = store.open();
    session->execute("CREATE FUNCTION garage_concat(text, anyelement, text) RETURNS text LANGUAGE sql "
                     "IMMUTABLE AS $$ SELECT CASE WHEN $2 IS NULL THEN $1 WHEN $1 IS NULL THEN $2::text "
                     "ELSE $1 || $3 || $2::text END $$");
    session->execute("CREATE FUNCTION garage_concat(text, anyelement) RETURNS text LANGUAGE sql IMMUTABLE AS "
                     "$$ SELECT garage_concat($1, $2, ',') $$");
    session->execute("CREATE AGGREGATE group_concat(anyelement, text) (SFUNC = garage_concat, STYPE = text)");
    session->execute("CREATE AGGREGATE group_concat(anyelement) (SFUNC = garage_concat, STYPE = text)");
    session->execute("CREATE FUNCTION typeof(anyelement) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT "
                     "CASE WHEN $1 IS NULL THEN 'null' ELSE CASE pg_typeof($1)::text "
                     "WHEN 'double precision' THEN 'real' WHEN 'bigint' THEN 'integer' "
                     "WHEN 'integer' THEN 'integer' ELSE 'text' END END $$");
}

} // namespace

// A failed assertion leaves just this function; the calling test runs on, marked as failed.
void write_screen(const QString& path, int width, int height, double ratio)
{
    ASSERT_TRUE(write_offscreen_screen(path.toStdString(), width, height, ratio)) << path.toStdString();
}

bool under_urw_fonts()
{
    return qgetenv("GARAGE_FONT_SET") == "urw";
}

InTempDir::InTempDir() = default;
InTempDir::~InTempDir() = default;

void InTempDir::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    // Remembered before the move, for TearDown. The default store and garage_settings.txt are
    // named relative to the working directory, so the move is what gives a test files of its own.
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    if (testing_on_server()) {
        const std::string folder = test_server_folder();
        ASSERT_FALSE(folder.empty()) << "no test server: run the tests under ctest";
        server_database_ = std::make_unique<ServerDatabase>(folder);
        store_ = Store::server(server_database_->uri());
        add_sqlite_checks(store_);
    }
}

QString InTempDir::server_refused(const std::string& message) const
{
    // Builds the whole message a desk shows, with the server named by server_name, so a test
    // passes only the server's own words.
    return QString::fromStdString("The database server " +
                                  server_name(test_server_folder(), server_database_->name()) +
                                  " refused the action: " + message);
}

void InTempDir::TearDown()
{
    // Its connection ends before its database goes.
    store_ = Store();
    server_database_.reset();
    // The working directory belongs to the whole process, so the next test would otherwise start
    // in this one's folder.
    QDir::setCurrent(previous_);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    // Ignored before the limit is set: a write past the limit then fails with an error the code
    // under test can handle, where the signal would by default end the process.
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    old_limit_ = limit.rlim_cur;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back before the signal's handling, so there is no moment when a write past
    // the low limit could end the process.
    limit.rlim_cur = old_limit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_signal_);
}

// umask sets the new mask and returns the old one in the same call, so there is no separate read.
// The mask holds for the whole process until the destructor puts the old one back.
Umask::Umask(unsigned mask) : old_mask_(::umask(static_cast<mode_t>(mask))) {}

Umask::~Umask()
{
    ::umask(static_cast<mode_t>(old_mask_));
}

int mode_of(const QString& path)
{
    struct stat info
    {
    };
    // lstat looks at a symbolic link itself, not at its target. The result keeps the permission
    // bits and drops the file type, so 0100600 gives 0600; a path that cannot be looked at gives
    // -1.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// A file that cannot be opened gives the same empty bytes as an empty one.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// On the embedded store the bytes go into the file as they are. On a server each line is split at
// its first colon, and one space after it is dropped: "size: 12" gives size and 12, "path:a:b"
// gives path and a:b. Lines without a colon are left out there.
void write_settings(const Store& store, const QByteArray& lines)
{
    if (!store.on_server()) {
        write_file("garage_settings.txt", lines);
        return;
    }
    SettingsRows rows;
    for (const QByteArray& line : lines.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const qsizetype value = line.mid(colon + 1).startsWith(' ') ? colon + 2 : colon + 1;
        rows.emplace_back(line.left(colon).toStdString(), line.mid(value).toStdString());
    }
    // The old rows go first, so the table ends up with just these settings, as the file does when
    // it is written anew.
    remove_settings(store);
    const auto session = store.open();
    write_settings_rows(*session, rows);
}

void remove_settings(const Store& store)
{
    if (!store.on_server())
        QFile::remove("garage_settings.txt");
    else
        store.open()->execute("DELETE FROM garage_settings");
}

namespace {

// A fixture's row written as for the embedded store, which gives a booking without an identifier
// one more than the highest and moves on past an identifier given by hand: the same on a server.
std::string for_the_store(const std::string& statement, std::string& issued_table)
{
    if (!testing_on_server() || !statement.starts_with("INSERT INTO "))
        return statement;
    // Reads the table and columns by position, so a statement must have the form "INSERT INTO
    // table (columns)", with one space before the bracket; others pass unchanged. The 12 is the
    // length of "INSERT INTO ".
    const std::size_t open = statement.find(" (");
    const std::size_t close = statement.find(')', open);
    if (open == std::string::npos || close == std::string::npos)
        return statement;
    const std::string table = statement.substr(12, open - 12);
    const std::string columns = statement.substr(open + 2, close - open - 2);
    // An identifier is noticed only as the first of several columns.
    const bool id_given = columns.starts_with("id,");
    if (table != "bookings") {
        // Tells sql() to move the table's sequence on, since a server's sequence does not notice
        // identifiers given by hand. Bookings need no such step: their next one is worked out from
        // the highest each time.
        if (id_given)
            issued_table = table;
        return statement;
    }
    const std::size_t values = statement.find("VALUES", close);
    if (id_given || values == std::string::npos)
        return statement;
    // The VALUES rows become a table v, numbered on from the highest identifier: with 7 the
    // highest, two rows get 8 and 9, and in an empty table 1 and 2. All that follows VALUES lands
    // inside the brackets, so nothing but rows may stand there.
    return "INSERT INTO bookings (id, " + columns +
           ") SELECT (SELECT COALESCE(MAX(id), 0) FROM bookings) + row_number() OVER (), v.* FROM (VALUES" +
           statement.substr(values + 6) + ") AS v";
}

// The statements of a fixture's text, split at the semicolons outside quotes; a trigger, whose body
// holds statements of its own, is one.
std::vector<std::string> statements_of(const char* text)
{
    if (std::string_view(text).starts_with("CREATE TRIGGER"))
        return {text};
    std::vector<std::string> statements(1);
    char quote = 0;
    for (const char* c = text; *c; ++c) {
        // A doubled quote closes the text and opens it again at once, so 'it''s; here' stays
        // whole.
        if (quote) {
            quote = *c == quote ? 0 : quote;
        } else if (*c == '\'' || *c == '"') {
            quote = *c;
        } else if (*c == ';') {
            statements.emplace_back();
            continue;
        }
        statements.back() += *c;
    }
    // For a blank piece the search finds nothing and erase clears it all, so the next step drops
    // it, such as the piece after a closing semicolon.
    for (std::string& statement : statements)
        statement.erase(0, statement.find_first_not_of(" \t\r\n"));
    std::erase_if(statements, [](const std::string& statement) { return statement.empty(); });
    return statements;
}

} // namespace

void InTempDir::sql(const char* statement) const
{
    // The bare name would find this member, so the free function is named with its namespace;
    // testing is garage::testing here, not GoogleTest's.
    testing::sql(store_, statement);
}

QString InTempDir::sql_text(const char* query) const
{
    return testing::sql_text(store_, query);
}

long long InTempDir::sql_int(const char* query) const
{
    return testing::sql_int(store_, query);
}

void InTempDir::write_settings(const QByteArray& lines) const
{
    testing::write_settings(store_, lines);
}

void InTempDir::remove_settings() const
{
    testing::remove_settings(store_);
}

void sql(const Store& store, const char* text)
{
    const auto session = store.open();
    for (const std::string& statement : statements_of(text)) {
        std::string issued_table;
        session->execute(for_the_store(statement, issued_table));
        // Sets the sequence to the highest identifier: after a row with id 5 as the highest, the
        // next row without one gets 6.
        if (!issued_table.empty())
            session->execute("SELECT setval(pg_get_serial_sequence('" + issued_table +
                             "', 'id'), (SELECT max(id) FROM " + issued_table + "))");
    }
}

// No row and a null in the first column both give a null QString. Only the first row is read.
QString sql_text(const Store& store, const char* query)
{
    const auto session = store.open();
    auto q = session->prepare(query);
    if (!q->step() || q->is_null(0))
        return {};
    return q->text(0);
}

// No row and a null both give 0, so a check that must tell them from a stored 0 has to count rows
// instead.
long long sql_int(const Store& store, const char* query)
{
    const auto session = store.open();
    auto q = session->prepare(query);
    if (!q->step() || q->is_null(0))
        return 0;
    return q->whole(0);
}

QWidget* opened_window(const char* object_name, const std::function<void()>& open)
{
    // Windows already open are left out, so an earlier one of the same name is not taken for the
    // new one. The search starts once open() has returned.
    const QWidgetList before = QApplication::topLevelWidgets();
    open();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->objectName() == object_name)
            return w;
    return nullptr;
}

QWidget* opened_window_titled(const QString& title, const std::function<void()>& open)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    open();
    // Unlike opened_window, this wants the window visible and fails the test itself when there is
    // none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && w->windowTitle() == title)
            return w;
    ADD_FAILURE() << "no window " << title.toStdString();
    return nullptr;
}

namespace {

// Notes how many rows a window's list holds at the moment the window is first shown, before a
// later filling could hide that it came up empty. It must be installed on the application to see
// the events of windows that do not exist yet.
class RowsAtShow : public QObject
{
public:
    RowsAtShow(const QString& title, const char* list_name) : title_(title), list_name_(list_name) {}
    // Stays -1 when no window with that title was shown, or when it had no list of that name.
    int rows = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        // rows < 0 keeps the first count when the window is shown again.
        if (event->type() == QEvent::Show && rows < 0 && window && window->isWindow() &&
            window->windowTitle() == title_)
            if (auto* list = window->findChild<ListView*>(list_name_))
                rows = list->rows().rowCount();
        // False lets the event go on to the window, which must still be shown.
        return false;
    }

private:
    QString title_;
    const char* list_name_;
};

} // namespace

int rows_listed_at_first_show(const QString& title, const char* list_name, const std::function<void()>& open)
{
    RowsAtShow watch(title, list_name);
    qApp->installEventFilter(&watch);
    open();
    qApp->removeEventFilter(&watch);
    return watch.rows;
}

QLabel* label_with_text(const QWidget* window, const QString& text)
{
    // Searches children at every depth; the text must match exactly.
    for (auto* label : window->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

void expect_placements(std::initializer_list<ExpectedPlacement> cases)
{
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("placement row " + std::to_string(row++));
        // A missing control ends the whole check, as its placement is asked for next. A wrong
        // placement is only noted, and the other rows are still compared.
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(placement_of(c.control), c.where);
    }
}

StartUpLines start_up_lines(const QString& program, const QString& dir, const QProcessEnvironment& env,
                            const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    QByteArray out;
    // All output so far is searched, as the line may arrive in pieces. A program that ends early
    // ends the loop as well; a silent one is waited for again after each minute.
    while (!out.contains("Current contents of image_storage:") && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(60000);
        out += p.readAllStandardOutput();
    }
    int status = -1;
    // Taken before the kill below, which would look like a crash: -1 means still running at that
    // point, -2 ended by a crash, and any other value is the exit code.
    if (p.state() == QProcess::NotRunning)
        status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    p.kill();
    p.waitForFinished();
    // Collects what was written between the last read and the end.
    out += p.readAllStandardOutput();
    return {QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), p.readAllStandardError(), status};
}

} // namespace garage::testing
