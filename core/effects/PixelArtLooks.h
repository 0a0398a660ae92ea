#pragma once

// The screens of old handheld consoles and home computers: coarse dots, a
// palette of four or eight colours, ordered dithering or attribute clash.

#include "platform/image/Image.h"

#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

// The eight-colour attribute-clash kernel, shared with the tape-loading
// transition: (picture, frame = (left, top, dot, 0), load = (lines arrived,
// block rows in colour, 0, 0)).
extern const image::Kernel colourClashKernel;

// The picture in four palette colours (sRGB-encoded red, green, blue) with
// ordered dithering, one sample per dot of the given size (at least one
// pixel), the grid anchored at the top-left corner of the picture's extent.
// The picture itself when the kernel is unavailable, the extent is empty or
// the palette does not hold exactly four colours.
struct PaletteColour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const PaletteColour&) const = default;
};
image::Image applyPaletteDither(const image::Image& image, const std::vector<PaletteColour>& palette, double dotWidth,
                                double dotHeight);

// The two fixed four-colour palettes of the cga look: cyan-magenta-white
// below 0.5, green-red-yellow from 0.5.
std::vector<PaletteColour> cgaPalette(double palette);

} // namespace ravelmoss
