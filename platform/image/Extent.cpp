/*
 * Implements rectangles whose sides may be open to infinity, for images without bounds. Each side
 * is a flag plus a number, and the number counts only while the flag is clear, so the set
 * operations and transformed work out flags and numbers side by side. Results without area
 * collapse to the default empty extent, which the methods test for before they look at any side.
 */
#include "platform/image/Extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss::image {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

Extent::Extent(const Rect& r)
{
    // Infinite sides are allowed (a crop that is open to one side); NaN is not.
    if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height)) return;
    if (r.isEmpty() || r.x == inf || r.y == inf) return;
    // A Rect that starts at -inf must also have infinite width, so it opens both sides. An extent
    // open only at its low side comes from elsewhere, such as mirroring in transformed.
    openMinX_ = r.x == -inf;
    openMinY_ = r.y == -inf;
    openMaxX_ = r.width == inf;
    openMaxY_ = r.height == inf;
    if ((openMinX_ && !openMaxX_) || (openMinY_ && !openMaxY_)) return; // -inf + finite width: nothing
    empty_ = false;
    // Open sides hold 0 rather than infinity, because infinity times a zero coefficient in
    // transformed would be NaN.
    x0_ = openMinX_ ? 0 : r.x;
    y0_ = openMinY_ ? 0 : r.y;
    x1_ = openMaxX_ ? 0 : r.x + r.width;
    y1_ = openMaxY_ ? 0 : r.y + r.height;
}

Extent Extent::infinite()
{
    Extent e;
    e.empty_ = false;
    e.openMinX_ = e.openMinY_ = e.openMaxX_ = e.openMaxY_ = true;
    return e;
}

double Extent::minX() const { return empty_ ? 0 : openMinX_ ? -inf : x0_; }
double Extent::minY() const { return empty_ ? 0 : openMinY_ ? -inf : y0_; }
double Extent::maxX() const { return empty_ ? 0 : openMaxX_ ? inf : x1_; }
double Extent::maxY() const { return empty_ ? 0 : openMaxY_ ? inf : y1_; }

Rect Extent::rect() const
{
    // One open side is enough to give an empty Rect here, so check isInfinite before reading that
    // as no area.
    if (empty_ || isInfinite()) return {};
    return {x0_, y0_, x1_ - x0_, y1_ - y0_};
}

Rect Extent::clipped(const Rect& w) const
{
    if (empty_ || w.isEmpty()) return {};
    // An open side takes the window's edge: x from 10 upwards, clipped to 0…100, gives 10…100.
    double a = openMinX_ ? w.minX() : std::max(x0_, w.minX());
    double b = openMinY_ ? w.minY() : std::max(y0_, w.minY());
    double c = openMaxX_ ? w.maxX() : std::min(x1_, w.maxX());
    double d = openMaxY_ ? w.maxY() : std::min(y1_, w.maxY());
    if (c <= a || d <= b) return {};
    return {a, b, c - a, d - b};
}

Extent Extent::intersection(const Extent& o) const
{
    if (empty_ || o.empty_) return {};
    Extent r;
    r.empty_ = false;
    // A side of the result is open only if it is open in both inputs; with one open, the closed
    // number wins. The last argument picks the larger of two low sides or the smaller of two high
    // ones.
    auto side = [](bool openA, double a, bool openB, double b, bool& open, double& v, bool lower) {
        open = openA && openB;
        if (openA) v = b;
        else if (openB) v = a;
        else v = lower ? std::max(a, b) : std::min(a, b);
    };
    side(openMinX_, x0_, o.openMinX_, o.x0_, r.openMinX_, r.x0_, true);
    side(openMinY_, y0_, o.openMinY_, o.y0_, r.openMinY_, r.y0_, true);
    side(openMaxX_, x1_, o.openMaxX_, o.x1_, r.openMaxX_, r.x1_, false);
    side(openMaxY_, y1_, o.openMaxY_, o.y1_, r.openMaxY_, r.y1_, false);
    // Only an axis closed at both ends can be judged by its numbers. Sides that merely touch count
    // as empty.
    bool emptyX = !r.openMinX_ && !r.openMaxX_ && r.x1_ <= r.x0_;
    bool emptyY = !r.openMinY_ && !r.openMaxY_ && r.y1_ <= r.y0_;
    if (emptyX || emptyY) return {};
    return r;
}

Extent Extent::unionWith(const Extent& o) const
{
    if (empty_) return o;
    if (o.empty_) return *this;
    Extent r;
    r.empty_ = false;
    // One open input opens the side. The min and max below may then mix in a placeholder number,
    // which does no harm because the flag hides it.
    r.openMinX_ = openMinX_ || o.openMinX_;
    r.openMinY_ = openMinY_ || o.openMinY_;
    r.openMaxX_ = openMaxX_ || o.openMaxX_;
    r.openMaxY_ = openMaxY_ || o.openMaxY_;
    r.x0_ = std::min(x0_, o.x0_); r.y0_ = std::min(y0_, o.y0_);
    r.x1_ = std::max(x1_, o.x1_); r.y1_ = std::max(y1_, o.y1_);
    return r;
}

Extent Extent::transformed(const AffineTransform& t) const
{
    if (empty_ || !t.isFinite()) return {};
    if (!isInfinite()) {
        // The bounding box of the moved corners goes back through the constructor, which tests
        // again for emptiness and NaN.
        Rect r = t.apply(rect());
        return Extent(r);
    }
    // A tilted half-plane has no rectangle that fits it, so the whole plane stands in: larger than
    // the true area, never smaller.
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
                outLo = outHi = false;
                vLo = vHi = shift;
                return;
            }
            double a = lo * s + shift, b = hi * s + shift;
            // A negative scale swaps the ends, flags included: 10…30 times -1 becomes -30…-10.
            if (s > 0) { outLo = openLo; vLo = a; outHi = openHi; vHi = b; }
            else { outLo = openHi; vLo = b; outHi = openLo; vHi = a; }
        };
        axis(sx, t.tx, inMinX, vMinX, inMaxX, vMaxX, r.openMinX_, r.x0_, r.openMaxX_, r.x1_);
        axis(sy, t.ty, inMinY, vMinY, inMaxY, vMaxY, r.openMinY_, r.y0_, r.openMaxY_, r.y1_);
    };
    // With a and d both 0 the axes trade places. For a quarter turn with c = -1, an extent open at
    // the top becomes open at the left.
    map(t.a == 0 && t.d == 0);
    bool emptyX = !r.openMinX_ && !r.openMaxX_ && r.x1_ <= r.x0_;
    bool emptyY = !r.openMinY_ && !r.openMaxY_ && r.y1_ <= r.y0_;
    if (emptyX || emptyY) return {};
    return r;
}

bool Extent::contains(const Rect& r) const
{
    // An empty rectangle is contained nowhere, not even in the infinite extent.
    if (empty_ || r.isEmpty()) return false;
    return (openMinX_ || r.minX() >= x0_) && (openMinY_ || r.minY() >= y0_) && (openMaxX_ || r.maxX() <= x1_)
        && (openMaxY_ || r.maxY() <= y1_);
}

} // namespace ravelmoss::image
