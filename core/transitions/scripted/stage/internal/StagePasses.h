#pragma once

// What the smoke and the explosion share: their passes are drawn at a
// reduced scale and put back at full size.

#include "platform/image/Image.h"

namespace ravelmoss::stagepasses {

inline Rect scaledRect(const Rect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

// A picture drawn at pass scale s put back at full size.
inline image::Image atFullSize(const image::Image& picture, double s, const Rect& extent)
{
    if (s == 1)
        return picture.cropped(extent);
    return picture.transformed(AffineTransform::scale(1 / s, 1 / s)).cropped(extent);
}

} // namespace ravelmoss::stagepasses
