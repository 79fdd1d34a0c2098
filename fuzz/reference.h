// Small independent readings of the program's rules, shared by the fuzz targets that need them.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fuzz {

// A whole number: optional blanks, an optional sign, digits, optional blanks, within 64 bits.
inline std::optional<std::int64_t> reference_whole(const QString& text)
{
    static const QRegularExpression form("^[+-]?[0-9]+$");
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return std::nullopt;
    __int128 value = 0;
    const bool negative = t.startsWith('-');
    for (QChar c : t) {
        if (!c.isDigit())
            continue;
        value = value * 10 + (c.unicode() - '0');
        if (value > (static_cast<__int128>(1) << 64))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT64_MAX || value < INT64_MIN)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Arbitrary bytes as UTF-16 code units, so a text may hold anything a widget can: lone
// surrogates, NUL and line ends included.
inline QString text_from_units(const std::uint8_t* data, std::size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

} // namespace fuzz
