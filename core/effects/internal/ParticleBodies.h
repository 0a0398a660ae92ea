#pragma once

// The bodies of the particle and tracking kinds that the dispatch table
// names (core/effects/particles/ParticleBodies.cpp).

#include "core/effects/EffectDispatch.h"

namespace ravelmoss::particleBodies {

using Output = std::optional<image::Image>;

Output confettiDrop(const EffectCall&);
Output snowfall(const EffectCall&);
Output cherryBlossom(const EffectCall&);
Output fallingLeaves(const EffectCall&);
Output bubbles(const EffectCall&);
Output fireworks(const EffectCall&);
Output embers(const EffectCall&);
Output fireflies(const EffectCall&);
Output sunlitDust(const EffectCall&);
Output glowingFingertip(const EffectCall&);
Output spellSparks(const EffectCall&);
Output voiceprint(const EffectCall&);

} // namespace ravelmoss::particleBodies
