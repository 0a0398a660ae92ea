#include "core/effects/particles/Air.h"

#include "core/effects/internal/GentleBlur.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

namespace {

// Airs are read back through a context of their own: safe from any thread.
const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

bool usable(float wide, float tall) { return std::isfinite(wide) && std::isfinite(tall) && wide > 0 && tall > 0; }

} // namespace

int Air::rowsFor(float wide, float tall)
{
    if (!usable(wide, tall))
        return 8;
    // Halves away from zero; a field far taller than wide is still bounded.
    const double r = std::round(double(tall) * 64.0 / double(wide));
    return int(std::clamp(r, 8.0, 4096.0));
}

Air Air::still(float wide, float tall)
{
    Air air;
    air.rows = rowsFor(wide, tall);
    air.wide = wide;
    air.tall = tall;
    air.height.assign(std::size_t(air.columns) * std::size_t(air.rows), 0.0f);
    return air;
}

Air Air::make(const image::Image& mask, const Rect& extent, float wide, float tall)
{
    Air air = still(wide, tall);
    if (!usable(wide, tall) || extent.isEmpty() || !extent.isFinite() || mask.isEmpty())
        return air;
    const int rows = air.rows;
    const double doubled = 2.0 * rows;
    // The picture over 128 × 2·rows pixels, sampled nearest, blurred there and
    // halved: each cell is the blurred coverage of its 2 × 2 block.
    const auto place = AffineTransform::translation(-extent.x, -extent.y)
                           .then(AffineTransform::scale(128.0 / extent.width, doubled / extent.height));
    const Rect field{0, 0, 128, doubled};
    const image::Image sampled = mask.transformed(place, image::Sampling::nearest).cropped(field);
    const image::Image blurred =
        effectBodies::gaussianBlurred(sampled.clampedToExtent(), rows / 5.0).cropped(field);
    const image::Image halved = blurred.transformed(AffineTransform::scale(0.5, 0.5));
    auto pixels = context().render(halved, {0, 0, 64, double(rows)}, image::PixelFormat::rgbaFloat,
                                   image::OutputColorSpace::workingValues);
    if (!pixels)
        return air;
    for (int r = 0; r < rows; ++r) {
        // The bitmap comes top row first; the field starts with the bottom row.
        const auto* row = reinterpret_cast<const float*>(pixels->row(0, rows - 1 - r));
        for (int c = 0; c < 64; ++c) {
            const float v = row[4 * c];
            air.height[std::size_t(r) * 64 + std::size_t(c)] = std::isfinite(v) ? v : 0.0f;
        }
    }
    return air;
}

float Air::cell(int column, int row) const
{
    if (height.empty() || columns <= 0 || rows <= 0)
        return 0;
    const int c = std::clamp(column, 0, columns - 1), r = std::clamp(row, 0, rows - 1);
    const std::size_t i = std::size_t(r) * std::size_t(columns) + std::size_t(c);
    return i < height.size() ? height[i] : 0.0f;
}

Air::Sample Air::sample(SceneVector point) const
{
    if (!usable(wide, tall) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return {};
    const float fx = point.x / wide * float(columns) - 0.5f, fy = point.y / tall * float(rows) - 0.5f;
    // Far outside the field every cell read is an edge cell; keep the lattice
    // index in range of an int.
    const float lo = -2.0f, hiX = float(columns) + 1, hiY = float(rows) + 1;
    const float cx = std::clamp(fx, lo, hiX), cy = std::clamp(fy, lo, hiY);
    const int i = int(std::floor(cx)), j = int(std::floor(cy));
    const float tx = cx - float(i), ty = cy - float(j);
    const auto blend = [&](auto at) {
        return (at(i, j) * (1 - tx) + at(i + 1, j) * tx) * (1 - ty) + (at(i, j + 1) * (1 - tx) + at(i + 1, j + 1) * tx) * ty;
    };
    Sample s;
    s.height = blend([&](int c, int r) { return cell(c, r); });
    const float dx = blend([&](int c, int r) { return cell(c + 1, r) - cell(c - 1, r); });
    const float dy = blend([&](int c, int r) { return cell(c, r + 1) - cell(c, r - 1); });
    s.gradient = {dx / (2 * (wide / float(columns))), dy / (2 * (tall / float(rows)))};
    return s;
}

} // namespace ravelmoss
