#pragma once

// A fixed 5 × 7 pixel font and the routine that writes a string in it over a
// picture, as the lettering of video recorders, camcorders, security cameras
// and computer displays: hard square cells in a colour, with a soft dark halo
// so that the text reads on any picture.

#include "platform/image/Image.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ravelmoss {

// The glyph of a character: rows from top to bottom, each five marks read
// left to right, '#' lit and '.' dark. The space has no rows; a character the
// font lacks (lower-case letters among them) gives nothing. Holds A–Z, 0–9,
// the signs : . - ? ! , ' " > / ( ) % & + = _, the recorder symbols ■ ◀ ▶
// and the space.
std::optional<std::span<const std::string_view>> pixelFontGlyphs(char32_t character);

// How many characters (user-perceived, so a carriage return and line feed
// count as one) a text has.
std::size_t pixelTextLength(std::string_view text);

// The lit cells of a text laid out from the top-left corner (x, top), in
// picture coordinates with y up: each character advances 6 cells whether the
// font has it or not, a line feed starts a new line 10 cells lower at x, and
// each glyph hangs its 7 rows below the pen's top. A carriage return and line
// feed pair is one character that the font lacks.
std::vector<Rect> pixelTextCells(std::string_view text, double x, double top, double cell);

// The picture with the text drawn over it, cropped to its extent: cells of
// side `cell` in `color` (working space) softened by a blur of 0.18 cell,
// over a dark halo of the cells grown by 0.7 cell, blurred alike, darkening
// the picture by at most 75 %. A text that lights no cell gives the picture
// back (cropped); so does a picture whose extent is not finite.
image::Image pixelTextOverlay(std::string_view text, const image::Image& picture, image::Color color, double x,
                              double top, double cell);

} // namespace ravelmoss
