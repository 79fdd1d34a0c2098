#include "support/fixture.h"

#include "fonts/pinned_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <csignal>
#include <sys/resource.h>

namespace garage::testing {

void write_screen(const QString& path, int width, int height, double ratio)
{
    ASSERT_TRUE(write_offscreen_screen(path.toStdString(), width, height, ratio)) << path.toStdString();
}

bool under_urw_fonts()
{
    return qgetenv("GARAGE_FONT_SET") == "urw";
}

void InTempDir::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
}

void InTempDir::TearDown()
{
    QDir::setCurrent(previous_);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    old_limit_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = old_limit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_signal_);
}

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

void sql(const char* statement)
{
    SQLite::Database db("invoice_app.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(statement);
}

QString sql_text(const char* query)
{
    SQLite::Database db("invoice_app.db", SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    if (!q.executeStep())
        return {};
    return QString::fromStdString(q.getColumn(0).getString());
}

long long sql_int(const char* query)
{
    SQLite::Database db("invoice_app.db", SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    if (!q.executeStep())
        return 0;
    return q.getColumn(0).getInt64();
}

QWidget* opened_window(const char* object_name, const std::function<void()>& open)
{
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && w->windowTitle() == title)
            return w;
    ADD_FAILURE() << "no window " << title.toStdString();
    return nullptr;
}

QLabel* label_with_text(const QWidget* window, const QString& text)
{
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
    while (!out.contains("Current contents of image_storage:") && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(60000);
        out += p.readAllStandardOutput();
    }
    int status = -1;
    if (p.state() == QProcess::NotRunning)
        status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    p.kill();
    p.waitForFinished();
    out += p.readAllStandardOutput();
    return {QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), p.readAllStandardError(), status};
}

} // namespace garage::testing
