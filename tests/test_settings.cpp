/*
 * Checks how the garage settings are read, saved and edited in their window, down to the exact
 * bytes of the file and the text printed. Two readers share the file: a full one that fills the
 * window and a narrower one that answers only whether VAT is on, and they differ on purpose in
 * defaults and strictness. The first group of tests calls readers and save directly, the second
 * drives the real window through its widgets with message boxes scripted. Settings travel from
 * window to file and back, and a file with content the window cannot show is copied aside before a
 * save replaces it.
 */
#include "common/grid.h"
#include "settings/settings_file.h"
#include "settings/settings_window.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace garage {
namespace {

using testing::Capture;
using testing::for_fonts;
using testing::InTempDir;
using testing::read_file;
using testing::ScriptedModal;
using testing::write_file;

// Tests the readers and the save without a window. No settings file exists when a test starts;
// each test writes the one it needs.
class SettingsFile : public InTempDir
{
};

// What a reading printed and what it returned, in one place for the tables below.
struct FullReading
{
    GarageSettings settings;
    std::string console;
};
// The capture lives only as long as this call, so the text holds what this one reading printed and
// nothing from the test around it.
FullReading full_reading(const Store& store)
{
    Capture out(std::cout);
    GarageSettings settings = read_garage_settings(store);
    return {settings, out.text()};
}

// The same pair for the reader that answers only the VAT question.
struct SwitchReading
{
    bool on;
    std::string console;
};
SwitchReading switch_reading(const Store& store)
{
    Capture out(std::cout);
    const bool on = load_vat_enabled_setting(store);
    return {on, out.text()};
}

// The full reader starts with VAT on and lets the last matching line decide, and it takes yes, y
// and 1 as on. The switch reader starts with VAT off, wants "true" in any letter case after a
// colon and a blank, and stops at the first line that fits. For "True" followed by "False" the
// full reader therefore says off and the switch reader on.
TEST_F(SettingsFile, TheTwoReadersDecideTheVatSwitchByTheirOwnRules)
{
    const struct
    {
        const char* name;
        // No value means that no file is written, which is not the same case as an empty file.
        std::optional<QByteArray> content;
        bool full_reader;
        bool switch_reader;
    } cases[] = {
        {"no file", std::nullopt, true, false},
        {"no VAT line", "Name: Bob\nPostcode: AB1 2CD\n", true, false},
        {"True", "VAT Enabled: True\n", true, true},
        {"true", "VAT Enabled: true\n", true, true},
        {"TRUE", "VAT Enabled: TRUE\n", true, true},
        {"False", "VAT Enabled: False\n", false, false},
        {"yes", "VAT Enabled: yes\n", true, false},
        {"y", "VAT Enabled: y\n", true, false},
        {"1", "VAT Enabled: 1\n", true, false},
        {"no blank after the colon", "VAT Enabled:True\n", true, false},
        {"nothing after the colon", "VAT Enabled: \n", false, false},
        {"two lines, True first", "VAT Enabled: True\nVAT Enabled: False\n", false, true},
        {"two lines, False first", "VAT Enabled: False\nVAT Enabled: True\n", true, false},
        {"a value with a colon before it", "Contact Number: Tel: 0123\nVAT Enabled: False\n", false, false},
        {"three pieces at \": \"", "VAT Enabled: False: x\nVAT Enabled: True\n", true, true},
        {"lower-case key", "vat enabled: true\n", true, false},
        {"blank lines around it", "\n   \n\t\nVAT Enabled: True\n\n  \n", true, true},
        {"CR LF line ends", "Name: Bob\r\nVAT Enabled: False\r\n", false, false},
        {"CR line ends", "Name: Bob\rVAT Enabled: True\r", true, true},
        {"no line end at the end", "Name: Bob\nVAT Enabled: True", true, true},
        {"surrounding blanks on the line", "   VAT Enabled: TRUE   \n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before must go, or the case without a file would read it.
        QFile::remove(settings_file);
        if (c.content)
            write_file(settings_file, *c.content);
        EXPECT_EQ(full_reading(store_).settings.vat_enabled(), c.full_reader);
        // In the case with three pieces the switch reader passes over "VAT Enabled: False: x",
        // since it splits into more than a key and a value, and takes its answer from the next
        // line.
        EXPECT_EQ(switch_reading(store_).on, c.switch_reader);
    }
}

// The defaults are opposite: without a file the full reader has VAT on and the switch reader has
// it off.
TEST_F(SettingsFile, WithNoFileBothReadersSaySoAndUseTheirDefaults)
{
    const FullReading full = full_reading(store_);
    EXPECT_EQ(full.console, "Settings file not found. Using defaults.\n");
    for (const char* key : {"Name", "Address1", "Address2", "Postcode", "Contact Number", "VAT Number"})
        EXPECT_EQ(full.settings.text(key), "") << key;
    EXPECT_TRUE(full.settings.vat_enabled());

    const SwitchReading vat = switch_reading(store_);
    EXPECT_EQ(vat.console, "Settings file not found. Using default VAT enabled status: False\n");
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, FullReaderKeepsTheSevenKeysFirstThenFurtherKeysInTheOrderMet)
{
    // Keys are compared exactly, so "Name " with a blank and "vat enabled" in lower case become
    // further keys and leave the known ones alone. A repeated key replaces its value but keeps its
    // place: Fax is met first and ends as 0999, still ahead of "Name ".
    write_file(settings_file, "Fax: 0123\nName : Spaced\nPostcode: AB1\nName: Bob\nvat enabled: true\n"
                              "Fax: 0999\nName: Robert\n");
    const FullReading full = full_reading(store_);
    EXPECT_EQ(full.console, "");
    std::vector<std::pair<QString, GarageSettings::Value>> expected = {
        {"Name", QString("Robert")},   {"Address1", QString()},
        {"Address2", QString()},       {"Postcode", QString("AB1")},
        {"Contact Number", QString()}, {"VAT Number", QString()},
        {"VAT Enabled", true},         {"Fax", QString("0999")},
        {"Name ", QString("Spaced")},  {"vat enabled", QString("true")},
    };
    // Comparing the whole list checks the order and the kind of each value too: the known switch
    // is a bool, while "vat enabled" stays the text "true".
    EXPECT_EQ(full.settings.entries(), expected);
}

// Here the readers part ways: the full one gives up at the odd line, the switch one goes on past
// it.
TEST_F(SettingsFile, FullReaderStopsAtALineWithoutAColonAndKeepsWhatCameBefore)
{
    write_file(settings_file, "Name: Bob\nAddress1: 1 High St\njust some words\nPostcode: AB1\n"
                              "VAT Enabled: False\n");
    const FullReading full = full_reading(store_);
    EXPECT_EQ(full.console, "Error reading settings: line 3 has no colon\n");
    EXPECT_EQ(full.settings.text("Name"), "Bob");
    EXPECT_EQ(full.settings.text("Address1"), "1 High St");
    EXPECT_EQ(full.settings.text("Postcode"), "");
    // The line that turns VAT off comes after the stop, so the default of on remains.
    EXPECT_TRUE(full.settings.vat_enabled());

    // The switch reader only skips such a line.
    const SwitchReading vat = switch_reading(store_);
    EXPECT_EQ(vat.console, "");
    EXPECT_FALSE(vat.on);
}

// Each reader decodes line by line and fails only at the line it cannot decode, so what was read
// before that line still counts.
TEST_F(SettingsFile, TextTheEncodingCannotDecodeEndsTheReadingAtThatLine)
{
    write_file(settings_file, "Name: Bob\nVAT Enabled: True\nAddress1: \xff\xfe\nPostcode: AB1\n");
    const FullReading full = full_reading(store_);
    EXPECT_EQ(full.console, "Error reading settings: line 3 is not valid text in the system encoding\n");
    EXPECT_EQ(full.settings.text("Name"), "Bob");
    EXPECT_EQ(full.settings.text("Postcode"), "");
    // The switch reader has its answer before it meets the line.
    EXPECT_TRUE(switch_reading(store_).on);

    // The bad bytes now come before the VAT line, so the switch reader stops without an answer and
    // falls back to off.
    write_file(settings_file, "Name: \xc3\nVAT Enabled: True\n");
    const SwitchReading vat = switch_reading(store_);
    EXPECT_EQ(vat.console, "Error reading settings: line 1 is not valid text in the system encoding\n");
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, AFileThatCannotBeOpenedIsReportedAndGivesTheDefaults)
{
    // A directory with the file's name exists but cannot be read as a file, which gives a reliable
    // failure to open.
    ASSERT_TRUE(QDir().mkdir(settings_file));
    const FullReading full = full_reading(store_);
    // Only the start of the message is compared here, as the rest gives the reason for the
    // failure; the check further down requires the same text from both readers.
    EXPECT_TRUE(full.console.starts_with("Error reading settings: ")) << full.console;
    EXPECT_EQ(full.settings.entries(), GarageSettings().entries());

    const SwitchReading vat = switch_reading(store_);
    EXPECT_EQ(vat.console, full.console);
    EXPECT_FALSE(vat.on);
}

// The save answers with its outcome and leaves the box to its window: the scripted seam fails on
// any box shown while it is installed.
std::optional<QString> save_without_a_box(const Store& store, const std::array<QString, 6>& fields, bool vat)
{
    ScriptedModal no_boxes;
    return save_settings(store, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], vat);
}

// The save does not trim or escape anything; trimming is left to the reader.
TEST_F(SettingsFile, SaveWritesTheSevenLinesAsGiven)
{
    EXPECT_EQ(save_without_a_box(
                  store_, {" Corvane Motors ", "Unit 3: Bay 2", "", "AB1 2CD", "Tel: 0123", "GB 123"}, false),
              std::nullopt);
    // Two blanks follow "Name:", one from the separator and one typed by the user. An empty value
    // still gets its line, with the separator's blank at the end.
    EXPECT_EQ(read_file(settings_file), "Name:  Corvane Motors \nAddress1: Unit 3: Bay 2\nAddress2: \n"
                                        "Postcode: AB1 2CD\nContact Number: Tel: 0123\nVAT Number: GB 123\n"
                                        "VAT Enabled: False\n");
}

// A value may contain colons because the full reader splits a line at the first one only: "Contact
// Number: Tel: 0123" gives back "Tel: 0123".
TEST_F(SettingsFile, SavedSettingsReadBackTrimmedWithColonsKept)
{
    // The percent signs would come back changed if the text were built by chained QString::arg
    // calls, which take %1 and %2 for places to fill. The values beyond ASCII check that saving
    // and reading use the same encoding.
    const struct
    {
        const char* name;
        const char* fields[6];
        bool vat;
        const char* read_back[6];
    } cases[] = {
        {"plain",
         {"Corvane", "1 High St", "Leeds", "LS1 1AA", "0113 000", "GB1"},
         true,
         {"Corvane", "1 High St", "Leeds", "LS1 1AA", "0113 000", "GB1"}},
        {"blanks at the ends",
         {"  Corvane ", " 1 High St", "Leeds  ", " ", "\t0113", "GB1 "},
         false,
         {"Corvane", "1 High St", "Leeds", "", "0113", "GB1"}},
        {"colons in values",
         {"A:B", "Unit 3: Bay 2", "::", "LS1", "Tel: 0123", "VAT: GB1"},
         true,
         {"A:B", "Unit 3: Bay 2", "::", "LS1", "Tel: 0123", "VAT: GB1"}},
        {"all empty", {"", "", "", "", "", ""}, false, {"", "", "", "", "", ""}},
        {"percent signs", {"100% %2", "%1", "", "", "", ""}, true, {"100% %2", "%1", "", "", "", ""}},
        {"beyond ASCII",
         {"Garáge Ünit", "£5 Road", "", "", "", ""},
         true,
         {"Garáge Ünit", "£5 Road", "", "", "", ""}},
    };
    const char* keys[6] = {"Name", "Address1", "Address2", "Postcode", "Contact Number", "VAT Number"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(save_without_a_box(
                      store_, {c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5]},
                      c.vat),
                  std::nullopt);
        const FullReading full = full_reading(store_);
        EXPECT_EQ(full.console, "");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(full.settings.text(keys[i]), QString::fromUtf8(c.read_back[i])) << keys[i];
        EXPECT_EQ(full.settings.vat_enabled(), c.vat);
        // A value with a colon, such as "VAT: GB1", must not turn up as an eighth key.
        EXPECT_EQ(full.settings.entries().size(), 7u);
        // The switch reader must agree here: a saved file has the one form that both readers
        // understand in the same way.
        EXPECT_EQ(switch_reading(store_).on, c.vat);
    }
}

// A save writes the known keys and nothing else, so neither the further key nor the loose line
// survives in the settings file.
TEST_F(SettingsFile, SaveReplacesTheWholeFileAndDropsFurtherKeys)
{
    write_file(settings_file, "Fax: 0123\nName: Old\nVAT Enabled: False\nSomething else entirely\n");
    EXPECT_EQ(save_without_a_box(store_, {"New", "", "", "", "", ""}, true), std::nullopt);
    EXPECT_EQ(read_file(settings_file), "Name: New\nAddress1: \nAddress2: \nPostcode: \nContact Number: \n"
                                        "VAT Number: \nVAT Enabled: True\n");
}

// The new text is refused before it takes the place of the old one, so the earlier bytes remain.
TEST_F(SettingsFile, AFailedSaveSaysWhyAndLeavesTheEarlierFileWhole)
{
    const QByteArray earlier = "Name: Kept\nVAT Enabled: True\n";
    write_file(settings_file, earlier);
    // A lone surrogate has no form in any encoding.
    EXPECT_EQ(save_without_a_box(store_, {QString("Bad ") + QChar(0xD800), "", "", "", "", ""}, false),
              "a character cannot be written in the system encoding");
    EXPECT_EQ(read_file(settings_file), earlier);
    // The listing includes hidden files and shows that the attempt left nothing beside the
    // settings file.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{settings_file});
}

// A line break pasted into an entry would split its line, and the readers would stop at the
// rest or take it for a key of its own.
TEST_F(SettingsFile, ASaveWithALineBreakInAFieldIsRefusedAndTheEarlierFileKept)
{
    const QByteArray earlier = "Name: Kept\nContact Number: 0113\nVAT Enabled: True\n";
    // The third case is the most harmful one: written out, the pasted text would put a "VAT
    // Enabled: False" line of its own into the file, ahead of the real one.
    const struct
    {
        const char* name;
        QString fields[6];
    } cases[] = {
        {"LF in the name", {"Corvane\nMotors", "", "", "", "", ""}},
        {"CR in an address line", {"Corvane", "Unit 3\rBay 2", "", "", "", ""}},
        {"CR LF before a key", {"Corvane", "", "", "", "0113\r\nVAT Enabled: False", ""}},
        {"a lone LF as the VAT number", {"", "", "", "", "", "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew for each case, so that damage done in one case cannot carry
        // over to the next.
        write_file(settings_file, earlier);
        EXPECT_EQ(
            save_without_a_box(
                store_, {c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5]}, true),
            "a setting cannot hold a line break");
        EXPECT_EQ(read_file(settings_file), earlier);
        EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{settings_file});
        // Beyond the equal bytes, both readers still get their earlier answers, although the
        // refused save carried other values.
        EXPECT_EQ(full_reading(store_).settings.text("Contact Number"), "0113");
        EXPECT_TRUE(switch_reading(store_).on);
    }
}

// The save must not remove or replace what stands under the file's name when that is a directory.
TEST_F(SettingsFile, ASaveOverADirectoryOfTheSameNameSaysWhy)
{
    ASSERT_TRUE(QDir().mkdir(settings_file));
    EXPECT_EQ(save_without_a_box(store_, {"Name", "", "", "", "", ""}, true),
              "Filename refers to a directory");
    EXPECT_TRUE(QFileInfo(settings_file).isDir());
}

// Printed when the full reader stopped early, at a line without a colon or with bytes it could not
// decode.
const std::string kept_line =
    "The settings file could not be read to its end; kept it as garage_settings.txt.bak before saving.\n";
// Printed when the file was read to its end but holds a key outside the seven.
const std::string unshown_line =
    "The settings file holds lines the settings window does not show; kept it as "
    "garage_settings.txt.bak before saving.\n";

// The window shows blanks after the line the full reader stops at, and nothing of a key it does
// not know, and a save would drop both; so such a file is kept beside it, byte for byte, before
// it is replaced.
TEST_F(SettingsFile, ASaveKeepsAFileWithLinesTheWindowDoesNotShowAndNoOther)
{
    // Has the form a save produces, with colons inside the values, and so must not be taken for a
    // file with foreign content.
    const QByteArray program_written = "Name: Corvane\nAddress1: Unit 3: Bay 2\nAddress2: \nPostcode: LS1\n"
                                       "Contact Number: Tel: 0123\nVAT Number: VAT: GB1\nVAT Enabled: True\n";
    // What counts is whether values would be lost, not whether the layout is unusual: blank lines,
    // CR LF and a missing blank after the colon lead to no copy. When a file has both a further
    // key and a line without a colon, the early stop decides which message is printed.
    const struct
    {
        const char* name;
        QByteArray earlier;
        std::string line; // empty: nothing kept
    } cases[] = {
        {"a line with no colon",
         "Name: Bob\nAddress1: 1 High St\njust words\nPostcode: AB1\nVAT Enabled: False\n", kept_line},
        {"bytes that are not text", "Name: Bob\nAddress1: \xff\xfe\nPostcode: AB1\nVAT Enabled: False\n",
         kept_line},
        {"the last line without a colon or line end", "Name: Bob\r\nContact Number: 0113\r\nnotes",
         kept_line},
        {"a further key before a line with no colon", "Fax: 0999\nnotes\n", kept_line},
        {"a blank before the colon", "Name : Bob\nVAT Enabled: False\n", unshown_line},
        {"a key in lower case", "name: Bob\n", unshown_line},
        {"a blank on the wrong side of the colon", "Address1 :Street\n", unshown_line},
        {"a key the program does not know", "Name: Bob\nFax: 0999\n", unshown_line},
        {"further keys, blank lines and CR LF", "\r\nFax: 0999\r\n   \r\nName : Spaced\r\nVAT Enabled: yes",
         unshown_line},
        {"colons in values, as a save writes them", program_written, ""},
        {"the seven keys with blank lines, CR LF and no blank after a colon",
         "\r\nName:Bob\r\n   \r\nVAT Enabled:yes\r\nVAT Number: GB1", ""},
        {"an empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy left by the case before would push the next one to another name, and the checks
        // below look only under the first name.
        QFile::remove(settings_backup_file);
        write_file(settings_file, c.earlier);
        Capture out(std::cout);
        ASSERT_EQ(save_without_a_box(store_, {"New", "", "", "", "", ""}, true), std::nullopt);
        EXPECT_EQ(out.text(), c.line);
        // A copy must exist exactly when a message is expected; an empty line stands for neither.
        EXPECT_EQ(QFileInfo::exists(settings_backup_file), !c.line.empty());
        if (!c.line.empty()) {
            EXPECT_EQ(read_file(settings_backup_file), c.earlier);
        }
        // Whether or not a copy was made, the save itself must have gone through.
        EXPECT_TRUE(read_file(settings_file).startsWith("Name: New\n"));
    }
}

// The second save meets the file the first one wrote, with colons in all but one of its values,
// and must find nothing in it worth keeping.
TEST_F(SettingsFile, TheProgramsOwnFileWithColonsInItsValuesReadsWholeAndIsNeverKept)
{
    const std::array<QString, 6> fields = {"A:B", "Unit 3: Bay 2", "::", "LS1", "Tel: 0123", "VAT: GB1"};
    ASSERT_EQ(save_without_a_box(store_, fields, false), std::nullopt);
    // The capture starts after the first save, so only the second one is judged.
    Capture out(std::cout);
    ASSERT_EQ(save_without_a_box(store_, fields, true), std::nullopt);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(full_reading(store_).settings.text("Contact Number"), "Tel: 0123");
    EXPECT_FALSE(QFileInfo::exists(settings_backup_file));
}

// An older copy may be the only place where lost values still exist, so a new copy moves on to the
// next number.
TEST_F(SettingsFile, AKeptCopyTakesTheFirstFreeNameAndNeverReplacesAnOlderOne)
{
    write_file(settings_backup_file, "the older copy\n");
    // This file is read whole and has only known keys, so the save makes no copy, even with an
    // older one present.
    write_file(settings_file, "Name: Bob\nVAT Enabled: False\n");
    ASSERT_EQ(save_without_a_box(store_, {"Whole", "", "", "", "", ""}, true), std::nullopt);
    EXPECT_EQ(read_file(settings_backup_file), "the older copy\n");
    EXPECT_FALSE(QFileInfo::exists("garage_settings.txt.bak.2"));

    const QByteArray broken = "Name: Bob\nbroken line\nPostcode: AB1\n";
    const QByteArray unshown = "Name: Bob\nFax: 0999\n";
    // The order of the two saves matters. With .bak taken the first goes to .bak.2, and that copy
    // then pushes the second to .bak.3.
    const struct
    {
        QByteArray earlier;
        const char* kept_as;
        std::string line;
    } saves[] = {
        {broken, "garage_settings.txt.bak.2",
         "The settings file could not be read to its end; kept it as garage_settings.txt.bak.2 before "
         "saving.\n"},
        {unshown, "garage_settings.txt.bak.3",
         "The settings file holds lines the settings window does not show; kept it as "
         "garage_settings.txt.bak.3 before saving.\n"},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.kept_as);
        write_file(settings_file, save.earlier);
        Capture out(std::cout);
        ASSERT_EQ(save_without_a_box(store_, {"New", "", "", "", "", ""}, true), std::nullopt);
        EXPECT_EQ(out.text(), save.line);
        EXPECT_EQ(read_file(save.kept_as), save.earlier);
    }
    // The older copies are compared again at the end, after the later saves had their chance to
    // overwrite them.
    EXPECT_EQ(read_file(settings_backup_file), "the older copy\n");
    EXPECT_EQ(read_file("garage_settings.txt.bak.2"), broken);
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{settings_file, settings_backup_file, "garage_settings.txt.bak.2",
                           "garage_settings.txt.bak.3"}));
}

TEST_F(SettingsFile, ARefusedSaveKeepsNoCopyAndACopyThatCannotBeWrittenRefusesTheSave)
{
    // The postcode is long so that a copy of this file cannot fit under the size limit set below.
    const QByteArray broken = "Name: Bob\nbroken line\nPostcode: AB1 2CD, a value long enough to need room\n";
    write_file(settings_file, broken);
    EXPECT_EQ(save_without_a_box(store_, {"Two\nlines", "", "", "", "", ""}, true),
              "a setting cannot hold a line break");
    // The entries are checked before the copy is made, so a save that is refused for its own
    // values leaves no trace.
    EXPECT_FALSE(QFileInfo::exists(settings_backup_file));

    // Without its copy the unread values would be lost, so the file stays as it was.
    {
        Capture out(std::cout);
        // The limit makes the writing of the copy fail, and the reason returned names the copy and
        // not the settings file.
        testing::FileSizeLimit full(16);
        EXPECT_EQ(save_without_a_box(store_, {"New", "", "", "", "", ""}, true),
                  "the earlier settings cannot be kept as garage_settings.txt.bak: File too large");
        // No message may claim that a copy was kept when there is none.
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(read_file(settings_file), broken);
    // A copy that was cut short must not stay behind under the backup name either.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{settings_file});
}

// One settings window opened the way the main window's button opens it, closed at the end.
class OpenSettingsWindow
{
public:
    explicit OpenSettingsWindow(const Store& store)
    {
        // Only the opening is captured, so console() gives what the window printed while it loaded
        // and nothing from later saves.
        Capture out(std::cout);
        window_ = testing::opened_window("settings_window", [&store] { garage_settings_ui(store); });
        console_ = out.text();
    }
    // The QPointer turns null if the window has already been destroyed, and deleting null does
    // nothing.
    ~OpenSettingsWindow() { delete window_.data(); }

    QWidget* window() const { return window_; }
    const std::string& console() const { return console_; }
    // Looks a child up by its object name, so the name passed in must belong to a line edit of
    // this window.
    QLineEdit* entry(const char* name) const { return window_->findChild<QLineEdit*>(name); }
    QLineEdit* vat_entry() const { return entry("settings_vat_number_entry"); }
    QCheckBox* vat_check() const { return window_->findChild<QCheckBox*>("enable_vat_check"); }
    QPushButton* save() const { return window_->findChild<QPushButton*>("save_settings_button"); }
    // Leaves out the VAT number, because that entry depends on the check box and is tested
    // separately.
    QStringList detail_texts() const
    {
        QStringList texts;
        for (const char* name : detail_entries)
            texts << entry(name)->text();
        return texts;
    }

    // Listed from top to bottom as in the window; tests pair texts with these names by index.
    static constexpr const char* detail_entries[] = {"settings_name_entry", "settings_address1_entry",
                                                     "settings_address2_entry", "settings_postcode_entry",
                                                     "settings_contact_entry"};

private:
    QPointer<QWidget> window_;
    std::string console_;
};

// The expected box must be registered before the click, because the click runs the save and shows
// its box before it returns.
void save_expecting_success(OpenSettingsWindow& w)
{
    ScriptedModal boxes;
    boxes.expect_info("Settings Saved", "Garage settings saved successfully.");
    w.save()->click();
}

// Tests the window as a user works it, by typing into its entries and clicking its buttons.
class SettingsWindow : public InTempDir
{
};

// Opening the window reads the file twice, so the message about the missing file is printed before
// and after the line with the loaded values.
TEST_F(SettingsWindow, WithNoFileItOpensEmptyWithVatOnAndSaysSoTwice)
{
    OpenSettingsWindow w{store_};
    ASSERT_NE(w.window(), nullptr);
    EXPECT_EQ(w.window()->windowTitle(), "Settings");
    EXPECT_EQ(w.console(), "Loading settings...\n"
                           "Settings file not found. Using defaults.\n"
                           "Settings loaded: {'Name': '', 'Address1': '', 'Address2': '', 'Postcode': '', "
                           "'Contact Number': '', 'VAT Number': '', 'VAT Enabled': True}\n"
                           "Settings file not found. Using defaults.\n");
    EXPECT_EQ(w.detail_texts(), QStringList(5, QString()));
    // The window takes its switch from the full reader, whose default is on, and an entry for the
    // number that can be used goes with it.
    EXPECT_TRUE(w.vat_check()->isChecked());
    EXPECT_TRUE(w.vat_entry()->isEnabled());
    EXPECT_EQ(w.vat_entry()->text(), "");
    EXPECT_TRUE(w.window()->isVisible());
}

// The printed map puts a backslash before a quote or a backslash in a value: GB1\2 is printed as
// GB1\\2. It also lists the Fax key, for which the window has no entry.
TEST_F(SettingsWindow, OpensWithTheStoredDetailsAndPrintsTheWholeMap)
{
    write_file(settings_file,
               "Name: Corvane's\nAddress1: 1 High St\nAddress2: Leeds\nPostcode: LS1 1AA\n"
               "Contact Number: Tel: 0113\nVAT Number: GB1\\2\nVAT Enabled: True\nFax: 0999\n");
    OpenSettingsWindow w{store_};
    EXPECT_EQ(w.console(),
              "Loading settings...\n"
              "Settings loaded: {'Name': 'Corvane\\'s', 'Address1': '1 High St', 'Address2': 'Leeds', "
              "'Postcode': 'LS1 1AA', 'Contact Number': 'Tel: 0113', 'VAT Number': 'GB1\\\\2', "
              "'VAT Enabled': True, 'Fax': '0999'}\n");
    EXPECT_EQ(w.detail_texts(), (QStringList{"Corvane's", "1 High St", "Leeds", "LS1 1AA", "Tel: 0113"}));
    EXPECT_TRUE(w.vat_check()->isChecked());
    EXPECT_TRUE(w.vat_entry()->isEnabled());
    // The escaping belongs to the printed map only; the entry shows the value as stored.
    EXPECT_EQ(w.vat_entry()->text(), "GB1\\2");
}

// The stored number appears in the printed map but not in the window, and a save writes what the
// window holds.
TEST_F(SettingsWindow, WithVatOffTheStoredNumberIsHiddenAndASaveDropsIt)
{
    write_file(settings_file, "Name: Corvane\nVAT Number: GB123\nVAT Enabled: False\n");
    OpenSettingsWindow w{store_};
    EXPECT_TRUE(w.console().ends_with("'VAT Number': 'GB123', 'VAT Enabled': False}\n")) << w.console();
    EXPECT_FALSE(w.vat_check()->isChecked());
    EXPECT_FALSE(w.vat_entry()->isEnabled());
    EXPECT_EQ(w.vat_entry()->text(), "");

    // Nothing was edited, yet this save removes GB123 from the file, because the entry was empty.
    save_expecting_success(w);
    EXPECT_EQ(read_file(settings_file),
              "Name: Corvane\nAddress1: \nAddress2: \nPostcode: \nContact Number: \n"
              "VAT Number: \nVAT Enabled: False\n");

    // Switching VAT on does not bring the stored number back.
    w.vat_check()->click();
    EXPECT_TRUE(w.vat_entry()->isEnabled());
    EXPECT_EQ(w.vat_entry()->text(), "");
}

// Clearing the entry is final: the window does not remember the number for when the box is ticked
// again.
TEST_F(SettingsWindow, SwitchingVatOffEmptiesTheNumberAndOnAgainLeavesItEmpty)
{
    OpenSettingsWindow w{store_};
    w.vat_entry()->setText("GB999");
    w.vat_check()->click();
    EXPECT_FALSE(w.vat_check()->isChecked());
    EXPECT_FALSE(w.vat_entry()->isEnabled());
    EXPECT_EQ(w.vat_entry()->text(), "");

    // The save runs while VAT is off, so both the emptied number and the changed switch must reach
    // the file.
    save_expecting_success(w);
    EXPECT_TRUE(read_file(settings_file).endsWith("VAT Number: \nVAT Enabled: False\n"));

    w.vat_check()->click();
    EXPECT_TRUE(w.vat_entry()->isEnabled());
    EXPECT_EQ(w.vat_entry()->text(), "");
}

// The blanks typed at the ends go into the file unchanged and vanish only when the next window
// reads it.
TEST_F(SettingsWindow, SaveWritesTheTextsAsTypedAndTheWindowKeepsThem)
{
    OpenSettingsWindow w{store_};
    const QStringList typed = {" Corvane ", "Unit 3: Bay 2", "", "LS1 1AA  ", "Tel: 0113"};
    for (int i = 0; i < typed.size(); ++i)
        w.entry(OpenSettingsWindow::detail_entries[i])->setText(typed[i]);
    w.vat_entry()->setText("GB 1");
    save_expecting_success(w);
    EXPECT_EQ(read_file(settings_file),
              "Name:  Corvane \nAddress1: Unit 3: Bay 2\nAddress2: \nPostcode: LS1 1AA  \n"
              "Contact Number: Tel: 0113\nVAT Number: GB 1\nVAT Enabled: True\n");
    EXPECT_TRUE(w.window()->isVisible());
    // The save does not load the file back into the open window, so the untrimmed texts stay in
    // view.
    EXPECT_EQ(w.detail_texts(), typed);

    // The next window shows them trimmed, colons and all.
    OpenSettingsWindow next{store_};
    EXPECT_EQ(next.detail_texts(), (QStringList{"Corvane", "Unit 3: Bay 2", "", "LS1 1AA", "Tel: 0113"}));
    EXPECT_EQ(next.vat_entry()->text(), "GB 1");
}

// The save function only returns its outcome; turning that into an information or an error box is
// the window's part.
TEST_F(SettingsWindow, SaveShowsWhatHappenedInABoxOfItsOwn)
{
    const struct
    {
        const char* name;
        QString typed;
        bool saved;
        const char* text;
    } cases[] = {
        {"saved", "Corvane: Bay 2", true, "Garage settings saved successfully."},
        {"a line break", "Corvane\nMotors", false,
         "Failed to save settings: a setting cannot hold a line break"},
        // A lone surrogate has no form in any encoding.
        {"a character with no encoding", QString("Bad ") + QChar(0xD800), false,
         "Failed to save settings: a character cannot be written in the system encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same file, so its first line tells afterwards whether it was
        // replaced.
        write_file(settings_file, "Name: Earlier\n");
        OpenSettingsWindow w{store_};
        w.entry("settings_name_entry")->setText(c.typed);
        {
            // The script covers just the click; the box to expect depends on whether this case can
            // be saved.
            ScriptedModal boxes;
            if (c.saved)
                boxes.expect_info("Settings Saved", c.text);
            else
                boxes.expect_error("Error", c.text);
            w.save()->click();
        }
        // Both sides must agree: the old line is still there exactly when the save failed.
        EXPECT_EQ(read_file(settings_file).startsWith("Name: Earlier\n"), !c.saved);
        // The text stays as typed in either case, so a refused value can be corrected in place.
        EXPECT_EQ(w.entry("settings_name_entry")->text(), c.typed);
    }
}

TEST_F(SettingsWindow, ASaveOverAFileWithLinesItDoesNotShowKeepsThatFileFirst)
{
    // In the first case the values after the loose line are neither shown nor saved, so LS1 1AA,
    // 0113 and GB1 remain only in the copy. VAT is saved as on there because that is the reader's
    // default, not because the line was read.
    const struct
    {
        const char* name;
        QByteArray earlier;
        QStringList shown;
        std::string line;
        QByteArray saved;
    } cases[] = {
        {"a line without a colon",
         "Name: Corvane\nAddress1: 1 High St\nnotes without a colon\nPostcode: LS1 1AA\n"
         "Contact Number: 0113\nVAT Number: GB1\nVAT Enabled: True\n",
         {"Corvane", "1 High St", "", "", ""},
         kept_line,
         "Name: Corvane\nAddress1: 1 High St\nAddress2: Leeds\nPostcode: \nContact Number: \nVAT Number: \n"
         "VAT Enabled: True\n"},
        {"a blank before the colon",
         "Name : Corvane Motors\nAddress1: 1 High St\nVAT Enabled: True\n",
         {"", "1 High St", "", "", ""},
         unshown_line,
         "Name: \nAddress1: 1 High St\nAddress2: Leeds\nPostcode: \nContact Number: \nVAT Number: \n"
         "VAT Enabled: True\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings_backup_file);
        write_file(settings_file, c.earlier);
        OpenSettingsWindow w{store_};
        EXPECT_EQ(w.detail_texts(), c.shown);
        // One edit is made so that the saved file shows both what the window loaded and what was
        // typed.
        w.entry("settings_address2_entry")->setText("Leeds");
        Capture out(std::cout);
        save_expecting_success(w);
        EXPECT_EQ(out.text(), c.line);
        EXPECT_EQ(read_file(settings_backup_file), c.earlier);
        EXPECT_EQ(read_file(settings_file), c.saved);

        // The file now reads whole, so the next save keeps nothing and the copy stays as it was.
        Capture again(std::cout);
        // The first save left only the seven known lines, and the window was not closed in
        // between, so this one goes over the program's own file.
        save_expecting_success(w);
        EXPECT_EQ(again.text(), "");
        EXPECT_EQ(read_file(settings_backup_file), c.earlier);
        EXPECT_FALSE(QFileInfo::exists("garage_settings.txt.bak.2"));
    }
}

TEST_F(SettingsWindow, AFailedSaveKeepsTheEditsForAnotherTry)
{
    OpenSettingsWindow w{store_};
    w.entry("settings_name_entry")->setText("Corvane");
    // The directory is made only after the window has opened, so loading is undisturbed and just
    // the save fails.
    ASSERT_TRUE(QDir().mkdir(settings_file));
    {
        ScriptedModal boxes;
        boxes.expect_error("Error", "Failed to save settings: Filename refers to a directory");
        w.save()->click();
    }
    EXPECT_EQ(w.entry("settings_name_entry")->text(), "Corvane");
    // With the obstacle gone, the same window must be able to save without the name being typed
    // again.
    ASSERT_TRUE(QDir().rmdir(settings_file));
    save_expecting_success(w);
    EXPECT_TRUE(read_file(settings_file).startsWith("Name: Corvane\n"));
}

// The two readers disagree about "yes": the window shows VAT on while the switch reader says off.
// A save ends the disagreement, because it writes the word True, which both accept.
TEST_F(SettingsWindow, AYesInTheFileShowsVatOnAndASaveMakesItCountEverywhere)
{
    write_file(settings_file, "VAT Enabled: yes\n");
    EXPECT_FALSE(load_vat_enabled_setting(store_));
    OpenSettingsWindow w{store_};
    EXPECT_TRUE(w.vat_check()->isChecked());
    save_expecting_success(w);
    EXPECT_TRUE(read_file(settings_file).endsWith("VAT Enabled: True\n"));
    EXPECT_TRUE(load_vat_enabled_setting(store_));
}

// Each window writes all of its own values and does not look at what another has saved since, so
// nothing is merged.
TEST_F(SettingsWindow, TwoWindowsEachSaveTheirOwnAndTheLastSaveWins)
{
    OpenSettingsWindow first{store_};
    OpenSettingsWindow second{store_};
    ASSERT_NE(first.window(), second.window());
    first.entry("settings_name_entry")->setText("First");
    second.entry("settings_name_entry")->setText("Second");
    save_expecting_success(second);
    // The first window saves last, so its name replaces "Second", although it was opened earlier.
    save_expecting_success(first);
    EXPECT_TRUE(read_file(settings_file).startsWith("Name: First\n"));
}

// Puts the layout test into a suite with a name of its own, with the same set-up.
class SettingsWindowLayout : public SettingsWindow
{
};

TEST_F(SettingsWindowLayout, ControlsSitInTheirGridCells)
{
    OpenSettingsWindow w{store_};
    auto label = [&](const char* text) { return testing::label_with_text(w.window(), text); };
    // Each entry starts with the row and the column, followed by the cells spanned, the sides held
    // to and the padding. The check box and the save button share row 6 and both span the two
    // columns; one keeps to the left and the other is centred.
    testing::expect_placements({
        {label("Garage Name:"), {0, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.entry("settings_name_entry"), {0, 1, 1, 1, Sticky::none, {10, 10}}},
        {label("Address Line 1:"), {1, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.entry("settings_address1_entry"), {1, 1, 1, 1, Sticky::none, {10, 10}}},
        {label("Address Line 2:"), {2, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.entry("settings_address2_entry"), {2, 1, 1, 1, Sticky::none, {10, 10}}},
        {label("Postcode:"), {3, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.entry("settings_postcode_entry"), {3, 1, 1, 1, Sticky::none, {10, 10}}},
        {label("Contact Number:"), {4, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.entry("settings_contact_entry"), {4, 1, 1, 1, Sticky::none, {10, 10}}},
        {label("VAT Number (if applicable):"), {5, 0, 1, 1, Sticky::west, {10, 10}}},
        {w.vat_entry(), {5, 1, 1, 1, Sticky::none, {10, 10}}},
        {w.vat_check(), {6, 0, 1, 2, Sticky::west, {10, 10}}},
        {w.save(), {6, 0, 1, 2, Sticky::none, {0, 10}}},
    });
    EXPECT_EQ(w.vat_check()->text(), "Enable VAT Calculations");
    EXPECT_EQ(w.save()->text(), "Save Settings");
    for (const char* name : OpenSettingsWindow::detail_entries)
        EXPECT_EQ(w.entry(name)->width(), width_for_characters(w.entry(name), 50)) << name;
    EXPECT_EQ(w.vat_entry()->width(), width_for_characters(w.vat_entry(), 50));
    // Lets the pending layout work finish, since the sizes measured next are not settled before
    // that.
    QApplication::processEvents();
    EXPECT_EQ(w.window()->size(), for_fonts(QSize(613, 294), QSize(613, 294)));
    EXPECT_EQ(w.vat_entry()->width(), for_fonts(408, 408));
}

// Two widgets in the same cells can cover each other. childAt returns the one on top at a point,
// which is the one that would get the click.
TEST_F(SettingsWindow, TheCheckButtonTakesClicksBesideTheSaveButton)
{
    OpenSettingsWindow w{store_};
    // Gives the layout its final size first; the positions worked out below depend on it.
    w.window()->adjustSize();
    QCheckBox* check = w.vat_check();
    const QPoint inside_check = check->mapTo(w.window(), check->rect().center());
    EXPECT_EQ(w.window()->childAt(inside_check), check);
    const QPoint inside_save = w.save()->mapTo(w.window(), w.save()->rect().center());
    EXPECT_EQ(w.window()->childAt(inside_save), w.save());
}

TEST_F(SettingsWindow, TabVisitsTheDetailsThenTheSwitchThenTheVatNumberWhileEnabled)
{
    OpenSettingsWindow w{store_};
    // Qt links the widgets in a ring, so the walk starts at the name entry and ends when it comes
    // round to it again. Labels and the like are in the ring too, so only widgets that take the
    // Tab key, are enabled and can be seen are noted.
    auto tab_stops = [&] {
        QStringList names;
        QWidget* start = w.entry("settings_name_entry");
        QWidget* at = start;
        do {
            if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled() && at->isVisibleTo(w.window()))
                names << at->objectName();
            at = at->nextInFocusChain();
        } while (at != start);
        return names;
    };
    const QStringList details = {"settings_name_entry", "settings_address1_entry", "settings_address2_entry",
                                 "settings_postcode_entry", "settings_contact_entry"};
    // The check box comes before the VAT number although it sits one row lower, since it decides
    // whether that entry can be used.
    EXPECT_EQ(tab_stops(), details + QStringList({"enable_vat_check", "settings_vat_number_entry",
                                                  "save_settings_button"}));
    w.vat_check()->click();
    // With VAT off the entry is disabled, so Tab goes from the check box straight to the save
    // button.
    EXPECT_EQ(tab_stops(), details + QStringList({"enable_vat_check", "save_settings_button"}));
}

} // namespace
} // namespace garage
