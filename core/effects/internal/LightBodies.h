#pragma once

// The bodies of the light, weather and energy kinds that the dispatch table
// names, one group per file that draws them.

#include "core/effects/EffectDispatch.h"

namespace ravelmoss::effectBodies {

// LensFlare.cpp: lensFlare, spectralStar, lightShafts, prismFilter.
std::optional<image::Image> lensFlare(const EffectCall&);

// GoldenHour.cpp
std::optional<image::Image> goldenHour(const EffectCall&);

} // namespace ravelmoss::effectBodies
