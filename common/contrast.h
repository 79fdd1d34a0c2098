#pragma once

#include <QColor>
#include <span>

namespace garage {

// How far apart two colours read, as the ratio of their relative luminances (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);

// Black or white, whichever reads better on the background. Wherever the program paints a
// background of its own, its text takes this colour too, so a dark desktop theme's light text
// never lands on the program's light backgrounds.
QColor text_colour_on(const QColor& background);

// The contrast at which text reads for most eyes.
inline constexpr double readable_contrast = 4.5;

// The colour closest to wanted in its own hue that reads on every one of the backgrounds: wanted
// itself where it already does, else lightened on dark backgrounds or darkened on light ones just
// far enough, and black or white when no shade of that hue reads.
QColor readable_on(const QColor& wanted, std::span<const QColor> backgrounds);

} // namespace garage
