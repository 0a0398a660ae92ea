/*
 * Draws the frames of five stage and film transitions: smoke, an explosion, a curtain, a countdown
 * leader and a clapperboard. The draw functions at the end unpack a call and pass it to a render
 * function, which works out positions, colours and timing from progress, the frame number and
 * seeded values, with nothing carried over from the frame before. Smoke, explosion and curtain
 * change pictures at progress 0.5, the clapperboard on its clap frame, and the leader puts cards
 * and black between the two. The kernels and a small cache of slate drawings are the state that
 * frames share.
 */
#include "core/transitions/scripted/StageTransitions.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/foundation/BoundedCache.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;
using namespace scripted;
using image::Vec4;

namespace {

using std::numbers::pi;


// The fire kernels begin with the blackbody colour after the prelude.
const std::string fireballSource = std::string(source("blackbody.glsl")) + std::string(source("fireball.glsl"));


// t² (3 − 2t) of t clamped to 0…1.

// The kernels' smoothstep, also for a first edge above the second (a falling step).

// One pixel per puff: centre x, centre y, radius, seed.
Image puffTable(const std::vector<RetroKernels::Puff>& puffs)
{
    // Entries follow the order of `puffs`, so the table is as wide as the count that
    // smokePuffsImage hands to the kernel beside it.
    std::vector<std::array<float, 4>> entries;
    for (const auto& puff : puffs) entries.push_back({f(puff.centre.x), f(puff.centre.y), f(puff.radius), f(puff.seed)});
    return floatTable(entries);
}

// Sample arguments in the order smokePuffsImage passes them: the table, then time, thin, scale and
// count, then haze, field centre and spread. The count of 2 has to match the two puffs in the
// sample table.
image::KernelOptions smokeCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{puffTable({{{20, 10}, 14, 0}, {{40, 20}, 12, 1}}),
                                                  Vec4{0.5f, 0.1f, 36, 2}, Vec4{0.5f, 32, 0, 1}};
    };
    return o;
}

// Sample arguments laid out as in fireballImage: centre x and y, radius and side first, then the
// four values of the look. A change to one list needs the same change in the other.
image::KernelOptions fireballCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{Vec4{32, 0, 30, 36}, Vec4{0.6f, 0.9f, 0.1f, 0.5f}};
    };
    return o;
}

// Mirrors the argument list in renderExplosion: picture, fire and glow, each clamped, followed by
// three vectors. The last vector uses only its first number, the ring's radius.
image::KernelOptions blastCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image& picture) {
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture.clampedToExtent(),
                                                  picture.clampedToExtent(), Vec4{32, -10, 30, 36},
                                                  Vec4{0.3f, 0.8f, 0.5f, 0.2f}, Vec4{20, 0, 0, 0}};
    };
    return o;
}

const image::Kernel smokePuffsKernel(image::KernelKind::general, "smokePuffs", source("smokePuffs.glsl"),
                                     smokeCheck());
// Reads fireballSource while it is being built, so that string has to stay defined above it in
// this file.
const image::Kernel fireballKernel(image::KernelKind::general, "fireball", fireballSource, fireballCheck());
const image::Kernel blastKernel(image::KernelKind::general, "blast", source("blast.glsl"), blastCheck());

Image clearOver(const Rect& rect) { return Image::constant({0, 0, 0, 0}).cropped(rect); }
Image colourOver(const Rect& rect, double r, double g, double b)
{
    return Image::constant(image::colorFromSRGB(r, g, b)).cropped(rect);
}

// The origin is scaled along with the size, so points multiplied by s line up with the result. At
// 0.5 the rectangle {100, 0, 1920, 1080} becomes {50, 0, 960, 540}.
Rect scaledRect(const Rect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

// A picture drawn at pass scale s put back at full size.
Image atFullSize(const Image& picture, double s, const Rect& extent)
{
    if (s == 1)
        return picture.cropped(extent);
    // Scaling about the origin by 1 / s exactly reverses scaledRect, which is why that function
    // must scale the corner too.
    return picture.transformed(AffineTransform::scale(1 / s, 1 / s)).cropped(extent);
}

} // namespace

namespace RetroKernels {

std::optional<Image> smokePuffsImage(const Rect& extent, const std::vector<Puff>& puffs, double time, double thin,
                                     double scale, double haze, Point fieldCentre, double spread)
{
    // An empty list is normal: at progress 0 no puff of renderSmokePuff has started, and the
    // caller then shows the bare picture. That caller makes at most 18 puffs, within the limit of
    // 20.
    if (puffs.empty() || puffs.size() > 20 || extent.isEmpty() || !extent.isFinite())
        return std::nullopt;
    const Image table = puffTable(puffs);
    if (table.isEmpty())
        return std::nullopt;
    const double count = double(puffs.size());
    // The region function asks for the whole table, count × 1 pixels, whichever part of the output
    // is being drawn. The output's own region would have nothing to do with where the table's
    // pixels lie.
    return smokePuffsKernel.apply(
        extent,
        {table, Vec4{f(time), f(thin), f(scale), f(count)},
         Vec4{f(haze), f(fieldCentre.x), f(fieldCentre.y), f(spread)}},
        [count](int index, const Rect& r) { return index == 0 ? Rect{0, 0, count, 1} : r; });
}

} // namespace RetroKernels

namespace TransitionRenderer {

// ---------------------------------------------------------------- smoke

Image renderSmokePuff(const Image& from, const Image& to, double p, const Rect& extent)
{
    const double W = extent.width, H = extent.height, side = std::min(W, H);
    // Frames wider than 1000 are drawn at half size and enlarged again, so 1920 × 1080 costs a 960
    // × 540 pass. Lengths below are worked out at full size and multiplied by s only when handed
    // on.
    const double s = W > 1000 ? 0.5 : 1;
    // The longer side of one cell in a 5 × 3 grid, for example max(384, 360) = 384 at 1920 × 1080.
    // Puff radii and travel are measured in it, so the cloud scales with the frame.
    const double unit = std::max(W / 5, H / 3);
    const double minX = extent.minX(), minY = extent.minY();
    const Image& picture = p < 0.5 ? from : to;
    auto u = [](std::uint64_t i, std::uint64_t k) { return seededRandoms(i, k); };

    std::vector<RetroKernels::Puff> puffs;
    for (std::uint64_t i = 0; i < 18; ++i) {
        double tx, ty;
        // The first 15 puffs aim at one cell each, jittered within its middle 60 percent; i / 5 is
        // a whole-number division, so puff 7 lands in column 2, row 1. The last three line the
        // bottom edge, starting at 0.12, 0.46 and 0.80 of the width.
        if (i < 15) {
            const double c = double(i % 5), r = double(i / 5);
            tx = minX + W * (c + 0.2 + 0.6 * u(i, 1)) / 5;
            ty = minY + H * (r + 0.2 + 0.6 * u(i, 2)) / 3;
        } else {
            tx = minX + W * (0.12 + 0.34 * double(i - 15) + 0.1 * u(i, 1));
            ty = minY + 0.05 * H;
        }
        // Higher puffs come later.
        const double delay = 0.08 * (ty - minY) / H + 0.17 * u(i, 4);
        // Growth takes between 0.12 and 0.30 of progress, depending on the puff's own draw. A puff
        // whose delay has not passed gives 0 and is left out of the list.
        const double g = smooth((p - delay) / (0.12 + 0.18 * u(i, 5)));
        if (!(g > 0))
            continue;
        // Fast at first and slow at the end: halfway through the growth, g = 0.5 gives e = 0.75.
        const double e = 1 - (1 - g) * (1 - g);
        const double sx = tx + 0.6 * unit * (u(i, 3) - 0.5);
        const double sy = minY - 0.1 * H - 0.3 * unit * u(i, 1);
        // The floor of one pixel keeps the division by len below finite when start and target
        // coincide.
        const double len = std::max(std::hypot(tx - sx, ty - sy), 1.0);
        // The puff drifts on along its path until the cut.
        const double age = std::max(std::min(p, 0.5) - delay, 0.0);
        // Goes past 1 on purpose, carrying the puff beyond its target. With unit 384, age 0.3 and
        // a path of 768 the extra is 0.15 of the path. Age stops at progress 0.5, where the
        // outward spread takes over.
        const double travel = e + unit * age / len;
        // After the cut the cloud spreads out from the bottom middle.
        const double ex = tx - extent.midX(), ey = ty - (minY - 0.05 * H);
        const double el = std::max(std::hypot(ex, ey), 1.0);
        // Dividing by el turns (ex, ey) into a direction, so puffs at least a pixel from the
        // bottom middle move out equally far: 0.8 of a unit by progress 1.
        const double spread = std::max(p - 0.5, 0.0) * 1.6 * unit / el;
        RetroKernels::Puff puff;
        puff.centre = {s * (sx + (tx - sx) * travel + ex * spread),
                       s * (sy + (ty - sy) * travel + ey * spread + 0.12 * side * p)};
        // A puff starts at a fifth of its size and reaches it as e nears 1, while the first factor
        // keeps swelling it. With a delay of 0.12 that factor is 1 + 1.4 × 0.76 = 2.06 at the end.
        puff.radius = s * (1 + 1.4 * std::max(p - delay - 0.12, 0.0)) * unit * (0.95 + 0.3 * u(i, 2)) * (0.2 + 0.8 * e);
        // The loop index and not the place in the list: puffs that start later would otherwise
        // shift the seeds of those already visible and make them change shape.
        puff.seed = double(i);
        puffs.push_back(puff);
    }
    // Thinning starts at 0.56, just after the cut, and is complete at 0.98. The haze is full from
    // 0.35 to 0.75, so it spans the change of pictures as well.
    const double thin = std::clamp((p - 0.56) / 0.42, 0.0, 1.0);
    const double haze = smoothstep(0.03, 0.35, p) * (1 - smoothstep(0.75, 1.0, p));
    auto smoke = RetroKernels::smokePuffsImage(scaledRect(extent, s), puffs, 2 * p, thin, s * side, haze,
                                               {s * extent.midX(), s * (minY - 0.05 * H)}, 1 + 0.8 * p);
    if (!smoke)
        return picture.cropped(extent);
    return atFullSize(*smoke, s, extent).compositedOver(picture).cropped(extent);
}

// ---------------------------------------------------------------- explosion

namespace {

// `blast` holds the centre, the radius and the frame's shorter side, all in pass pixels; `look`
// holds the animation time, the heat, the late growth and the cover, which do not depend on the
// pass scale.
std::optional<Image> fireballImage(const Rect& extent, Vec4 blast, Vec4 look)
{
    return fireballKernel.apply(extent, {blast, look});
}

// A point of a spark's flight at time τ.
Point sparkAt(double cx, double cy, double v, double theta, double side, double tau)
{
    // The distance covered under drag: speed decays as exp(−2.2τ), so a spark gets about 0.40 v
    // away by τ = 1 and can never pass v / 2.2. Gravity is taken off separately and grows with τ².
    const double D = (1 - std::exp(-2.2 * tau)) / 2.2;
    return {cx + v * std::cos(theta) * D, cy + v * std::sin(theta) * D - 0.35 * side * tau * tau};
}

void strokeThrough(draw::BitmapContext& c, const std::vector<Point>& points)
{
    if (points.size() < 2)
        return;
    draw::Path path;
    path.addLines(points);
    c.strokePath(path);
}

} // namespace


// Sparks flying out of the blast and embers drifting up, the same on every
// frame; every length is at pass scale s and every line at least a pixel.
void drawExplosionSparks(draw::BitmapContext& c, double s, double p, double side, double cx, double cy,
                         const Rect& extent)
{
    // From here on the drawing uses full-size coordinates, although the bitmap may be half as
    // large.
    c.scaleBy(s, s);
    c.setLineCap(draw::LineCap::round);
    c.setLineJoin(draw::LineJoin::round);
    auto u = [](std::uint64_t i, std::uint64_t k) { return seededRandoms(i, k); };
    // Applies the one-pixel floor in pass pixels and converts back. At s = 0.5 a width of 1.2
    // would cover 0.6 pixels, so it becomes 2 and covers exactly one.
    auto width = [s](double w) { return std::max(w * s, 1.0) / s; };
    for (std::uint64_t i = 0; i < 36; ++i) {
        const double delay = 0.02 + 0.06 * u(i, 1), life = 0.18 + 0.35 * u(i, 2);
        // The share of the spark's life that has passed. Delays run from 0.02 to 0.08 and lives
        // from 0.18 to 0.53, so every spark is gone by progress 0.61.
        const double a = (p - delay) / life;
        if (!(a > 0 && a < 1))
            continue;
        // Angles from −45° to 225°, which leaves out the quarter that points straight down, as y
        // runs upwards.
        const double theta = -pi / 4 + 1.5 * pi * u(i, 3);
        const double v = side * (0.8 + 2.2 * u(i, 4));
        // The streak covers the last 0.025 of the life, and the clamp makes a newborn spark start
        // at the centre. With life 0.2 and a = 0.5 it runs from τ = 0.285 to 0.3.
        const double tail = 3 * life * std::max(a - 0.025, 0.0), head = 3 * life * a;
        std::vector<Point> points;
        for (int k = 0; k <= 6; ++k)
            points.push_back(sparkAt(cx, cy, v, theta, side, tail + (head - tail) * k / 6.0));
        c.setLineWidth(width(side * (0.003 + 0.004 * u(i, 5))));
        // Cools from yellow (1, 0.82, 0.4) to deep red (1, 0.32, 0.02) and fades over the last 40
        // percent of its life.
        c.setStrokeColor({1, 0.82 - 0.5 * a, 0.4 - 0.38 * a, 1 - smoothstep(0.6, 1.0, a)});
        strokeThrough(c, points);
    }
    for (std::uint64_t i = 0; i < 30; ++i) {
        // Draws 11 to 14 keep the embers independent of the sparks, which use draws 1 to 5 with
        // the same indices.
        const double start = 0.45 + 0.3 * u(i, 11);
        const double a = (p - start) / 0.3;
        if (!(a > 0 && a < 1))
            continue;
        const Point home{extent.minX() + (0.1 + 0.8 * u(i, 12)) * extent.width,
                         extent.minY() + (0.1 + 0.5 * u(i, 13)) * extent.height};
        std::vector<Point> points;
        const double b0 = std::max(a - 0.02, 0.0);
        for (int k = 0; k <= 4; ++k) {
            const double b = b0 + (a - b0) * k / 4.0;
            // Adding i to the phase keeps the embers from swaying in step.
            points.push_back({home.x + 0.03 * side * std::sin(6 * b + double(i)), home.y + 0.25 * side * b});
        }
        // Starts at 0.4 and ends at 0.9, so an ember begins already cooler than a fresh spark. The
        // sine in the alpha fades it in as well as out.
        const double h = 0.4 + 0.5 * a;
        c.setLineWidth(width(side * (0.0015 + 0.002 * u(i, 14))));
        c.setStrokeColor({1, 0.82 - 0.5 * h, 0.4 - 0.38 * h, 0.9 * std::sin(pi * a)});
        strokeThrough(c, points);
    }
}

Image renderExplosion(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    const double W = extent.width, H = extent.height, side = std::min(W, H);
    // The blast sits below the frame by 0.3 of its height, so the ball rises into view from under
    // the bottom edge.
    const double cx = extent.minX() + 0.5 * W, cy = extent.minY() - 0.3 * H;
    // The distance from the blast to the farthest corner, which sizes the ball and the ring so
    // that they can cover the whole frame. At 1920 × 1080 it is √(960² + 1404²), about 1701.
    double reach = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        reach = std::max(reach, std::hypot(corner.x - cx, corner.y - cy));

    // Falls from 1 to 0.8 by progress 0.4 and then to 0 by 0.78, the two ramps overlapping
    // slightly. At the cut the second ramp stands at 0.216, which gives 0.627.
    const double heat = 1 - 0.2 * smoothstep(0.05, 0.4, p) - 0.8 * smoothstep(0.38, 0.78, p);
    const double g1 = smoothstep(0.015, 0.4, p), grow = 1 - (1 - g1) * (1 - g1);
    const double g2 = smoothstep(0.58, 0.97, p);
    const double ballY = cy + side * (0.15 * g1 + 0.45 * g2);
    // The added 1 keeps the radius above zero while the ball has not begun to grow. At the end it
    // is 2.6 × reach + 1.
    const double Rb = 1 + reach * (2.2 * grow + 0.4 * g2);
    // The cloud is wholly opaque over the cut.
    const double cover = smoothstep(0.3, 0.38, p) * (1 - smoothstep(0.62, 0.7, p));
    const double s = W > 1000 ? 0.5 : 1;

    // Both stay transparent before progress 0.015 and when the fireball kernel fails, so the steps
    // below can use them without asking.
    Image fire = clearOver(extent);
    Image glow = clearOver(extent);
    if (g1 > 0) {
        if (auto ball = fireballImage(scaledRect(extent, s), Vec4{f(s * cx), f(s * ballY), f(s * Rb), f(s * side)},
                                      Vec4{f(3 * p), f(heat), f(g2), f(cover)})) {
            fire = atFullSize(*ball, s, extent);
            // The glow is blurred at an eighth of the size and scaled back.
            const Image small = image::lanczosScaleTransform(fire, 0.125).clampedToExtent();
            // Enlarging by 8 also widens the blur: with a side of 1080, 6.48 small pixels act like
            // about 52 at full size.
            glow = transitions::softened(small, 0.006 * side)
                       .transformed(AffineTransform::scale(8, 8))
                       .cropped(extent);
        }
    }

    // Reaches 0.5 at progress 0.012, holds until 0.015 and is gone by 0.05.
    const double flash = 0.5 * smoothstep(0, 0.012, p) * (1 - smoothstep(0.015, 0.05, p));
    const double shock = smoothstep(0.01, 0.03, p) * (1 - smoothstep(0.06, 0.24, p));
    // Runs from 1 down to 0, so the ring shoots out and then slows. Midway, at 0.115, ringT is 0.5
    // and the ring has already reached 1.2 of its final 1.6 × reach.
    const double ringT = 1 - smoothstep(0.01, 0.22, p);
    const double ring = 1.6 * reach * (1 - ringT * ringT);
    const double blastHeat = smoothstep(0.01, 0.05, p) * heat;

    const Image& picture = p < 0.5 ? from : to;
    // Plain fire over the picture, kept as the result if the blast kernel below yields nothing.
    Image result = fire.compositedOver(picture).cropped(extent);
    const double grown = 0.03 * side;
    // The region function widens the picture's input by 3 percent of the shorter side (32.4 pixels
    // at 1080), as the kernel may read it beside the pixel it writes. Clamping supplies edge
    // colour where that reaches outside the frame.
    if (auto bent = blastKernel.apply(
            extent,
            {picture.clampedToExtent(), fire.clampedToExtent(), glow.clampedToExtent(),
             Vec4{f(cx), f(ballY), f(Rb), f(side)}, Vec4{f(3 * p), f(blastHeat), f(shock), f(flash)},
             Vec4{f(ring), 0, 0, 0}},
            [grown](int index, const Rect& r) { return index == 0 ? r.insetBy(-grown, -grown) : r; }))
        result = *bent;

    // The earliest spark starts at 0.02 and the earliest ember at 0.45, so before this there is
    // nothing to draw.
    if (p > 0.02) {
        const Image sparks = drawnImage(scaledRect(extent, s), [&](draw::BitmapContext& c) {
            drawExplosionSparks(c, s, p, side, cx, cy, extent);
        });
        result = screenBlend(atFullSize(sparks, s, extent), result, 1);
    }

    // The camera shakes hardest just after the blast.
    const double A = 0.02 * smoothstep(0.015, 0.03, p) * std::exp(-std::max(p - 0.03, 0.0) / 0.06) +
                     0.002 * heat * g1;
    const auto n = std::uint64_t(frame);
    // Maps a draw from 0…1 to −1…1. Seeding by frame number gives every frame its own jolt, and
    // drawing the same frame again repeats it.
    const double dx = (2 * seededRandoms(n, 1) - 1) * side * A;
    const double dy = (2 * seededRandoms(n, 2) - 1) * side * A;
    // Clamping before the shift fills the strip uncovered at the border with edge pixels; without
    // it that strip would be empty.
    return result.clampedToExtent().transformed(AffineTransform::translation(dx, dy)).cropped(extent);
}

// ---------------------------------------------------------------- curtains

Image renderCinemaCurtain(const Image& from, const Image& to, double p, const Rect& extent, double projection)
{
    const double W = extent.width;
    // The length unit for the curtain's overlap and hem swing, 118.8 at 1920 × 1080.
    const double b = 0.11 * std::min(W, extent.height);
    // Distance in progress from the nearer end: 0 at the start and finish, 0.5 at the cut. The
    // darkening and the brightness use it, so both mirror around the middle.
    const double e = p < 0.5 ? p : 1 - p;
    const Image& picture = p < 0.5 ? from : to;
    // The light falls to 0 by 0.44 and returns only from 0.54, so the picture on the curtain
    // changes while nothing is projected.
    const double L = p < 0.5 ? 1 - smooth((p - 0.3) / 0.14) : smooth((p - 0.54) / (0.64 - 0.54));

    double c = 1, w = 0;
    // Stops short of a full π so the curtain is still moving when it closes. At t = 1 the share c
    // is exactly 1 while the hem still trails by 0.9 b × sin(0.85π), about 0.41 b.
    const double swing = 0.85 * pi;
    if (p < 0.42) {
        const double t = p / 0.42;
        c = (1 - std::cos(swing * t)) / (1 - std::cos(swing));
        w = 0.9 * b * std::sin(swing * t);
    } else {
        const double sw = (p - 0.42) / (1 - 0.42);
        // At sw = 0 this equals the trail the closing phase ended with, so the hem does not jump
        // at 0.42; it then swings back and forth and dies away.
        w = 0.9 * b * std::sin(swing) * std::cos(2 * pi * 2.4 * sw) * std::exp(-7 * sw);
        if (p > 0.58) {
            const double r = std::clamp((p - 0.58) / (1 - 0.58), 0.0, 1.0);
            c = 1 - smooth(r);
            // Opening, the hems lag the other way.
            w += 0.8 * 0.9 * b * std::sin(-pi * r) * (1 - 0.3 * r);
        }
    }
    CinemaCurtainSettings settings;
    // With c = 0 the edge waits 2.4 b outside the frame; with c = 1 it stands 0.35 b past the
    // middle. The right edge mirrors it, so the closed halves overlap by 0.7 b, about 83 pixels at
    // 1080.
    settings.leftEdge = extent.minX() - 2.4 * b + c * (W / 2 + 2.75 * b);
    settings.rightEdge = extent.maxX() + 2.4 * b - c * (W / 2 + 2.75 * b);
    settings.trail = w;
    settings.projection = std::clamp(projection, 0.0, 1.0) * L;
    settings.brightness = 0.75 + 0.25 * smooth(4 * (e - 0.2));
    settings.seed = 3.0;
    const Image darkened = ravelmoss::exposureAdjust(picture, -0.5 * smooth(e / 0.4));
    return applyCinemaCurtain(darkened.cropped(extent), settings).cropped(extent);
}

// ---------------------------------------------------------------- countdown leader

LeaderFrame countdownLeaderFrame(std::int64_t frame, std::int64_t frames)
{
    // For 48 frames lead is 2 and end is 41. Three cards of 12 frames count 5, 4, 3 on frames 2 to
    // 37, frame 38 shows 2, frames 39 and 40 are black, and the incoming picture starts at 41.
    const std::int64_t lead = std::max<std::int64_t>(std::int64_t(0.06 * double(frames)), 1);
    // At least three frames after the lead, so even the shortest leader has room for one card, the
    // single 2 and one black frame.
    const std::int64_t end = std::max<std::int64_t>(lead + 3, std::int64_t(0.86 * double(frames)));
    LeaderFrame shown;
    if (frame < lead)
        return shown;
    if (frame >= end) {
        shown.show = LeaderFrame::Show::to;
        return shown;
    }
    const std::int64_t span = end - lead;
    // Sets aside two frames for the 2 and the black, then allows one card per three frames left,
    // up to three. With 10 frames the span is 7, so only the 3 is counted, for five frames.
    const std::int64_t count = std::clamp<std::int64_t>((span - 2) / 3, 1, 3);
    const std::int64_t per = std::max<std::int64_t>((span - 2) / count, 1);
    const std::int64_t local = frame - lead;
    if (local < count * per) {
        shown.show = LeaderFrame::Show::card;
        shown.number = int(count + 2 - local / per);
        // Taken at the middle of the frame, so it stays strictly between 0 and 1: with 12 frames
        // per card it runs from 0.042 to 0.958.
        shown.sweep = (double(local % per) + 0.5) / double(per);
    } else if (local == count * per) {
        shown.show = LeaderFrame::Show::card;
        // Lasts a single frame and sets no sweep, so renderCountdownLeader leaves the wedge out.
        shown.number = 2;
    } else {
        shown.show = LeaderFrame::Show::black;
    }
    return shown;
}

namespace {

// The crosshair and the number in white on black.
Image leaderFigureMask(int number, const Rect& extent, double m)
{
    const Point C{extent.midX(), extent.midY()};
    return drawnMask(extent, [&](draw::BitmapContext& c) {
        c.setLineWidth(std::max(0.004 * m, 1.0));
        draw::Path cross;
        cross.moveTo({extent.minX(), C.y});
        cross.lineTo({extent.maxX(), C.y});
        cross.moveTo({C.x, extent.minY()});
        cross.lineTo({C.x, extent.maxY()});
        c.strokePath(cross);
        auto font = draw::Font::withPostScriptName("HelveticaNeue-Medium", 0.46 * m);
        // The crosshair is already stroked here, so a missing font costs only the number.
        if (!font)
            return;
        const draw::TextLine line = draw::TextLine::make(draw::AttributedText(std::to_string(number), {*font}));
        const Rect bounds = line.imageBounds();
        // Centres the visible ink of the digit and not its advance width, so the figure sits on
        // the crosshair.
        c.drawTextLine(line, {C.x - bounds.midX(), C.y - bounds.midY()});
    });
}

Image leaderDustMask(std::int64_t frame, const Rect& extent, double m)
{
    return drawnMask(extent, [&](draw::BitmapContext& c) {
        // The frame number picks the draws, so the five specks land elsewhere on each frame. Their
        // diameters are 0.3 to 0.9 percent of m, about 3 to 10 pixels at 1080.
        const auto n = std::uint64_t(frame);
        for (std::uint64_t i = 0; i < 5; ++i) {
            const double size = m * (0.003 + 0.006 * seededRandoms(n + 50, i));
            const double x = extent.minX() + extent.width * seededRandoms(n + 51, i);
            const double y = extent.minY() + extent.height * seededRandoms(n + 52, i);
            c.fillEllipse({x, y, size, size});
        }
    });
}

} // namespace

Image renderCountdownLeader(int number, std::optional<double> sweep, std::int64_t frame, const Rect& extent)
{
    const double W = extent.width, H = extent.height, m = std::min(W, H);
    const Point C{extent.midX(), extent.midY()};
    // Half the diagonal plus two pixels, so the sweeping wedge reaches past the corners: about
    // 1103 at 1920 × 1080.
    const double r = std::hypot(W, H) / 2 + 2;
    Image base = colourOver(extent, 0.6, 0.58, 0.54);
    if (sweep)
        base = ravelmoss::blendWithMask(colourOver(extent, 0.38, 0.37, 0.35), base,
                                        clockSweepMask(extent, C, r, *sweep));
    base = ravelmoss::blendWithMask(colourOver(extent, 0.93, 0.92, 0.88), base, leaderRingsMask(extent, m, C));
    // Clamped before the blur so the crosshair keeps its strength where it meets the frame's edge.
    // The softening is 1.2 pixels at 1080.
    const Image figure = transitions::softened(leaderFigureMask(number, extent, m).clampedToExtent(), m / 900)
                             .cropped(extent);
    base = ravelmoss::blendWithMask(colourOver(extent, 0.06, 0.06, 0.06), base, figure);
    base = ravelmoss::blendWithMask(Image::constant({0, 0, 0, 1}).cropped(extent), base,
                                    scaleRGB(leaderDustMask(frame, extent, m), 0.7));
    // A flicker of at most 0.06 in exposure either way, new on each frame.
    base = ravelmoss::exposureAdjust(base, 0.12 * (seededRandoms(std::uint64_t(frame), 53) - 0.5));
    base = image::vignetteEffect(base, {C.x, C.y, 0, 0}, 0.85 * r, 0.7, 0.5).cropped(extent);
    // Comes last so that card, figure, dust and vignette all move together as one piece of film.
    return filmGateWeave(base, frame).cropped(extent);
}

// ---------------------------------------------------------------- clapperboard

namespace {

constexpr draw::Color chalk{0.93, 0.93, 0.90, 1.0};

// Falls back to the system font when the named one is missing, and to an empty line when there is
// none either. The floor on the size keeps a tiny slate from asking for a font of size zero.
draw::TextLine textLine(std::string_view text, std::string_view fontName, double size, draw::Color colour)
{
    auto font = draw::Font::withPostScriptName(fontName, std::max(size, 0.01));
    if (!font)
        font = draw::Font::system(std::max(size, 0.01));
    if (!font)
        return {};
    return draw::TextLine::make(draw::AttributedText(text, draw::TextStyle(*font, colour)));
}

// `slant` is how far a stripe leans over the stick's height: 1 to the right, −1 to the left. The
// two sticks use opposite signs, so their stripes mirror each other at the joint.
void drawClapperStick(draw::BitmapContext& c, const Rect& r, double slant, double s)
{
    draw::Path outline;
    outline.addRoundedRect(r, 0.006 * s, 0.006 * s);
    c.saveState();
    c.clip(outline);
    c.setFillColor(draw::Color::grey(0.06));
    c.fillRect(r);
    const double a = 1.15 * r.height;
    draw::Path stripes;
    // Starts two heights before the left end and runs one past the right, as a leaning stripe's
    // top lies a full height beside its foot. A tighter range would leave bare corners; the clip
    // removes the surplus.
    for (double x0 = r.minX() - 2 * r.height; x0 < r.maxX() + r.height; x0 += 2 * a) {
        stripes.moveTo({x0, r.minY()});
        stripes.lineTo({x0 + a, r.minY()});
        stripes.lineTo({x0 + a + slant * r.height, r.maxY()});
        stripes.lineTo({x0 + slant * r.height, r.maxY()});
        stripes.close();
    }
    c.setFillColor({0.94, 0.94, 0.91, 1});
    c.fillPath(stripes);
    const draw::GradientExtension both{true, true};
    c.drawLinearGradient({{{1, 1, 1, 0.28}, {1, 1, 1, 0}}, {}}, {0, r.maxY()}, {0, r.maxY() - 0.35 * r.height}, both);
    c.drawLinearGradient({{{0, 0, 0, 0.45}, {0, 0, 0, 0}}, {}}, {0, r.minY()}, {0, r.minY() + 0.4 * r.height}, both);
    // Drops the clip before the outline is stroked; otherwise the outer half of the line would be
    // cut away.
    c.restoreState();
    c.setStrokeColor(draw::Color::grey(0, 0.7));
    c.setLineWidth(std::max(0.002 * s, 1.0));
    c.strokePath(outline);
}

void drawSlate(draw::BitmapContext& c, double w, double h, double s, double t)
{
    const Rect board{0, 0, w, h};
    draw::Path boardPath;
    boardPath.addRoundedRect(board, 0.014 * s, 0.014 * s);
    const draw::GradientExtension both{true, true};
    c.saveState();
    c.clip(boardPath);
    c.drawLinearGradient({{{0.20, 0.20, 0.21, 1}, {0.12, 0.12, 0.13, 1}}, {}}, {0, h}, {0, 0}, both);
    c.drawLinearGradient({{{1, 1, 1, 0.09}, {1, 1, 1, 0}}, {}}, {0, h}, {0.45 * w, 0.35 * h}, both);
    c.restoreState();
    c.setStrokeColor(draw::Color::grey(1, 0.16));
    c.setLineWidth(0.004 * s);
    c.strokePath(boardPath);

    const Rect face = board.insetBy(0.03 * s, 0.03 * s);
    const double W = face.width, H = face.height, minX = face.minX(), maxX = face.maxX();
    c.setStrokeColor(chalk);
    c.setLineWidth(0.005 * s);
    c.strokeRect(face);
    double row[6];
    row[0] = face.maxY();
    // Shares of the face's height from the top down. They add up to 1, so row[5] falls on the
    // lower edge of the face, and a change to one has to be made up in another.
    const double bands[5] = {0.20, 0.38, 0.14, 0.14, 0.14};
    for (int i = 1; i <= 5; ++i)
        row[i] = row[i - 1] - bands[i - 1] * H;
    draw::Path grid;
    for (int i = 1; i <= 4; ++i) {
        grid.moveTo({minX, row[i]});
        grid.lineTo({maxX, row[i]});
    }
    for (double x : {minX + W / 3, minX + 2 * W / 3}) {
        grid.moveTo({x, row[1]});
        grid.lineTo({x, row[2]});
    }
    grid.moveTo({minX + W / 2, row[4]});
    grid.lineTo({minX + W / 2, row[5]});
    c.strokePath(grid);

    struct Field {
        const char* label;
        Rect cell;
        const char* value;
        double size;
    };
    const Field fields[] = {
        {"PROD.", {minX, row[1], W, row[0] - row[1]}, "Velvet Harbour", 0.06},
        {"ROLL", {minX, row[2], W / 3, row[1] - row[2]}, "A12", 0.105},
        {"SCENE", {minX + W / 3, row[2], (minX + 2 * W / 3) - (minX + W / 3), row[1] - row[2]}, "24B", 0.105},
        {"TAKE", {minX + 2 * W / 3, row[2], maxX - (minX + 2 * W / 3), row[1] - row[2]}, "3", 0.12},
        {"DIRECTOR", {minX, row[3], W, row[2] - row[3]}, "M. Okafor", 0.05},
        {"CAMERA", {minX, row[4], W, row[3] - row[4]}, "J. Lindqvist", 0.05},
        {"DATE", {minX, row[5], W / 2, row[4] - row[5]}, "10\u00b728\u00b726", 0.048},
        {"SOUND", {minX + W / 2, row[5], maxX - (minX + W / 2), row[4] - row[5]}, "sync", 0.048},
    };
    // Faint remains of earlier writing, drawn before the real values so those lie on top. `field`
    // is an index into `fields`, so reordering that table moves them to other cells.
    struct Ghost {
        const char* text;
        int field;
        double size, dx, dy;
    };
    const Ghost ghosts[] = {{"A11", 1, 0.10, -0.06, 0.12},
                            {"23A", 2, 0.10, 0.05, -0.05},
                            {"7", 3, 0.12, -0.12, 0.08},
                            {"10\u00b727\u00b726", 6, 0.045, 0.08, 0.20}};
    for (const Ghost& g : ghosts) {
        const Rect& cell = fields[g.field].cell;
        c.saveState();
        c.setShadow(draw::Shadow{{0, 0}, 0.012 * s, draw::Color::grey(1, 0.12)});
        c.drawTextLine(textLine(g.text, "MarkerFelt-Wide", s * g.size, draw::Color::grey(1, 0.05)),
                       {cell.minX() + (g.dx + 0.25) * cell.width, cell.minY() + (g.dy + 0.25) * cell.height});
        c.restoreState();
    }
    const double L = 0.026 * s, m = 0.012 * s;
    for (const Field& field : fields) {
        const Rect& cell = field.cell;
        c.drawTextLine(textLine(field.label, "HelveticaNeue-CondensedBold", L, chalk),
                       {cell.minX() + m, cell.maxY() - m - 0.8 * L});
        const draw::TextLine value = textLine(field.value, "MarkerFelt-Wide", s * field.size, {0.97, 0.97, 0.95, 0.95});
        // Only the 0.38 band passes this test, so roll, scene and take are centred. The other
        // cells start their value 4.6 label heights in, clear of the label.
        const bool centred = cell.height > 0.3 * H;
        const double x = centred ? cell.midX() - value.width / 2 : cell.minX() + m + 4.6 * L;
        c.saveState();
        // Moving before turning makes the text tilt about its own start and not about the corner
        // of the board.
        c.translateBy(x, cell.minY() + 0.22 * cell.height);
        c.rotateBy(centred ? 0.03 : 0.015);
        c.drawTextLine(value, {0, 0});
        c.restoreState();
    }
    drawClapperStick(c, {0, h, w, t}, 1, s);
}

// A handful of sizes at most are in use at once (preview, export, icons).
foundation::BoundedCache<double, SlateParts>& slates()
{
    static foundation::BoundedCache<double, SlateParts> cache(8);
    return cache;
}

// The slate lit by a warm light from its upper left, with its own transparency.
Image slateCard(const Image& slate, double w, double h)
{
    if (slate.isEmpty())
        return slate;
    const Rect e = slate.extent().rect();
    // Made opaque so the light is multiplied into full colours; the slate's own transparency is
    // put back by the alpha mask at the end.
    const Image flat = slate.compositedOver(Image::constant({0, 0, 0, 1})).cropped(e);
    // Plain white leaves the slate unchanged if no gradient can be made.
    Image light = Image::constant({1, 1, 1, 1}).cropped(e);
    if (auto g = image::linearGradient({0.05 * w, h, 0, 0}, {w, 0, 0, 0}, image::colorFromSRGB(1.25, 1.2, 1.1),
                                       image::colorFromSRGB(0.62, 0.62, 0.68)))
        light = g->cropped(e);
    const Image lit = image::multiplyCompositing(flat, light);
    return image::blendWithAlphaMask(lit, Image(), slate).cropped(e);
}

AffineTransform slatePlacement(double q, std::int64_t frame, std::int64_t clap, const Rect& extent, Size canvas)
{
    const double W = extent.width, H = extent.height;
    const double a = smooth(q / 0.24), e = a - 1;
    // 1 at the start, which puts the slate 1.15 H below its place, and 0 once it has arrived. In
    // between it dips below zero: a = 0.6 gives −0.07, so the slate overshoots by about 0.08 H
    // before settling.
    const double k = -(2.4 * e * e * e + 1.4 * e * e);
    double dy = -1.15 * H * k;
    const std::int64_t since = frame - clap;
    // The knock of the clap pushes the slate down and lets it recover over four frames: 8.64,
    // 6.48, 4.32 and 2.16 pixels at a height of 1080.
    if (since >= 0 && since <= 3)
        dy += -0.008 * H * double(4 - since) * 0.25;
    const double b = smooth((q - 0.64) / (0.84 - 0.64));
    // Squaring the eased value makes the exit start gently. It begins at 0.64 and by 0.84 has
    // carried the slate 1.45 W to the left and 0.3 H down.
    const double x = b * b;
    const double cx = extent.midX() + 0.04 * W + 0.05 * W * k - 1.45 * W * x;
    const double cy = extent.midY() - 0.02 * H + dy - 0.3 * H * x;
    const double tilt = -0.22 * (1 - a) - 0.06 + 0.4 * x;
    // The canvas centre goes to the origin first, so the tilt turns the slate about its own middle
    // and cx, cy say where that middle ends up.
    return AffineTransform::translation(-canvas.width / 2, -canvas.height / 2)
        .then(AffineTransform::rotation(tilt))
        .then(AffineTransform::translation(cx, cy));
}

double stickAngle(std::int64_t d)
{
    if (d >= 4)
        return 0.5;
    if (d >= 1) {
        const double u = double(4 - d) / 4;
        return (1 - u * u) * 0.5;
    }
    return d == -1 ? 0.04 : 0.0;
}

} // namespace

SlateParts slateParts(double s)
{
    return slates().valueOrMake(s, [s] {
    const double w = 0.8 * s, h = 0.56 * s, t = 0.085 * s;
    // Board and upper stick are drawn on canvases of the same size, so they line up when laid over
    // each other and the hinge holds for both.
    const Rect canvas{0, 0, w, h + 2 * t};
    SlateParts parts;
    // On the line where the two sticks meet, near their left end, in canvas coordinates.
    parts.hinge = {0.62 * t, h + t};
    parts.size = {canvas.width, canvas.height};
    // An endless or undefined size leaves both pictures out, and renderClapperboard then shows
    // only the picture behind.
    if (std::isfinite(s)) {
        parts.board = drawnClearImage(canvas, [&](draw::BitmapContext& c) { drawSlate(c, w, h, s, t); });
        parts.top = drawnClearImage(canvas, [&](draw::BitmapContext& c) {
            drawClapperStick(c, {0, h + t, w, t}, -1, s);
            const double r = 0.3 * t;
            const Point hinge = parts.hinge;
            draw::Path pin;
            pin.addEllipse({hinge.x - r, hinge.y - r, 2 * r, 2 * r});
            c.saveState();
            c.clip(pin);
            c.drawRadialGradient({{{0.92, 0.92, 0.90, 1}, {0.55, 0.55, 0.56, 1}, {0.22, 0.22, 0.24, 1}}, {0, 0.45, 1}},
                                 {hinge.x - 0.35 * r, hinge.y + 0.35 * r}, 0, hinge, r, {false, true});
            c.restoreState();
            c.setStrokeColor(draw::Color::grey(0.05, 0.8));
            c.setLineWidth(std::max(0.002 * s, 1.0));
            c.strokePath(pin);
        });
    }
    return parts;
    });
}

Image renderClapperboard(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                         const Rect& extent)
{
    const double W = extent.width, H = extent.height;
    // The board is 0.8 of this wide, so it fits either format: 864 pixels in a 1920 × 1080 frame
    // and about 907 in one of 1080 × 1920.
    const SlateParts parts = slateParts(std::min(1.05 * W, H));
    const std::int64_t clap = std::int64_t(double(frames) / 2);
    const double angle = stickAngle(clap - frame);
    // Carries the hinge to the origin, turns, and carries it back, so the stick swings about its
    // pin.
    const AffineTransform turn = AffineTransform::translation(-parts.hinge.x, -parts.hinge.y)
                                     .then(AffineTransform::rotation(angle))
                                     .then(AffineTransform::translation(parts.hinge.x, parts.hinge.y));
    const Image slate = parts.top.isEmpty() ? parts.board : parts.top.transformed(turn).compositedOver(parts.board);
    const Image card = slateCard(slate, parts.size.width, parts.size.height);

    const AffineTransform now = slatePlacement(p, frame, clap, extent, parts.size);
    // Where the slate stood one frame earlier, used only to measure its speed for the blur. The
    // floor of 1 avoids dividing by zero frames.
    const AffineTransform before =
        slatePlacement(p - 1.0 / double(std::max<std::int64_t>(frames, 1)), frame - 1, clap, extent, parts.size);
    Image placed = card.transformed(now);
    const Point centre{parts.size.width / 2, parts.size.height / 2};
    const Point a = now.apply(centre), b = before.apply(centre);
    const double dx = a.x - b.x, dy = a.y - b.y, dist = std::hypot(dx, dy);
    // Movement below 0.4 percent of the height, 4.32 pixels at 1080, stays sharp. Above that the
    // blur is half the distance travelled, limited to a quarter of the height so the fast exit
    // does not dissolve the card.
    if (dist > 0.004 * H && !placed.isEmpty())
        placed = image::motionBlur(placed, float(std::min(0.5 * dist, 0.25 * H)), float(std::atan2(dy, dx)));

    // Changes on the frame where stickAngle reaches 0, so the cut falls exactly on the clap: frame
    // 24 of 48.
    const Image& behind = frame < clap ? from : to;
    if (placed.isEmpty())
        return behind.cropped(extent);
    // Tints the slate with the average colour of the picture behind it, as 0.62 + 0.45 × average:
    // black gives 0.62, mid grey 0.845 and white 1.07. Without an average the flat 0.62 below is
    // used.
    image::ColorMatrixVectors m;
    m.r = {0.45, 0, 0, 0};
    m.g = {0, 0.45, 0, 0};
    m.b = {0, 0, 0.45, 0};
    m.bias = {0.62, 0.62, 0.62, 0};
    Image light = Image::constant({0.62f, 0.62f, 0.62f, 1}).cropped(extent);
    if (auto average = image::areaAverage(behind, extent))
        light = image::colorMatrix(average->clampedToExtent().cropped(extent), m);
    // The product keeps the card's own (premultiplied) alpha, so it goes over
    // the picture as it is: blending it in again by the card's alpha would
    // weigh its soft edges twice and leave them part transparent.
    const Image lit = image::multiplyCompositing(placed, light);
    return lit.compositedOver(behind).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawSmokePuff(const TransitionCall& call)
{
    return TransitionRenderer::renderSmokePuff(call.from, call.to, call.progress, call.extent);
}

Drawn drawExplosion(const TransitionCall& call)
{
    return TransitionRenderer::renderExplosion(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

Drawn drawCinemaCurtain(const TransitionCall& call)
{
    // The call's setting becomes the strength of the projected picture, which renderCinemaCurtain
    // limits to 0…1.
    return TransitionRenderer::renderCinemaCurtain(call.from, call.to, call.progress, call.extent, call.setting);
}

Drawn drawClapperboard(const TransitionCall& call)
{
    return TransitionRenderer::renderClapperboard(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                  call.extent);
}

Drawn drawCountdownLeader(const TransitionCall& call)
{
    using Show = TransitionRenderer::LeaderFrame::Show;
    const auto shown = TransitionRenderer::countdownLeaderFrame(call.frameIndex(), call.frames);
    // Only a card goes on to be drawn; the other three cases return at once, and the two pictures
    // are passed through untouched.
    switch (shown.show) {
    case Show::from: return call.from;
    case Show::to: return call.to;
    case Show::black: return Image::constant({0, 0, 0, 1}).cropped(call.extent);
    case Show::card: break;
    }
    return TransitionRenderer::renderCountdownLeader(shown.number, shown.sweep, call.frameIndex(), call.extent);
}

} // namespace transitions

} // namespace ravelmoss
