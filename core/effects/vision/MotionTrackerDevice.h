#pragma once

// The static look of the motion tracker prop: a worn olive-green handheld
// instrument with a grip, side knobs, a coiled cord, a stitched strap,
// screws, a stamped legend, a dark bezel with red lamps and labels, a black
// gasket round the screen, and a glass layer over the screen. Every size is
// a multiple of the body's width, so the drawing scales with the device; the
// wear comes from fixed random streams, so every drawing of one rectangle is
// the same. Drawn in picture pixels, y up; any thread.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <string_view>

namespace ravelmoss::draw {
class BitmapContext;
class Font;
class Path;
} // namespace ravelmoss::draw

namespace ravelmoss::MotionTracker {

struct Panels {
    Rect bezel;
    Rect screen;
    bool operator==(const Panels&) const = default;
};

// The bezel and the screen of a body rectangle, each widened outward to
// whole pixels.
Panels panels(const Rect& body);

// The rectangle the housing is drawn over: room for the grip below, the
// knobs on the left, the cord on the right and the strap above.
Rect housingRect(const Rect& body);

// The rounded screen opening, corner radius 0.03 × the body's width.
draw::Path screenPath(const Rect& screen, double bodyWidth);

// The typographic width of the text set in one line with the font and kern.
double textWidth(std::string_view text, const draw::Font& font, double kern);

void drawScrew(draw::BitmapContext& c, Point centre, double r);
void drawHousing(draw::BitmapContext& c, const Rect& body, const Panels& panels);
void drawGlass(draw::BitmapContext& c, const draw::Path& screenPath, const Rect& screen);

// The drawings as images placed where they belong: the housing with
// transparent surroundings, and the transparent glass over the screen. The
// empty image when the rectangle is under a pixel or cannot be drawn.
image::Image housingImage(const Rect& body);
image::Image glassImage(const Rect& body);

} // namespace ravelmoss::MotionTracker
