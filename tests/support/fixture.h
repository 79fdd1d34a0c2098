#pragma once

#include "common/grid.h"
#include "store/store_choice.h"

#include <QByteArray>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>

// Sizes in a failing check read as "500 x 493".
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

// Texts in a failing check read as text, lists of them as lists of texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace garage::testing {

class ServerDatabase;
bool testing_on_server();

// Each test runs in a fresh, empty working directory, since every data path of the program is
// relative to it.
// Run on the test server (GARAGE_TEST_ENGINE=postgres), the store is a fresh database of the
// test's own there instead of invoice_app.db. The test hands its store to what it drives.
class InTempDir : public ::testing::Test
{
public:
    const Store& test_store() const { return store_; }

protected:
    InTempDir();
    ~InTempDir() override;
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The "Database Error" box of a handler whose statement the test's server refused with message.
    QString server_refused(const std::string& message) const;
    void sql(const char* statement) const;
    QString sql_text(const char* query) const;
    long long sql_int(const char* query) const;
    // The settings where the test's store keeps them, as write_settings below.
    void write_settings(const QByteArray& lines) const;
    void remove_settings() const;

    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<ServerDatabase> server_database_;
    Store store_;
};

// For a test about the embedded file itself (its bytes, its journal, its locks, its backups),
// which has no counterpart on a server: skipped there, saying why.
#define SKIP_ON_SERVER(why)                                                                                  \
    do {                                                                                                     \
        if (::garage::testing::testing_on_server())                                                          \
            GTEST_SKIP() << "about the embedded file: " << (why);                                            \
    } while (false)

// Collects what a stream receives while it lives.
class Capture
{
public:
    explicit Capture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::stringstream buffer_;
    std::streambuf* old_;
};

// Files may grow to only a few bytes while it lives, so a write fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long old_limit_ = 0;
    void (*old_signal_)(int) = nullptr;
};

// The file creation mask while it lives, so that a test of the modes of new files does not depend
// on the mask it was started with.
class Umask
{
public:
    explicit Umask(unsigned mask);
    ~Umask();
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    unsigned old_mask_;
};

// The permission bits of path (0644, 0700, ...), -1 when there is nothing there.
int mode_of(const QString& path);

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);
// The garage's settings as the lines of a settings file, where the test's store keeps them: in
// garage_settings.txt on the embedded store, as the rows of its settings table on a server, each
// line's key before its first colon and its value after the colon and one space.
void write_settings(const Store& store, const QByteArray& lines);
void remove_settings(const Store& store);

struct StartUpLines
{
    QStringList out;
    QString err;
    int status; // the exit status when the program ended by itself; -1 when it was stopped, -2 on a crash
};
// Starts a program and reads its standard output up to the contents line of the image store; the
// program then waits at the agreement window, so it is stopped there.
StartUpLines start_up_lines(const QString& program, const QString& dir, const QProcessEnvironment& env,
                            const QStringList& arguments = {});

// Runs one statement on the store (fixtures and checks only).
void sql(const Store& store, const char* statement);
// The first column of the first row of a query, as text ("" when there is no row).
QString sql_text(const Store& store, const char* query);
long long sql_int(const Store& store, const char* query);

// The new top-level window with this objectName that open() shows, nullptr when there is none.
QWidget* opened_window(const char* object_name, const std::function<void()>& open);
// The new visible top-level window with this title that open() shows; fails the test when there is none.
QWidget* opened_window_titled(const QString& title, const std::function<void()>& open);
// How many rows the named list of the window of that title held when open first showed the window;
// -1 when it showed no such window.
int rows_listed_at_first_show(const QString& title, const char* list_name, const std::function<void()>& open);
// The label of window that shows exactly text, nullptr when there is none.
QLabel* label_with_text(const QWidget* window, const QString& text);

struct ExpectedPlacement
{
    QWidget* control;
    Placement where;
};
// Checks each control's grid cell as place() left it, naming the failing row of the table.
void expect_placements(std::initializer_list<ExpectedPlacement> cases);

// Writes a configuration of Qt's offscreen platform with one screen of that size in logical
// pixels and that device pixel ratio, for QT_QPA_PLATFORM="offscreen:configfile=path".
void write_screen(const QString& path, int width, int height, double ratio = 1.0);

// A layout test's exact figure under the pinned font set in force: the fonts the package depends
// on, or the same with the URW fonts (GARAGE_FONT_SET=urw).
bool under_urw_fonts();
template <typename T> T for_fonts(const T& standard, const T& urw)
{
    return under_urw_fonts() ? urw : standard;
}

} // namespace garage::testing
