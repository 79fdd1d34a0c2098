#include "settings/settings_file.h"

#include "common/save_file.h"
#include "store/settings_rows.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>

namespace garage {
namespace {

const QString vat_enabled_key = QStringLiteral("VAT Enabled");

// Ends a reading of the settings file; the text says what went wrong.
struct ReadFailure
{
    QString what;
};

// The settings file line by line, in the system's text encoding, each line trimmed. LF, CR LF
// and CR all end a line, so a file edited on any platform reads the same.
class SettingsLines
{
public:
    explicit SettingsLines(QByteArray bytes) : bytes_(std::move(bytes)) {}

    // The next line, nothing at the end; throws ReadFailure at a line the encoding cannot decode.
    std::optional<QString> next()
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        qsizetype end = at_;
        while (end < bytes_.size() && bytes_[end] != '\n' && bytes_[end] != '\r')
            ++end;
        const QByteArrayView raw = QByteArrayView(bytes_).sliced(at_, end - at_);
        at_ = end;
        if (at_ < bytes_.size() && bytes_[at_] == '\r')
            ++at_;
        if (at_ < bytes_.size() && bytes_[at_] == '\n')
            ++at_;
        ++number_;
        QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
        const QString text = decode(raw);
        if (decode.hasError())
            throw ReadFailure{QString("line %1 is not valid text in the system encoding").arg(number_)};
        return text.trimmed();
    }

    int number() const { return number_; }

private:
    QByteArray bytes_;
    qsizetype at_ = 0;
    int number_ = 0;
};

QString settings_lines_of(const SettingsRows& rows)
{
    return QString::fromStdString(settings_lines(rows));
}

// The settings file at path as it stands on disk; nothing when there is none. Throws ReadFailure
// when it cannot be read.
std::optional<QByteArray> file_bytes(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadFailure{file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ReadFailure{file.errorString()};
    return bytes;
}

// The desk's settings: its server's rows where the server keeps them, else its own file.
std::optional<QByteArray> settings_bytes(const Store& store)
{
    if (const std::optional<SettingsRows> rows = server_settings(store)) {
        // A server with no rows reads as a missing file.
        if (rows->empty())
            return std::nullopt;
        QStringEncoder encode(QStringConverter::System, QStringConverter::Flag::Stateless);
        return QByteArray(encode(settings_lines_of(*rows)));
    }
    return file_bytes(settings_file);
}

void report_read_failure(const ReadFailure& failure)
{
    std::cout << "Error reading settings: " << failure.what.toStdString() << std::endl;
}

bool is_yes(const QString& value)
{
    const QString lower = value.toLower();
    return lower == "true" || lower == "1" || lower == "yes" || lower == "y";
}

// A full reading of the settings bytes: what it gathered, and the failure that stopped it before
// the end, if any.
struct FullReading
{
    GarageSettings settings;
    std::optional<ReadFailure> failure;
};

FullReading read_full(const QByteArray& bytes)
{
    FullReading reading;
    SettingsLines lines(bytes);
    try {
        while (const auto line = lines.next()) {
            if (line->isEmpty())
                continue;
            // Only the first colon ends the key, so a value such as "Tel: 0123" reads back as written.
            const qsizetype colon = line->indexOf(':');
            if (colon < 0)
                throw ReadFailure{QString("line %1 has no colon").arg(lines.number())};
            const QString key = line->left(colon);
            const QString value = line->mid(colon + 1).trimmed();
            if (key == vat_enabled_key)
                reading.settings.set(key, is_yes(value));
            else
                reading.settings.set(key, value);
        }
    } catch (const ReadFailure& failure) {
        reading.failure = failure;
    }
    return reading;
}

// The first of garage_settings.txt.bak, .bak.2, .bak.3 and so on that names nothing yet, so that
// no earlier copy is ever written over.
QString free_backup_name()
{
    QString name = settings_backup_file;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = QString("%1.%2").arg(settings_backup_file).arg(n);
    return name;
}

// What a save would lose of the file on disk, or nothing. The window shows blanks for whatever
// comes after a line the full reader stops at, and nothing of a key it does not know (a near-miss
// such as "Name :" included); a save writes the seven lines alone over them.
std::optional<const char*> what_a_save_would_lose(const QByteArray& bytes)
{
    const FullReading reading = read_full(bytes);
    if (reading.failure)
        return "could not be read to its end";
    if (reading.settings.entries().size() > GarageSettings().entries().size())
        return "holds lines the settings window does not show";
    return std::nullopt;
}

// Before a save replaces a file it would lose something of, that file is kept byte for byte
// beside it. Nothing when the save may go ahead, else why it may not.
std::optional<QString> keep_settings_a_save_would_lose()
{
    // A directory of that name holds no settings to lose, and the save reports it itself.
    if (!QFileInfo(settings_file).isFile())
        return std::nullopt;
    std::optional<QByteArray> bytes;
    try {
        bytes = file_bytes(settings_file);
    } catch (const ReadFailure& failure) {
        return "the earlier settings file cannot be read to keep a copy of it: " + failure.what;
    }
    if (!bytes)
        return std::nullopt;
    const std::optional<const char*> loss = what_a_save_would_lose(*bytes);
    if (!loss)
        return std::nullopt;
    const QString backup = free_backup_name();
    if (const std::optional<QString> failure = save_whole_file(backup, *bytes))
        return QString("the earlier settings cannot be kept as %1: %2").arg(backup, *failure);
    std::cout << "The settings file " << *loss << "; kept it as " << backup.toStdString() << " before saving."
              << std::endl;
    return std::nullopt;
}

} // namespace

GarageSettings::GarageSettings()
{
    for (const char* key : {"Name", "Address1", "Address2", "Postcode", "Contact Number", "VAT Number"})
        entries_.emplace_back(QString(key), QString());
    entries_.emplace_back(vat_enabled_key, true);
}

QString GarageSettings::text(const QString& key) const
{
    for (const auto& [k, v] : entries_)
        if (k == key)
            if (const auto* text = std::get_if<QString>(&v))
                return *text;
    return {};
}

bool GarageSettings::vat_enabled() const
{
    for (const auto& [k, v] : entries_)
        if (k == vat_enabled_key)
            if (const auto* on = std::get_if<bool>(&v))
                return *on;
    return true;
}

void GarageSettings::set(const QString& key, Value value)
{
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

std::optional<QString> save_settings(const Store& store, const QString& name, const QString& address1,
                                     const QString& address2, const QString& postcode, const QString& contact,
                                     const QString& vat, bool vat_enabled)
{
    const std::array values = {&name, &address1, &address2, &postcode, &contact, &vat};
    const std::pair<const char*, QString> lines[] = {
        {"Name", name},
        {"Address1", address1},
        {"Address2", address2},
        {"Postcode", postcode},
        {"Contact Number", contact},
        {"VAT Number", vat},
        {"VAT Enabled", vat_enabled ? QStringLiteral("True") : QStringLiteral("False")}};
    // The file is encoded from the texts as typed, so that a character the encoding cannot hold
    // is found rather than replaced.
    QString content;
    SettingsRows rows;
    for (const auto& [key, value] : lines) {
        content += QString(key) + ": " + value + "\n";
        rows.emplace_back(key, value.toStdString());
    }
    QStringEncoder encode(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encode(content);
    // A line break pasted into a field would start a line of its own, which the readers take for
    // another key or stop at, so the next save would lose the details after it.
    const bool line_break = std::any_of(values.begin(), values.end(), [](const QString* value) {
        return value->contains(u'\n') || value->contains(u'\r');
    });
    if (line_break)
        return QString("a setting cannot hold a line break");
    if (encode.hasError())
        return QString("a character cannot be written in the system encoding");
    try {
        if (save_server_settings(store, rows))
            return std::nullopt;
    } catch (const StoreError& e) {
        return QString::fromStdString(e.what());
    }
    if (const std::optional<QString> failure = keep_settings_a_save_would_lose())
        return failure;
    // The previous settings stay whole unless the new ones can be written completely.
    return save_whole_file(settings_file, bytes, QIODevice::WriteOnly | QIODevice::Text);
}

GarageSettings read_garage_settings(const Store& store)
{
    try {
        const std::optional<QByteArray> bytes = settings_bytes(store);
        if (!bytes) {
            std::cout << "Settings file not found. Using defaults." << std::endl;
            return GarageSettings();
        }
        const FullReading reading = read_full(*bytes);
        if (reading.failure)
            report_read_failure(*reading.failure);
        return reading.settings;
    } catch (const ReadFailure& failure) {
        report_read_failure(failure);
    }
    return GarageSettings();
}

std::optional<SettingsRows> settings_file_rows(const QString& path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = file_bytes(path);
    } catch (const ReadFailure& failure) {
        report_read_failure(failure);
        return SettingsRows();
    }
    if (!bytes)
        return std::nullopt;
    const FullReading reading = read_full(*bytes);
    if (reading.failure)
        report_read_failure(*reading.failure);
    SettingsRows rows;
    for (const auto& [key, value] : reading.settings.entries()) {
        const auto* text = std::get_if<QString>(&value);
        rows.emplace_back(key.toStdString(),
                          text ? text->toStdString() : (std::get<bool>(value) ? "True" : "False"));
    }
    return rows;
}

bool load_vat_enabled_setting(const Store& store)
{
    try {
        const std::optional<QByteArray> bytes = settings_bytes(store);
        if (!bytes) {
            std::cout << "Settings file not found. Using default VAT enabled status: False" << std::endl;
            return false;
        }
        SettingsLines lines(*bytes);
        while (const auto line = lines.next()) {
            const QStringList pieces = line->split(QStringLiteral(": "));
            if (pieces.size() != 2)
                continue;
            if (pieces[0] == vat_enabled_key)
                return pieces[1].trimmed().toLower() == "true";
        }
    } catch (const ReadFailure& failure) {
        report_read_failure(failure);
    }
    return false;
}

} // namespace garage
