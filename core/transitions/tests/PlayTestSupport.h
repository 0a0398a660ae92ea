#pragma once

// Helpers of the playful transitions' tests: a kind drawn through the
// dispatch at 64 × 36 and the frame compared away from its border.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ravelmoss::playtesting {

using testing::Frame;
using testing::RGBA;

inline constexpr Rect frame{0, 0, 64, 36};
inline constexpr RGBA red{1, 0, 0, 1};
inline constexpr RGBA blue{0, 0, 1, 1};
inline constexpr RGBA grey{0.4f, 0.4f, 0.4f, 1};

inline Frame draw(TransitionKind kind, const image::Image& from, const image::Image& to, double p, int frames = 30,
                  Rect extent = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, extent, frames), extent);
}

inline int count(const Frame& f, const std::function<bool(RGBA)>& test)
{
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) n += test(f.at(x, y));
    return n;
}

// The largest difference of red, green or blue inside a one-pixel border.
inline float insideDifference(const Frame& a, const Frame& b)
{
    float most = 0;
    for (int y = 1; y + 1 < a.height; ++y)
        for (int x = 1; x + 1 < a.width; ++x)
            for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
    return most;
}

} // namespace ravelmoss::playtesting
