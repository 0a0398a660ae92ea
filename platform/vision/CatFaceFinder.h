#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <vector>

namespace ravelmoss::vision {

// Cats' faces, seen from the front: the cascade that opencv-data installs.
// The only animals found on this system.
class CatFaceFinder {
public:
    // Whether the cascade file is installed and reads.
    static bool available();

    // The cat faces found, in the picture's pixels with y from the bottom,
    // largest first; empty when the cascade is missing, the picture is under
    // 2 × 2 pixels or has a format read nowhere here, or no cat is found.
    static std::vector<Rect> faces(const image::PixelBuffer& picture);
};

} // namespace ravelmoss::vision
