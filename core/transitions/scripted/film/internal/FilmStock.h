#pragma once

// What the film transitions share: the frame's seeded draws, a picture
// moved by an offset and a picture's bounds.

#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::filmstock {

// Draw k of the frame's seeded sequence.
inline double u(std::int64_t seed, std::uint64_t k) { return seededRandoms(std::uint64_t(seed), k); }

inline image::Image moved(const image::Image& picture, double dx, double dy)
{
    return picture.transformed(AffineTransform::translation(dx, dy));
}

inline Rect boundsOf(const image::Image& picture, const Rect& fallback)
{
    return picture.extent().isInfinite() ? fallback : picture.extent().rect();
}

} // namespace ravelmoss::filmstock
