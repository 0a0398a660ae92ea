#pragma once

// Helpers of the effect and transition tests: the pixel-probe kit, with the
// tolerance and colour arithmetic these tests share.

#include "platform/image/testing/PixelProbe.h"


namespace ravelmoss::testing {

using RGBA = image::testing::RGBA;
using image::testing::allFinite;
using image::testing::Frame;
using image::testing::largestDifference;
using image::testing::picture;
using image::testing::solid;

inline Frame render(const image::Image& picture, Rect bounds = {0, 0, 64, 36},
                    image::OutputColorSpace space = image::OutputColorSpace::workingValues)
{
    return image::testing::renderByPixel(picture, bounds, space);
}

inline void expectPixel(const Frame& f, int x, int y, const RGBA& want)
{
    image::testing::expectPixel(f, x, y, want, 3e-3f);
}

// Mixes of two colours: a·(1 − t) + b·t per channel.
inline RGBA mix(RGBA a, RGBA b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

inline RGBA scaled(RGBA a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3]}; }

} // namespace ravelmoss::testing
