#pragma once

// The image tests probe rendered recipes with the shared pixel-probe kit.

#include "platform/image/testing/PixelProbe.h"

namespace ravelmoss::image::testing {

inline Frame renderFloat(const Image& image, Rect bounds = {0, 0, 64, 36},
                         OutputColorSpace space = OutputColorSpace::workingValues)
{
    return renderByPixel(image, bounds, space);
}

inline void expectPixel(const Frame& f, int x, int y, const RGBA& want)
{
    expectPixel(f, x, y, want, 2e-3f);
}

inline PixelBuffer floatPicture(int w, int h, const std::vector<RGBA>& topRowFirst)
{
    return floatBuffer(w, h, topRowFirst);
}

} // namespace ravelmoss::image::testing
