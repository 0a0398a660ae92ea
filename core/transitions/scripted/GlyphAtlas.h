#pragma once

// Characters drawn once into a grey picture, one a cell, for kernels that
// pick letters by cell (the digital rain, the split-flap board).

#include "platform/image/Image.h"

#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::TransitionRenderer {

// A grey picture of one character a cell, at the origin, row 0 at the top.
struct GlyphAtlas {
    image::Image picture;
    double cellWidth = 0, cellHeight = 0;
    int columns = 1;
};
GlyphAtlas glyphAtlas(const std::vector<std::string>& characters, std::string_view fontName, int columns,
                      bool mirrored, double scale, double cellWidth, double cellHeight);

} // namespace ravelmoss::TransitionRenderer
