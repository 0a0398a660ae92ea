#pragma once

#include "base/Geometry.h"
#include "platform/image/PixelBuffer.h"

namespace ravelmoss::vision {

// How far one picture is moved against another: phase correlation.
class FrameRegistration {
public:
    static bool available();

    // The move that carries reference onto moved, in pixels, x to the right
    // and y upward. The zero shift when the pictures are under 2 × 2 pixels,
    // differ in size, have a format read nowhere here, or show nothing to
    // match (a flat picture). Any thread; never fails.
    static Point shift(const image::PixelBuffer& reference, const image::PixelBuffer& moved);
};

} // namespace ravelmoss::vision
