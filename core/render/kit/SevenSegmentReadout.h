#pragma once

// A short string of digits as a glowing seven-segment readout in the
// lower-right corner of a picture, like the orange date imprint of a compact
// film camera.

#include "platform/image/Image.h"

#include <string_view>
#include <vector>

namespace ravelmoss {

// The lit segments of the text for a picture of extent `extent`: digits
// 0.024 × the shorter side wide and 1.8 times as high, advancing 1.45 digit
// widths, bars 0.2 digit widths thick; right-aligned so the advance boxes end
// 0.06 × the shorter side inside the right edge, standing that far above the
// bottom. Digits light their segments, an apostrophe its tick; any other
// character only takes its place.
std::vector<Rect> sevenSegmentRects(std::string_view text, const Rect& extent);

// The picture with the text screened onto it as amber segments in a
// red-orange glow (whose red exceeds 1 at its core, kept in
// high-dynamic-range frames), bounded by the picture's extent. A text that
// lights nothing, or a picture without a finite extent, gives the picture.
image::Image sevenSegmentText(std::string_view text, const image::Image& picture);

} // namespace ravelmoss
