#pragma once

// The bodies of the light, weather and energy kinds that the dispatch table
// names, one group per file that draws them.

#include "core/effects/EffectDispatch.h"

namespace ravelmoss::effectBodies {

// LensFlare.cpp: lensFlare, spectralStar, lightShafts, prismFilter.
std::optional<image::Image> lensFlare(const EffectCall&);

// MirrorBall.cpp
std::optional<image::Image> mirrorBall(const EffectCall&);

// Rainfall.cpp
std::optional<image::Image> rainfall(const EffectCall&);

// Sandstorm.cpp
std::optional<image::Image> sandstorm(const EffectCall&);

// GroundFog.cpp
std::optional<image::Image> groundFog(const EffectCall&);

// KineticWall.cpp
std::optional<image::Image> kineticWall(const EffectCall&);

// ColdBreath.cpp
std::optional<image::Image> coldBreath(const EffectCall&);

// ElectricPower.cpp
std::optional<image::Image> electricPower(const EffectCall&);

// GoldenHour.cpp
std::optional<image::Image> goldenHour(const EffectCall&);

} // namespace ravelmoss::effectBodies
