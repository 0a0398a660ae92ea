#pragma once

// A photographer's contact sheet: the outgoing frame pulls back into a sheet
// of film strips; a grease pencil rings the next frame and a loupe pushes
// into it.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ravelmoss::draw {
struct TextLine;
}

namespace ravelmoss::transitions {
Drawn drawContactSheet(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderContactSheet(const image::Image& from, const image::Image& to, double progress,
                                const Rect& extent);

// The edge numbers printed under frame `frame` (0…7) of strip `strip`: n and
// n followed by "A", n = 21 − 8 × strip + frame, so the numbers run on from
// strip to strip towards lower strips.
std::array<std::string, 2> contactStripLabels(int strip, int frame);

// The label set in "Helvetica-Bold" at `size`, made once and kept in a
// process-wide cache of at most `edgeNumberLinesLimit` lines (the least
// recently used leave first; a line that left is made again). Null when the
// font is missing. Any thread.
std::shared_ptr<const draw::TextLine> edgeNumberLine(const std::string& label, double size);
inline constexpr std::size_t edgeNumberLinesLimit = 512;
// How many lines the cache holds now.
std::size_t edgeNumberLinesKept();

} // namespace ravelmoss::TransitionRenderer
