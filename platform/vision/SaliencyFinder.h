#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <vector>

namespace ravelmoss::vision {

// What stands out in a picture: spectral-residual saliency, its salient
// regions as rectangles. This is the object finder's engine here, since no
// object-detection model installs on this system.
class SaliencyFinder {
public:
    static bool available();

    // The salient regions, in the picture's pixels with y from the bottom,
    // most salient first, at most `most` of them. Empty when the picture is
    // under 2 × 2 pixels, has a format read nowhere here, is flat (nothing
    // stands out) or the computation fails.
    static std::vector<Rect> regions(const image::PixelBuffer& picture, int most = 8);
};

} // namespace ravelmoss::vision
