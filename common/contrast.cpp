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

} // namespace garage
