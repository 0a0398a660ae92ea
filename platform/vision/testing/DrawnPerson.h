#pragma once

// A head and shoulders on a pale wall: the kind of figure the face and
// person detectors find, drawn by the tests that need someone in the
// picture.

#include "platform/image/PixelBuffer.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace ravelmoss::vision::testing {

inline constexpr std::array<std::uint8_t, 3> wall{205, 215, 225};

inline bool inEllipse(double x, double y, double cx, double cy, double rx, double ry)
{
    return std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) < 1;
}

// The figure's colour (sRGB) at (x, y) in fractions of its square, y down:
// the head's box spans x 0.34…0.66 and y 0.15…0.57, the eyes sit at x 0.44
// and 0.56, 0.36 down, the mouth at x 0.5, 0.47 down.
inline std::array<std::uint8_t, 3> headAndShoulders(double x, double y)
{
    if (inEllipse(x, y, 0.5, 0.36, 0.16, 0.21)) {
        if (y < 0.27 && inEllipse(x, y, 0.5, 0.33, 0.17, 0.2))
            return {60, 40, 30}; // hair
        if (inEllipse(x, y, 0.44, 0.36, 0.02, 0.012) || inEllipse(x, y, 0.56, 0.36, 0.02, 0.012))
            return {40, 30, 30}; // eyes
        if (inEllipse(x, y, 0.5, 0.47, 0.05, 0.012))
            return {170, 90, 90}; // mouth
        return {225, 180, 150};
    }
    if (std::abs(x - 0.5) < 0.07 && y > 0.5 && y < 0.66)
        return {215, 170, 140}; // neck
    if (y > 0.64 && inEllipse(x, y, 0.5, 1.05, 0.42, 0.42))
        return {40, 70, 140}; // shirt
    return wall;
}

// The figure in the 300-pixel square in the middle of a 400 × 300 picture
// (8-bit RGBA, sRGB).
inline image::PixelBuffer drawnPerson()
{
    auto p = image::PixelBuffer::allocate(400, 300, image::PixelFormat::rgba8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const double sx = (x + 0.5 - 50) / 300, sy = (y + 0.5) / 300;
            const auto c = sx < 0 || sx > 1 ? wall : headAndShoulders(sx, sy);
            std::uint8_t* px = p.row(0, y) + 4 * x;
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
        }
    return p;
}

} // namespace ravelmoss::vision::testing
