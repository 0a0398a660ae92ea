/*
 * Generates the shapes of dirt and wear on film and paper: specks, hairs, jagged lines, scratches,
 * handwriting-like marks, a coffee stain and an aeroplane outline. Some routines only compute
 * points or paths, while others stroke or fill them into a context; hairs, for example, are laid
 * out by hairPoints and then stroked by strokeHair. Each random value is addressed by a seed and
 * an index instead of being taken from a running generator, so skipping one draw does not shift
 * the others. Changing an index or a seed offset therefore changes the pictures. Apart from the
 * coffee stain, which sets its own brown, the drawing routines use the colours already set in the
 * context.
 */
#include "core/render/kit/FilmDirt.h"

#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

namespace {

using std::numbers::pi;

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Counts scaled from an amount: outside 0…limit (or not a number) the
// amount is outside the routine's domain and nothing is drawn; the limit
// keeps the work bounded.
std::int64_t candidateCount(double scaled, double limit)
{
    // The negated test also rejects NaN, which must not reach the integer cast. Infinity passes
    // and is cut to the limit.
    if (!(scaled >= 0)) return 0;
    return static_cast<std::int64_t>(std::round(std::min(scaled, limit)));
}

} // namespace

// Builds a rounded, irregular speck. The corners serve as control points and the curve runs
// through the midpoints between them; neighbouring curves share the tangent there, so the outline
// has no kinks. z is roughly the diameter before stretching.
draw::Path blobPath(std::uint64_t s, Point c, double z)
{
    // Gives 5 to 8 corners for draws below 1. Indices 1 to 3 set the overall shape and those from
    // 10 on the corners, so the two groups do not overlap.
    const int m = int(std::floor(4 * seededRandoms(s, 1))) + 5;
    const double e = seededRandoms(s, 2);
    const double rho = pi * seededRandoms(s, 3);
    const double cr = std::cos(rho), sr = std::sin(rho);
    std::vector<Point> corners;
    corners.reserve(std::size_t(m));
    for (int j = 0; j < m; ++j) {
        const double a = 2 * pi * j / m;
        const double r = 0.5 * z * (0.55 + 0.45 * seededRandoms(s, 10 + std::uint64_t(j)));
        // Stretches along x by up to 2.5 times, and then the next line rotates by rho and moves to
        // c. Squaring e keeps most specks close to round.
        const double lx = std::cos(a) * r * (1 + 1.5 * e * e), ly = std::sin(a) * r;
        corners.push_back({lx * cr - ly * sr + c.x, lx * sr + ly * cr + c.y});
    }
    draw::Path path;
    // Starts at the midpoint between the last corner and the first, which is where the last curve
    // ends, so the outline closes without an extra straight edge.
    path.moveTo(midpoint(corners.back(), corners.front()));
    for (int j = 0; j < m; ++j)
        path.quadTo(corners[std::size_t(j)], midpoint(corners[std::size_t(j)], corners[std::size_t((j + 1) % m)]));
    path.close();
    return path;
}

// Walks from the start in 14 to 27 equal steps, turning a little at each, and returns one point
// more than there are steps. The path's length is therefore always `length`, however much it
// curls.
std::vector<Point> hairPoints(std::uint64_t s, double angle, bool randomAngle, Point start, double length)
{
    const int n = int(std::floor(14 * seededRandoms(s, 1))) + 14;
    double theta = randomAngle ? 2 * pi * seededRandoms(s, 2) : angle;
    const double kind = seededRandoms(s, 3);
    // The turn per step, in radians, falls into three classes: nearly straight (up to 0.02),
    // gently curved (0.09) or tightly curled (0.22), with a random direction.
    double curl = (2 * seededRandoms(s, 4) - 1) * (kind < 0.3 ? 0.02 : kind < 0.75 ? 0.09 : 0.22);
    // Only part of the middle class gets a hook. Its fourth power below keeps it negligible until
    // near the tip: halfway along it has a sixteenth of its strength.
    const double hook = (kind > 0.55 && kind < 0.75) ? (2 * seededRandoms(s, 5) - 1) * 0.5 : 0;
    const double wiggle = 0.05 + 0.15 * seededRandoms(s, 6);
    const double step = length / n;
    std::vector<Point> points{start};
    points.reserve(std::size_t(n) + 1);
    Point p = start;
    for (int j = 0; j < n; ++j) {
        const auto k = std::uint64_t(j);
        theta += curl + hook * std::pow(double(j) / n, 4) + wiggle * (2 * seededRandoms(s, 100 + k) - 1);
        // Rare events: about 6 % of steps kink sharply by up to 0.9 radians, and about 5 % reverse
        // the curl, which takes effect from the next step.
        if (seededRandoms(s, 200 + k) < 0.06) theta += 0.9 * (2 * seededRandoms(s, 300 + k) - 1);
        if (seededRandoms(s, 400 + k) < 0.05) curl = -curl;
        p = {p.x + step * std::cos(theta), p.y + step * std::sin(theta)};
        points.push_back(p);
    }
    return points;
}

// Strokes each piece separately because the line width changes along the hair. Pieces run from
// midpoint to midpoint with the point between as control, so the hair begins and ends half a step
// inside its outer points. Fewer than three points leave no such piece.
void strokeHair(const std::vector<Point>& points, draw::BitmapContext& context, double width)
{
    const std::size_t n = points.size();
    if (n < 3) return;
    context.saveState();
    context.setLineCap(draw::LineCap::round);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // The factor 1.3 puts the thickest place about 38 % along, and from about 77 % on the hair
        // stays at 0.35 of its width. With width 2 it swells to 2 and trails off at 0.7.
        const double along = std::min(1.3 * double(i) / double(n - 1), 1.0);
        context.setLineWidth(std::max(width * (0.35 + 0.65 * std::sin(pi * along)), 0.5));
        draw::Path segment;
        segment.moveTo(midpoint(points[i - 1], points[i]));
        segment.quadTo(points[i], midpoint(points[i], points[i + 1]));
        context.strokePath(segment);
    }
    context.restoreState();
}

// Roughens a straight line by midpoint displacement: each of seven passes splits every segment and
// pushes its middle sideways, giving 129 points with both ends unmoved.
std::vector<Point> jaggedPoints(std::uint64_t seedA, std::uint64_t seedB, bool allA, Point start, Point end,
                                double roughness)
{
    std::vector<Point> points{start, end};
    double d = roughness * std::hypot(end.x - start.x, end.y - start.y);
    std::uint64_t k = 0;
    for (int pass = 0; pass < 7; ++pass) {
        // The first three passes set the broad course and the rest the fine detail. Keeping seedA
        // while changing seedB therefore makes the detail flicker on an unchanged course; allA
        // ties everything to seedA.
        const std::uint64_t seed = (allA || pass < 3) ? seedA : seedB;
        std::vector<Point> next;
        next.reserve(points.size() * 2 - 1);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Point p = points[i], q = points[i + 1];
            // The floor avoids dividing by zero when two points coincide; the sideways offset is
            // then zero as well.
            const double l = std::max(std::hypot(q.x - p.x, q.y - p.y), 0.001);
            // k runs on across passes, so no two midpoints share an index.
            const double o = d * (2 * seededRandoms(seed, k++) - 1);
            const Point m = midpoint(p, q);
            next.push_back(p);
            next.push_back({m.x - o * (q.y - p.y) / l, m.y + o * (q.x - p.x) / l});
        }
        next.push_back(points.back());
        points = std::move(next);
        d *= pass < 2 ? 0.62 : 0.42;
    }
    return points;
}

// Draws near-vertical scratches that last several frames. Presence, place and lean come from the
// six-frame group, and only a jitter of up to 1.5 widths comes from the frame itself, so a scratch
// trembles in place before it jumps.
void filmScratches(draw::BitmapContext& context, std::int64_t f, double w, double amount, const Rect& r)
{
    const std::int64_t n = candidateCount(amount * 4, 4096);
    // Frames 6 to 11 share group 1. Because of the truncation, group 0 covers −5 to 5.
    const std::int64_t g = f / 6; // truncates towards zero
    const auto gs = std::uint64_t(g), fs = std::uint64_t(f);
    draw::Path lines;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto k = std::uint64_t(i);
        // An amount of 1 gives four candidates, of which about 70 % appear.
        if (!(seededRandoms(gs, 10 + k) < 0.7)) continue;
        const double x = r.minX() + seededRandoms(gs, 20 + k) * r.width + 3 * w * (seededRandoms(fs, 30 + k) - 0.5);
        lines.moveTo({x, r.minY()});
        lines.lineTo({x + 4 * w * (seededRandoms(gs, 40 + k) - 0.5), r.maxY()});
    }
    context.saveState();
    context.setLineWidth(w);
    // One stroke for all lines, so crossings do not build up when the colour is translucent.
    context.strokePath(lines);
    context.restoreState();
}

void drawFilmDirt(draw::BitmapContext& context, std::uint64_t s, double amount, const Rect& r, double z, double h)
{
    // The count below would already be 0 for such amounts, but the hairs have their own test,
    // which a slightly negative amount could still pass.
    if (!(amount * 8 >= 0)) return; // outside the domain: nothing
    const std::int64_t n = candidateCount(amount * 8, 4096);
    for (std::int64_t j = 0; j < n; ++j) {
        const auto k = std::uint64_t(j);
        const double u3 = seededRandoms(s, 300 + k);
        const Point centre{r.minX() + r.width * seededRandoms(s, 100 + k), r.minY() + r.height * seededRandoms(s, 200 + k)};
        // Squaring u3 favours small specks: with z = 1000 the sizes run from 2 to 11, and a draw
        // of 0.5 gives 4.25.
        context.fillPath(blobPath(64 * s + k, centre, z * (0.002 + 0.009 * u3 * u3)), draw::FillRule::nonZero);
    }
    for (std::uint64_t i = 0; i < 2; ++i) {
        // With amount 1 the chances are 0.42 for the first hair and 0.21 for the second. An amount
        // of 0 draws no specks but still leaves a 0.12 chance of a hair.
        if (!(seededRandoms(s, 400 + i) < (0.3 * amount + 0.12) / double(i + 1))) continue;
        const Point start{r.minX() + r.width * seededRandoms(s, 410 + i), r.minY() + r.height * seededRandoms(s, 420 + i)};
        const double length = z * (0.015 + 0.1 * std::pow(seededRandoms(s, 430 + i), 1.5));
        // The seeds come out as 16 s + 7 and 16 s + 8, so the two hairs differ from each other and
        // from those of neighbouring seeds.
        strokeHair(hairPoints(((16 * s) | 7) + i, 0, true, start, length), context,
                   h * (1.1 + 1.3 * seededRandoms(s, 440 + i)));
    }
}

// Draws a hair caught at one edge of the frame. s decides its place and shape and t only its sway,
// so holding s while changing t per frame keeps the same hair moving.
void drawEdgeHair(draw::BitmapContext& context, std::uint64_t s, std::uint64_t t, double z, const Rect& r, double w)
{
    const int edge = int(std::floor(4 * seededRandoms(s, 501)));
    const double p = seededRandoms(s, 502);
    const double q = 0.02 * z * seededRandoms(s, 503);
    Point start;
    double heading = 0;
    // With y up the cases are left, right, bottom and top. Each heading points into the picture,
    // and the spread added afterwards is at most 0.8 radians either way, so the hair still sets
    // off inwards.
    switch (edge) {
    case 0: start = {r.minX() + q, r.minY() + p * r.height}; heading = 0; break;
    case 1: start = {r.maxX() - q, r.minY() + p * r.height}; heading = pi; break;
    case 2: start = {r.minX() + p * r.width, r.minY() + q}; heading = pi / 2; break;
    default: start = {r.minX() + p * r.width, r.maxY() - q}; heading = -pi / 2; break;
    }
    heading += 1.6 * (seededRandoms(s, 507) - 0.5);
    std::vector<Point> points =
        hairPoints(31 * s + 5, heading, false, start, z * (0.12 + 0.18 * seededRandoms(s, 504)));
    const double swayX = 0.004 * z * (seededRandoms(t, 505) - 0.5), swayY = 0.004 * z * (seededRandoms(t, 506) - 0.5);
    const std::size_t n = points.size();
    for (std::size_t j = 0; j < n; ++j) {
        // Squaring the position holds the root still and gives the tip the full sway. hairPoints
        // returns at least 15 points, so the divisor is not zero.
        const double f = double(j) / double(n - 1);
        points[j].x += f * f * swayX;
        points[j].y += f * f * swayY;
    }
    strokeHair(points, context, 3.2 * w);
}

// Imitates a line of handwriting: each word is one continuous list of points, 11 per letter, for
// the caller to stroke.
std::vector<std::vector<Point>> instantPhotoMarks(std::uint64_t s, double x0, double y0, double width, double h)
{
    std::vector<std::vector<Point>> words;
    // xe limits where a word may start, not where it ends: a word once begun is completed even if
    // it runs past it.
    const double xe = x0 + width - 2 * h;
    // Letters advance by a fraction of the letter size: without a positive,
    // finite size (or with a line the size could never cross in reasonable
    // time) the pen would not reach the end.
    if (!(h > 0) || !std::isfinite(xe) || !std::isfinite(y0) || !(x0 < xe) || (xe - x0) / h > 1e5) return words;
    const double slope = 0.06 * (seededRandoms(s, 1) - 0.4);
    const double phase = double(static_cast<std::int64_t>(s));
    double pen = x0;
    std::uint64_t c = 0;
    for (;;) {
        const int letters = int(std::floor(6 * seededRandoms(s, c + 10))) + 2;
        std::vector<Point> word;
        word.reserve(std::size_t(letters) * 11);
        for (int l = 0; l < letters; ++l) {
            // The counter moves on for every letter and once more after each word, giving each its
            // own draws.
            ++c;
            const double q = seededRandoms(s, c + 100);
            // Chooses the letter form by loop width b, height H and descender depth D. The values
            // set here stay for draws of 0.85 and above; H = 2.3 makes tall letters.
            double b = 0.5, H = 0.95, D = 0;
            if (q < 0.3) b = 0.35, H = 0.9, D = 0;
            else if (q < 0.55) b = -0.05, H = 1.0, D = 0;
            else if (q < 0.72) b = 0.3, H = 2.3, D = 0;
            else if (q < 0.85) b = 0.3, H = 0.9, D = 1.5;
            const double lambda = h * (0.55 + 0.4 * seededRandoms(s, c + 200));
            const double eta = 0.9 + 0.2 * seededRandoms(s, c + 300);
            for (int j = 0; j <= 10; ++j) {
                const double t = j / 10.0, v = 2 * pi * t;
                // Both forms are 0 at t = 0 and t = 1, so each letter begins and ends on the
                // baseline where its neighbour does. The descender form dips to 0.45 − 1.5 = −1.05
                // halfway.
                const double shape =
                    D > 0 ? 0.5 * H * std::sin(pi * t) - 0.5 * D * (1 - std::cos(v)) : 0.5 * H * (1 - std::cos(v));
                const double x = pen + lambda * (t - b * std::sin(v));
                const double baseline = y0 + slope * (x - x0) + 0.12 * h * std::sin(x / (6 * h) + phase);
                const double y = baseline + eta * h * shape;
                // Shifting x by 0.3 of the height above the baseline slants the writing to the
                // right; the rest is a small jitter.
                word.push_back(
                    {x + 0.3 * (y - baseline) + 0.04 * h * (seededRandoms(s, 11 * c + 1000 + std::uint64_t(j)) - 0.5), y});
            }
            pen += lambda;
        }
        words.push_back(std::move(word));
        ++c;
        const double gap = h * (0.7 + 0.6 * seededRandoms(s, c + 400));
        if (!(pen + gap < xe)) break;
        pen += gap;
    }
    return words;
}

// Builds the stain from a faint disc, three uneven arcs and a small blot just outside the rim. The
// seed sets the rotation and the noise, and the context's state is restored at the end.
void coffeeRing(draw::BitmapContext& context, std::uint64_t s, Point centre, double r)
{
    const draw::Color brown{0.66, 0.47, 0.28, 1};
    auto withAlpha = [&brown](double a) { return draw::Color{brown.red, brown.green, brown.blue, a}; };
    context.saveState();
    context.setFillColor(withAlpha(0.09));
    context.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
    context.setLineCap(draw::LineCap::round);
    const double psi = 2 * pi * seededRandoms(s, 7);
    struct Ring {
        double start, sweep, radius;
        Point centre;
        double envelope;
        std::uint64_t alphaSeed, radiusSeed, widthSeed;
    };
    // Two nearly full rings and a short third one, shifted right and down as if the cup had been
    // set down again. The seed offsets give each ring its own noise for alpha, radius and width.
    const Ring rings[] = {
        {psi + 0.5, 2 * pi - 0.9, r, centre, 0.55, s, s + 100, s + 200},
        {psi + 0.9, 2 * pi - 1.6, 0.985 * r, centre, 0.35, s + 17, s + 117, s + 217},
        {psi + 2.2, 2.1, 0.97 * r, {centre.x + 0.16 * r, centre.y - 0.1 * r}, 0.4, s + 31, s + 131, s + 231},
    };
    for (const Ring& ring : rings) {
        for (int i = 0; i < 180; ++i) {
            const double t = i / 180.0;
            // The inner minimum fades each arc in and out over its first and last sixth, so no
            // hard ends show.
            const double alpha = ring.envelope * std::min(6 * std::min(t, 1 - t), 1.0) *
                                 (0.35 + 0.65 * seededNoise(ring.alphaSeed, 9 * t));
            const double radius = ring.radius + 0.015 * ring.radius * (seededNoise(ring.radiusSeed, 5 * t) - 0.5);
            context.setStrokeColor(withAlpha(alpha));
            context.setLineWidth(ring.radius * (0.008 + 0.022 * seededNoise(ring.widthSeed, 7 * t)));
            draw::Path arc;
            // Each piece covers 1/120 of the sweep but they start 1/180 apart, so neighbours
            // overlap by a third and leave no gaps where the width or radius changes.
            arc.addArc(ring.centre, radius, ring.start + t * ring.sweep, ring.start + (t + 1.0 / 120) * ring.sweep,
                       false);
            context.strokePath(arc);
        }
    }
    const double blotAngle = psi + 1.4;
    const Point blot{centre.x + 1.08 * r * std::cos(blotAngle), centre.y + 1.08 * r * std::sin(blotAngle)};
    context.setFillColor(withAlpha(0.22));
    context.fillEllipse({blot.x - 0.04 * r, blot.y - 0.03 * r, 0.08 * r, 0.06 * r});
    context.restoreState();
}

// The outline is in units of `size`, nose towards positive x, centred on the origin: with size 200
// it is 200 long and 232 across the wings.
draw::Path aeroplanePath(double size)
{
    draw::Path path;
    auto polygon = [&path, size](std::initializer_list<Point> points) {
        bool first = true;
        for (Point p : points) {
            const Point q{p.x * size, p.y * size};
            if (first) path.moveTo(q);
            else path.lineTo(q);
            first = false;
        }
        path.close();
    };
    auto ellipse = [&path, size](double x, double y, double w, double h) {
        path.addEllipse({x * size, y * size, w * size, h * size});
    };
    ellipse(-0.5, -0.055, 1, 0.11);
    for (double side : {1.0, -1.0}) {
        polygon({{0.14, 0.04 * side}, {0.02, 0.58 * side}, {-0.1, 0.58 * side}, {-0.08, 0.04 * side}});
        polygon({{-0.36, 0.03 * side}, {-0.44, 0.2 * side}, {-0.5, 0.2 * side}, {-0.47, 0.03 * side}});
        // Ellipses are given by their lower-left corner, so mirroring has to take in the height:
        // 0.165 + 0.07 becomes −0.235. Multiplying by side, as for the polygons, would misplace
        // them.
        if (side > 0) {
            ellipse(0.06, 0.165, 0.14, 0.07);
            ellipse(0.03, 0.35, 0.12, 0.06);
        } else {
            ellipse(0.06, -0.235, 0.14, 0.07);
            ellipse(0.03, -0.41, 0.12, 0.06);
        }
    }
    return path;
}

} // namespace ravelmoss
