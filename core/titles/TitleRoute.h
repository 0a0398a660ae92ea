#pragma once

#include "core/model/TextEffectKind.h"

#include <cstdint>

namespace ravelmoss {

// How a title with a text effect of some kind is drawn.
enum class TitleRoute : std::uint8_t {
    glyphs,    // laid out flat and animated per letter, word or line
    inScene,   // drawn into the picture itself (slams, glass letters, neon…)
    particles, // drawn as sprites that scatter or assemble the title
};

TitleRoute titleRoute(TextEffectKind kind);

} // namespace ravelmoss
