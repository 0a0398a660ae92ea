/*
 * Does the plane geometry for images: finite rectangles, affine transforms, and extents whose
 * sides may be open. Rect and Affine work on plain numbers, and Extent builds on both, taking its
 * finite sides from a Rect and moving them with an Affine. Regions without area come out of the
 * intersections as empty values, and unions skip them. Extent::transformed picks its path by exact
 * zeros in the matrix, which is why Affine::rotation cleans up its sines and cosines.
 */
#include "platform/image/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss::image {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

bool Rect::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
}

Rect Rect::intersection(const Rect& o) const
{
    if (isEmpty() || o.isEmpty()) return {};
    double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that share only an edge do not intersect.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& o) const
{
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    // The result is the bounding box, gaps included: 0…10 and 20…30 give 0…30.
    double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

Rect Rect::integral() const
{
    if (isEmpty()) return {};
    // A hair of tolerance so that 10.000000001 does not grow a whole pixel.
    const double e = 1e-7;
    // The tolerance pulls both edges inwards, so 9.99999999 starts at pixel 10 instead of 9.
    double x0 = std::floor(x + e), y0 = std::floor(y + e);
    double x1 = std::ceil(maxX() - e), y1 = std::ceil(maxY() - e);
    // A sliver thinner than the tolerance can round to no width at all, so a rectangle that is not
    // empty keeps at least one pixel each way.
    return {x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)};
}

bool Rect::contains(const Rect& o) const
{
    // Shared edges count as inside; an empty rectangle is never contained.
    return !o.isEmpty() && o.x >= x && o.y >= y && o.maxX() <= maxX() && o.maxY() <= maxY();
}

Affine Affine::rotation(double radians)
{
    double c = std::cos(radians), s = std::sin(radians);
    // Exact quarter turns keep the axes exactly, so no stray 6e-17 terms.
    if (std::fabs(c) < 1e-15) c = 0;
    // Extent::transformed compares a and d with 0 to recognise a quarter turn, and a leftover of
    // 6e-17 would fail that test.
    if (std::fabs(s) < 1e-15) s = 0;
    return {c, s, -s, c, 0, 0};
}

Affine Affine::then(const Affine& n) const
{
    // This transform acts first and n second, and the order matters: a shift by 10 then a scale by
    // 2 gives tx = 20, while the scale followed by the shift gives 10.
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

std::optional<Affine> Affine::inverted() const
{
    double det = a * d - b * c;
    // The negated comparison also rejects a NaN determinant. The limit only catches collapsed
    // matrices; a scale of 1e-6 on both axes has a determinant of 1e-12 and is still inverted.
    if (!(std::fabs(det) > 1e-300) || !isFinite()) return std::nullopt;
    Affine r{d / det, -b / det, -c / det, a / det, 0, 0};
    // Needs the inverted linear part already in r, since the new shift must bring (tx, ty) back to
    // the origin. For a scale of 2 and a shift of 10, r.a is 0.5 and r.tx is -5.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

bool Affine::isFinite() const
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx)
        && std::isfinite(ty);
}

Rect Affine::apply(const Rect& r) const
{
    // All four corners are needed because a turn can make any of them the outermost. A 10 × 10
    // square turned by 45° gets a box about 14.14 wide.
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                  apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    // Starts from a real corner; starting from 0 would stretch the box to the origin.
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Extent::Extent(const Rect& r)
{
    // Infinite sides are allowed (a crop that is open to one side); NaN is not.
    if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height)) return;
    // Returning before empty_ is cleared leaves the extent empty. A rectangle that begins at
    // +infinity covers nothing.
    if (r.isEmpty() || r.x == inf || r.y == inf) return;
    openMinX_ = r.x == -inf;
    openMinY_ = r.y == -inf;
    openMaxX_ = r.width == inf;
    openMaxY_ = r.height == inf;
    if ((openMinX_ && !openMaxX_) || (openMinY_ && !openMaxY_)) return; // -inf + finite width: nothing
    empty_ = false;
    // The 0 is a placeholder that keeps later arithmetic finite; readers must look at the flag
    // first.
    x0_ = openMinX_ ? 0 : r.x;
    y0_ = openMinY_ ? 0 : r.y;
    x1_ = openMaxX_ ? 0 : r.x + r.width;
    y1_ = openMaxY_ ? 0 : r.y + r.height;
}

Extent Extent::infinite()
{
    Extent e;
    // The default extent is empty, and the accessors test that before the flags, so it has to be
    // cleared along with opening the sides.
    e.empty_ = false;
    e.openMinX_ = e.openMinY_ = e.openMaxX_ = e.openMaxY_ = true;
    return e;
}

// An empty extent answers 0 for every side, so its width and height are 0 as well.
double Extent::minX() const { return empty_ ? 0 : openMinX_ ? -inf : x0_; }
double Extent::minY() const { return empty_ ? 0 : openMinY_ ? -inf : y0_; }
double Extent::maxX() const { return empty_ ? 0 : openMaxX_ ? inf : x1_; }
double Extent::maxY() const { return empty_ ? 0 : openMaxY_ ? inf : y1_; }

Rect Extent::rect() const
{
    if (empty_ || isInfinite()) return {};
    return {x0_, y0_, x1_ - x0_, y1_ - y0_};
}

Rect Extent::clipped(const Rect& w) const
{
    if (empty_ || w.isEmpty()) return {};
    double a = openMinX_ ? w.minX() : std::max(x0_, w.minX());
    double b = openMinY_ ? w.minY() : std::max(y0_, w.minY());
    double c = openMaxX_ ? w.maxX() : std::min(x1_, w.maxX());
    double d = openMaxY_ ? w.maxY() : std::min(y1_, w.maxY());
    // A window that only touches the extent gives an empty Rect.
    if (c <= a || d <= b) return {};
    return {a, b, c - a, d - b};
}

Extent Extent::intersection(const Extent& o) const
{
    if (empty_ || o.empty_) return {};
    Extent r;
    r.empty_ = false;
    auto side = [](bool openA, double a, bool openB, double b, bool& open, double& v, bool lower) {
        // For x from 10 upwards and a band 0…50, the low side becomes 10 and the high side is
        // closed at 50.
        open = openA && openB;
        if (openA) v = b;
        else if (openB) v = a;
        else v = lower ? std::max(a, b) : std::min(a, b);
    };
    side(openMinX_, x0_, o.openMinX_, o.x0_, r.openMinX_, r.x0_, true);
    side(openMinY_, y0_, o.openMinY_, o.y0_, r.openMinY_, r.y0_, true);
    side(openMaxX_, x1_, o.openMaxX_, o.x1_, r.openMaxX_, r.x1_, false);
    side(openMaxY_, y1_, o.openMaxY_, o.y1_, r.openMaxY_, r.y1_, false);
    bool emptyX = !r.openMinX_ && !r.openMaxX_ && r.x1_ <= r.x0_;
    bool emptyY = !r.openMinY_ && !r.openMaxY_ && r.y1_ <= r.y0_;
    // Returns a fresh empty extent instead of r, whose sides would be crossed or equal.
    if (emptyX || emptyY) return {};
    return r;
}

Extent Extent::unionWith(const Extent& o) const
{
    if (empty_) return o;
    if (o.empty_) return *this;
    Extent r;
    r.empty_ = false;
    // These flags decide the side; the numbers taken below matter only where both inputs are
    // closed.
    r.openMinX_ = openMinX_ || o.openMinX_;
    r.openMinY_ = openMinY_ || o.openMinY_;
    r.openMaxX_ = openMaxX_ || o.openMaxX_;
    r.openMaxY_ = openMaxY_ || o.openMaxY_;
    r.x0_ = std::min(x0_, o.x0_); r.y0_ = std::min(y0_, o.y0_);
    r.x1_ = std::max(x1_, o.x1_); r.y1_ = std::max(y1_, o.y1_);
    return r;
}

Extent Extent::transformed(const Affine& t) const
{
    // A transform with an infinite or NaN term gives an empty extent, so such values do not reach
    // the sides.
    if (empty_ || !t.isFinite()) return {};
    if (!isInfinite()) {
        Rect r = t.apply(rect());
        return Extent(r);
    }
    // Past this point each output axis depends on a single input axis, which lets a flag travel
    // with its side.
    if (!t.keepsAxes()) return infinite();
    // Axis-aligned: each side goes to a side, its flag with it.
    Extent r;
    r.empty_ = false;
    auto map = [&](bool swap) {
        // New x comes from old x (a) or old y (c); likewise for y.
        double sx = swap ? t.c : t.a, sy = swap ? t.b : t.d;
        bool inMinX = swap ? openMinY_ : openMinX_, inMaxX = swap ? openMaxY_ : openMaxX_;
        double vMinX = swap ? y0_ : x0_, vMaxX = swap ? y1_ : x1_;
        bool inMinY = swap ? openMinX_ : openMinY_, inMaxY = swap ? openMaxX_ : openMaxY_;
        double vMinY = swap ? x0_ : y0_, vMaxY = swap ? x1_ : y1_;
        auto axis = [](double s, double shift, bool openLo, double lo, bool openHi, double hi, bool& outLo,
                       double& vLo, bool& outHi, double& vHi) {
            if (s == 0) { // collapsed to a line: empty
                // Closing both sides at the same number makes the emptiness test after map catch
                // the collapse, even if the input axis was open.
                outLo = outHi = false;
                vLo = vHi = shift;
                return;
            }
            // For an open side this works on the placeholder, and the flag copied below hides the
            // result.
            double a = lo * s + shift, b = hi * s + shift;
            if (s > 0) { outLo = openLo; vLo = a; outHi = openHi; vHi = b; }
            else { outLo = openHi; vLo = b; outHi = openLo; vHi = a; }
        };
        axis(sx, t.tx, inMinX, vMinX, inMaxX, vMaxX, r.openMinX_, r.x0_, r.openMaxX_, r.x1_);
        axis(sy, t.ty, inMinY, vMinY, inMaxY, vMaxY, r.openMinY_, r.y0_, r.openMaxY_, r.y1_);
    };
    // Must run before the tests below, as it fills in the sides of r that they read.
    map(t.a == 0 && t.d == 0);
    bool emptyX = !r.openMinX_ && !r.openMaxX_ && r.x1_ <= r.x0_;
    bool emptyY = !r.openMinY_ && !r.openMaxY_ && r.y1_ <= r.y0_;
    if (emptyX || emptyY) return {};
    return r;
}

bool Extent::contains(const Rect& r) const
{
    if (empty_ || r.isEmpty()) return false;
    // An open side accepts any coordinate, while a closed one includes its own edge.
    return (openMinX_ || r.minX() >= x0_) && (openMinY_ || r.minY() >= y0_) && (openMaxX_ || r.maxX() <= x1_)
        && (openMaxY_ || r.maxY() <= y1_);
}

} // namespace ravelmoss::image
