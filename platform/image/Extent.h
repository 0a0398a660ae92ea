#pragma once

// Extents of the working space: pixels, origin at the bottom left, y up.

#include "base/Geometry.h"

namespace ravelmoss::image {

// An image's extent: a rectangle whose sides may each be infinite. Infinite
// sides are flags, never numbers, so transforms of infinite images stay free
// of NaN. The accessors answer ±infinity for infinite sides.
class Extent {
public:
    Extent() = default; // empty
    Extent(const Rect& r); // NOLINT: a finite rectangle is an extent
    static Extent infinite();

    bool isEmpty() const { return empty_; }
    bool isInfinite() const { return !empty_ && (openMinX_ || openMinY_ || openMaxX_ || openMaxY_); }
    bool openMinX() const { return openMinX_; }
    bool openMinY() const { return openMinY_; }
    bool openMaxX() const { return openMaxX_; }
    bool openMaxY() const { return openMaxY_; }

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double width() const { return maxX() - minX(); }
    double height() const { return maxY() - minY(); }

    // The finite rectangle; for an infinite extent, its finite part clipped
    // to `within`.
    Rect rect() const;
    Rect clipped(const Rect& within) const;

    Extent intersection(const Extent& o) const;
    Extent unionWith(const Extent& o) const;
    Extent transformed(const AffineTransform& t) const;
    bool contains(const Rect& r) const;

    bool operator==(const Extent&) const = default;

private:
    bool empty_ = true;
    bool openMinX_ = false, openMinY_ = false, openMaxX_ = false, openMaxY_ = false;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0; // meaningful only on closed sides
};

} // namespace ravelmoss::image
