#pragma once

#include "base/Geometry.h"
#include "core/model/Clip.h"

#include <cstdint>

namespace ravelmoss {

// Where a point of a clip's source picture is shown on the canvas at a frame
// of the clip, with the clip fitted (whole picture, centred) or filling the
// canvas with its crop (animated by its crop move).
struct CanvasPlacement {
    double x = 0, y = 0; // fractions of the canvas, y from the bottom; may lie outside 0…1
    // A length as a fraction of the source picture's height, times `scale`,
    // is the same length as a fraction of the canvas's height.
    double scale = 1;

    bool operator==(const CanvasPlacement&) const = default;

    // `point`: fractions of the source picture, y from the bottom; `frame`
    // counted from the clip's start. Sizes under 1 pixel count as 1.
    static CanvasPlacement of(const Clip& clip, std::int64_t frame, Point point, Size source, Size canvas);
};

} // namespace ravelmoss
