#pragma once

// The playful transitions: concert lasers through haze and a station's
// split-flap board. Each body is a pure function of its arguments (the
// letters' atlas is drawn once and kept) and returns a picture cropped to
// the extent.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss {

namespace TransitionRenderer {

// `frames` is the transition's length; the beams move with p × (frames + 1).
image::Image renderLaserShow(const image::Image& from, const image::Image& to, std::int64_t frames, double progress,
                             const Rect& extent);

// The board's modules, their timing and how much of the board shows.
struct SplitFlapSettings {
    double columns = 1, rows = 1, clock = 0, flap = 0.1, steps = 2, shutter = 0, shown = 0, seed = 21;
    bool operator==(const SplitFlapSettings&) const = default;
};
SplitFlapSettings splitFlapSettings(double progress, std::int64_t frames, const Rect& extent);
image::Image renderSplitFlap(const image::Image& from, const image::Image& to, const SplitFlapSettings& settings);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call);
Drawn drawSplitFlap(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
