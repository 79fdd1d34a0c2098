/*
 * Installs the built program into a temporary prefix and checks what lands there: the file layout,
 * the menu entry, the icons, and how the program and its launcher behave when started from it. The
 * install runs once, before the first test, and its exit status and log are kept in static
 * members; each test's SetUp refuses to go on unless that status is zero. The tests share the one
 * prefix and read from it, while the files they write go into temporary directories of their own.
 * Runs that open the program take an environment that needs no screen, and the backup test strips
 * the display variables altogether.
 */
#include "support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <memory>

using namespace garage::testing;

namespace {

const char* const banner_line =
    "Loaded image 'main_logo' from 'images/Zelk1.png' and stored in image_storage.";

// Installs the built program once per test program into a prefix of its own, the way a garage's
// machine gets it from the package.
class Installed : public InTempDir
{
protected:
    static void SetUpTestSuite()
    {
        // The prefix must exist before the install command is put together, because its path is
        // one of the arguments.
        prefix_ = std::make_unique<QTemporaryDir>();
        QProcess install;
        // Errors are merged into standard output so that the one log shown by SetUp holds both, in
        // the order they were written.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(GARAGE_CMAKE, {"--install", GARAGE_BUILD_DIR, "--prefix", prefix_->path()});
        const bool finished = install.waitForFinished(120000);
        install_log_ = install.readAll();
        // A timeout after two minutes, a command that never started and a crash all become -1,
        // because exitCode() means nothing in those cases and a zero there would pass for success.
        install_status_ = finished && install.exitStatus() == QProcess::NormalExit ? install.exitCode() : -1;
    }
    // Dropping the object deletes the directory from disk. It also leaves the pointer null, so
    // installed() may be called only between the suite's set-up and this point.
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override
    {
        InTempDir::SetUp();
        // The check sits here and not in SetUpTestSuite so that a failed install fails each test
        // with the log, and the test body is skipped instead of reporting a string of missing
        // files.
        ASSERT_EQ(install_status_, 0) << install_log_.toStdString();
    }

    static QString installed(const QString& relative) { return prefix_->path() + "/" + relative; }

    static std::unique_ptr<QTemporaryDir> prefix_;
    static int install_status_;
    static QString install_log_;
};

std::unique_ptr<QTemporaryDir> Installed::prefix_;
// Starts as a failure, so no test can pass its set-up before an install has been recorded.
int Installed::install_status_ = -1;
QString Installed::install_log_;

// Starts from the caller's environment so that PATH and the like survive. XDG_DATA_HOME is removed
// because a value from the developer's session would otherwise decide where the launcher puts its
// data; tests that want one set it afterwards.
QProcessEnvironment offscreen_environment()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_DATA_HOME");
    return env;
}

// Returns the value from the first line that starts with the key and an equals sign, ignoring
// groups, so a key repeated in a later group must be looked up in the result of desktop_group. A
// missing key and an empty value both give an empty string.
QString desktop_entry_value(const QByteArray& entry, const QString& key)
{
    for (const QString& line : QString::fromUtf8(entry).split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return {};
}

// The lines of one [group] of a desktop entry, up to the next group.
QByteArray desktop_group(const QByteArray& entry, const QByteArray& group)
{
    // The newline in front ties the match to the start of a line, which also means that a group
    // opening the file is not found and gives an empty result.
    const qsizetype start = entry.indexOf("\n" + group + "\n");
    if (start < 0)
        return {};
    // Searching from start + 1 steps over the newline before this group's own header. For
    // "\n[B]\ny=2\n[C]\n", start is 0 and end is 8, so mid(1, 7) gives "[B]\ny=2", header
    // included. With no later group the length is -1, which takes the rest of the file.
    const qsizetype end = entry.indexOf("\n[", start + 1);
    return entry.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

} // namespace

TEST_F(Installed, LaysOutTheProgramItsImagesTheMenuEntryAndTheTerms)
{
    const struct
    {
        const char* path;
        bool executable;
        bool gzipped = false;
    } files[] = {
        {"bin/corvane-billing", true},
        {"bin/corvane-billing-launcher", true},
        {"share/corvane-billing/images/Zelk1.png", false},
        {"share/corvane-billing/images/Garage.png", false},
        {"share/corvane-billing/images/Zelk1@2x.png", false},
        {"share/corvane-billing/images/Garage@2x.png", false},
        {"share/applications/corvane-billing.desktop", false},
        {"share/doc/corvane-billing/READ ME.txt", false},
        {"share/doc/corvane-billing/copyright", false},
        {"share/doc/corvane-billing/changelog.gz", false, true},
        {"share/man/man1/corvane-billing.1.gz", false, true},
        {"share/man/man1/corvane-billing-launcher.1.gz", false, true},
        {"share/metainfo/corvane-billing.metainfo.xml", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const QFileInfo info(installed(f.path));
        EXPECT_TRUE(info.isFile());
        EXPECT_GT(info.size(), 0);
        // Compared for equality, so a data file that is installed executable fails just as a
        // program that is not.
        EXPECT_EQ(info.isExecutable(), f.executable);
        // 1f 8b are the two bytes that open a gzip file. The comparison also catches a plain file
        // that was compressed by mistake.
        EXPECT_EQ(read_file(installed(f.path)).startsWith("\x1f\x8b"), f.gzipped);
    }

    // The menu starts the launcher by name from the PATH and shows the installed icon.
    const QByteArray entry = read_file(installed("share/applications/corvane-billing.desktop"));
    // The main group has to come first, since the lookups below take the first matching line of
    // the whole file.
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_EQ(desktop_entry_value(entry, "Type"), "Application");
    EXPECT_EQ(desktop_entry_value(entry, "Exec"), "corvane-billing-launcher");
    EXPECT_EQ(desktop_entry_value(entry, "Icon"), "corvane-billing");
    EXPECT_EQ(desktop_entry_value(entry, "Terminal"), "false");

    // Software centres find the program by the metainfo file named for its id, which lists the
    // installed menu entry, under the licence the copyright file gives.
    const QByteArray metainfo = read_file(installed("share/metainfo/corvane-billing.metainfo.xml"));
    EXPECT_TRUE(metainfo.contains("<id>corvane-billing</id>")) << metainfo.toStdString();
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">corvane-billing.desktop</launchable>"))
        << metainfo.toStdString();
    EXPECT_TRUE(metainfo.contains("<project_license>GPL-3.0-or-later</project_license>"))
        << metainfo.toStdString();
    const QByteArray copyright = read_file(installed("share/doc/corvane-billing/copyright"));
    EXPECT_TRUE(copyright.contains("\nFiles: *\nCopyright: ")) << copyright.toStdString();
    EXPECT_TRUE(copyright.contains("\nLicense: GPL-3.0-or-later\n")) << copyright.toStdString();

    // The terms tell the user what the two buttons of the agreement window do.
    const QByteArray terms = read_file(installed("share/doc/corvane-billing/READ ME.txt"));
    EXPECT_TRUE(terms.contains("\"Agree\"")) << terms.toStdString();
    EXPECT_TRUE(terms.contains("\"Disagree\"")) << terms.toStdString();
}

TEST_F(Installed, PutsTheMenuIconInTheThemeAtEachSizeADesktopLooksForAndAsADrawing)
{
    for (const int size : {48, 64, 128, 256}) {
        const QString side = QString::number(size);
        const QString path = "share/icons/hicolor/" + side + "x" + side + "/apps/corvane-billing.png";
        SCOPED_TRACE(path.toStdString());
        const QByteArray png = read_file(installed(path));
        // The width and height are the first two numbers of the header chunk.
        ASSERT_GE(png.size(), 24);
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(png.mid(12, 4), "IHDR");
        // A PNG has an 8-byte signature, a 4-byte chunk length and a 4-byte type, so the width
        // lies at 16 and the height at 20, both big-endian; 48 is stored as 00 00 00 30. The size
        // check above keeps these raw reads inside the buffer, which must reach 20 + 4 = 24 bytes.
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), static_cast<quint32>(size));
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), static_cast<quint32>(size));
    }

    QXmlStreamReader svg(read_file(installed("share/icons/hicolor/scalable/apps/corvane-billing.svg")));
    ASSERT_TRUE(svg.readNextStartElement()) << svg.errorString().toStdString();
    EXPECT_EQ(svg.name(), QString("svg"));
    EXPECT_EQ(svg.namespaceUri(), QString("http://www.w3.org/2000/svg"));
    EXPECT_EQ(svg.attributes().value("viewBox"), QString("0 0 256 256"));
    int shapes = 0;
    // Counts the direct children of the root. Without skipCurrentElement the next call would
    // descend into the child, and the loop would end at that child's closing tag instead of the
    // root's.
    while (svg.readNextStartElement()) {
        ++shapes;
        svg.skipCurrentElement();
    }
    // The loop also ends on malformed XML, so the error has to be checked before the count means
    // anything.
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_GT(shapes, 0);
}

TEST_F(Installed, ReadsItsBannerFromTheInstallationInAnyWorkingDirectory)
{
    // A working directory of the garage's own, without images or with a stray file where the
    // banner would be, must not hide the installed banner.
    const struct
    {
        const char* name;
        const char* stray_banner;
    } cases[] = {{"no images folder", nullptr}, {"a stray banner that is no image", "not a picture\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        // A null stray_banner leaves the working directory empty.
        if (c.stray_banner) {
            QDir(work.path()).mkpath("images");
            write_file(work.path() + "/images/Zelk1.png", c.stray_banner);
        }

        const StartUpLines run =
            start_up_lines(installed("bin/corvane-billing"), work.path(), offscreen_environment());

        // Must stop the test on failure, because both lines are indexed below.
        ASSERT_EQ(run.out.size(), 2) << run.out.join('\n').toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out[0], banner_line);
        EXPECT_TRUE(run.out[1].startsWith("Current contents of image_storage: {'main_logo': "));
        // Its data stays in the directory it was started in.
        EXPECT_TRUE(QFileInfo(work.path() + "/invoice_app.db").isFile());
    }
}

TEST_F(Installed, TheMenuLauncherKeepsTheDataInTheUsersOwnFolder)
{
    const struct
    {
        const char* name;
        bool xdg_data_home;
        const char* data_folder; // under the temporary home
    } cases[] = {
        {"the usual home", false, "home/.local/share/corvane-billing"},
        {"a data home of the user's choice", true, "data/corvane-billing"},
    };
    // Under this mask a plain create gives 0755 for folders and 0644 for files, so the 0700 and
    // 0600 expected below cannot come from the mask alone.
    const Umask others_may_read(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir user;
        QDir(user.path()).mkpath("home");
        // The start directory is kept apart from the data folder, so a store written to the wrong
        // one shows up. The data folder itself is not created here; the launcher has to make it,
        // parents included.
        QDir(user.path()).mkpath("elsewhere");
        auto env = offscreen_environment();
        env.insert("HOME", user.path() + "/home");
        if (c.xdg_data_home)
            env.insert("XDG_DATA_HOME", user.path() + "/data");

        const StartUpLines run =
            start_up_lines(installed("bin/corvane-billing-launcher"), user.path() + "/elsewhere", env);

        ASSERT_FALSE(run.out.isEmpty()) << run.err.toStdString();
        EXPECT_EQ(run.out[0], banner_line);
        const QString data = user.path() + "/" + c.data_folder;
        EXPECT_TRUE(QFileInfo(data + "/invoice_app.db").isFile());
        EXPECT_FALSE(QFileInfo::exists(user.path() + "/elsewhere/invoice_app.db"));
        // The records are the user's alone, whatever the mode of the home folder.
        EXPECT_EQ(mode_of(data), 0700);
        EXPECT_EQ(mode_of(data + "/invoice_app.db"), 0600);
        // The terms lie beside the data, as the agreement window says.
        EXPECT_EQ(read_file(data + "/READ ME.txt"),
                  read_file(installed("share/doc/corvane-billing/READ ME.txt")));
    }
}

TEST_F(Installed, TheLauncherLeavesAFileOfTheUsersOwnNamedLikeTheTermsAlone)
{
    QTemporaryDir user;
    const QString data = user.path() + "/home/.local/share/corvane-billing";
    QDir().mkpath(data);
    // Written before the launcher's first run, so the launcher meets a file already bearing the
    // name of the terms.
    write_file(data + "/READ ME.txt", "my own notes\n");
    auto env = offscreen_environment();
    env.insert("HOME", user.path() + "/home");

    const StartUpLines run = start_up_lines(installed("bin/corvane-billing-launcher"), user.path(), env);

    ASSERT_FALSE(run.out.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(run.out[0], banner_line);
    EXPECT_EQ(read_file(data + "/READ ME.txt"), "my own notes\n");
}

TEST_F(Installed, TheMenusBackUpNowCopiesTheStoreOfTheUsersDataFolder)
{
    const QByteArray entry = read_file(installed("share/applications/corvane-billing.desktop"));
    EXPECT_EQ(desktop_entry_value(entry, "Actions"), "backup;");
    // The main group has an Exec of its own, without arguments, and a lookup in the whole entry
    // would return that one.
    const QByteArray action = desktop_group(entry, "[Desktop Action backup]");
    EXPECT_EQ(desktop_entry_value(action, "Name"), "Back up now");
    const QStringList exec = desktop_entry_value(action, "Exec").split(' ');
    // The run below uses these very words, so what is tested is the command the menu holds; the
    // assertion also guards exec[0].
    ASSERT_EQ(exec, (QStringList{"corvane-billing-launcher", "--backup", "--notify"}));

    QTemporaryDir user;
    const QString data = user.path() + "/home/.local/share/corvane-billing";
    auto env = QProcessEnvironment::systemEnvironment();
    // The backup needs no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
        env.remove(name);
    env.insert("HOME", user.path() + "/home");
    // Standard error is appended to standard output, so the exact comparisons below also fail on
    // any stray warning.
    auto back_up_now = [&] {
        QProcess p;
        p.setWorkingDirectory(user.path());
        p.setProcessEnvironment(env);
        p.start(installed("bin/" + exec[0]), exec.mid(1));
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString(p.readAllStandardOutput() + p.readAllStandardError())};
    };

    // Nothing exists under the user's home yet, so this run covers a backup asked for before the
    // program was ever started. It must fail without leaving an empty store behind.
    const auto [no_store, said] = back_up_now();
    EXPECT_EQ(no_store, 1);
    EXPECT_EQ(said, "Cannot back up: there is no invoice_app.db in " + data + "\n");
    EXPECT_FALSE(QFileInfo::exists(data + "/invoice_app.db"));

    QDir().mkpath(data);
    // A store of zero bytes is enough: the backup is expected to succeed for it too.
    write_file(data + "/invoice_app.db", QByteArray());
    const auto [status, out] = back_up_now();
    EXPECT_EQ(status, 0) << out.toStdString();
    const QStringList copies = QDir(data + "/backups").entryList(QDir::Files);
    // Exactly one copy is required before copies[0] is used to build the expected message.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(out, "Backed up the store to " + data + "/backups/" + copies[0] + "\n");
}
