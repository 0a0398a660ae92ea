#pragma once

// Helpers of the smoke, fire and stage transitions' tests: a kind drawn
// through the dispatch, with its setting, at 64 × 36.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include <optional>

namespace ravelmoss::stagetesting {

using testing::Frame;
using testing::RGBA;

inline constexpr Rect frame{0, 0, 64, 36};
inline constexpr RGBA red{1, 0, 0, 1};
inline constexpr RGBA green{0, 1, 0, 1};
inline constexpr RGBA blue{0, 0, 1, 1};
inline constexpr RGBA grey{0.5f, 0.5f, 0.5f, 1};

inline Frame draw(TransitionKind kind, const image::Image& from, const image::Image& to, double p, int frames = 30,
                  std::optional<double> setting = std::nullopt, Rect extent = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, extent, frames, std::nullopt, setting),
                           extent);
}

} // namespace ravelmoss::stagetesting
