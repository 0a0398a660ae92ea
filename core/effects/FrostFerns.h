#pragma once

// Pictures of frost ferns for the cold-breath effect: a face sheet (a map of
// a head in longitude and latitude, 234 pixels a radian round its centre,
// with three clusters of small ferns and a rime of tiny diamonds) and pairs
// of window panes (sharp and soft) with ferns growing in from the edges, one
// pair per aspect ratio. Ferns are thousands of thin triangles grown from
// seeded draws, gathered into 64 paths by growth level and shade and filled
// into an 8-bit picture:
//   red   frost coverage
//   green (level + 0.5) / 16 × coverage, the stroke's growth order
//   blue  (shade + 1) / 4 × coverage
// so green and blue divided by red give the uppermost stroke's order and
// shade. The pictures never change; the kernels reveal them level by level.
// Drawn pictures are kept (panes: the few most recent aspects), and drawing
// never holds a lock: two threads may draw one picture, the first kept.

#include "base/Geometry.h"
#include "platform/draw/Path.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>

namespace ravelmoss::FrostFerns {

// 64 paths, index 4 × level + shade.
using PathSet = std::array<draw::Path, 64>;

// The paths and the draw counter of one picture.
struct DrawingState {
    PathSet paths;
    std::int64_t counter = 0;
};

struct Panes {
    image::Image sharp;
    image::Image soft;
};

// The seeded draw u(n): a value in [0, 1).
double u(std::int64_t n);

// The panes for a frame of width ÷ height `aspect`, keyed by round(100 ×
// aspect); aspects beyond 1:4 and 4:1 draw as those, so a pane is never
// taller or wider than four times the other side.
Panes panes(double aspect);
// Pane pairs kept at most.
constexpr int panesKept = 4;

// The 1024 × 1024 face sheet.
image::Image faceSheet();

// One pane: width × round(width ÷ aspect) pixels with up to `clusters`
// clusters of ferns near the edges.
image::Image drawPane(int width, int clusters, std::int64_t seed, double aspect);

// One frond: pinnae in pairs with lobes along a stem from `start`.
void growFrond(DrawingState& state, bool compact, Point start, double angle, double length, double order, double width);

// One rime diamond of half-diagonal `size` at growth order `value`.
void addDiamond(PathSet& paths, Point centre, double size, double value);

// The paths filled into a picture in level then shade order.
image::Image rasterize(int width, int height, const PathSet& paths);

} // namespace ravelmoss::FrostFerns
