#include "common/contrast.h"

#include <algorithm>
#include <cmath>

namespace garage {
namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relative_luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

bool reads_on(const QColor& text, std::span<const QColor> backgrounds)
{
    return std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& background) {
        return contrast_ratio(text, background) >= readable_contrast;
    });
}

} // namespace

double contrast_ratio(const QColor& a, const QColor& b)
{
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor text_colour_on(const QColor& background)
{
    const QColor black(Qt::black), white(Qt::white);
    return contrast_ratio(background, black) >= contrast_ratio(background, white) ? black : white;
}

QColor readable_on(const QColor& wanted, std::span<const QColor> backgrounds)
{
    if (backgrounds.empty() || reads_on(wanted, backgrounds))
        return wanted;
    const QColor farthest = text_colour_on(backgrounds.front());
    const int step = farthest == QColor(Qt::white) ? 1 : -1;
    const QColor hsl = wanted.toHsl();
    for (int lightness = hsl.lightness() + step; lightness >= 0 && lightness <= 255; lightness += step) {
        const QColor shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (reads_on(shade, backgrounds))
            return shade;
    }
    return farthest;
}

} // namespace garage
