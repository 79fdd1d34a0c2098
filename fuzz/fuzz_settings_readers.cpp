// Checks both readers of the settings file against an independent line-by-line reading of any
// file, that whatever save_settings accepts reads back as saved, and that a save keeps the earlier
// file beside it exactly when the full reading of it stops before the end or meets a key the
// settings window does not show.
#include "fuzz/reference.h"
#include "settings/settings_file.h"
#include "store/store_choice.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using Text = std::u32string;

// What a reader prints while it runs, kept from the fuzzer's own output.
class Console
{
public:
    Console() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~Console() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::stringstream buffer_;
    std::streambuf* old_;
};

void write_bytes(const std::string& bytes)
{
    std::ofstream(garage::settings_file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes()
{
    std::ifstream file(garage::settings_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<Text> decode_utf8(const std::string& bytes)
{
    Text text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int extra = lead < 0x80                    ? 0
                          : lead >= 0xC2 && lead <= 0xDF ? 1
                          : (lead & 0xF0) == 0xE0        ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                         : -1;
        if (extra < 0 || bytes.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t lowest[] = {0, 0x80, 0x800, 0x10000};
        if (c < lowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        text += c;
        i += extra + 1;
    }
    return text;
}

std::string encode_utf8(const Text& text)
{
    std::string bytes;
    for (char32_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

// The code points of a text a widget may hold; nothing when it holds a lone surrogate.
std::optional<Text> code_points(const QString& units)
{
    Text text;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i].unicode();
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1].unicode() >= 0xDC00 &&
            units[i + 1].unicode() <= 0xDFFF) {
            text += 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1].unicode() - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            text += u;
        }
    }
    return text;
}

Text code_points_of_valid(const QString& units)
{
    const std::optional<Text> text = code_points(units);
    if (!text)
        std::abort();
    return *text;
}

// Unicode's White_Space characters.
bool is_white(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

Text trim(const Text& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_white(text[first]))
        ++first;
    while (last > first && is_white(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

Text ascii_lower(Text text)
{
    for (char32_t& c : text)
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
    return text;
}

// The file's lines, each ended by LF, CR LF, CR or the end of the file.
std::vector<std::string> lines_of(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') {
            line += bytes[i];
            continue;
        }
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// One line as text, trimmed; nothing when it is not UTF-8. A byte-order mark opening a line
// is not part of it.
std::optional<Text> line_text(const std::string& line)
{
    std::optional<Text> text = decode_utf8(line);
    if (text && !text->empty() && text->front() == 0xFEFF)
        text->erase(0, 1);
    if (text)
        *text = trim(*text);
    return text;
}

using Value = std::variant<Text, bool>;
using Entries = std::vector<std::pair<Text, Value>>;

void set(Entries& entries, const Text& key, const Value& value)
{
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = value;
            return;
        }
    }
    entries.emplace_back(key, value);
}

Entries default_entries()
{
    Entries entries;
    for (const char32_t* key :
         {U"Name", U"Address1", U"Address2", U"Postcode", U"Contact Number", U"VAT Number"})
        entries.emplace_back(key, Text());
    entries.emplace_back(U"VAT Enabled", true);
    return entries;
}

struct Reading
{
    Entries entries;
    bool stopped = false; // a line could not be read: the reader says so on the console
};

Reading full_reading(const std::string& bytes)
{
    Reading reading{default_entries()};
    for (const std::string& raw : lines_of(bytes)) {
        const std::optional<Text> line = line_text(raw);
        if (line && line->empty())
            continue;
        const std::size_t colon = line ? line->find(U':') : Text::npos;
        if (colon == Text::npos) {
            reading.stopped = true;
            break;
        }
        const Text key = line->substr(0, colon);
        const Text value = trim(line->substr(colon + 1));
        if (key == U"VAT Enabled") {
            const Text lower = ascii_lower(value);
            set(reading.entries, key, lower == U"true" || lower == U"1" || lower == U"yes" || lower == U"y");
        } else {
            set(reading.entries, key, value);
        }
    }
    return reading;
}

struct Switch
{
    bool on = false;
    bool stopped = false;
};

Switch switch_reading(const std::string& bytes)
{
    for (const std::string& raw : lines_of(bytes)) {
        const std::optional<Text> line = line_text(raw);
        if (!line)
            return {false, true};
        std::vector<Text> pieces;
        std::size_t from = 0;
        for (std::size_t at; (at = line->find(U": ", from)) != Text::npos; from = at + 2)
            pieces.push_back(line->substr(from, at - from));
        pieces.push_back(line->substr(from));
        if (pieces.size() == 2 && pieces[0] == U"VAT Enabled")
            return {ascii_lower(trim(pieces[1])) == U"true", false};
    }
    return {};
}

// A stopped reading prints the one error line; a whole one prints nothing.
void check_console(const std::string& printed, bool stopped)
{
    const std::string opening = "Error reading settings: ";
    if (!stopped
            ? !printed.empty()
            : printed.compare(0, opening.size(), opening) != 0 || printed.find('\n') != printed.size() - 1)
        std::abort();
}

void check_readers(const std::string& bytes)
{
    const Reading expected = full_reading(bytes);
    {
        Console console;
        const garage::GarageSettings settings = garage::read_garage_settings(garage::Store());
        const std::string printed = console.text();
        const auto& entries = settings.entries();
        if (entries.size() != expected.entries.size())
            std::abort();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [key, value] = entries[i];
            if (code_points_of_valid(key) != expected.entries[i].first)
                std::abort();
            const Value& want = expected.entries[i].second;
            if (const auto* text = std::get_if<QString>(&value)) {
                if (!std::holds_alternative<Text>(want) ||
                    code_points_of_valid(*text) != std::get<Text>(want))
                    std::abort();
            } else if (!std::holds_alternative<bool>(want) || std::get<bool>(value) != std::get<bool>(want)) {
                std::abort();
            }
        }
        check_console(printed, expected.stopped);
    }
    const Switch expected_switch = switch_reading(bytes);
    Console console;
    const bool on = garage::load_vat_enabled_setting(garage::Store());
    const std::string printed = console.text();
    if (on != expected_switch.on)
        std::abort();
    check_console(printed, expected_switch.stopped);
}

// A save either writes the seven lines, which then read back trimmed, or is refused with the
// reason and leaves the earlier file as it was. Only a text that cannot be written as it stands
// may be refused. A save that goes ahead over an earlier file the full reading stops in, or finds
// a key beyond the seven in, keeps that file, byte for byte, as the backup, and says so in one
// line; over any other it keeps none.
void check_save(FuzzedDataProvider& input)
{
    const std::string earlier = input.ConsumeRandomLengthString(128);
    write_bytes(earlier);
    std::remove(garage::settings_backup_file);
    const bool vat = input.ConsumeBool();
    QString values[6];
    for (QString& value : values) {
        const std::string units = input.ConsumeRandomLengthString(64);
        value = fuzz::text_from_units(reinterpret_cast<const std::uint8_t*>(units.data()), units.size());
    }
    Console console;
    const std::optional<QString> failure = garage::save_settings(
        garage::Store(), values[0], values[1], values[2], values[3], values[4], values[5], vat);
    const std::string printed = console.text();

    bool unwritable = false;
    for (const QString& value : values)
        unwritable = unwritable || !code_points(value) || value.contains(u'\n') || value.contains(u'\r');
    if (failure) {
        if (!unwritable || failure->isEmpty() || read_bytes() != earlier || !printed.empty() ||
            std::ifstream(garage::settings_backup_file))
            std::abort();
        return;
    }
    const Reading earlier_reading = full_reading(earlier);
    const bool kept = earlier_reading.stopped || earlier_reading.entries.size() > default_entries().size();
    std::ifstream backup(garage::settings_backup_file, std::ios::binary);
    if (kept != static_cast<bool>(backup) || kept != !printed.empty())
        std::abort();
    if (kept &&
        (std::string(std::istreambuf_iterator<char>(backup), std::istreambuf_iterator<char>()) != earlier ||
         printed.find('\n') != printed.size() - 1))
        std::abort();

    const char32_t* keys[6] = {U"Name",     U"Address1",       U"Address2",
                               U"Postcode", U"Contact Number", U"VAT Number"};
    Text file;
    Entries saved = default_entries();
    for (int i = 0; i < 6; ++i) {
        const Text value = code_points_of_valid(values[i]);
        file += keys[i] + Text(U": ") + value + U"\n";
        set(saved, keys[i], trim(value));
    }
    file += vat ? U"VAT Enabled: True\n" : U"VAT Enabled: False\n";
    set(saved, U"VAT Enabled", vat);
    const std::string bytes = read_bytes();
    if (bytes != encode_utf8(file))
        std::abort();
    const Reading reading = full_reading(bytes);
    if (reading.stopped || reading.entries != saved || switch_reading(bytes).on != vat)
        std::abort();
    check_readers(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every data path is relative to the working directory, so the file lives in a fresh one.
    static QTemporaryDir dir;
    if (!dir.isValid() || chdir(dir.path().toLocal8Bit().constData()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        FuzzedDataProvider input(data + 1, size - 1);
        check_save(input);
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    write_bytes(bytes);
    check_readers(bytes);
    return 0;
}
