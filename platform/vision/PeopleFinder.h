#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <vector>

namespace ravelmoss::vision {

// Upright people in a picture, as rectangles: the HOG people detector run on
// a copy about 384 rows high, its overlapping answers merged.
class PeopleFinder {
public:
    // Whether the detector can run here (it is built into OpenCV).
    static bool available();

    // The people found, in the picture's pixels with y from the bottom,
    // largest first; empty when the picture is under 2 × 2 pixels, has a
    // format read nowhere here, or shows nobody. Any thread; never fails.
    static std::vector<Rect> people(const image::PixelBuffer& picture);
};

} // namespace ravelmoss::vision
