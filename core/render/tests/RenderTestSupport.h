#pragma once

// Helpers of the render tests: pictures made of known numbers, rendered into
// float RGBA and probed by working-space position (y up).

#include "platform/image/RenderHeadroom.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ravelmoss::testing {

using Pixel = image::testing::RGBA;
using image::testing::allFinite;
using image::testing::Frame;
using image::testing::picture;
using image::testing::render;

inline void expectPixel(const Pixel& got, const Pixel& want, float tolerance = 2e-3f, const char* what = "")
{
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

// One colour (working space, not premultiplied) over a rectangle.
inline image::Image flat(image::Color c, Rect r = {0, 0, 64, 36})
{
    return image::Image::constant(c).cropped(r);
}

} // namespace ravelmoss::testing
