#pragma once

// Helpers of the movie transitions' tests: a kind drawn through the
// dispatch at 64 × 36, with a script when one is given, and pixel counts
// over a region.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::movietesting {

using testing::Frame;
using testing::RGBA;

inline constexpr Rect frame{0, 0, 64, 36};
inline constexpr RGBA red{1, 0, 0, 1};
inline constexpr RGBA blue{0, 0, 1, 1};
inline constexpr RGBA grey{0.5f, 0.5f, 0.5f, 1};

using Script = std::optional<std::vector<std::string>>;

inline Frame draw(TransitionKind kind, const image::Image& from, const image::Image& to, double p, Rect extent = frame,
                  const Script& script = std::nullopt)
{
    return testing::render(
        TransitionRenderer::render(from, to, kind, p, extent, 30, std::nullopt, std::nullopt, script), extent);
}

// How many pixels of a region pass a test.
inline int count(const Frame& f, int x0, int y0, int x1, int y1, const std::function<bool(RGBA)>& test)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(f.at(x, y));
    return n;
}

} // namespace ravelmoss::movietesting
