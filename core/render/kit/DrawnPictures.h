#pragma once

// Pictures drawn with the drawing layer and handed on as images: an opaque
// colour picture, a colour picture with transparency and a grey mask (white
// on black), each drawn in the coordinates of the rectangle asked for (its
// lower-left corner at the bitmap's, y up, one unit per pixel) and placed
// there. The result's extent is the rectangle's origin with its size rounded
// up to whole pixels. Also the fixed pictures and masks built with them and
// the two look tables the looks draw once and keep.
//
// Fallbacks: a rectangle whose rounded-up size is below one pixel, a bitmap
// that cannot be made: opaque black cropped to the rectangle (pictures and
// masks) or the empty image (clear pictures). A rectangle that is not finite
// gives the empty image. The drawing does not run then. Any thread may draw;
// nothing is kept between calls but the look tables.

#include "core/render/CompositingPrimitives.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ravelmoss {

// An opaque sRGB picture, black before drawing; the context's defaults
// (black fill and stroke, line width 1).
image::Image drawnImage(const Rect& rect, const DrawingAction& drawing);
// An sRGB picture with premultiplied alpha, transparent before drawing.
image::Image drawnClearImage(const Rect& rect, const DrawingAction& drawing);
// An 8-bit grey mask, black before drawing, white fill and stroke.
image::Image drawnMask(const Rect& rect, const DrawingAction& drawing);

// Members: each takes the rectangle first, then its own values.

// The print `card` filled white with a coffee ring (seed 7) near its top
// right corner.
image::Image instantPhotoCardImage(const Rect& rect, const Rect& card);
// A red grease-pencil line through the first `count` points (mapped by the
// transform), 0.03 × size wide, rounded; count 0 draws nothing.
image::Image greasePencilImage(const Rect& rect, const AffineTransform& transform, const std::vector<Point>& points,
                               std::int64_t count, double size);
// The loupe's soft shadow: a black disc at alpha 0.6 offset below right of the
// centre.
image::Image loupeShadowImage(const Rect& rect, Point centre, double radius);

// Masks.
image::Image scratchesMask(const Rect& rect, std::int64_t frame, double lineWidth, double amount, const Rect& area);
// The gate: `gate` inset by 0.012 × size, corners rounded by 0.07 × size.
image::Image gateMask(const Rect& rect, double size, const Rect& gate);
image::Image roundedRectMask(const Rect& rect, const Rect& shape, double cornerRadius);
image::Image rectMask(const Rect& rect, const Rect& shape);
// Grid lines max(size ÷ 700, 1) wide at fmod(offset, spacing) + k × spacing
// up to the area's far edges. A spacing that is not a positive number draws
// no lines (they would never reach the edge).
image::Image gridLinesMask(const Rect& rect, double size, double offsetX, double offsetY, double spacing,
                           const Rect& area);
// The aeroplane of `size`, nose turned by `angle` radians, centred at (x, y).
image::Image aeroplaneMask(const Rect& rect, double x, double y, double angle, double size);
// A ragged dot: 40 corners at a × b × (0.9 + 0.2 u(seed + 900, i)) from the centre.
image::Image cueDotMask(const Rect& rect, std::uint64_t seed, double a, double b, Point centre);
// 4 − count vertical scratches across the area (count 0 to 4).
image::Image scratchLinesMask(const Rect& rect, std::int64_t count, std::uint64_t seed, const Rect& area,
                              double width, double height);
image::Image leaderRingsMask(const Rect& rect, double size, Point centre);
// Six specks the same for every seed, and one hair that trembles with it.
image::Image reelDirtMask(const Rect& rect, std::uint64_t seed, double size, const Rect& area, double width,
                          double height);
image::Image circleMask(const Rect& rect, Point centre, double radius);
// The pie swept by a hand turning clockwise from twelve o'clock through
// `fraction` of a full turn (a fraction of 1 or more fills the disc).
image::Image clockSweepMask(const Rect& rect, Point centre, double radius, double fraction);
// White from (area's minX, lineY), `width` wide, up to the area's top.
image::Image belowLineMask(const Rect& rect, double lineY, double width, const Rect& area);
// A band 2 high centred on lineY, from the area's minX, `width` wide.
image::Image scanLineMask(const Rect& rect, double lineY, double width, const Rect& area);
// `shape` inset by `inset`, corners rounded by 0.05 × f × g.
image::Image slideWindowMask(const Rect& rect, const Rect& shape, double inset, double f, double g);

// The cross-process colour cube: 32³ entries of red, green, blue, alpha
// floats, red index fastest, for a colour-cube filter in sRGB. Built once.
const std::shared_ptr<const std::vector<float>>& crossProcessCube();
// The synthwave gradient strip, 256 × 1 at the origin: five colours from
// deep violet to pale gold, left to right. Built once.
const image::Image& synthwaveGradient();

} // namespace ravelmoss
