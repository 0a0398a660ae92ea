#pragma once

// The pictures the per-glyph animation lays over or under its sprites: the
// laser's glow and sparks, the highlighter and underline marks, and the star
// glint. Canvas space throughout (pixels, origin bottom left, y up).

#include "core/model/TextEffect.h"
#include "core/titles/TitleSprites.h"
#include "platform/image/Image.h"

#include <functional>
#include <optional>
#include <vector>

namespace ravelmoss::TitleGlyphs {

// One frame of a laserEtch effect.
struct LaserSpot {
    std::vector<TitleSprites::Glyph> glyphs;
    // The animation unit of a glyph index.
    std::function<std::int64_t(std::int64_t)> unit;
    std::int64_t frame = 0;     // within the effect
    std::int64_t frameRate = 30;
    double fontSize = 0;        // canvas pixels
    double length = 1;          // frames each unit takes to etch
    double delay = 0;           // frames between the starts of units
    bool playsOut = false;

    struct Spark {
        Point from, to;
        // A fraction of its life: 0 at birth, below 1 while it lives.
        double age = 0;
        bool operator==(const Spark&) const = default;
    };

    // The living sparks of glyph i along its (canvas) route, drawn where
    // `transform` puts the glyph.
    std::vector<Spark> sparks(std::int64_t i, const std::vector<Point>& route, const AffineTransform& transform) const;
    // The route point the laser is at on frame e, or nothing when the glyph
    // has no laser then.
    std::optional<std::size_t> tipIndex(std::int64_t i, std::int64_t e, std::size_t n) const;
};

// The glow of every laser tip and the streaks of the sparks thrown in the
// last 0.45 seconds, drawn at half resolution; nothing when there are none
// or they lie outside the canvas.
std::optional<image::Image> laserEtchGlow(double width, double height,
                                          const std::function<AffineTransform(std::int64_t)>& transformOf,
                                          const LaserSpot& spot);

// The runs of marked glyphs: consecutive marked words of one line, as high
// as the line's ink.
std::vector<Rect> markRuns(const TextEffect& effect, const std::vector<TitleSprites::Glyph>& glyphs);
// The marks of a highlighter or underline effect at a frame of the title,
// revealed left to right; nothing before it starts or while nothing shows.
std::optional<image::Image> drawMarks(const TextEffect& effect, std::int64_t frame,
                                      const std::vector<TitleSprites::Glyph>& glyphs, double pointSize);
// One mark's picture, origin at (0, 0), at least 2 × 2 pixels.
image::Image markStroke(const TextEffect& effect, double width, double height);
// The shared four-pointed star, 512 × 512.
std::optional<image::Image> starGlint();

} // namespace ravelmoss::TitleGlyphs
