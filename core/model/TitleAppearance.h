#pragma once

namespace ravelmoss {

// The whole-title look at one frame (`TextOverlay::appearance`); the effects
// that animate lines, words or letters are drawn on top of it. Not stored.
struct TitleAppearance {
    // 0: the title is not drawn.
    double opacity = 1;
    // Fractions of the frame width and height; positive right and down.
    double offsetX = 0;
    double offsetY = 0;
    // About the title's centre.
    double scale = 1;
    // Degrees clockwise.
    double rotation = 0;
    // The relative change of size over half a frame; 0 for none.
    double zoomBlur = 0;
    // Share of the text revealed; 0: nothing is drawn.
    double visibleFraction = 1;

    static constexpr TitleAppearance identity() { return {}; }

    bool operator==(const TitleAppearance&) const = default;
};

} // namespace ravelmoss
