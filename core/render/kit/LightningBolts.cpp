/*
 * Turns straight segments into forked lightning in two steps: seeded geometry first, then light.
 * lightningShape builds the tapered strokes and strike discs from two seeds per bolt, one for the
 * overall course and one for detail, and sorts them by brightness. lightningBolts draws that shape
 * into two grey masks, one at full size for the core and one at quarter size for the glows and
 * sky, then blurs, tints and combines them. The result depends on the arguments alone, so changing
 * a draw index or a seed multiplier changes existing pictures.
 */
#include "core/render/kit/LightningBolts.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/internal/Cropping.h"
#include "core/render/internal/Softening.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace lightningBoltsLocal {
namespace {

// Tells a missing list and a list that is too short apart from nothing else: both give nullopt, so
// each caller picks its own default. The index is that of the segment, not of the bolts drawn so
// far.
template <typename T>
std::optional<T> entry(const std::optional<std::vector<T>>& list, std::size_t i)
{
    if (!list || i >= list->size()) return std::nullopt;
    return (*list)[i];
}

// Scales each channel on its own through a diagonal matrix. Factors above 1 brighten: with the
// sky's 1.6, 2.2, 3.6 a blurred grey of 0.25 becomes 0.4, 0.55, 0.9.
image::Image tinted(const image::Image& image, double r, double g, double b)
{
    image::ColorMatrixVectors v;
    v.r = {r, 0, 0, 0};
    v.g = {0, g, 0, 0};
    v.b = {0, 0, b, 0};
    return image::colorMatrix(image, v);
}

// A width in pixels that no stroke or blur divides by or overflows with.
double safeUnit(double u)
{
    // The negated test also catches NaN, which fails every comparison. A unit of 0 still gives
    // visible bolts, because drawMask never strokes thinner than one pixel.
    if (!(u >= 0)) return 0;
    return std::min(u, 1e6);
}

// Draws the shape as grey on a mask covering `rect`, which is given in the mask's own, already
// scaled coordinates. `sigma` shrinks the geometry and `k` widens strokes and discs relative to
// it: with 0.25 and 2.5, a stroke 8 wide becomes 20 units, or 5 mask pixels.
image::Image drawMask(const LightningShape& shape, const Rect& rect, double sigma, double k, double unit)
{
    return grayMaskImage(
        [&](draw::BitmapContext& c) {
            c.scaleBy(sigma, sigma);
            c.setLineCap(draw::LineCap::round);
            c.setLineJoin(draw::LineJoin::round);
            for (const LightningStroke& stroke : shape.strokes) {
                c.setStrokeColor(draw::Color::grey(std::clamp(stroke.grey, 0.0, 1.0)));
                // Needs at least one point, as the subtraction is unsigned. Strokes from
                // lightningShape have 129, so `last` is 128 and the loop makes 16 runs.
                const std::size_t last = stroke.points.size() - 1;
                for (std::size_t first = 0; first < last; first += 8) {
                    const std::size_t end = std::min(first + 8, last);
                    // One path has one width, so the taper goes in steps, each run taking the
                    // width at its middle. The first run, points 0 to 8, sits at 4 / 128, about 3
                    // % of the way along.
                    const double middle = double(first + end) / 2 / double(last);
                    // The floor is in units before scaling, so 1 / sigma is one mask pixel: 4
                    // units at a scale of 0.25.
                    c.setLineWidth(std::max(k * (stroke.startWidth + (stroke.endWidth - stroke.startWidth) * middle),
                                            1 / sigma));
                    draw::Path run;
                    // The range includes point `end`, where the next run starts again, so the runs
                    // join without a gap under the round caps.
                    run.addLines(std::vector<Point>(stroke.points.begin() + std::ptrdiff_t(first),
                                                    stroke.points.begin() + std::ptrdiff_t(end) + 1));
                    c.strokePath(run);
                }
            }
            // Follows the unit width alone, so a bolt's width factor does not change the size of
            // its disc.
            const double r = 1.1 * k * unit;
            for (const LightningImpact& impact : shape.impacts) {
                c.setFillColor(draw::Color::grey(std::clamp(impact.grey, 0.0, 1.0)));
                c.fillEllipse({impact.centre.x - r, impact.centre.y - r, 2 * r, 2 * r});
            }
        },
        rect);
}

} // namespace
} // namespace lightningBoltsLocal

LightningShape lightningShape(const std::vector<LightningSegment>& segments, std::int64_t seed,
                              const LightningOptions& options, double unitWidth)
{
    const double u = lightningBoltsLocal::safeUnit(unitWidth);
    LightningShape shape;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double s = lightningBoltsLocal::entry(options.strengths, i).value_or(1.0);
        // Also skips a NaN strength, which would break the ordering the sort below relies on.
        // Skipping leaves `i` in step with the option lists and the derived seeds.
        if (!(s > 0)) continue;
        const LightningSegment& segment = segments[i];
        const std::optional<std::int64_t> ownSeed = lightningBoltsLocal::entry(options.seeds, i);
        // Seed `a` fixes the course, the number of forks and their places, angles and lengths.
        // Without a seed of its own, bolt 2 of base seed 7 gets 7 + 202 = 209.
        const std::uint64_t a = ownSeed ? std::uint64_t(*ownSeed) : std::uint64_t(seed) + 101 * std::uint64_t(i);
        // Seed `b` drives the fine zigzag and which forks show, so varying `detailSeed` alone
        // makes a bolt flicker while its main course stays.
        const std::uint64_t b = a + std::uint64_t(options.detailSeed.value_or(seed));
        const std::vector<Point> main = jaggedPoints(a, b, false, segment.start, segment.end, 0.28);
        const std::optional<double> factor = lightningBoltsLocal::entry(options.widthFactors, i);
        const double g = factor.value_or(1.0);
        const double width = u * g;
        shape.strokes.push_back({main, width, 0.35 * width, s});
        if (!factor || g >= 1) shape.impacts.push_back({segment.end, s});

        const double length = std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
        const double direction = std::atan2(segment.end.y - segment.start.y, segment.end.x - segment.start.x);
        const int forks = seededRandoms(a, 899) < 0.5 ? 3 : 2;
        for (int jj = 0; jj < forks; ++jj) {
            const auto j = std::uint64_t(jj);
            // Each candidate fork shows with a chance of about 0.75. This draw comes from `b`, so
            // forks can come and go without moving the others.
            if (!(seededRandoms(b, 950 + j) > 0.25)) continue;
            const double f = 0.15 + 0.55 * seededRandoms(a, 900 + j);
            // Forks leave from an actual point of the main bolt, so they stay attached. With f
            // from 0.15 to below 0.7, the index runs from 19 to 89 of 128.
            const Point p = main[std::size_t(std::trunc(f * 128))];
            const double theta = direction + 1.6 * (seededRandoms(a, 910 + j) - 0.5);
            const double l = length * (0.15 + 0.25 * seededRandoms(a, 920 + j));
            const std::vector<Point> fork = jaggedPoints(131 * a + j, 131 * b + j, false, p,
                                                         {p.x + l * std::cos(theta), p.y + l * std::sin(theta)}, 0.35);
            // The factor 1 − 0.65 f is the main bolt's own taper at the branch, and the fork takes
            // 55 % of it. At f = 0.4 that is 0.74 × 0.55, about 0.41 of the full width.
            const double wf = width * (1 - 0.65 * f) * 0.55;
            shape.strokes.push_back({fork, wf, 0.15 * wf, 0.6 * s});
            if (seededRandoms(a, 930 + j) < 0.5) {
                // A sub-fork starts between points 38 and 76 of its fork, is half as long and
                // bends at most 0.9 radians away from it.
                const Point q = fork[std::size_t(std::trunc((0.3 + 0.3 * seededRandoms(a, 940 + j)) * 128))];
                const double thetaSub = theta + 1.8 * (seededRandoms(a, 945 + j) - 0.5);
                shape.strokes.push_back({jaggedPoints(137 * a + j, 137 * b + j, false, q,
                                                      {q.x + 0.5 * l * std::cos(thetaSub), q.y + 0.5 * l * std::sin(thetaSub)},
                                                      0.4),
                                         0.5 * wf, 0.1 * wf, 0.4 * s});
            }
        }
    }
    // Brightest on top in the masks, where a later stroke covers an earlier one.
    std::stable_sort(shape.strokes.begin(), shape.strokes.end(),
                     [](const LightningStroke& x, const LightningStroke& y) { return x.grey < y.grey; });
    return shape;
}

LightningLight lightningBolts(const std::vector<LightningSegment>& segments, std::int64_t seed,
                              const LightningOptions& options, const Rect& canvas, double unitWidth)
{
    const image::Image black = render::blackCroppedTo(canvas);
    const LightningShape shape = lightningShape(segments, seed, options, unitWidth);
    // Returns before any mask is made; the quarter rectangle and the masks need a finite canvas.
    if (shape.strokes.empty() || !canvas.isFinite()) return {black, black};
    const double u = lightningBoltsLocal::safeUnit(unitWidth);

    const image::Image full = lightningBoltsLocal::drawMask(shape, canvas, 1, 1, u);
    const Rect quarterRect{canvas.x * 0.25, canvas.y * 0.25, canvas.width * 0.25, canvas.height * 0.25};
    // The glows are blurred too widely to need full resolution. Scaling by 4 brings the mask back
    // to canvas coordinates, so the blur radii below are in canvas pixels, as for the core.
    const image::Image quarter =
        lightningBoltsLocal::drawMask(shape, quarterRect, 0.25, 2.5, u).transformed(AffineTransform::scale(4, 4)).clampedToExtent();

    const bool bluer = options.bluer;
    const image::Image core = lightningBoltsLocal::tinted(render::softened(full.clampedToExtent(), 0.3 * u), 0.97, 0.95, 1.0);
    const image::Image nearGlow =
        bluer ? lightningBoltsLocal::tinted(render::softened(quarter, 1.8 * u), 0.4, 0.85, 1.3)
              : lightningBoltsLocal::tinted(render::softened(quarter, 1.8 * u), 0.75, 0.72, 1.25);
    const image::Image farGlow = (bluer ? lightningBoltsLocal::tinted(render::softened(quarter, 9 * u), 0.12, 0.6, 1.6)
                                        : lightningBoltsLocal::tinted(render::softened(quarter, 9 * u), 0.35, 0.6, 1.6))
                                     .cropped(canvas);
    const image::Image sky = lightningBoltsLocal::tinted(render::softened(quarter, 30 * u), 1.6, 2.2, 3.6).cropped(canvas);
    const image::Image bolts = screenBlend(core, screenBlend(nearGlow, farGlow, 1), 1).cropped(canvas);
    return {bolts, sky};
}

} // namespace ravelmoss
