// The pictures the per-glyph animation lays over or under its sprites: the
// laser's glow and sparks, the highlighter and underline marks, and the star
// glint. Drawn on the CPU: they are few, small and soft.

#include "core/titles/internal/GlyphExtras.h"

#include "base/Numeric.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/foundation/BoundedCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace ravelmoss::TitleGlyphs {

namespace {

} // namespace

// --- Laser ----------------------------------------------------------------

std::optional<std::size_t> LaserSpot::tipIndex(std::int64_t i, std::int64_t e, std::size_t n) const
{
    // An empty route has no point to stand on, and n - 1 below would wrap around.
    if (n == 0) return std::nullopt;
    // Progress of glyph i at frame e, its start pushed back by delay for each unit before it. With
    // delay 5, unit 2 and length 20, frame 14 gives (14 - 10 + 1) / 20 = 0.25.
    double p = std::clamp((double(e) - delay * double(unit(i)) + 1) / length, 0.0, 1.0);
    // Clamping lets NaN through, as from 0 / 0 when length is 0, and converting that to an index
    // would be undefined.
    if (!std::isfinite(p)) return std::nullopt;
    if (playsOut) p = 1 - p;
    // The tip runs its route in the first three quarters of the progress, and there is no tip
    // after that. At 0.25 with 90 points it stands on point 30. Playing out runs the same route
    // backwards.
    if (!(p > 0 && p < 0.75)) return std::nullopt;
    return std::min(std::size_t(p / 0.75 * double(n)), n - 1);
}

std::vector<LaserSpot::Spark> LaserSpot::sparks(std::int64_t i, const std::vector<Point>& route,
                                                const AffineTransform& T) const
{
    // No spark is remembered between frames. Each call looks back over the past 0.45 seconds, asks
    // where the tip was then and hashes glyph, frame and spark number, so a frame looks the same
    // in whatever order frames are drawn.
    std::vector<Spark> out;
    if (frameRate < 1) return out;
    // Bursts come about thirty times a second: every frame at 24 or 30 fps, every second frame at
    // 60. At 60 fps m is then 13 bursts.
    const std::int64_t s = frameRate < 30 ? 1 : frameRate / 30;
    const std::int64_t m = std::int64_t(double(frameRate) * 0.45 / double(s));
    const double k = std::abs(T.a) * fontSize, g = 3 * k;
    const double fi = double(i);
    for (std::int64_t j = 0; j < m; ++j) {
        // Burst frames are multiples of s, so neighbouring frames agree on them: with s = 2,
        // frames 100 and 101 both look back to 100, 98, 96. Otherwise the sparks would change from
        // frame to frame.
        const std::int64_t e = (frame / s - j) * s;
        if (e < 0) continue;
        const auto tip = tipIndex(i, e, route.size());
        if (!tip) continue;
        const double a = double(frame - e) / double(frameRate);
        if (!(a < 0.45)) continue;
        const Point q = T.apply(route[*tip]);
        const double fe = double(e);
        for (int b = 0; b < 2; ++b) {
            // Lifetime in seconds, from about 0.2 for a hash of 0 to 0.45 for a hash of 1, which
            // matches the window searched.
            const double L = (sineHash(37.719 * fi + 12.9898 * fe + 78.233 * b) * 0.55 + 0.45) * 0.45;
            if (!(a < L)) continue;
            const double vx = k * (sineHash(37.719 * (fi + 3) + 78.233 * fe + 12.9898 * b) - 0.5) * 4;
            const double vy = k * (sineHash(78.233 * fi + 12.9898 * fe + 188.595 + 37.719 * b) * 1.9 + 0.3);
            // A thrown path: constant sideways speed, and an upward speed that gravity turns into
            // a fall. The stroke drawn is the last 0.05 seconds of it.
            auto at = [&](double t) { return Point{q.x + vx * t, q.y + vy * t - g * t * t}; };
            out.push_back({at(std::max(a - 0.05, 0.0)), at(a), a / L});
        }
    }
    return out;
}

// Gathers the tips and sparks of all glyphs, then paints them into one half-size bitmap that
// covers just their area. The result is enlarged twofold and moved back to title coordinates.
std::optional<image::Image> laserEtchGlow(double width, double height,
                                          const std::function<AffineTransform(std::int64_t)>& transformOf,
                                          const LaserSpot& spot)
{
    struct Tip {
        Point at;
        double flicker = 0, size = 0;
    };
    std::vector<LaserSpot::Spark> sparks;
    std::vector<Tip> tips;
    for (std::size_t i = 0; i < spot.glyphs.size(); ++i) {
        const std::vector<Point>& route = spot.glyphs[i].route;
        if (route.empty()) continue;
        const AffineTransform T = transformOf(std::int64_t(i));
        const auto some = spot.sparks(std::int64_t(i), route, T);
        sparks.insert(sparks.end(), some.begin(), some.end());
        if (auto tip = spot.tipIndex(std::int64_t(i), spot.frame, route.size()))
            tips.push_back({T.apply(route[*tip]), sineHash(78.233 * double(i) + 12.9898 * double(spot.frame) + 414.909),
                            std::abs(T.a) * spot.fontSize});
    }
    if (tips.empty() && sparks.empty()) return std::nullopt;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto hold = [&](Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    for (const Tip& t : tips) hold(t.at);
    for (const auto& s : sparks) hold(s.to);
    // The margin leaves room for the glow, whose radius reaches 0.4 of the glyph's size when the
    // flicker is 1.
    const double grow = 0.45 * spot.fontSize;
    Rect bounds = Rect{x0 - grow, y0 - grow, x1 - x0 + 2 * grow, y1 - y0 + 2 * grow};
    if (!bounds.isFinite()) return std::nullopt;
    // Clipping to the canvas also limits the bitmap, however far a spark has flown.
    bounds = bounds.integral().intersection({0, 0, width, height});
    if (bounds.isEmpty()) return std::nullopt;
    // The extra pixel covers an odd size: 101 wide needs 50.5 and gets 51.
    auto cg = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, std::trunc(bounds.width * 0.5) + 1,
                                        std::trunc(bounds.height * 0.5) + 1);
    if (!cg) return std::nullopt;
    // Scaling before moving lets the drawing below use title coordinates, with the corner of the
    // bounds at the bitmap's origin.
    cg->scaleBy(0.5, 0.5);
    cg->translateBy(-bounds.x, -bounds.y);
    cg->setLineCap(draw::LineCap::round);
    // The minimum of 2 is one whole pixel in the half-size bitmap.
    cg->setLineWidth(std::max(0.02 * spot.fontSize, 2.0));
    for (const auto& s : sparks) {
        const double age = s.age;
        // Sparks cool from pale yellow to transparent dark orange as age goes from 0 to 1.
        cg->setStrokeColor({1, 0.95 - 0.7 * age, 0.7 * (1 - age) * (1 - age), 1 - age * age});
        draw::Path line;
        line.moveTo(s.from);
        line.lineTo(s.to);
        cg->strokePath(line);
    }
    const draw::Gradient glow{{{1, 1, 1, 1}, {1, 0.92, 0.65, 1}, {1, 0.55, 0.15, 0.5}, {1, 0.35, 0.08, 0}},
                              {0, 0.1, 0.22, 1}};
    // Drawn after the sparks, so the hot tip covers the place where they begin.
    for (const Tip& t : tips)
        cg->drawRadialGradient(glow, t.at, 0, t.at, t.size * (0.3 + 0.1 * t.flicker));
    image::Image picture = draw::toImage(cg->bitmap());
    if (picture.isEmpty()) return std::nullopt;
    return picture.transformed(AffineTransform::scale(2, 2).then(AffineTransform::translation(bounds.x, bounds.y)));
}

// --- Marks ----------------------------------------------------------------

std::vector<Rect> markRuns(const TextEffect& effect, const std::vector<TitleSprites::Glyph>& glyphs)
{
    // Without a word list every glyph is marked.
    std::set<std::int64_t> marked;
    if (effect.words) marked.insert(effect.words->begin(), effect.words->end());
    // The height is taken from all glyphs of a line, marked or not, so the marks on one line are
    // equally tall whichever words they cover.
    std::map<std::int64_t, std::pair<double, double>> extents;
    for (const auto& g : glyphs) {
        auto [at, fresh] = extents.try_emplace(g.line, g.ink.minY(), g.ink.maxY());
        if (!fresh) at->second = {std::min(at->second.first, g.ink.minY()), std::max(at->second.second, g.ink.maxY())};
    }
    struct Run {
        Rect rect;
        std::int64_t line, lastWord;
    };
    std::vector<Run> runs;
    for (const auto& g : glyphs) {
        if (effect.words && !marked.contains(g.word)) continue;
        const auto [lo, hi] = extents[g.line];
        const Rect r{g.ink.minX(), lo, g.ink.width, hi - lo};
        // Neighbouring words on a line share one rectangle, which also fills the space between
        // them: words 3 and 4 join, 3 and 5 do not. Only the latest run is compared, so the glyphs
        // must come in reading order.
        if (!runs.empty() && runs.back().line == g.line && g.word - runs.back().lastWord < 2) {
            runs.back().rect = runs.back().rect.unionWith(r);
            runs.back().lastWord = g.word;
        } else {
            runs.push_back({r, g.line, g.word});
        }
    }
    std::vector<Rect> out;
    for (const Run& r : runs) out.push_back(r.rect);
    return out;
}

// Paints one complete mark at the origin; drawMarks moves it into place and crops it to the part
// drawn so far. Since the picture does not depend on progress, the cached one serves the whole
// animation.
image::Image markStroke(const TextEffect& effect, double width, double height)
{
    static foundation::BoundedCache<std::string, image::Image> cache(64);
    const RGBAColor c = effect.color ? *effect.color : RGBAColor{1.0, 0.23, 0.42, 1.0};
    char key[200];
    // Seventeen digits tell any two different double values apart, so close colours do not share
    // an entry.
    std::snprintf(key, sizeof key, "%s|%.17g,%.17g,%.17g,%.17g|%.0f|%.0f",
                  effect.kind == TextEffectKind::highlighter ? "highlighter" : "underline", c.r, c.g, c.b, c.a,
                  std::trunc(width), std::trunc(height));
    if (auto hit = cache.value(key)) return *hit;
    const double W = std::max(std::trunc(std::ceil(width)), 2.0), H = std::max(std::trunc(std::ceil(height)), 2.0);
    auto cg = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, W, H);
    if (!cg) return image::Image();
    cg->setFillColor({c.r, c.g, c.b, c.a});
    draw::Path path;
    if (effect.kind == TextEffectKind::highlighter) {
        // A slightly wavy band with its ends cut on a slant, like a
        // chisel-tipped marker.
        const double step = std::max(0.25 * H, 4.0);
        // The two waves add up to at most 0.0192 * H. The edges lie 0.03 * H inside the bitmap, so
        // the wobble is not cut off.
        auto wobble = [&](double x, double p1, double p2) {
            return 0.012 * H * (std::sin(1.3 * x / H + p1) + 0.6 * std::sin(3.1 * x / H + p2));
        };
        path.moveTo({0.08 * H, 0.03 * H});
        for (double x = 0.08 * H; x <= W; x += step) path.lineTo({x, 0.03 * H + wobble(x, 1, 2)});
        path.lineTo({W, 0.92 * H});
        for (double x = W - 0.12 * H; x >= 0; x -= step) path.lineTo({x, 0.97 * H + wobble(x, 4, 8)});
        path.close();
    } else {
        // A radius of half the shorter side gives the underline fully round ends.
        path.addRoundedRect({0, 0, W, H}, std::min(W / 2, H / 2), std::min(W / 2, H / 2));
    }
    cg->fillPath(path, draw::FillRule::nonZero);
    image::Image picture = draw::toImage(cg->bitmap());
    // An empty picture is not stored, so the next call tries again.
    if (!picture.isEmpty()) cache.insert(key, picture);
    return picture;
}

std::optional<image::Image> drawMarks(const TextEffect& effect, std::int64_t frame,
                                      const std::vector<TitleSprites::Glyph>& glyphs, double s)
{
    // Nothing shows before the start, but there is no matching end: progress stays at 1 and the
    // finished mark remains.
    if (frame < effect.start) return std::nullopt;
    double p = double(frame - effect.start + 1) / double(std::max<std::int64_t>(effect.duration, 1));
    // Eases in and out: 0.25 becomes 0.0625 and 0.75 becomes 0.9375.
    p = p < 0 ? 0 : p < 0.5 ? 4 * p * p * p : p < 1 ? 1 - std::pow(2 - 2 * p, 3) / 2 : 1;
    const std::vector<Rect> runs = markRuns(effect, glyphs);
    double total = 0;
    for (const Rect& r : runs) total += r.width;
    if (!(total > 0)) return std::nullopt;
    // One pen stroke is shared by all runs in turn. With runs of 300 and 100 and p = 0.8, L is
    // 320, so the first is complete and the second is 20% drawn.
    const double L = p * total;
    std::optional<image::Image> gathered;
    double done = 0;
    for (const Rect& run : runs) {
        Rect mark;
        if (effect.kind == TextEffectKind::highlighter) {
            mark = run.insetBy(-0.1 * s, -0.09 * s);
        } else {
            const double w = effect.value("weight");
            // The underline hangs below the lowest ink with a gap of 0.1 * s. With s = 100 and
            // weight 0.08 it spans from 18 to 10 below.
            mark = {run.minX(), run.minY() - s * (w + 0.1), run.width, s * w};
        }
        const double f = std::clamp((L - done) / run.width, 0.0, 1.0);
        done += run.width;
        // Skips runs the pen has not reached, and NaN from a run of zero width.
        if (!(f > 0)) continue;
        // Cropping on the right reveals the mark from left to right; the extra pixel around it
        // keeps its soft edges.
        image::Image picture = markStroke(effect, mark.width, mark.height)
                                   .transformed(AffineTransform::translation(mark.x, mark.y))
                                   .cropped({mark.x - 1, mark.y - 1, f * mark.width + 1, mark.height + 2});
        gathered = gathered ? picture.compositedOver(*gathered) : picture;
    }
    return gathered;
}

std::optional<image::Image> starGlint()
{
    // Made on the first call and kept for the life of the process, including an empty result if
    // the bitmap could not be made.
    static const std::optional<image::Image> glint = []() -> std::optional<image::Image> {
        auto cg = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, 512, 512);
        if (!cg) return std::nullopt;
        const draw::Gradient soft{{{1, 1, 1, 1}, {1, 1, 1, 0.35}, {1, 1, 1, 0}}, {0, 0.18, 1}};
        const Point c{256, 256};
        cg->drawRadialGradient(soft, c, 0, c, 81.92);
        // Two crossed lozenges, 512 long and about 23 wide, cut the same round gradient into four
        // rays that fade toward their tips over the soft core.
        for (const auto& lozenge : {std::array<Point, 4>{{{0, 256}, {256, 267.52}, {512, 256}, {256, 244.48}}},
                                    std::array<Point, 4>{{{256, 0}, {267.52, 256}, {256, 512}, {244.48, 256}}}}) {
            // Clips add up, so without saving and restoring the second lozenge would show only
            // where it crosses the first.
            cg->saveState();
            draw::Path clip;
            clip.addLines({lozenge.begin(), lozenge.end()});
            clip.close();
            cg->clip(clip);
            cg->drawRadialGradient(soft, c, 0, c, 256);
            cg->restoreState();
        }
        image::Image picture = draw::toImage(cg->bitmap());
        if (picture.isEmpty()) return std::nullopt;
        return picture;
    }();
    return glint;
}

} // namespace ravelmoss::TitleGlyphs
