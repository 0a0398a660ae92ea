/*
 * Rectangles are combined through their edges, which are then turned back into origin and size.
 * Empty ones are settled first, because they still carry a position. Transforms are plain values,
 * so each operation returns a new one.
 */
#include "base/Geometry.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

bool Rect::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
}

Rect Rect::intersection(const Rect& o) const
{
    if (isEmpty() || o.isEmpty()) return {};
    double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& o) const
{
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

Rect Rect::integral() const
{
    if (isEmpty()) return {};
    // A hair of tolerance so that 10.000000001 does not grow a whole pixel.
    const double e = 1e-7;
    // The tolerance can close a sliver entirely: x 10 with width 1e-8 gives 10 for both edges, so
    // the minimum of 1 below keeps it one pixel wide.
    double x0 = std::floor(x + e), y0 = std::floor(y + e);
    double x1 = std::ceil(maxX() - e), y1 = std::ceil(maxY() - e);
    return {x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)};
}

bool Rect::contains(const Rect& o) const
{
    return !o.isEmpty() && o.x >= x && o.y >= y && o.maxX() <= maxX() && o.maxY() <= maxY();
}

AffineTransform AffineTransform::rotation(double radians)
{
    double c = std::cos(radians), s = std::sin(radians);
    // Exact quarter turns keep the axes exactly, so no stray 6e-17 terms.
    if (std::fabs(c) < 1e-15) c = 0;
    if (std::fabs(s) < 1e-15) s = 0;
    return {c, s, -s, c, 0, 0};
}

// The translation passes through n's linear part too: a shift by 1 followed by a scale of 2 gives
// tx 2, while the opposite order gives 1.
AffineTransform AffineTransform::then(const AffineTransform& n) const
{
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

std::optional<AffineTransform> AffineTransform::inverted() const
{
    double det = a * d - b * c;
    // Written as a negated comparison so that a NaN determinant is refused as well.
    if (!(std::fabs(det) > 1e-300) || !isFinite()) return std::nullopt;
    AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // Undoes the shift after the inverse scaling: scale 2 with tx 6 gives a 0.5 and tx -3.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

bool AffineTransform::isFinite() const
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx)
        && std::isfinite(ty);
}

Rect AffineTransform::apply(const Rect& r) const
{
    // All four corners count, since a rotation or flip can make any of them the extreme one.
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                  apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace ravelmoss
