#pragma once

// Spell sparks: wherever a tracked hand points, a trail of tiny white-hot
// sparks is shed along the fingertip's path; each drifts off, slows, sinks,
// twinkles and cools through orange to red before it fades, and the
// fingertip glows while it points. Sparks are rebuilt every frame from the
// hand track and the time.

#include "base/Geometry.h"
#include "core/effects/GlowGenerator.h"
#include "core/media/HandPath.h"
#include "platform/image/Image.h"

#include <optional>
#include <vector>

namespace ravelmoss {

class HandPoseFinder;

namespace SpellSparks {

// What the layer brings: its hand tracks and the seconds since it began.
struct LayerHands {
    HandPath path;
    double seconds = 0;
};

// A slow figure round the middle of the picture, for the library's icons.
HandPath demoHandPath(double time);

// A track made from the hands found live in the recent frames of this
// canvas; none when nothing was found within `span` seconds.
std::optional<HandPath> trackedHands(const image::Image& picture, const Rect& rect, double t, double span,
                                     const HandPoseFinder& finder);

// The sparks shed by the pointing samples of the last 5L seconds.
std::vector<RetroKernels::Glow> sparkTrail(const HandPath& path, double time, double life, double amount,
                                           const Rect& rect, double enlarge);

// The effect over the picture. `layer` is the layer's own tracks when it
// has them; `demo` draws the figure of the icons.
image::Image render(const image::Image& picture, const std::optional<LayerHands>& layer, bool demo,
                    const Rect& rect, double t, double amount, double linger, double enlarge,
                    const HandPoseFinder& finder);

} // namespace SpellSparks

} // namespace ravelmoss
