#pragma once

// The looks the look dispatcher hands on, by the file that draws them.

#include "core/effects/EffectRenderer.h"

#include <cstdint>

namespace ravelmoss::looks {

// What every look may read.
struct LookCall {
    const Effect& effect;
    const image::Image& image;
    const std::optional<image::Image>& previous;
    const std::optional<EffectRenderer::Listening>& listening;
    Rect rect;
    double height;
    double time;
    std::int64_t frame30; // ⌊30 × time⌋
    std::int64_t frame24; // ⌊24 × time⌋

    double value(std::string_view key) const { return effect.value(key); }
};

// FilmLooks.cpp
image::Image oldFilm(const LookCall&);
image::Image super8(const LookCall&);

// VideoAndBroadcastLooks.cpp
image::Image vhs(const LookCall&);
image::Image crtTV(const LookCall&);
image::Image scanlines(const LookCall&);
image::Image hologram(const LookCall&);
image::Image camcorder(const LookCall&);
image::Image nightVision(const LookCall&);
image::Image securityCamera(const LookCall&);

// PixelArtLooks.cpp
image::Image gameBoy(const LookCall&);
image::Image colourClash(const LookCall&);
image::Image cga(const LookCall&);

} // namespace ravelmoss::looks
