#pragma once

// The movie and television transitions: the jump to light speed, the time
// jump, the digital rain, the route across an old map, trailer title cards
// and the green computer terminal. Each body is a pure function of its arguments
// (the card masks and the glyph atlas are made once and kept) and returns a
// picture cropped to the extent.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

namespace TransitionRenderer {

image::Image renderHyperspace(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
// The blue cloud tunnel over the extent, drawn at half size; plain blue
// without its kernel.
image::Image hyperTunnelImage(const Rect& extent, Point centre, double time, double blur);

// A grey picture of one character a cell, at the origin, row 0 at the top.
struct GlyphAtlas {
    image::Image picture;
    double cellWidth = 0, cellHeight = 0;
    int columns = 1;
};
GlyphAtlas glyphAtlas(const std::vector<std::string>& characters, std::string_view fontName, int columns,
                      bool mirrored, double scale, double cellWidth, double cellHeight);
// The half-width katakana and the digits, mirrored, made once.
const GlyphAtlas& katakanaAtlas();
image::Image renderDigitalRain(const image::Image& from, const image::Image& to, std::int64_t frames,
                               double progress, const Rect& extent);

// Electric arcs at a point low in the frame, a burst of smoke hiding the
// cut, then two tracks of fire on the next shot; `frame` times the arcs.
image::Image renderTimeJump(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                            const Rect& extent);

image::Image renderMapRoute(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

// `lines` are the script's lines; none gives the built-in ones.
image::Image renderTrailerCard(const image::Image& from, const image::Image& to,
                               const std::vector<std::string>& lines, std::int64_t frame, double progress,
                               const Rect& extent);
image::Image renderComputerTerminal(const image::Image& from, const image::Image& to,
                                    const std::vector<std::string>& lines, std::int64_t frame, std::int64_t frames,
                                    double progress, const Rect& extent);
// A script line broken at spaces into screen lines of at most `columns`
// characters; a longer word is cut.
std::vector<std::string> wrapTerminalLine(std::string_view line, std::size_t columns);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawHyperspace(const TransitionCall& call);
Drawn drawTimeJump(const TransitionCall& call);
Drawn drawDigitalRain(const TransitionCall& call);
Drawn drawMapRoute(const TransitionCall& call);
Drawn drawTrailerCard(const TransitionCall& call);
Drawn drawComputerTerminal(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
