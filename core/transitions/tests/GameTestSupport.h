#pragma once

// Helpers of the retro game transitions' tests: a kind drawn through the
// dispatch at 64 × 36 and a picture whose shifts show.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include <cmath>

namespace ravelmoss::gametesting {

using testing::Frame;
using testing::RGBA;

inline constexpr Rect frame{0, 0, 64, 36};
inline constexpr RGBA red{1, 0, 0, 1};
inline constexpr RGBA green{0, 1, 0, 1};
inline constexpr RGBA blue{0, 0, 1, 1};

inline Frame draw(TransitionKind kind, const image::Image& from, const image::Image& to, double p, int frames = 30)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, frame, frames));
}

// The value of each pixel is its row over 35: a picture whose shifts show.
inline image::Image rows()
{
    return testing::picture(64, 36, [](int, int y) { return RGBA{float(y) / 35, float(y) / 35, 0.2f, 1}; });
}

} // namespace ravelmoss::gametesting
