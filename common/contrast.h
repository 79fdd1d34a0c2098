#pragma once

#include <QColor>

namespace garage {

// How far apart two colours read, as the ratio of their relative luminances (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);

// Black or white, whichever reads better on the background. Wherever the program paints a
// background of its own, its text takes this colour too, so a dark desktop theme's light text
// never lands on the program's light backgrounds.
QColor text_colour_on(const QColor& background);

} // namespace garage
