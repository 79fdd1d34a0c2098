#include "settings/settings_file.h"

#include "common/modal.h"
#include "common/save_file.h"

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
    // Nothing when there is no settings file; throws ReadFailure when it cannot be read.
    static std::optional<SettingsLines> open()
    {
        if (!QFileInfo::exists(settings_file))
            return std::nullopt;
        QFile file(settings_file);
        if (!file.open(QIODevice::ReadOnly))
            throw ReadFailure{file.errorString()};
        SettingsLines lines;
        lines.bytes_ = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw ReadFailure{file.errorString()};
        return lines;
    }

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
    SettingsLines() = default;
    QByteArray bytes_;
    qsizetype at_ = 0;
    int number_ = 0;
};

void report_read_failure(const ReadFailure& failure)
{
    std::cout << "Error reading settings: " << failure.what.toStdString() << std::endl;
}

bool is_yes(const QString& value)
{
    const QString lower = value.toLower();
    return lower == "true" || lower == "1" || lower == "yes" || lower == "y";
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

void save_settings(const QString& name, const QString& address1, const QString& address2,
                   const QString& postcode, const QString& contact, const QString& vat, bool vat_enabled)
{
    const std::array values = {&name, &address1, &address2, &postcode, &contact, &vat};
    const QString content = QString("Name: %1\nAddress1: %2\nAddress2: %3\nPostcode: %4\n"
                                    "Contact Number: %5\nVAT Number: %6\nVAT Enabled: %7\n")
                                .arg(name, address1, address2, postcode, contact, vat,
                                     vat_enabled ? QStringLiteral("True") : QStringLiteral("False"));
    QStringEncoder encode(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encode(content);
    // A line break pasted into a field would start a line of its own, which the readers take for
    // another key or stop at, so the next save would lose the details after it.
    const bool line_break = std::any_of(values.begin(), values.end(), [](const QString* value) {
        return value->contains(u'\n') || value->contains(u'\r');
    });
    // The previous settings stay whole unless the new ones can be written completely.
    const std::optional<QString> failure =
        line_break          ? QString("a setting cannot hold a line break")
        : encode.hasError() ? QString("a character cannot be written in the system encoding")
                            : save_whole_file(settings_file, bytes, QIODevice::WriteOnly | QIODevice::Text);
    if (failure) {
        modal().error("Error", "Failed to save settings: " + *failure);
        return;
    }
    modal().info("Settings Saved", "Garage settings saved successfully.");
}

GarageSettings read_garage_settings()
{
    GarageSettings settings;
    try {
        auto lines = SettingsLines::open();
        if (!lines) {
            std::cout << "Settings file not found. Using defaults." << std::endl;
            return settings;
        }
        while (const auto line = lines->next()) {
            if (line->isEmpty())
                continue;
            // Only the first colon ends the key, so a value such as "Tel: 0123" reads back as written.
            const qsizetype colon = line->indexOf(':');
            if (colon < 0)
                throw ReadFailure{QString("line %1 has no colon").arg(lines->number())};
            const QString key = line->left(colon);
            const QString value = line->mid(colon + 1).trimmed();
            if (key == vat_enabled_key)
                settings.set(key, is_yes(value));
            else
                settings.set(key, value);
        }
    } catch (const ReadFailure& failure) {
        report_read_failure(failure);
    }
    return settings;
}

bool load_vat_enabled_setting()
{
    try {
        auto lines = SettingsLines::open();
        if (!lines) {
            std::cout << "Settings file not found. Using default VAT enabled status: False" << std::endl;
            return false;
        }
        while (const auto line = lines->next()) {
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
