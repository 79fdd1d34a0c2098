#include "common/numbers.h"

#include <algorithm>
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

// The white space that trimming removes from an ASCII text.
bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A UTF-8 text trimmed as an ASCII one, or nothing when it holds any other character (whose
// white space only the QString reading knows).
std::optional<std::string_view> trimmed_ascii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7f)
            return std::nullopt;
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool is_ordinary_decimal(std::string_view s)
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

namespace {

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

// Most amounts have a few decimals. A value that k decimals (k up to 3) give back is written
// from its whole number of 10^-k units: both numbers are exact doubles, so their quotient is
// rounded as reading the text would be, and below 10^12 no other text of k decimals reads back
// to the same value. Whatever no more than two decimals give back, two decimals give back too,
// with trailing zeros that are then dropped; so two are tried first, and three only after.
char* write_short_number(char* at, double value)
{
    if (!(std::fabs(value) < 1e12) || (value == 0 && std::signbit(value)))
        return nullptr;
    for (const int k : {2, 3}) {
        const double units = std::nearbyint(value * powers_of_ten[k]);
        if (units / powers_of_ten[k] != value)
            continue;
        auto whole = static_cast<std::int64_t>(std::fabs(units));
        int decimals = k;
        while (decimals > 1 && whole % 10 == 0) {
            whole /= 10;
            --decimals;
        }
        char digits[24];
        const auto length =
            static_cast<int>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
        if (units < 0)
            *at++ = '-';
        const int integer_digits = length - decimals;
        if (integer_digits > 0)
            at = std::copy(digits, digits + integer_digits, at);
        else
            *at++ = '0';
        *at++ = '.';
        if (integer_digits < 0)
            at = std::fill_n(at, -integer_digits, '0');
        const int from = std::max(integer_digits, 0);
        return std::copy(digits + from, digits + length, at);
    }
    return nullptr;
}

void append_shortest_text(std::string& out, double value)
{
    char few[short_number_room];
    if (const char* end = write_short_number(few, value)) {
        out.append(few, static_cast<std::size_t>(end - few));
        return;
    }
    std::array<char, 400> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    out += text;
    if (std::isfinite(value) && text.find('.') == std::string_view::npos)
        out += ".0";
}

QString shortest_text(double value)
{
    std::string text;
    append_shortest_text(text, value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void append_money_text(std::string& out, double value)
{
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
    out.append(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
}

QString money_text(double value)
{
    std::string text;
    append_money_text(text, value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString pound_text(double value)
{
    return QStringLiteral("£") + money_text(value);
}

namespace {

std::optional<std::int64_t> whole_of(std::string_view s)
{
    if (s.empty())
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

// A plain decimal (sign, digits, one optional point) of at most 15 digits: the whole number of
// its digits and a power of ten are both exact doubles, so their quotient is rounded as a full
// reading would be. Anything else (white space, an exponent, more digits) is left to that.
std::optional<double> plain_decimal(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    const bool negative = s[0] == '-';
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    bool after_point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (!is_digit(c) || ++count > 15)
            return std::nullopt;
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        decimals += after_point ? 1 : 0;
    }
    if (count == 0)
        return std::nullopt;
    const double value = static_cast<double>(digits) / powers_of_ten[decimals];
    return negative ? -value : value;
}

std::optional<double> decimal_of(std::string_view s)
{
    if (s.empty() || !is_ordinary_decimal(s))
        return std::nullopt;
    if (const auto plain = plain_decimal(s))
        return plain;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    const auto res = std::from_chars(first, s.data() + s.size(), value);
    if (res.ec == std::errc())
        return value;
    // Out of range: an overflow does not parse, but a value too small for a double reads as
    // the nearest one (zero or a subnormal), as any calculator would.
    errno = 0;
    const double near = strtod_l(std::string(s).c_str(), nullptr, c_locale());
    if (std::isinf(near))
        return std::nullopt;
    return near;
}

} // namespace

std::optional<std::int64_t> parse_whole(const QString& text)
{
    std::string s;
    if (!to_ascii(text, s))
        return std::nullopt;
    return whole_of(s);
}

std::optional<double> parse_decimal(const QString& text)
{
    std::string s;
    if (!to_ascii(text, s))
        return std::nullopt;
    return decimal_of(s);
}

std::optional<std::int64_t> parse_whole_utf8(std::string_view text)
{
    if (const auto ascii = trimmed_ascii(text))
        return whole_of(*ascii);
    return parse_whole(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<double> parse_decimal_utf8(std::string_view text)
{
    if (const auto plain = plain_decimal(text))
        return plain;
    if (const auto ascii = trimmed_ascii(text))
        return decimal_of(*ascii);
    return parse_decimal(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace garage
