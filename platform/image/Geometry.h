#pragma once

// Rectangles, extents and affine transforms of the working space: pixels,
// origin at the bottom left, y up, double precision.

#include <optional>

namespace ravelmoss::image {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A finite rectangle. Empty when its width or height is not positive (or NaN).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool isFinite() const;

    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Empty rectangles give the other one (union) or an empty one (intersection).
    Rect intersection(const Rect& o) const;
    Rect unionWith(const Rect& o) const;
    // The smallest whole-pixel rectangle that holds this one.
    Rect integral() const;
    bool contains(const Rect& o) const;
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }

    bool operator==(const Rect&) const = default;
};

// (x, y) -> (a x + c y + tx, b x + d y + ty), as the drawing layer writes it.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double radians);

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This transform followed by `next`.
    Affine then(const Affine& next) const;
    std::optional<Affine> inverted() const;
    bool isIdentity() const { return *this == Affine{}; }
    bool isFinite() const;
    // Axis-aligned: maps rectangles onto rectangles (scales, flips, 90° turns).
    bool keepsAxes() const { return (b == 0 && c == 0) || (a == 0 && d == 0); }
    // Bounding box of a transformed rectangle.
    Rect apply(const Rect& r) const;

    bool operator==(const Affine&) const = default;
};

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
    Extent transformed(const Affine& t) const;
    bool contains(const Rect& r) const;

    bool operator==(const Extent&) const = default;

private:
    bool empty_ = true;
    bool openMinX_ = false, openMinY_ = false, openMaxX_ = false, openMaxY_ = false;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0; // meaningful only on closed sides
};

} // namespace ravelmoss::image
