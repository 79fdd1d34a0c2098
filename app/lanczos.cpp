/*
 * Resamples an image in two one-dimensional passes. For each output column and each output row,
 * taps_for works out which source positions contribute and with what weights. lanczos_scaled
 * applies the column weights to every source row, collecting floats in a buffer, then applies the
 * row weights to that buffer. Values stay unrounded and unclamped between the passes, so precision
 * is given up only once, when the result's bytes are written.
 */
#include "app/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace garage {
namespace {

constexpr double lobes = 3.0;

double sinc(double x)
{
    // The limit at zero. Dividing here would give 0/0, a NaN that would spread through the weight
    // sum to the whole output pixel.
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x)
{
    return std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
}

// For each output position, the first contributing source index and its normalised weights.
struct Taps
{
    int first = 0;
    std::vector<float> weights;
};

// Both sizes must be positive. Going from 4 pixels to 2, scale is 2 and support 6: output 0 has
// its centre at 1.0, its range -5 to 7 is clipped to 0 to 3, and the filter is taken at -0.25,
// 0.25, 0.75 and 1.25.
std::vector<Taps> taps_for(int source_size, int target_size)
{
    std::vector<Taps> all(static_cast<std::size_t>(target_size));
    const double scale = static_cast<double>(source_size) / target_size;
    // When shrinking, the filter widens so every source pixel contributes.
    const double support = scale > 1.0 ? lobes * scale : lobes;
    const double stretch = scale > 1.0 ? scale : 1.0;
    for (int i = 0; i < target_size; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int last = std::min(source_size - 1, static_cast<int>(std::ceil(centre + support)));
        Taps& t = all[static_cast<std::size_t>(i)];
        t.first = first;
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            const double w = lanczos((s + 0.5 - centre) / stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Weights that add up to 1 keep a flat area at its own value, also at the borders, where
        // clipping has cut taps off.
        for (float& w : t.weights)
            w = static_cast<float>(w / sum);
    }
    return all;
}

} // namespace

QImage lanczos_scaled(const QImage& source, int width, int height)
{
    // This also keeps taps_for from dividing by a zero size.
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    // Premultiplied, so transparent pixels do not bleed their colour into their neighbours.
    const QImage src = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int sw = src.width(), sh = src.height();
    const auto horizontal = taps_for(sw, width);
    const auto vertical = taps_for(sh, height);

    // Holds sh rows of width pixels, four floats each; the cast comes first so that the product is
    // not computed in int.
    std::vector<float> middle(static_cast<std::size_t>(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const Taps& t = horizontal[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const uchar* p = line + (t.first + static_cast<int>(k)) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            float* out = &middle[(static_cast<std::size_t>(y) * width + x) * 4];
            std::copy(acc, acc + 4, out);
        }
    }

    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const Taps& t = vertical[static_cast<std::size_t>(y)];
        uchar* line = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* p =
                    &middle[(static_cast<std::size_t>(t.first + static_cast<int>(k)) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            // Lanczos overshoots at hard edges; colour may not exceed the pixel's alpha.
            const float alpha = std::clamp(std::round(acc[3]), 0.0f, 255.0f);
            // With alpha 128, a colour sum of 131.4 is stored as 128 and one of -2.6 as 0.
            for (int c = 0; c < 3; ++c)
                line[x * 4 + c] = static_cast<uchar>(std::clamp(std::round(acc[c]), 0.0f, alpha));
            line[x * 4 + 3] = static_cast<uchar>(alpha);
        }
    }
    return result;
}

} // namespace garage
