#pragma once

// The retro game and home-computer transitions: the screen melting down in
// columns, a console battle's swirl, the rotating floor plane, a picture
// loaded from cassette and a dot-matrix printout. Each body is a pure
// function of its arguments and returns a picture cropped to the extent.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ravelmoss {

namespace TransitionRenderer {

// How many melt ticks each of the 160 columns waits before it falls: 4 for
// the first, each next one a tick more, less or the same, within 0…15.
const std::array<double, 160>& meltDelays();
// Each column's drop in pixels at this progress, for a frame `height` high.
std::vector<float> meltDrops(double progress, double height);
image::Image renderScreenMelt(const image::Image& from, const image::Image& to, const std::vector<float>& drops);

// The rotating floor's camera at this progress.
struct Mode7Camera {
    double tilt = 0, lift = 0, turn = 0, travel = 0, mix = 0, block = 0;
    bool operator==(const Mode7Camera&) const = default;
};
Mode7Camera mode7Camera(double progress, const Rect& extent);
image::Image renderMode7Floor(const image::Image& from, const image::Image& to, const Mode7Camera& camera);

// The image in blocks of `scale` about `centre`, cropped to `rect`; the
// image itself for blocks of 1.5 pixels or less.
image::Image pixellateImage(const image::Image& image, double scale, Point centre, const Rect& rect);
image::Image renderBattleSwirl(const image::Image& from, const image::Image& to, std::int64_t frame,
                               std::int64_t frames, double progress, const Rect& extent);

// The incoming picture loaded from cassette into a 4:3 screen inside a
// striped border; `frame` seeds the stripes.
image::Image renderTapeLoading(const image::Image& from, const image::Image& to, std::int64_t frame,
                               double progress, const Rect& extent);

// The fan-fold paper under the print head: the sheets' scale and placement,
// the feed, the pass being printed, the head's place and way, the dot pitch
// and the seed of the passes' offsets.
struct DotMatrixRecord {
    double scale = 0.66, top = 0, gap = 0, feed = 0, band = 0, head = 0, direction = 1, pitch = 1, seed = 3;
    bool operator==(const DotMatrixRecord&) const = default;
};
image::Image applyDotMatrix(const image::Image& from, const image::Image& to, const DotMatrixRecord& record);
// `frames` sets only the print head's motion blur.
image::Image renderDotMatrixPrint(const image::Image& from, const image::Image& to, std::int64_t frames,
                                  double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawScreenMelt(const TransitionCall& call);
Drawn drawMode7Floor(const TransitionCall& call);
Drawn drawBattleSwirl(const TransitionCall& call);
Drawn drawTapeLoading(const TransitionCall& call);
Drawn drawDotMatrixPrint(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
