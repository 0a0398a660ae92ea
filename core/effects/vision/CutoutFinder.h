#pragma once

// The separate subjects of a picture as cut-outs, and the small fingerprint
// by which the vision caches recognise a picture they have seen.

#include <cstdint>
#include <vector>

namespace ravelmoss {

namespace image {
class Image;
}

class CutoutFinder {
public:
    // The picture squeezed to 16 × 9 whatever its aspect: 144 grey levels,
    // (red + 2 green + blue) / 4 of each pixel in sRGB, rows from the top.
    // All zeros when the picture cannot be rendered.
    static std::vector<std::uint8_t> fingerprint(const image::Image& picture);
};

} // namespace ravelmoss
