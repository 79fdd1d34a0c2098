#include "settings/settings_file.h"
#include "support/fixture.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <gtest/gtest.h>
#include <optional>

namespace garage {
namespace {

using testing::Capture;
using testing::InTempDir;
using testing::read_file;
using testing::ScriptedModal;
using testing::write_file;

class SettingsFile : public InTempDir
{
};

// What a reading printed and what it returned, in one place for the tables below.
struct FullReading
{
    GarageSettings settings;
    std::string console;
};
FullReading full_reading()
{
    Capture out(std::cout);
    GarageSettings settings = read_garage_settings();
    return {settings, out.text()};
}

struct SwitchReading
{
    bool on;
    std::string console;
};
SwitchReading switch_reading()
{
    Capture out(std::cout);
    const bool on = load_vat_enabled_setting();
    return {on, out.text()};
}

TEST_F(SettingsFile, TheTwoReadersDecideTheVatSwitchByTheirOwnRules)
{
    const struct
    {
        const char* name;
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
        {"lower-case key", "vat enabled: true\n", true, false},
        {"blank lines around it", "\n   \n\t\nVAT Enabled: True\n\n  \n", true, true},
        {"CR LF line ends", "Name: Bob\r\nVAT Enabled: False\r\n", false, false},
        {"CR line ends", "Name: Bob\rVAT Enabled: True\r", true, true},
        {"no line end at the end", "Name: Bob\nVAT Enabled: True", true, true},
        {"surrounding blanks on the line", "   VAT Enabled: TRUE   \n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings_file);
        if (c.content)
            write_file(settings_file, *c.content);
        EXPECT_EQ(full_reading().settings.vat_enabled(), c.full_reader);
        EXPECT_EQ(switch_reading().on, c.switch_reader);
    }
}

TEST_F(SettingsFile, WithNoFileBothReadersSaySoAndUseTheirDefaults)
{
    const FullReading full = full_reading();
    EXPECT_EQ(full.console, "Settings file not found. Using defaults.\n");
    for (const char* key : {"Name", "Address1", "Address2", "Postcode", "Contact Number", "VAT Number"})
        EXPECT_EQ(full.settings.text(key), "") << key;
    EXPECT_TRUE(full.settings.vat_enabled());

    const SwitchReading vat = switch_reading();
    EXPECT_EQ(vat.console, "Settings file not found. Using default VAT enabled status: False\n");
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, FullReaderKeepsTheSevenKeysFirstThenFurtherKeysInTheOrderMet)
{
    write_file(settings_file, "Fax: 0123\nName : Spaced\nPostcode: AB1\nName: Bob\nvat enabled: true\n"
                              "Fax: 0999\nName: Robert\n");
    const FullReading full = full_reading();
    EXPECT_EQ(full.console, "");
    std::vector<std::pair<QString, GarageSettings::Value>> expected = {
        {"Name", QString("Robert")},   {"Address1", QString()},
        {"Address2", QString()},       {"Postcode", QString("AB1")},
        {"Contact Number", QString()}, {"VAT Number", QString()},
        {"VAT Enabled", true},         {"Fax", QString("0999")},
        {"Name ", QString("Spaced")},  {"vat enabled", QString("true")},
    };
    EXPECT_EQ(full.settings.entries(), expected);
}

TEST_F(SettingsFile, FullReaderStopsAtALineWithoutAColonAndKeepsWhatCameBefore)
{
    write_file(settings_file, "Name: Bob\nAddress1: 1 High St\njust some words\nPostcode: AB1\n"
                              "VAT Enabled: False\n");
    const FullReading full = full_reading();
    EXPECT_EQ(full.console, "Error reading settings: line 3 has no colon\n");
    EXPECT_EQ(full.settings.text("Name"), "Bob");
    EXPECT_EQ(full.settings.text("Address1"), "1 High St");
    EXPECT_EQ(full.settings.text("Postcode"), "");
    EXPECT_TRUE(full.settings.vat_enabled());

    // The switch reader only skips such a line.
    const SwitchReading vat = switch_reading();
    EXPECT_EQ(vat.console, "");
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, TextTheEncodingCannotDecodeEndsTheReadingAtThatLine)
{
    write_file(settings_file, "Name: Bob\nVAT Enabled: True\nAddress1: \xff\xfe\nPostcode: AB1\n");
    const FullReading full = full_reading();
    EXPECT_EQ(full.console, "Error reading settings: line 3 is not valid text in the system encoding\n");
    EXPECT_EQ(full.settings.text("Name"), "Bob");
    EXPECT_EQ(full.settings.text("Postcode"), "");
    // The switch reader has its answer before it meets the line.
    EXPECT_TRUE(switch_reading().on);

    write_file(settings_file, "Name: \xc3\nVAT Enabled: True\n");
    const SwitchReading vat = switch_reading();
    EXPECT_EQ(vat.console, "Error reading settings: line 1 is not valid text in the system encoding\n");
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, AFileThatCannotBeOpenedIsReportedAndGivesTheDefaults)
{
    ASSERT_TRUE(QDir().mkdir(settings_file));
    const FullReading full = full_reading();
    EXPECT_TRUE(full.console.starts_with("Error reading settings: ")) << full.console;
    EXPECT_EQ(full.settings.entries(), GarageSettings().entries());

    const SwitchReading vat = switch_reading();
    EXPECT_EQ(vat.console, full.console);
    EXPECT_FALSE(vat.on);
}

TEST_F(SettingsFile, SaveWritesTheSevenLinesAsGivenAndSaysSo)
{
    {
        ScriptedModal boxes;
        boxes.expect_info("Settings Saved", "Garage settings saved successfully.");
        save_settings(" Corvane Motors ", "Unit 3: Bay 2", "", "AB1 2CD", "Tel: 0123", "GB 123", false);
    }
    EXPECT_EQ(read_file(settings_file), "Name:  Corvane Motors \nAddress1: Unit 3: Bay 2\nAddress2: \n"
                                        "Postcode: AB1 2CD\nContact Number: Tel: 0123\nVAT Number: GB 123\n"
                                        "VAT Enabled: False\n");
}

TEST_F(SettingsFile, SavedSettingsReadBackTrimmedWithColonsKept)
{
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
        {"beyond ASCII",
         {"Garáge Ünit", "£5 Road", "", "", "", ""},
         true,
         {"Garáge Ünit", "£5 Road", "", "", "", ""}},
    };
    const char* keys[6] = {"Name", "Address1", "Address2", "Postcode", "Contact Number", "VAT Number"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedModal boxes;
            boxes.expect_info("Settings Saved", "Garage settings saved successfully.");
            save_settings(c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5],
                          c.vat);
        }
        const FullReading full = full_reading();
        EXPECT_EQ(full.console, "");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(full.settings.text(keys[i]), QString::fromUtf8(c.read_back[i])) << keys[i];
        EXPECT_EQ(full.settings.vat_enabled(), c.vat);
        EXPECT_EQ(full.settings.entries().size(), 7u);
        EXPECT_EQ(switch_reading().on, c.vat);
    }
}

TEST_F(SettingsFile, SaveReplacesTheWholeFileAndDropsFurtherKeys)
{
    write_file(settings_file, "Fax: 0123\nName: Old\nVAT Enabled: False\nSomething else entirely\n");
    ScriptedModal boxes;
    boxes.expect_info("Settings Saved", "Garage settings saved successfully.");
    save_settings("New", "", "", "", "", "", true);
    EXPECT_EQ(read_file(settings_file), "Name: New\nAddress1: \nAddress2: \nPostcode: \nContact Number: \n"
                                        "VAT Number: \nVAT Enabled: True\n");
}

TEST_F(SettingsFile, AFailedSaveShowsTheErrorAndLeavesTheEarlierFileWhole)
{
    const QByteArray earlier = "Name: Kept\nVAT Enabled: True\n";
    write_file(settings_file, earlier);
    {
        ScriptedModal boxes;
        boxes.expect_error("Error",
                           "Failed to save settings: a character cannot be written in the system encoding");
        // A lone surrogate has no form in any encoding.
        save_settings(QString("Bad ") + QChar(0xD800), "", "", "", "", "", false);
    }
    EXPECT_EQ(read_file(settings_file), earlier);
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{settings_file});
}

TEST_F(SettingsFile, ASaveOverADirectoryOfTheSameNameShowsTheError)
{
    ASSERT_TRUE(QDir().mkdir(settings_file));
    ScriptedModal boxes;
    boxes.expect_error("Error", "Failed to save settings: Filename refers to a directory");
    save_settings("Name", "", "", "", "", "", true);
    EXPECT_TRUE(QFileInfo(settings_file).isDir());
}

} // namespace
} // namespace garage
