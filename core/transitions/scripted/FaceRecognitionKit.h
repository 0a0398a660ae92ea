#pragma once

// The small operations that the facial-recognition transition and its
// display share: the running clock text of its readouts, a box with two cut
// corners, the glow behind thin display lines, the cold grade of the
// pictures, the faint glare bands across the screen, and its lines of text.
// Each is a pure function of its arguments; any render thread may call them.

#include "platform/draw/Color.h"
#include "platform/draw/Path.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss {

namespace draw {
class BitmapContext;
class Font;
} // namespace draw

// "hh:mm:ss" of seconds + frames / 30 (30 frames a second, whatever the
// project's rate), and with withFrames " ff", the frame within the second.
// Each part is truncated toward zero.
std::string timecodeText(bool withFrames, std::int64_t frames, double seconds);

// The outline of `rect` with its top-left and bottom-right corners (y up)
// cut by `cut`; the plain rectangle for a cut of 0.
draw::Path chamferedRectPath(const Rect& rect, double cut);

// The overlay over a soft glow of itself: blurred by max(0.005 × size, 1.5),
// its alpha scaled by alphaScale and held to 1, reaching 3 blur radii past
// the overlay's extent.
image::Image hudGlow(const image::Image& overlay, double alphaScale, double size);

// The picture darkened in its mid-tones, washed towards grey and tinted blue
// by `amount` (0…1); the picture itself at 0 or less.
image::Image coldGrade(const image::Image& image, double amount);

// Three faint white slanted bands across `rect` (drawn from its origin),
// drifting by 5 % of its width as progress runs from 0 to 1.
void drawGlareBands(draw::BitmapContext& context, const Rect& rect, double progress);

// The display's text: one line in the font and colour, each character
// followed by 0.12 of the font's size, its baseline's left end at `at`;
// right-aligned lines end at `at` instead. Nothing without a font.
void drawHudText(draw::BitmapContext& context, std::string_view text, const std::optional<draw::Font>& font,
                 draw::Color colour, Point at, bool rightAligned = false);
// The typographic width of such a line; 0 without a font.
double hudTextWidth(std::string_view text, const std::optional<draw::Font>& font);

} // namespace ravelmoss
