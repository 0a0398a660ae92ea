/*
 * Declares effect bodies that share one shape: each takes an EffectCall and returns an optional
 * image, so a caller can hold them in a table and treat them alike. The light and vision headers
 * reopen this same namespace with the same signature. A name used here and there would therefore
 * declare one function twice, and two definitions of it would clash when linking. The particle
 * bodies have a namespace of their own, where the Output alias is declared again.
 */
#pragma once

// The bodies the dispatch table names, one group per file that draws them.

#include "core/effects/EffectDispatch.h"

namespace ravelmoss::effectBodies {

using Output = std::optional<image::Image>;

// BuiltInFilterLooks.cpp
Output exposure(const EffectCall&);
Output saturation(const EffectCall&);
Output contrast(const EffectCall&);
Output temperature(const EffectCall&);
Output vibrance(const EffectCall&);
Output highlightsShadows(const EffectCall&);
Output hue(const EffectCall&);
Output tint(const EffectCall&);
Output vignette(const EffectCall&);
Output mono(const EffectCall&);
Output noir(const EffectCall&);
Output chrome(const EffectCall&);
Output instant(const EffectCall&);
Output fade(const EffectCall&);
Output process(const EffectCall&);
Output tonal(const EffectCall&);
Output transfer(const EffectCall&);
Output sepia(const EffectCall&);
Output invert(const EffectCall&);
Output posterize(const EffectCall&);
Output xRay(const EffectCall&);
Output blur(const EffectCall&);
Output zoomBlur(const EffectCall&);
Output bokeh(const EffectCall&);
Output tiltShift(const EffectCall&);
Output sharpen(const EffectCall&);
Output bloom(const EffectCall&);
Output gloom(const EffectCall&);
Output comic(const EffectCall&);
Output pixellate(const EffectCall&);
Output hexagons(const EffectCall&);
Output crystallize(const EffectCall&);
Output pointillize(const EffectCall&);
Output edges(const EffectCall&);
Output halftone(const EffectCall&);
Output twirl(const EffectCall&);
Output bump(const EffectCall&);
Output kaleidoscope(const EffectCall&);

// LookDispatcher.cpp: the film, video, photographic and retro-screen looks.
Output look(const EffectCall&);

// Clones.cpp
Output clones(const EffectCall&);

} // namespace ravelmoss::effectBodies
