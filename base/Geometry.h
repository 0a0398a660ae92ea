#pragma once

// The one set of plane geometry every layer shares: points, sizes,
// rectangles and affine transforms in double precision. Which way y grows is
// the caller's convention (the image and drawing layers put the origin at the
// bottom left, y up); nothing here depends on it.

#include <optional>

namespace ravelmoss {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle. Empty when its width or height is not positive (or NaN).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool isFinite() const;

    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Grown by `d` on every side.
    Rect outsetBy(double d) const { return insetBy(-d, -d); }
    // Empty rectangles give the other one (union) or an empty one (intersection).
    Rect intersection(const Rect& o) const;
    Rect unionWith(const Rect& o) const;
    // The smallest whole-pixel rectangle that holds this one.
    Rect integral() const;
    bool contains(const Rect& o) const;
    // Whether the two share an area: touching edges and empty rectangles do not.
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }

    bool operator==(const Rect&) const = default;
};

// (x, y) -> (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise for positive angles when y grows upwards. Exact
    // quarter turns keep the axes exactly.
    static AffineTransform rotation(double radians);

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of a transformed rectangle.
    Rect apply(const Rect& r) const;
    // This transform followed by `next`.
    AffineTransform then(const AffineTransform& next) const;
    std::optional<AffineTransform> inverted() const;
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool isFinite() const;
    // Axis-aligned: maps rectangles onto rectangles (scales, flips, 90° turns).
    bool keepsAxes() const { return (b == 0 && c == 0) || (a == 0 && d == 0); }

    bool operator==(const AffineTransform&) const = default;
};

} // namespace ravelmoss
