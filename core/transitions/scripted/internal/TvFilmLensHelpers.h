#pragma once

// The small helpers of arithmetic that the wipe, lens, television and film
// transitions share.

#include "platform/image/Image.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>

namespace ravelmoss::scripted {

// The clamped Hermite step from e0 to e1; with e0 above e1 a falling step.
inline double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

inline double smooth01(double x) { return smoothstep(0, 1, x); }

// A rectangle as a kernel's (x, y, width, height).
inline image::Vec4 rectVector(const Rect& r) { return {float(r.x), float(r.y), float(r.width), float(r.height)}; }

// An opaque colour given in sRGB, over `extent`.
inline image::Image flatColour(double red, double green, double blue, const Rect& extent)
{
    return image::Image::constant(image::colorFromSRGB(red, green, blue)).cropped(extent);
}

} // namespace ravelmoss::scripted
