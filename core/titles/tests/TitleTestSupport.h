#pragma once

// Small helpers of the title tests: titles made plainly, pictures rendered
// into float RGBA and probed by image-space position (y up).

#include "core/model/TextOverlay.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ravelmoss::testing {

using image::testing::Frame;
using image::testing::render;

inline double linearFromSRGB(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// A white title without shadow, 100 frames from frame 0, centred.
inline TextOverlay plainTitle(std::string text, double fontSize = 0.5)
{
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 100, std::move(text));
    title.shadow = false;
    title.fontSize = fontSize;
    return title;
}

} // namespace ravelmoss::testing
