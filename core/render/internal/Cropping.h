#pragma once

#include "platform/image/Image.h"

#include <limits>
#include <vector>

namespace ravelmoss::render {

// The image cropped to an extent that may be infinite on some sides. A side
// open only at its low end cannot be said as a crop rectangle, so that axis
// is left uncropped (no image of ours has such an extent).
inline image::Image croppedToExtent(const image::Image& image, const image::Extent& extent)
{
    if (extent.isEmpty()) return image::Image();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Rect r{-inf, -inf, inf, inf};
    if (!extent.openMinX()) {
        r.x = extent.minX();
        r.width = extent.openMaxX() ? inf : extent.maxX() - extent.minX();
    }
    if (!extent.openMinY()) {
        r.y = extent.minY();
        r.height = extent.openMaxY() ? inf : extent.maxY() - extent.minY();
    }
    return image.cropped(r);
}

// Opaque black over the rectangle: the fallback of drawn pictures and masks.
inline image::Image blackCroppedTo(const Rect& rect)
{
    if (!rect.isFinite()) return image::Image();
    return image::Image::constant({0, 0, 0, 1}).cropped(rect);
}

// The whole-pixel rectangle holding every mark grown by the margin, within
// `within`: where a drawn and blurred mask can be anything but black.
inline Rect boundsOfMarks(const std::vector<Rect>& marks, double margin, const Rect& within)
{
    Rect bounds;
    for (const Rect& mark : marks) bounds = bounds.unionWith(mark.insetBy(-margin, -margin));
    return bounds.integral().intersection(within);
}

} // namespace ravelmoss::render
