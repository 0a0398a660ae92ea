#pragma once

// How much of a person matte is white, and where: the measure by which a
// transition decides whether a matte it was given holds a subject worth
// cutting out. Read from a rendering 128 pixels wide.

#include "base/Geometry.h"

#include <optional>

namespace ravelmoss {

namespace image {
class Image;
}

struct MatteCoverage {
    Rect bounds;          // the white part's box, in the matte's own coordinates
    double coverage = 0;  // the white share of the matte, 0 … 1
    bool operator==(const MatteCoverage&) const = default;

    // Rows the measure reads at most: a matte far taller than it is wide is
    // read at this many rows rather than at its own aspect, so that a sliver
    // of a matte cannot ask for gigabytes.
    static constexpr int mostRows = 2048;

    // The matte rendered 128 pixels wide and max(round(height × 128 / width),
    // 2) rows high (at most mostRows), its pixels of red 128 or more counted.
    // None for a matte narrower or lower than 2 pixels, an endless one, one
    // that cannot be rendered, or one whose white share is 0.004 or less.
    static std::optional<MatteCoverage> measure(const image::Image& matte);
};

} // namespace ravelmoss
