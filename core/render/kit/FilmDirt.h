#pragma once

// The small drawing routines that transitions and looks share, built on the
// seeded draws so that every frame draws the same way each time: blobs of
// dirt, hairs, old-film scratches, film dirt, hairs entering from the
// picture's edge, lightning's jagged lines, handwriting, a coffee-cup ring
// and an aeroplane silhouette. Drawing routines use whatever fill colour,
// stroke colour and blend the caller has set, unless stated otherwise;
// coordinates are the context's (y up). Seeds wrap as unsigned 64-bit
// integers.

#include "base/Geometry.h"
#include "platform/draw/Path.h"

#include <cstdint>
#include <vector>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

// A closed smooth blob of 5 to 8 corners around `centre`, at most `size`
// across before its stretch, the same for the same arguments.
draw::Path blobPath(std::uint64_t seed, Point centre, double size);

// A wandering hair of `length` from `start`: the start and 14 to 27 further
// points. It heads along `angle`, or along an angle drawn from the seed when
// `randomAngle` is set, and curls as the seed chooses.
std::vector<Point> hairPoints(std::uint64_t seed, double angle, bool randomAngle, Point start, double length);

// Strokes a hair as smooth segments, each with its own width: thickest near
// 38 % of its length, 0.35 × width from 77 % on. Nothing for fewer than
// three points.
void strokeHair(const std::vector<Point>& points, draw::BitmapContext& context, double width);

// A jagged line of 129 points from start to end by midpoint displacement,
// each displacement up to roughness × the length, shrinking pass by pass.
// The coarse course follows seed A; the fine detail seed B unless `allA`.
std::vector<Point> jaggedPoints(std::uint64_t seedA, std::uint64_t seedB, bool allA, Point start, Point end,
                                double roughness);

// Old-film scratches across `rect`, changing every six frames and
// jittering every frame: round(4 × amount) candidates, each showing with a
// chance of 0.7, all stroked at once with `lineWidth`.
void filmScratches(draw::BitmapContext& context, std::int64_t frame, double lineWidth, double amount,
                   const Rect& rect);

// Film dirt in `rect`: round(8 × amount) filled specks of sizes relative to
// `size`, and up to two short hairs of width about `hairWidth`.
void drawFilmDirt(draw::BitmapContext& context, std::uint64_t seed, double amount, const Rect& rect, double size,
                  double hairWidth);

// One long hair entering `rect` from an edge chosen by the seed, heading
// into the picture; its free end sways with `driftSeed` while the root stays.
void drawEdgeHair(draw::BitmapContext& context, std::uint64_t seed, std::uint64_t driftSeed, double size,
                  const Rect& rect, double width);

// Handwriting from (startX, baselineY) over at most width − 2 × letterSize:
// words of cursive letters, each word one point list. Empty when the width
// is at most twice the letter size (or the sizes are not positive numbers).
std::vector<std::vector<Point>> instantPhotoMarks(std::uint64_t seed, double startX, double baselineY, double width,
                                                  double letterSize);

// A coffee-cup stain: a faint disc, three broken rings of noisy width and
// opacity, and a small blot, in brown.
void coffeeRing(draw::BitmapContext& context, std::uint64_t seed, Point centre, double radius);

// An aeroplane seen from above, centred on the origin with its nose towards
// +x, `size` long; fill it with the non-zero rule.
draw::Path aeroplanePath(double size);

} // namespace ravelmoss
