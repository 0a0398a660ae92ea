#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

#include <vector>

namespace ravelmoss::vision {

// Outlines of the shapes in a picture.
class ContourTracer {
public:
    static bool available();

    // The outer outlines of the regions brighter than threshold (0…1 of
    // full luma; with dark = true, of the regions darker than it), each a
    // closed polyline simplified to within 1 pixel, in the picture's pixels
    // with y from the bottom, longest first. Outlines enclosing fewer than
    // minimumArea square pixels are left out. Empty when the picture is
    // under 2 × 2 pixels, has a format read nowhere here, or holds no region.
    static std::vector<std::vector<Point>> contours(const image::PixelBuffer& picture, double threshold = 0.5,
                                                    bool dark = false, double minimumArea = 4);
};

} // namespace ravelmoss::vision
