#pragma once

#include <QImage>

namespace garage {

// Scales an image to exactly width x height with a separable Lanczos-3 filter; the source's
// proportions are not kept.
QImage lanczos_scaled(const QImage& source, int width, int height);

} // namespace garage
