#pragma once

#include "core/model/TextEffect.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// A title cut into glyphs for the effects that animate its letters, words or
// lines, or break it into particles.
//
// The per-glyph engine and the particle drawing are not built yet: until
// they are, `animate` and `draw` give nothing, and the callers take their
// fallbacks (the flat title, or nothing while a particle effect owns the
// title). The queries below are already what those paths will use.
class TitleSprites {
public:
    // The layers of a glyph, bottom to top.
    enum class Layer { shadow = 0, outline = 1, trace = 2, field = 3, fill = 4 };

    // The title at a frame with its glyphs animated, only `layer` when one is
    // given; nothing when it can't be drawn this way.
    static std::optional<image::Image> animate(const TextOverlay& title, std::int64_t frame,
                                               const TitleAppearance& appearance, std::int64_t frameRate,
                                               std::optional<Layer> layer, double w, double h);
    // The title scattered or assembled by a particle effect at a frame.
    static std::optional<image::Image> draw(const TextOverlay& look, const TextEffect& effect, std::int64_t frame,
                                            const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                            double h);

    // The number of units (the whole title, lines, words or letters) the
    // title's drawn glyphs group into on a w × h canvas: a glyph is a
    // character with ink, a line a laid-out line, a word a run of characters
    // that are not white space. 0 when nothing is drawn; 1 when the title
    // can't be laid out.
    static std::int64_t unitCount(const TextOverlay& title, TitleUnit unit, double w, double h);
    // Atlas pixels per canvas pixel for the title's magnified glyphs: the
    // largest magnification its part effects ask for, at most 6, lowered by
    // whole steps until the glyphs stay within the pixel budget.
    static double atlasFineness(const TextOverlay& title, double height);
    // The mean lit level of a neon sign's units at a frame counted from the
    // title's start.
    static double neonLitFraction(const TextOverlay& title, const TextEffect& effect, std::int64_t t, double w,
                                  double h);
};

} // namespace ravelmoss
