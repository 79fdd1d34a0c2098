// Checks the number parsers and forms against small independent readings of the same rules.
#include "common/numbers.h"
#include "fuzz/reference.h"

#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

locale_t c_locale()
{
    // Built once and kept for the whole run, since both strtod_l and uselocale below use it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

std::optional<double> reference_decimal(const QString& text)
{
    // Takes "5." and ".5" but not "."; it also keeps out "inf", "nan" and hexadecimal, which
    // strtod_l would read.
    static const QRegularExpression form("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$");
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return std::nullopt;
    const double v = strtod_l(t.toLatin1().constData(), nullptr, c_locale());
    // 1e999 overflows to infinity and gives nothing, while 1e-999 underflows to zero and is kept.
    if (std::isinf(v))
        return std::nullopt;
    return v;
}

bool same(std::optional<double> a, std::optional<double> b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (garage::parse_whole(text) != fuzz::reference_whole(text))
        std::abort();
    if (!same(garage::parse_decimal(text), reference_decimal(text)))
        std::abort();

    if (size >= sizeof(double)) {
        double d;
        std::memcpy(&d, data, sizeof d);
        // Any eight bytes may form a NaN or an infinity, which have no decimal form to check.
        if (std::isfinite(d)) {
            const QString shortest = garage::shortest_text(d);
            if (!shortest.contains('.') || shortest.contains('e') ||
                !same(garage::parse_decimal(shortest), d))
                std::abort();
            // The longest result, for the lowest double, is a sign, 309 digits, a point and two
            // decimals: 313 characters and the NUL.
            char expected[400];
            // snprintf takes no locale argument, so the thread's locale is switched around it and
            // restored before money_text runs.
            const locale_t old = uselocale(c_locale());
            std::snprintf(expected, sizeof expected, "%.2f", d);
            uselocale(old);
            if (garage::money_text(d) != QLatin1String(expected))
                std::abort();
        }
    }
    return 0;
}
