#pragma once

// The digital rain: green glyphs fall over the outgoing picture and leave
// the incoming one. The glyph atlas is made once and kept.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "core/transitions/scripted/GlyphAtlas.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawDigitalRain(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The half-width katakana and the digits, mirrored, made once.
const GlyphAtlas& katakanaAtlas();
image::Image renderDigitalRain(const image::Image& from, const image::Image& to, std::int64_t frames,
                               double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
