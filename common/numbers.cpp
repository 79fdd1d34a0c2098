#include "common/numbers.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace garage {
namespace {

// Digits, point, sign and exponent only; anything else (letters, other scripts) cannot be a number.
bool to_ascii(const QString& text, std::string& out)
{
    const QString trimmed = text.trimmed();
    out.clear();
    out.reserve(trimmed.size());
    for (QChar c : trimmed) {
        if (c.unicode() > 0x7f)
            return false;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return !out.empty();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool is_ordinary_decimal(const std::string& s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++mantissa_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return false;
    }
    return i == s.size();
}

locale_t c_locale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

QString shortest_text(double value)
{
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    std::string text(buf.data(), res.ptr);
    if (std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString money_text(double value)
{
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
}

QString pound_text(double value) { return QStringLiteral("£") + money_text(value); }

std::optional<std::int64_t> parse_whole(const QString& text)
{
    std::string s;
    if (!to_ascii(text, s))
        return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto res = std::from_chars(first, last, value);
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(const QString& text)
{
    std::string s;
    if (!to_ascii(text, s) || !is_ordinary_decimal(s))
        return std::nullopt;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    const auto res = std::from_chars(first, s.data() + s.size(), value);
    if (res.ec == std::errc())
        return value;
    // Out of range: an overflow does not parse, but a value too small for a double reads as
    // the nearest one (zero or a subnormal), as any calculator would.
    errno = 0;
    const double near = strtod_l(s.c_str(), nullptr, c_locale());
    if (std::isinf(near))
        return std::nullopt;
    return near;
}

} // namespace garage
