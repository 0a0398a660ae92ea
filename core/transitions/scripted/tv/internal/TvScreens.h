#pragma once

// What the television and tape transitions share: the plain signal they
// start from, the recorders' on-screen lettering and the seed that changes
// 900 times over a transition.

#include "base/Numeric.h"
#include "core/effects/AnalogueVideoKernels.h"
#include "core/render/kit/PixelFont.h"
#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ravelmoss::tvscreens {

inline image::Image opaqueBlack(const Rect& extent) { return image::Image::constant({0, 0, 0, 1}).cropped(extent); }

// The settings every signal of these transitions starts from: 480 lines,
// everything else off and the colour at full strength.
inline AnalogSignalSettings plainSignal(double seed)
{
    AnalogSignalSettings s;
    s.seed = seed;
    s.lines = 480;
    s.chroma = 1;
    return s;
}

// The recorders' on-screen lettering: warm white in the pixel font, a cell
// of 0.0085 of the short side, from the top-left corner inset by 0.07 of it.
inline image::Image onScreenText(std::string_view text, const image::Image& picture, const Rect& extent)
{
    const double side = std::min(extent.width, extent.height);
    const double cell = std::max(std::round(0.0085 * side), 1.0);
    return pixelTextOverlay(text, picture, image::colorFromSRGB(0.96, 0.97, 0.94), extent.minX() + 0.07 * side,
                            extent.maxY() - 0.07 * side, cell);
}

// The signal seed that changes 900 times over a transition, whatever its
// length.
inline double progressSeed(double p) { return std::trunc(p * 900); }

inline constexpr const char* rewindText = "\u25C0\u25C0 REW";
inline constexpr const char* playText = "\u25B6 PLAY";
inline constexpr const char* stopText = "\u25A0 STOP";

} // namespace ravelmoss::tvscreens
