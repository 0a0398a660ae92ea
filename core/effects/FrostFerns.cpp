/*
 * Grows ferns and small diamonds as triangles and quads in 64 paths, fills them into data pictures
 * and keeps the results. Randomness comes from numbered draws: the growing code reads those after
 * the shared counter and leaves it at the last one used, so changing the order or number of draws
 * changes everything grown later. The pane and face functions look in the store under the lock,
 * draw without it, then look again before storing.
 */
#include "core/effects/FrostFerns.h"

#include "base/SplitMix.h"
#include "platform/draw/Bitmap.h"
#include "platform/draw/BitmapContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace ravelmoss::FrostFerns {

using image::Image;

namespace {

using std::numbers::pi;

Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point times(Point a, double k) { return {a.x * k, a.y * k}; }

// The closed triangle from base P to apex T with half-base b.
void addTriangle(draw::Path& path, Point P, Point T, double b)
{
    const double dx = T.x - P.x, dy = T.y - P.y;
    // Scales the perpendicular of the stroke to length b. The 0.01 floor avoids dividing by zero
    // when P and T coincide.
    const double q = b / std::max(std::hypot(dx, dy), 0.01);
    path.moveTo({P.x - q * dy, P.y + q * dx});
    path.lineTo(T);
    path.lineTo({P.x + q * dy, P.y - q * dx});
    path.close();
}

// An order of 1 would give level 16, so it is capped at 15; 0.5 gives 8. The order must not be
// negative, since the level becomes a path index.
int levelOf(double order) { return std::min(int(std::floor(16 * order)), 15); }

// Kept pictures, guarded by one lock that is never held while drawing.
struct Store {
    std::mutex lock;
    std::vector<std::pair<int, Panes>> panes; // oldest first
    std::optional<Image> face;
};

Store& store()
{
    static Store made;
    return made;
}

// Fronds round a centre, as the panes and the face sheet lay them.
void cluster(DrawingState& s, bool compact, Point centre, double baseLength, double width, double order, int count,
             double base)
{
    for (int f = 0; f < count; ++f) {
        const std::int64_t c = s.counter;
        const double angle = base + 2 * pi * f / count + 0.4 * (u(c + 1) - 0.5);
        const double length = baseLength * (0.7 + 0.5 * u(c + 2));
        // The counter has to move past this frond's two draws before the call, because the frond
        // reads on from it.
        s.counter = c + 2;
        growFrond(s, compact, centre, angle, length, order, width);
    }
}

} // namespace

double u(std::int64_t n)
{
    return splitMixDraw(static_cast<std::uint64_t>(n) * splitMixGamma + 0x046163C9455DA8C3ull);
}

void growFrond(DrawingState& s, bool compact, Point start, double a, double L, double o, double w)
{
    const int n = compact ? 10 : 13, k = compact ? 3 : 4;
    const Point D{L * std::cos(a), L * std::sin(a)};
    for (int j = 1; j <= n; ++j) {
        const std::int64_t c = s.counter;
        // The jitter keeps the steps in order and on the stem: the last of 13 lies at most at
        // 13.4/14, about 0.96.
        const double t = (j + 0.4 * u(c + 1)) / (n + 1);
        const Point P = plus(start, times(D, t));
        // Zero at both ends of the stem. The power 0.55 moves the peak towards the base, so the
        // longest pinnae stand about 28% of the way up.
        const double envelope = std::pow(std::sin(pi * std::pow(t, 0.55)), 1.2);
        const double len = (0.75 + 0.45 * u(c + 2)) * 0.42 * L * envelope;
        // Growth order rises along the stem and again along the pinna in proportion to its length,
        // so tips appear after the parts that carry them.
        const double tipOrder = std::min(std::min(o + 0.33 * t, 1.0) + 0.33 * len / std::max(L, 1e-9), 1.0);
        const int level = levelOf(tipOrder);
        const double b = 0.45 * w * (1 - 0.5 * t);
        std::int64_t next = c + 2;
        for (int side : {-1, 1}) {
            const double pa = a + side * (0.72 + 0.18 * u(++next));
            // The factor 1.99 keeps the floor at 0 or 1, so pinnae take shade 1 or 2. Lobes use
            // shade 0, the stem and diamonds shade 3.
            const int shade = 1 + int(std::floor(1.99 * u(++next)));
            const Point tip = plus(P, {len * std::cos(pa), len * std::sin(pa)});
            addTriangle(s.paths[std::size_t(4 * level + shade)], P, tip, b);
            // Turning back 0.7 from a pinna angled 0.72 to 0.9 off the stem leaves the lobes
            // almost parallel to the stem.
            const double la = pa - 0.7 * side;
            for (int i = 1; i <= k; ++i) {
                const double g = double(i) / (k + 1);
                const Point Q = plus(P, times({tip.x - P.x, tip.y - P.y}, g));
                const double lobe = 0.34 * len * (1 - 0.6 * g);
                addTriangle(s.paths[std::size_t(4 * level)], Q, plus(Q, {lobe * std::cos(la), lobe * std::sin(la)}),
                            0.2 * w);
            }
        }
        // Two draws for the step and two for each side make six; this must match the reads above
        // or later steps would reuse draws.
        s.counter = c + 6;
    }
    for (int m = 0; m < 8; ++m) {
        const Point A = plus(start, times(D, m / 8.0));
        const Point B = plus(start, times(D, (m + 1) / 8.0));
        // Each piece runs 20% past its end so that neighbours overlap, since a triangle narrows to
        // a point there.
        const Point Bp = plus(B, times({B.x - A.x, B.y - A.y}, 0.2));
        const int level = levelOf(std::min(o + 0.33 * m / 8, 1.0));
        addTriangle(s.paths[std::size_t(4 * level + 3)], A, Bp, 0.5 * w * (1.25 - m / 8.0));
    }
}

void addDiamond(PathSet& paths, Point c, double size, double value)
{
    draw::Path& path = paths[std::size_t(4 * levelOf(value) + 3)];
    path.moveTo({c.x - size, c.y});
    path.lineTo({c.x, c.y + size});
    path.lineTo({c.x + size, c.y});
    path.lineTo({c.x, c.y - size});
    path.close();
}

Image rasterize(int width, int height, const PathSet& paths)
{
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::opaque, width, height);
    auto buffer = image::PixelBuffer::allocate(std::max(width, 1), std::max(height, 1), image::PixelFormat::bgra8);
    if (buffer.isNull())
        return Image();
    // Cleared first, so the picture is defined even when no context could be made.
    for (int y = 0; y < buffer.height(); ++y)
        std::memset(buffer.row(0, y), 0, std::size_t(buffer.width()) * 4);
    if (context) {
        // Later levels are filled over earlier ones, and the fill replaces what lies under it.
        // Level 7 with shade 2 is written as green 7.5/16 and blue 3/4.
        for (int level = 0; level < 16; ++level)
            for (int shade = 0; shade < 4; ++shade) {
                context->setFillColor({1, (level + 0.5) / 16, (shade + 1) / 4.0, 1});
                context->fillPath(paths[std::size_t(4 * level + shade)], draw::FillRule::nonZero);
            }
        const draw::Bitmap drawn = context->bitmap();
        for (int y = 0; y < std::min(drawn.height, buffer.height()); ++y) {
            std::memcpy(buffer.row(0, y), drawn.pixels.data() + std::size_t(y) * drawn.bytesPerRow(),
                        std::min(drawn.bytesPerRow(), std::size_t(buffer.width()) * 4));
            for (int x = 0; x < buffer.width(); ++x)
                buffer.row(0, y)[4 * x + 3] = 255;
        }
    }
    // The channels hold data, not colour, so colour conversion would corrupt the orders and shades
    // read from them.
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged);
}

Image drawPane(int w, int clusters, std::int64_t seed, double aspect)
{
    const int h = std::max(int(std::round(w / aspect)), 1);
    DrawingState s;
    s.counter = seed;
    int placed = 0;
    // Places are drawn and often refused, so the attempts are bounded; a pane may end with fewer
    // clusters than asked for.
    for (int attempt = 0; attempt < 60 * clusters && placed < clusters; ++attempt) {
        std::int64_t c = s.counter;
        const double x = w * u(c + 1), y = h * u(c + 2);
        const double ey = std::min(y / h, 1 - y / h), ex = std::min(x / w, 1 - x / w);
        // The horizontal distance is multiplied by the aspect so that both are measured in pane
        // heights.
        const double e = std::min(ey, aspect * ex);
        // Falls from 1 at the edge to 0 at 0.24 heights inside. Halfway, at 0.12, p is 0.5 and a
        // place is accepted one time in four.
        const double p = std::max(1 - e / 0.24, 0.0);
        const bool accepted = u(c + 3) < p * p;
        // The counter advances on refusal too; otherwise the next attempt would repeat the same
        // draws.
        s.counter = c += 3;
        if (!accepted)
            continue;
        ++placed;
        const double size = h * (0.045 + 0.075 * u(c + 1));
        // Clusters nearer the edge get a lower order, so the frost starts there and spreads
        // inwards.
        const double order = 0.55 * (1 - p) + 0.1 * u(c + 2);
        const int count = 5 + int(std::floor(2.99 * u(c + 3)));
        const double base = 2 * pi * u(c + 4);
        s.counter = c + 4;
        cluster(s, false, {x, y}, size, 0.05 * size, order, count, base);
    }
    return rasterize(w, h, s.paths);
}

Panes panes(double aspect)
{
    if (!std::isfinite(aspect) || aspect <= 0)
        aspect = 1;
    aspect = std::clamp(aspect, 0.25, 4.0);
    const int key = int(std::round(100 * aspect));
    Store& st = store();
    {
        std::lock_guard guard(st.lock);
        for (const auto& [k, pair] : st.panes)
            if (k == key)
                return pair;
    }
    // Drawing from the rounded key makes the picture independent of which of several close aspects
    // came first: 16:9 has key 178 and draws at 1.78.
    const double drawnAspect = key / 100.0;
    Panes made{drawPane(1920, 90, 0, drawnAspect), drawPane(480, 44, 7000, drawnAspect)};
    std::lock_guard guard(st.lock);
    for (const auto& [k, pair] : st.panes)
        if (k == key)
            return pair; // another thread drew it first
    st.panes.emplace_back(key, made);
    // The pair stored first goes first; finding a pair in the store does not renew its place.
    if (st.panes.size() > std::size_t(panesKept))
        st.panes.erase(st.panes.begin());
    return made;
}

Image faceSheet()
{
    Store& st = store();
    {
        std::lock_guard guard(st.lock);
        if (st.face)
            return *st.face;
    }
    DrawingState s;
    s.counter = 31000;
    struct Cluster {
        double x, y, size, order;
    };
    for (const Cluster& k : {Cluster{-0.36, 0.30, 0.09, 0.20}, Cluster{0.36, 0.28, 0.08, 0.30},
                             Cluster{-0.37, -0.12, 0.08, 0.35}}) {
        const std::int64_t c = s.counter;
        const int count = 5 + int(std::floor(2.99 * u(c + 1)));
        const double base = 2 * pi * u(c + 2);
        s.counter = c + 2;
        // Positions and sizes are given in units of 293 pixels from the sheet's centre at 512, so
        // x = -0.36 lands at about 406.5.
        cluster(s, true, {512 + 293 * k.x, 512 + 293 * k.y}, 293 * k.size, 0.03 * 293 * k.size, k.order, count, base);
    }
    for (int i = 0; i < 26000; ++i) {
        const std::int64_t c = s.counter;
        // Spans 1.95 either side of the centre and -0.95 to 1.35 vertically; at 234 pixels a unit,
        // x stays between about 56 and 968.
        const double hx = 3.9 * (u(c + 1) - 0.5), hy = 2.3 * u(c + 2) - 0.95;
        const double near = std::exp(-(hx * hx + hy * hy) / 0.2);
        const double fade = hy < 0.75 ? 1 : std::max(1 - std::pow((hy - 0.75) / 0.6, 1.4), 0.0);
        // The rime thins to a chance of 0.45 at the centre, and above hy = 0.75 it fades to
        // nothing at 1.35.
        if (u(c + 3) < (1 - 0.55 * near) * fade) {
            // The fourth power keeps most diamonds small: a draw of 0.5 gives 0.77, while sizes
            // near 1.8 are rare.
            addDiamond(s.paths, {512 + 234 * hx, 512 + 234 * hy}, 0.7 + 1.1 * std::pow(u(c + 4), 4),
                       0.05 + 0.75 * u(c + 5));
            s.counter = c + 5;
        } else {
            s.counter = c + 3;
        }
    }
    const Image face = rasterize(1024, 1024, s.paths);
    std::lock_guard guard(st.lock);
    if (!st.face)
        st.face = face;
    return *st.face;
}

} // namespace ravelmoss::FrostFerns
