/*
 * Draws the jump in two halves split at progress 0.5: the outgoing shot darkens behind stretching
 * stars until a tunnel takes over, then the tunnel bursts into the incoming shot. renderHyperspace
 * turns progress into a set of strengths and stacks the layers bottom to top: shot, tunnel from
 * hyperTunnelImage, stars from starLight, central light, white flash. A shaken centre point is
 * shared by the tunnel, stars and lights, so they move as one. All of it follows from progress
 * alone, with no state between frames.
 */
#include "core/transitions/scripted/movie/Hyperspace.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/movie/internal/MovieScenes.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace Hyperspace {

using scripted::f;
using scripted::smoothstep;
using scripted::source;
using scripted::checkedWith;
using moviescenes::radial;
using image::Vec4;

namespace {

// These three vectors mirror the ones starLight passes; the star shader takes no picture.
const image::Kernel hyperStarsKernel(image::KernelKind::general, "hyperStars", source("hyperStars.glsl"),
                                     checkedWith([](const Image&) {
                                         return std::vector<image::KernelArgument>{
                                             Vec4{32, 18, 37, 36}, Vec4{0.6f, 1.2f, 3, 2}, Vec4{4, 6, 0, 0}};
                                     }));
// Four pictures, then the weights, in the order starLight uses: sharp field, tight, wide and haze
// blurs.
const image::Kernel streakGlowKernel(image::KernelKind::general, "streakGlow", source("streakGlow.glsl"),
                                     checkedWith([](const Image& p) {
                                         const Image c = p.clampedToExtent();
                                         return std::vector<image::KernelArgument>{c, c, c, c, Vec4{0.9f, 0.7f, 0.2f, 1.5f}};
                                     }));
const image::Kernel hyperTunnelKernel(image::KernelKind::general, "hyperTunnel", source("hyperTunnel.glsl"),
                                      checkedWith([](const Image&) {
                                          return std::vector<image::KernelArgument>{Vec4{32, 18, 18, 3}};
                                      }));

// Smooth noise along a line in [−1, 1).
double shakeNoise(std::uint64_t seed, double x)
{
    // Blends the random values at the two whole numbers around x with an eased weight, so the
    // slope is zero at each of them and no kink shows. For x 2.25 the weight is 0.15625: about 84%
    // of the value at 2 and 16% of that at 3.
    const double i = std::floor(x), t = x - i;
    const double w = t * t * (3 - 2 * t);
    // The lattice point takes the draws' first constant and the seed the
    // second: the seeded draw with the two the other way round.
    auto at = [seed](double lattice) { return seededRandoms(std::uint64_t(std::int64_t(lattice)), seed); };
    return 2 * ((1 - w) * at(i) + w * at(i + 1)) - 1;
}

// Builds the star layer on opaque black, which adds nothing when renderHyperspace screens it over
// the shot. Star field, blurred glow, central glare and closing disc are applied in that order,
// and a kernel that fails just leaves its step out.
Image starLight(const Rect& extent, Point C, double D, double m, double c, double d, double b, double g, double h,
                double flow, double p)
{
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    Image field = black;
    const double gain = d * (1 + 0.8 * c);
    if (gain > 0) {
        if (auto stars = hyperStarsKernel.apply(
                extent, {Vec4{f(C.x), f(C.y), f(D), f(m)}, Vec4{f(c), f(gain), 3, f(14 * p)},
                         Vec4{f(flow), b > 0 ? 3.0f : 6.0f, 0, 0}}))
            field = *stars;
    }
    // Extending the edge pixels outwards keeps the blurs below from fading towards the frame's
    // border.
    const Image clamped = field.clampedToExtent();
    const Image tight = transitions::softened(clamped, 0.0025 * m).cropped(extent);
    // Blurs a shrunken copy and enlarges it again, which gives a wide blur at less cost. The sigma
    // must shrink by the same factor k: with m 1080 the haze uses 48.6 pixels at quarter size,
    // equal to 194.4 at full size.
    auto scaledBlur = [&](double k, double sigma) {
        return transitions::softened(clamped.transformed(AffineTransform::scale(k, k)), sigma)
            .transformed(AffineTransform::scale(1 / k, 1 / k))
            .cropped(extent);
    };
    const Image wide = scaledBlur(0.5, (0.008 + 0.006 * h) * m * 0.5);
    const Image haze = scaledBlur(0.25, 0.18 * m * 0.25);
    Image S = field;
    if (auto glow = streakGlowKernel.apply(
            extent, {field, tight, wide, haze,
                     Vec4{f(0.4 + 2.5 * h), f(0.2 + 2.5 * h), f(4 * h * h), f(1.1 + 1.5 * h)}}))
        S = *glow;
    // Two glares, a wide blue one and a smaller, whiter one, are screened on so that they brighten
    // without running past white.
    if (g > 0) {
        const float L = float(std::pow(g, 1.2));
        S = screenBlend(radial(C, 0, D, {0.55f * L, 0.75f * L, L, 1}, {0, 0, 0, 1}, extent), S, 1);
        S = screenBlend(radial(C, 0, 0.45 * D, {0.85f * L, 0.92f * L, L, 1}, {0, 0, 0, 1}, extent), S, 1);
    }
    if (b > 0) {
        // The disc's outer radius shrinks from 1.9 D to nothing as b goes from 0.05 to 0.8. At the
        // start the inner radius is D, which reaches the corners from the middle, so the disc
        // takes hold without a visible jump.
        const double r1 = 1.9 * D * (1 - smoothstep(0.05, 0.8, b));
        Image disc = Image::constant({1, 1, 1, 1}).cropped(extent);
        if (auto gradient = image::radialGradient({C.x, C.y, 0, 0}, std::max(r1 - 0.9 * D, 0.0), r1,
                                                  {1, 1, 1, 1}, {0, 0, 0, 1}))
            disc = gradient->cropped(extent);
        S = multiplyBlend(S, disc);
    }
    return S;
}

} // namespace

} // namespace Hyperspace

namespace TransitionRenderer {

// Centre, radius and blur are all halved to suit the half-size drawing. The blue picture is the
// fallback at each stage: unusable extent, unavailable kernel or failed draw.
Image hyperTunnelImage(const Rect& extent, Point centre, double time, double blur)
{
    using namespace Hyperspace;
    const Image blue = Image::constant({0, 0, 1, 1});
    if (extent.isEmpty() || !extent.isFinite() || !hyperTunnelKernel.available())
        return blue.cropped(extent);
    // Rounding the size up keeps odd frames covered: a width of 1081 gives 541, which doubles to
    // 1082 and is then cropped.
    const Rect half{extent.minX() * 0.5, extent.minY() * 0.5, std::ceil(extent.width * 0.5),
                    std::ceil(extent.height * 0.5)};
    Image tunnel = blue.cropped(half);
    if (auto drawn = hyperTunnelKernel.apply(
            half, {Vec4{f(centre.x * 0.5), f(centre.y * 0.5), f(std::hypot(extent.width, extent.height) * 0.25),
                        f(time)}}))
        tunnel = *drawn;
    if (blur > 0) {
        const Image blurred = image::zoomBlur(tunnel.clampedToExtent(), {centre.x * 0.5, centre.y * 0.5, 0, 0},
                                              float(blur * 0.5));
        tunnel = (blurred.isEmpty() ? tunnel : blurred).cropped(half);
    }
    // Clamping before the enlargement stops the border pixels from blending with transparency.
    return tunnel.clampedToExtent().transformed(AffineTransform::scale(2, 2)).cropped(extent);
}

Image renderHyperspace(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace Hyperspace;
    if (extent.isEmpty())
        return Image();
    const double W = extent.width, H = extent.height, m = std::min(W, H), D = std::hypot(W, H) / 2;
    const bool first = p < 0.5;
    // Each half gets its own clock u from 0 to 1: progress 0.25 and 0.75 both give 0.5.
    const double u = first ? 2 * p : (p - 0.5) + (p - 0.5);
    const Image& P = first ? from : to;
    double k, b, q, a, e, c, d, g, h, l, w, s, flow = 0;
    // The travel: speed rising from 0 to 50 between progress 0.22 and 0.45.
    double T = 0;
    // Sums the speed at the midpoints of 120 equal slices of 0 to p; the line after the loop
    // multiplies by the slice width. Integrating from zero each time gives a frame the same travel
    // whichever frame was drawn before it.
    for (int i = 0; i < 120; ++i) T += 50 * std::pow(smoothstep(0.22, 0.45, p * (i + 0.5) / 120), 1.5);
    T *= p / 120;
    if (first) {
        k = smoothstep(0, 0.35, u);
        b = smoothstep(0.78, 0.84, u);
        q = b;
        // The tunnel turns opaque early, once b reaches 0.2, while b itself goes on closing the
        // star disc and fading the star layer.
        a = std::min(5 * b, 1.0);
        e = 0;
        c = std::pow(smoothstep(0.2, 0.95, u), 2.2);
        d = smoothstep(0.12, 0.35, u);
        // The glare comes in two steps, to 0.4 by u 0.7 and to 1 by u 0.8. The streak glow h
        // follows it and is gone once b reaches 0.45.
        g = 0.4 * std::pow(smoothstep(0.4, 0.7, u), 2) + 0.6 * smoothstep(0.71, 0.8, u);
        h = g * (1 - smoothstep(0, 0.45, b));
        l = b;
        w = 0;
        s = smoothstep(0.8, 0.9, u);
        flow = T;
    } else {
        k = 1 - smoothstep(0.72, 1.0, u);
        b = 0;
        // At u 0.44 (progress 0.72) the tunnel is cut off and the incoming shot and stars switch
        // on. The flash w is exactly 1 there and hides the cut, so its ramps must keep 0.44
        // between 0.43 and 0.445.
        q = u < 0.44 ? 1 : 0;
        a = q;
        e = std::pow(smoothstep(0.32, 0.44, u), 2);
        c = 0.85 * (1 - smoothstep(0.44, 0.82, u));
        d = u < 0.44 ? 0 : 0.75 * (1 - smoothstep(0.84, 1.0, u));
        g = 0;
        h = 0.5 * (1 - smoothstep(0.44, 0.8, u));
        l = 1 - smoothstep(0.44, 0.465, u);
        w = smoothstep(0.38, 0.43, u) * (1 - smoothstep(0.445, 0.475, u));
        s = u < 0.44 ? 1 : 1 - smoothstep(0.44, 0.75, u);
    }
    const double A = 0.012 * m * s;
    // The weights add up to 1, so the shake stays within A on each axis, at most about 13 pixels
    // for m 1080. Separate seeds make the two axes move independently. Only C moves; the shots
    // themselves stay put.
    const double dx = A * (0.7 * shakeNoise(1, 90 * p) + 0.3 * shakeNoise(8, 20 * p));
    const double dy = A * (0.7 * shakeNoise(2, 90 * p) + 0.3 * shakeNoise(9, 20 * p));
    const Point C{extent.midX() + dx, extent.midY() + dy};

    Image base = Image::constant({0, 0, 0, 1}).cropped(extent);
    // The shot is skipped where an opaque tunnel would cover it or the glare is already strong;
    // black serves as the base instead.
    if (a < 1 && g < 0.5)
        base = image::colorMonochrome(ravelmoss::exposureAdjust(P, -3.8 * k), {0.3f, 0.4f, 1.0f, 1}, 0.8 * k)
                   .cropped(extent);
    if (q > 0)
        base = withAlpha(ravelmoss::exposureAdjust(hyperTunnelImage(extent, C, T, 0.008 * m), 1.6 * e), a)
                   .compositedOver(base)
                   .cropped(extent);
    if (d > 0)
        base = screenBlend(starLight(extent, C, D, m, c, d, b, g, h, flow, p), base, 1 - b * b);
    if (l > 0) {
        // As e reaches 1 the light swallows the frame: at 1920 by 1080 R grows from about 76 to
        // 1838, and the core's solid part, 0.6 R, then passes the 1101 pixels to a corner.
        const double R = 0.07 * m + 1.6 * D * e;
        const image::Color none{0, 0, 0, 1};
        const float L = float(l);
        const Image outer = radial(C, 0, 4.5 * R, {0.3f * L, 0.42f * L, 0.7f * L, 1}, none, extent);
        const Image middle = radial(C, 0, 3 * R, {0.6f * L, 0.7f * L, 0.85f * L, 1}, none, extent);
        const Image core = radial(C, 0.6 * R, 1.6 * R, {L, L, L, 1}, none, extent);
        base = screenBlend(core, screenBlend(outer, screenBlend(middle, base, 1), 1), 1);
    }
    if (w > 0) {
        double alpha = w;
        // After the cut the white thins faster than the over-exposure beneath it, so the shot
        // emerges overbright and settles. At w 0.5 the white covers 12.5% while the shot is still
        // raised by 1.25 stops.
        if (!first && u > 0.44) {
            base = ravelmoss::exposureAdjust(base, 2.5 * w);
            alpha = w * w * w;
        }
        base = withAlpha(Image::constant({0.92f, 0.96f, 1.0f, 1}).cropped(extent), alpha).compositedOver(base);
    }
    return base.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawHyperspace(const TransitionCall& call)
{
    return TransitionRenderer::renderHyperspace(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
