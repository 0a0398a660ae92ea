/*
 * Shrinks a matte to a small grid, reads it back, counts the bright pixels while widening a box
 * around them, and scales that box back to the matte's own coordinates, keeping nothing between
 * calls.
 */
#include "core/effects/vision/MatteCoverage.h"

#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

std::optional<MatteCoverage> MatteCoverage::measure(const image::Image& matte)
{
    if (matte.isEmpty() || matte.extent().isInfinite())
        return std::nullopt;
    const Rect E = matte.extent().rect();
    if (!E.isFinite() || !(E.width >= 2) || !(E.height >= 2))
        return std::nullopt;
    // A 1280 × 720 matte gives 72 rows. The clamp comes before the cast, so an extreme aspect
    // cannot overflow int.
    const int rows = int(std::clamp(std::round(E.height * 128 / E.width), 2.0, double(mostRows)));
    const image::Image small =
        matte.transformed(AffineTransform::translation(-E.x, -E.y).then(AffineTransform::scale(128 / E.width, rows / E.height)));
    auto pixels = internal::visionContext().render(small, Rect{0, 0, 128, double(rows)}, image::PixelFormat::rgba8,
                                                   image::OutputColorSpace::workingValues);
    if (!pixels || pixels->width() != 128 || pixels->height() != rows)
        return std::nullopt;

    long count = 0;
    int minColumn = 128, maxColumn = -1, minRow = rows, maxRow = -1;
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* p = pixels->row(0, row);
        for (int column = 0; column < 128; ++column) {
            if (p[4 * column] < 128)
                continue;
            ++count;
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
    }
    const double coverage = double(count) / (double(rows) * 128);
    // Passing this test also proves that at least one pixel was counted, so the box no longer
    // holds its starting values.
    if (!(coverage > 0.004))
        return std::nullopt;
    const double sx = E.width / 128, sy = E.height / rows;
    // Row 0 is the top while y grows upwards, so the lowest row sets the box's y. In a 1280 × 720
    // matte at the origin, columns 10 to 19 and rows 0 to 9 give x 100, y 620, width 100, height
    // 100.
    return MatteCoverage{{E.minX() + sx * minColumn, E.maxY() - sy * (maxRow + 1), sx * (maxColumn - minColumn + 1),
                          sy * (maxRow - minRow + 1)},
                         coverage};
}

} // namespace ravelmoss
