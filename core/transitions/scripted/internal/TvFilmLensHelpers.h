#pragma once

// The small helpers of arithmetic that the wipe, lens, television and film
// transitions share.

#include "base/Numeric.h"
#include "platform/image/Image.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>

namespace ravelmoss::scripted {

// The clamped Hermite step from e0 to e1; with e0 above e1 a falling step.
using ravelmoss::smoothstep;

inline double smooth01(double x) { return smoothstep(0, 1, x); }

// A rectangle as a kernel's (x, y, width, height).
inline image::Vec4 rectVector(const Rect& r) { return {float(r.x), float(r.y), float(r.width), float(r.height)}; }

// An opaque colour given in sRGB, over `extent`.
inline image::Image flatColour(double red, double green, double blue, const Rect& extent)
{
    return image::Image::constant(image::colorFromSRGB(red, green, blue)).cropped(extent);
}

} // namespace ravelmoss::scripted
