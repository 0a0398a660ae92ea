/*
 * Draws a fireball that rises from below the frame, grows over the picture and hides the change of
 * shot. Progress is first turned into curves for heat, growth, cover, flash and shock. The fire is
 * rendered at pass scale, and its blurred copy becomes the glow. A second kernel then combines
 * picture, fire and glow, sparks and embers are screened on top, and the finished frame is shaken.
 * Only the shake depends on the frame number; the rest follows from progress and extent.
 */
#include "core/transitions/scripted/stage/Explosion.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/StagePasses.h"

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

// This file's own helpers, apart from those of the files compiled beside it.
namespace Explosion {

using stagepasses::scaledRect;
using stagepasses::atFullSize;
using scripted::f;
using scripted::smoothstep;
using scripted::source;
using image::Vec4;
using std::numbers::pi;

namespace {

// The fire kernels begin with the blackbody colour after the prelude.
const std::string fireballSource = std::string(source("blackbody.glsl")) + std::string(source("fireball.glsl"));

// These sample arguments have the same order and types as those fireballImage passes, so a change
// to the kernel's parameters must be made in both places.
image::KernelOptions fireballCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{Vec4{32, 0, 30, 36}, Vec4{0.6f, 0.9f, 0.1f, 0.5f}};
    };
    return o;
}

// Three pictures and then three vectors, matching the call in renderExplosion; keep the two in
// step.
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

// fireballSource must stay defined above this kernel, because constants at namespace scope in one
// file are initialised in the order they are written.
const image::Kernel fireballKernel(image::KernelKind::general, "fireball", fireballSource, fireballCheck());
const image::Kernel blastKernel(image::KernelKind::general, "blast", source("blast.glsl"), blastCheck());

Image clearOver(const Rect& rect) { return Image::constant({0, 0, 0, 0}).cropped(rect); }

std::optional<Image> fireballImage(const Rect& extent, Vec4 blast, Vec4 look)
{
    return fireballKernel.apply(extent, {blast, look});
}

// A point of a spark's flight at time τ.
Point sparkAt(double cx, double cy, double v, double theta, double side, double tau)
{
    // D is the distance covered under drag, the integral of exp(−2.2 τ). It levels off at 1 / 2.2,
    // so a spark never flies further than about 0.45 v from the centre before the fall term pulls
    // it down.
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

// Sparks flying out of the blast and embers drifting up, the same on every
// frame; every length is at pass scale s and every line at least a pixel.
void drawExplosionSparks(draw::BitmapContext& c, double s, double p, double side, double cx, double cy,
                         const Rect& extent)
{
    // From here on coordinates are those of the full-size frame, and the context reduces them to
    // the pass.
    c.scaleBy(s, s);
    c.setLineCap(draw::LineCap::round);
    c.setLineJoin(draw::LineJoin::round);
    auto u = [](std::uint64_t i, std::uint64_t k) { return seededRandoms(i, k); };
    auto width = [s](double w) { return std::max(w * s, 1.0) / s; };
    for (std::uint64_t i = 0; i < 36; ++i) {
        const double delay = 0.02 + 0.06 * u(i, 1), life = 0.18 + 0.35 * u(i, 2);
        const double a = (p - delay) / life;
        // Sparks not yet launched or already burnt out are skipped, which also keeps a within 0 to
        // 1 for the colours below.
        if (!(a > 0 && a < 1))
            continue;
        // For draws from 0 to 1 the angles run from −45° to 225°, leaving out the quarter that
        // points straight down.
        const double theta = -pi / 4 + 1.5 * pi * u(i, 3);
        const double v = side * (0.8 + 2.2 * u(i, 4));
        // Flight time is 3 · (p − delay) whatever the life. With delay 0.05, life 0.4 and p =
        // 0.25, a is 0.5, the head is at 0.6 and the tail, 0.025 of a life behind, at 0.57.
        const double tail = 3 * life * std::max(a - 0.025, 0.0), head = 3 * life * a;
        std::vector<Point> points;
        for (int k = 0; k <= 6; ++k)
            points.push_back(sparkAt(cx, cy, v, theta, side, tail + (head - tail) * k / 6.0));
        c.setLineWidth(width(side * (0.003 + 0.004 * u(i, 5))));
        c.setStrokeColor({1, 0.82 - 0.5 * a, 0.4 - 0.38 * a, 1 - smoothstep(0.6, 1.0, a)});
        strokeThrough(c, points);
    }
    for (std::uint64_t i = 0; i < 30; ++i) {
        // Embers start between progress 0.45 and 0.75, around and after the cut, and each has 0.3
        // of progress to live.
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
            // The index i shifts the phase of the sway, so that neighbouring embers don't swing
            // together.
            points.push_back({home.x + 0.03 * side * std::sin(6 * b + double(i)), home.y + 0.25 * side * b});
        }
        const double h = 0.4 + 0.5 * a;
        c.setLineWidth(width(side * (0.0015 + 0.002 * u(i, 14))));
        // The sine is zero at both ends of the life, so an ember fades in and out instead of
        // popping.
        c.setStrokeColor({1, 0.82 - 0.5 * h, 0.4 - 0.38 * h, 0.9 * std::sin(pi * a)});
        strokeThrough(c, points);
    }
}

} // namespace

} // namespace Explosion

namespace TransitionRenderer {

Image renderExplosion(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    using namespace Explosion;
    const double W = extent.width, H = extent.height, side = std::min(W, H);
    // The blast is centred 0.3 of the height below the frame, and reach is the distance to the
    // farthest corner. For a 1600 × 900 frame at the origin the centre is (800, −270) and reach
    // about 1417.
    const double cx = extent.minX() + 0.5 * W, cy = extent.minY() - 0.3 * H;
    double reach = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        reach = std::max(reach, std::hypot(corner.x - cx, corner.y - cy));

    const double heat = 1 - 0.2 * smoothstep(0.05, 0.4, p) - 0.8 * smoothstep(0.38, 0.78, p);
    // The growth is fast first and then slows: halfway through, g1 = 0.5 already gives 0.75.
    const double g1 = smoothstep(0.015, 0.4, p), grow = 1 - (1 - g1) * (1 - g1);
    const double g2 = smoothstep(0.58, 0.97, p);
    const double ballY = cy + side * (0.15 * g1 + 0.45 * g2);
    // The added 1 keeps the radius above zero before the growth starts.
    const double Rb = 1 + reach * (2.2 * grow + 0.4 * g2);
    // The cloud is wholly opaque over the cut.
    const double cover = smoothstep(0.3, 0.38, p) * (1 - smoothstep(0.62, 0.7, p));
    const double s = W > 1000 ? 0.5 : 1;

    // Clear pictures stand in until progress passes 0.015, or when the fire kernel yields nothing,
    // so the blast kernel still gets all its inputs.
    Image fire = clearOver(extent);
    Image glow = clearOver(extent);
    if (g1 > 0) {
        if (auto ball = fireballImage(scaledRect(extent, s), Vec4{f(s * cx), f(s * ballY), f(s * Rb), f(s * side)},
                                      Vec4{f(3 * p), f(heat), f(g2), f(cover)})) {
            fire = atFullSize(*ball, s, extent);
            // The glow is blurred at an eighth of the size and scaled back.
            // The fire reduced to an eighth is the pass-scale fire reduced
            // by an eighth of 1 / s: read so, not through its enlargement,
            // the reduction reads a pixel for every 1 / s² it read.
            const Image small = image::lanczosScaleTransform(*ball, 0.125 / s).clampedToExtent();
            // At 900 pixels of short side the blur is 5.4 small pixels, which the scaling by 8
            // turns into 43.2.
            glow = transitions::softened(small, 0.006 * side)
                       .transformed(AffineTransform::scale(8, 8))
                       .cropped(extent);
        }
    }

    // The flash is strongest from 0.012 to 0.015 and gone by 0.05, while the shock holds from 0.03
    // to 0.06 and dies by 0.24.
    const double flash = 0.5 * smoothstep(0, 0.012, p) * (1 - smoothstep(0.015, 0.05, p));
    const double shock = smoothstep(0.01, 0.03, p) * (1 - smoothstep(0.06, 0.24, p));
    const double ringT = 1 - smoothstep(0.01, 0.22, p);
    const double ring = 1.6 * reach * (1 - ringT * ringT);
    const double blastHeat = smoothstep(0.01, 0.05, p) * heat;

    // The swap at 0.5 must stay inside 0.38 to 0.62, where cover is 1.
    const Image& picture = p < 0.5 ? from : to;
    // Fire laid plainly over the picture is the result if the blast kernel cannot be applied.
    Image result = fire.compositedOver(picture).cropped(extent);
    // Input 0, the picture, is requested with this margin around the drawn area, so it can be read
    // displaced; fire and glow are requested without one.
    const double grown = 0.03 * side;
    if (auto bent = blastKernel.apply(
            extent,
            {picture.clampedToExtent(), fire.clampedToExtent(), glow.clampedToExtent(),
             Vec4{f(cx), f(ballY), f(Rb), f(side)}, Vec4{f(3 * p), f(blastHeat), f(shock), f(flash)},
             Vec4{f(ring), 0, 0, 0}},
            [grown](int index, const Rect& r) { return index == 0 ? r.insetBy(-grown, -grown) : r; }))
        result = *bent;

    // No spark has a delay below 0.02, so nothing would be drawn earlier.
    if (p > 0.02) {
        const Image sparks = drawnImage(scaledRect(extent, s), [&](draw::BitmapContext& c) {
            drawExplosionSparks(c, s, p, side, cx, cy, extent);
        });
        result = screenBlend(atFullSize(sparks, s, extent), result, 1);
    }

    // The camera shakes hardest just after the blast.
    const double A = 0.02 * smoothstep(0.015, 0.03, p) * std::exp(-std::max(p - 0.03, 0.0) / 0.06) +
                     0.002 * heat * g1;
    // Seeding with the frame number gives a new offset on each frame, yet the same one whenever
    // that frame is drawn again.
    const auto n = std::uint64_t(frame);
    const double dx = (2 * seededRandoms(n, 1) - 1) * side * A;
    const double dy = (2 * seededRandoms(n, 2) - 1) * side * A;
    // The edge pixels are extended before the shift, otherwise the shake would bare an empty strip
    // along the border.
    return result.clampedToExtent().transformed(AffineTransform::translation(dx, dy)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawExplosion(const TransitionCall& call)
{
    using namespace Explosion;
    return TransitionRenderer::renderExplosion(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
