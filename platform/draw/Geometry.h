#pragma once

#include <cmath>

namespace ravelmoss::draw {

// Plain geometry in the drawing layer's coordinates: y grows upwards and one
// unit is one pixel unless a transform says otherwise.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect unitedWith(const Rect& other) const
    {
        if (isEmpty())
            return other;
        if (other.isEmpty())
            return *this;
        double x0 = std::fmin(x, other.x), y0 = std::fmin(y, other.y);
        double x1 = std::fmax(maxX(), other.maxX()), y1 = std::fmax(maxY(), other.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool operator==(const Rect&) const = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise for positive angles (y up).
    static AffineTransform rotation(double radians)
    {
        double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }
    // This transform applied first, then `next`.
    AffineTransform then(const AffineTransform& next) const
    {
        return {a * next.a + b * next.c,   a * next.b + b * next.d,
                c * next.a + d * next.c,   c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const AffineTransform&) const = default;
};

// A colour as four components from 0 to 1, not premultiplied and
// sRGB-encoded. Grey bitmaps take a colour's luminance; Color::grey gives
// a level exactly.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color grey(double level, double alpha = 1) { return {level, level, level, alpha}; }
    bool operator==(const Color&) const = default;
};

} // namespace ravelmoss::draw
