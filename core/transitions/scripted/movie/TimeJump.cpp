/*
 * Charges the outgoing shot with cold light and lightning, bursts at a jump point below the
 * middle, and reveals the incoming shot with burning tracks. renderTimeJump fills a TimeJumpFrame
 * of shared measurements and passes it to the smoke, fire and lightning helpers, which return
 * nothing when their effect is absent, so the caller simply skips that layer. Timing comes from
 * progress, while the lightning also steps by frame number. Randomness is seeded, so a given frame
 * comes out the same each time.
 */
#include "core/transitions/scripted/movie/TimeJump.h"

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
#include "core/transitions/scripted/stage/SmokePuff.h"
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
namespace TimeJump {

using scripted::f;
using scripted::smoothstep;
using scripted::source;
using scripted::checkedWith;
using image::Vec4;
using std::numbers::pi;

namespace {

// The shared colour code goes in front of the shader that uses it. This string must stay above the
// kernel, because objects at namespace scope are initialised in the order they are written.
const std::string fireTracksSource =
    std::string(source("blackbody.glsl")) + std::string(source("fireTracks.glsl"));
const image::Kernel fireTracksKernel(image::KernelKind::general, "fireTracks", fireTracksSource,
                                     checkedWith([](const Image&) {
                                         return std::vector<image::KernelArgument>{
                                             Vec4{32, 20, 0.8f, 0}, Vec4{0.3f, 1.5f, 15, 0.32f}, Vec4{1, 0.9f, 0, 0}};
                                     }));

// Measurements in full-size pixels: m is the shorter side, R half the diagonal, J the jump point.
// s is the scale at which the costly passes are drawn; they multiply by it going in, and fullSize
// undoes it.
struct TimeJumpFrame {
    double W, H, m, R, s;
    Point J;
    Rect extent;
};

// An image drawn at pass scale s put back at full size, cropped.
Image fullSize(const Image& picture, double s, const Rect& extent)
{
    return (s == 1 ? picture : picture.transformed(AffineTransform::scale(1 / s, 1 / s))).cropped(extent);
}

Rect passRect(const Rect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

// A radial gradient centred on the origin, stretched by `stretch` across,
// moved onto `at`, cropped.
Image stretchedGlow(double r0, double r1, image::Color colour, double stretch, Point at, const Rect& extent)
{
    // Building the gradient at the origin lets it be stretched without shifting its centre, so the
    // stretch has to come before the move. The black outside, also the fallback, changes nothing
    // once screened.
    auto g = image::radialGradient({0, 0, 0, 0}, r0, r1, colour, {0, 0, 0, 1});
    if (!g)
        return Image::constant({0, 0, 0, 1}).cropped(extent);
    return g->transformed(AffineTransform::scale(stretch, 1).then(AffineTransform::translation(at.x, at.y)))
        .cropped(extent);
}

// Brightens the picture where the light falls and keeps its detail, as the light is multiplied by
// the picture before being screened on. Black light leaves it unchanged; white light on 0.5 gives
// about 0.71, and screened about 0.85.
Image lightWithGlow(const Image& picture, const Image& light, double amount)
{
    const Image product = image::multiplyCompositing(ravelmoss::exposureAdjust(picture, 0.5), light);
    return screenBlend(product, picture, amount);
}

// Smoke exists only between progress 0.395 and 0.64: a swells it and d dissolves it. The draws are
// seeded by puff number alone, so a puff keeps its direction and relative size from frame to
// frame.
std::optional<Image> timeJumpSmoke(double p, const TimeJumpFrame& q)
{
    const double a = smoothstep(0.395, 0.455, p), d = smoothstep(0.47, 0.64, p);
    if (!(a > 0 && d < 1))
        return std::nullopt;
    // Eases out, so the cloud bursts open and then slows: a 0.5 already gives 0.875. The slower
    // drift in grow starts only once that swelling is complete.
    const double e = 1 - std::pow(1 - a, 3), grow = std::max(p - 0.455, 0.0);
    const double s = q.s, midX = q.extent.midX();
    std::vector<RetroKernels::Puff> puffs;
    for (std::uint64_t i = 0; i < 14; ++i) {
        // Spreads 14 puffs over 270 degrees, one per slice of about 19 degrees with a random shift
        // inside it, from −45 to 225. The quarter straight below the jump point stays free.
        const double theta = (seededRandoms(i, 61) + double(i)) * (3 * pi / 2) / 14 - pi / 4;
        const double r = (1 + 0.5 * grow) * e * q.R * (0.2 + 0.75 * seededRandoms(i, 62));
        puffs.push_back({{s * (midX + r * std::cos(theta)), s * (q.J.y + 0.25 * grow * q.m + 0.8 * r * std::sin(theta))},
                         s * (1 + 0.8 * grow) * (0.12 + 0.88 * e) * q.R * (0.42 + 0.2 * seededRandoms(i, 63)),
                         double(i)});
    }
    // A central puff fills the hole in the ring; its number 20 is clear of the ring's 0 to 13.
    puffs.push_back({{s * midX, s * (q.J.y + 0.2 * grow * q.m)}, s * 0.55 * q.R * e, 20});
    auto smoke = RetroKernels::smokePuffsImage(passRect(q.extent, s), puffs, 3 * p, d, s * q.m, 1 - d,
                                               {s * midX, s * q.J.y}, 1 + 1.5 * grow);
    if (!smoke)
        return std::nullopt;
    // Lifts the smoke to a pale, slightly blue tone: grey 0.5 becomes about 0.78, 0.77 and 0.86.
    image::ColorMatrixVectors v;
    v.r = {0.95, 0, 0, 0};
    v.g = {0, 0.93, 0, 0};
    v.b = {0, 0, 1, 0};
    v.bias = {0.3, 0.3, 0.36, 0};
    return fullSize(image::colorMatrix(*smoke, v), s, q.extent);
}

struct FireTracks {
    Image fire, narrowGlow, wideGlow;
};

// Draws the tracks from the jump point towards the viewer, then lets them burn away from the far
// end. There is nothing to draw up to progress 0.4708 or from 0.9784 on.
std::optional<FireTracks> timeJumpFireTracks(double p, const TimeJumpFrame& q)
{
    const double t = (p - 0.46) / 0.54;
    const double gIn = smoothstep(0.02, 0.17, t), gOut = smoothstep(0.55, 0.96, t), heat = 1 - gOut;
    if (!(gIn > 0) || !(heat > 0))
        return std::nullopt;
    const Rect& E = q.extent;
    const double Yh = E.minY() + 0.55 * q.H;
    // Positions are fractions of the distance from the horizon Yh down to the bottom edge, which
    // counts as 1. With J at 0.4 and Yh at 0.55 of the height, k0 is 3.67 and the jump point lies
    // at 0.27.
    const double k0 = (Yh - E.minY()) / (Yh - q.J.y);
    // Interpolating the reciprocal moves the end evenly in depth, so it speeds up on screen as it
    // nears the viewer. It runs from 0.27 through 0.47 halfway to 1.7, beyond the bottom edge. The
    // far end takes the same path later, driven by gOut.
    const double nNear = 1 / (k0 + gIn * (1 / 1.7 - k0));
    const double nFar = 1 / (k0 + std::pow(gOut, 0.7) * (1 / 1.7 - k0));
    const double s = q.s;
    auto out = fireTracksKernel.apply(
        passRect(E, s), {Vec4{f(s * E.midX()), f(s * Yh), f(0.45 * q.W / (Yh - E.minY())), f(s * E.minY())},
                         Vec4{f(nFar), f(nNear), f(0.42 * q.H * s), 0.32f}, Vec4{f(3 * p), f(heat), 0, 0}});
    if (!out)
        return std::nullopt;
    FireTracks tracks;
    tracks.fire = fullSize(*out, s, E);
    // Both glows are blurred at an eighth of the size, so a sigma here counts eightfold: 0.006 m
    // acts like 0.048 m on the full picture. The black backing makes the glows opaque for
    // screening.
    const Image small =
        image::lanczosScaleTransform(tracks.fire.compositedOver(Image::constant({0, 0, 0, 1})).cropped(E), 0.125)
            .clampedToExtent();
    auto glow = [&](double sigma) {
        return transitions::softened(small, sigma).transformed(AffineTransform::scale(8, 8)).cropped(E);
    };
    tracks.narrowGlow = glow(0.006 * q.m);
    tracks.wideGlow = glow(0.03 * q.m);
    return tracks;
}

// flash is the strength of the brightest bolt, which the caller uses to brighten the whole shot.
struct Lightning {
    Image bolts, light;
    double flash = 0;
};

// Gives each of count bolts its own rhythm: a path is held for three or four frames, then
// replaced. Segments, seeds and strengths are parallel lists, so even a dark bolt is added to all
// three.
std::optional<Lightning> timeJumpLightning(int count, std::int64_t frame, const TimeJumpFrame& q)
{
    const Rect& E = q.extent;
    std::vector<LightningSegment> segments;
    LightningOptions options;
    options.seeds.emplace();
    options.strengths.emplace();
    // Starting at zero keeps the division and remainder below from going negative.
    const std::int64_t f0 = std::max<std::int64_t>(frame, 0);
    double flash = 0;
    for (int i = 0; i < count; ++i) {
        const auto ui = std::uint64_t(i);
        const std::int64_t offset = std::int64_t(4 * seededRandoms(0, ui));
        const std::int64_t hold = i % 2 == 0 ? 3 : 4;
        // With hold 3 and offset 2, frames 4, 5 and 6 all fall in epoch 2 and share a seed, hence
        // the same ends. Frame 4 has remainder 0 and strikes at full strength; the others flicker.
        const std::int64_t epoch = (f0 + offset) / hold;
        const std::int64_t S = epoch * 104729 + std::int64_t(i) * 7919;
        auto v = [&](std::uint64_t k) { return seededRandoms(std::uint64_t(S), k); };
        const int side = int(4 * v(2));
        // Starts stay between 10% and 90% along a side, away from the corners.
        const double along = 0.1 + 0.8 * v(1);
        Point start;
        switch (side) {
        case 0: start = {E.minX() + q.W * along, E.minY()}; break;
        case 1: start = {E.minX() + q.W * along, E.maxY()}; break;
        case 2: start = {E.minX(), E.minY() + q.H * along}; break;
        default: start = {E.maxX(), E.minY() + q.H * along}; break;
        }
        const Point end{q.J.x + 0.1 * q.W * (v(3) - 0.5), q.J.y + 0.06 * q.H * (v(4) - 0.5)};
        double strength = 1;
        if ((f0 + offset) % hold != 0) {
            const double w = seededRandoms(std::uint64_t(frame) + std::uint64_t(S), 5);
            // About one held frame in seven goes dark; the rest range from 0.53 to just under 1.
            strength = w < 0.15 ? 0 : 0.45 + 0.55 * w;
        }
        segments.push_back({start, end});
        options.seeds->push_back(S);
        options.strengths->push_back(strength);
        flash = std::max(flash, strength);
    }
    if (!(flash > 0))
        return std::nullopt;
    // Changes with the frame, unlike the bolt seeds, which last for a whole epoch.
    options.detailSeed = 31 * frame;
    const LightningLight light = lightningBolts(segments, 0, options, E, std::max(0.007 * q.m, 1.5));
    return Lightning{light.bolts, light.skyFlash, flash};
}

// Sparks flying out of the jump point, slowing down and falling.
void drawSparkArcs(draw::BitmapContext& context, double time, double m, Point centre, double s)
{
    context.setLineCap(draw::LineCap::round);
    const double g = 0.06 * m, headWidth = std::max(0.005 * m * s, 1.0);
    // The divisor is 1 − e⁻⁴, so ease(1) is exactly the full distance L.
    auto ease = [](double t) { return (1 - std::exp(-4 * t)) / 0.9816843611112658; };
    for (std::uint64_t i = 0; i < 16; ++i) {
        auto w = [i](std::uint64_t k) { return seededRandoms(i, k); };
        // The spark's age: 1 is the end of its flight, which lasts 0.15 to 0.27 of progress after
        // a delay of up to 0.02. From 1 to 1.6 only the trail is left, fading.
        const double a = (time - 0.02 * w(71)) / (0.15 + 0.12 * w(72));
        if (!(a > 0 && a < 1.6))
            continue;
        // Fans the sparks about 103 degrees to either side of straight up.
        const double theta = pi / 2 + 1.15 * pi * (w(73) - 0.5);
        const double L = m * (1.1 + 0.9 * w(74));
        auto P = [&](double t) {
            return Point{s * (centre.x + L * std::cos(theta) * ease(t)),
                         s * (centre.y + L * std::sin(theta) * ease(t) - g * t * t)};
        };
        auto stroke = [&](Point from, Point to) {
            draw::Path line;
            line.moveTo(from);
            line.lineTo(to);
            context.strokePath(line);
        };
        const double h = std::min(a, 1.0);
        const double trail = 0.22 * (1 - smoothstep(0.9, 1.6, a));
        // Six short strokes make the trail, fainter and wider towards the jump point, because one
        // stroke has a single colour and width.
        for (int j = 0; j < 6; ++j) {
            context.setStrokeColor({0.75, 0.75, 0.82, trail * (j + 1) / 6.0});
            context.setLineWidth(std::max(0.012 * m * s * (1 + 0.6 * (1 - h * (j + 1) / 6.0)), 1.0));
            stroke(P(h * j / 6.0), P(h * (j + 1) / 6.0));
        }
        if (a < 1) {
            context.setStrokeColor({1.0, 0.97, 0.9, 1 - smoothstep(0.7, 1.0, a)});
            context.setLineWidth(headWidth);
            stroke(P(std::max(a - 0.05, 0.0)), P(a));
        }
    }
}

} // namespace

} // namespace TimeJump

namespace TransitionRenderer {

// Changes shots at progress 0.46, when the flash is at its peak and the smoke fully swollen, so
// the cut is hidden. An empty or infinite extent gives an empty picture.
Image renderTimeJump(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    using namespace TimeJump;
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    TimeJumpFrame q;
    q.extent = extent;
    q.W = extent.width;
    q.H = extent.height;
    q.m = std::min(q.W, q.H);
    q.R = std::hypot(q.W, q.H) / 2;
    q.J = {extent.midX(), extent.minY() + 0.4 * q.H};
    // Frames wider than 1000 draw smoke, fire and sparks at half size: a width of 1920 uses 960.
    q.s = q.W <= 1000 ? 1.0 : 0.5;
    const Image white = Image::constant(image::colorFromSRGB(1.0, 0.98, 0.95)).cropped(extent);
    // The same ramps as in timeJumpSmoke, which keeps the sparks within the smoke's lifetime;
    // change both together.
    const double a = smoothstep(0.395, 0.455, p), d = smoothstep(0.47, 0.64, p);
    const double flash = smoothstep(0.39, 0.42, p) * (1 - smoothstep(0.47, 0.58, p));
    const bool burst = a > 0 && d < 1;
    const std::optional<Image> smoke = timeJumpSmoke(p, q);
    const image::Color cold = image::colorFromSRGB(0.5, 0.75, 1.0);

    // Shared by both halves, so flash and sparks carry on across the change of shots without a
    // jump.
    auto flashAndSparks = [&](Image picture) {
        if (flash > 0) {
            const double fl = flash;
            picture = screenBlend(
                stretchedGlow(0, 1.3 * q.R, image::colorFromSRGB(0.45 * fl, 0.6 * fl, 0.35 * fl), 1.2, q.J, extent),
                picture, 1);
            picture = screenBlend(
                stretchedGlow(0.05 * q.R, 0.5 * q.R, image::colorFromSRGB(fl, fl, 0.85 * fl), 1.2, q.J, extent),
                picture, 1);
        }
        if (burst) {
            const Image sparks = drawnImage(passRect(extent, q.s), [&](draw::BitmapContext& c) {
                drawSparkArcs(c, p - 0.4, q.m, q.J, q.s);
            });
            picture = screenBlend(fullSize(sparks, q.s, extent), picture, 1);
        }
        return picture.cropped(extent);
    };

    if (p < 0.46) {
        // The charge is timed to be complete at progress 0.4; qq then runs on to 1.15, hence the
        // cap in the bolt count.
        const double qq = p / 0.4, g = smoothstep(0, 0.3, qq);
        Image picture = image::colorMonochrome(from, cold, 0.25 * g);
        const double charge = std::pow(smoothstep(0.1, 1.0, qq), 1.6);
        if (charge > 0) {
            const double c = charge;
            const Image A = stretchedGlow(0, q.m * (0.25 + 0.5 * c), image::colorFromSRGB(0.45 * c, 0.4 * c, 0.85 * c),
                                          1.7, q.J, extent);
            const Image B = stretchedGlow(0.02 * q.m * c, q.m * (0.05 + 0.18 * c), image::colorFromSRGB(c, c, c), 1.7,
                                          q.J, extent);
            picture = lightWithGlow(picture, A, 1);
            picture = screenBlend(A, picture, 1);
            picture = screenBlend(B, picture, 1);
        }
        if (g > 0 && a < 0.35) {
            // From one bolt at the start to four at qq 0.5 and eight at full charge. Bolts stop
            // near progress 0.42, once the smoke has begun to swell.
            const int count = int(7 * std::min(qq, 1.0)) + 1;
            if (auto bolts = timeJumpLightning(count, frame, q)) {
                picture = ravelmoss::exposureAdjust(picture, 0.25 * g * bolts->flash);
                picture = lightWithGlow(picture, bolts->light, g);
                picture = screenBlend(bolts->bolts, picture, g);
            }
        }
        if (smoke)
            picture = smoke->compositedOver(picture);
        return flashAndSparks(picture);
    }

    const double t = (p - 0.46) / 0.54;
    const double k = 1 - smoothstep(0.1, 0.75, t);
    double pulses = 0;
    // Three flickers of the white overlay at t 0.16, 0.30 and 0.44, that is progress 0.546, 0.622
    // and 0.698. They lie four widths apart and barely overlap, so each peaks at about 0.85.
    for (double c : {0.16, 0.30, 0.44}) pulses += std::exp(-std::pow((t - c) / 0.035, 2));
    Image picture = image::colorMonochrome(ravelmoss::exposureAdjust(to, 0.5 * k), cold, 0.45 * k);
    if (auto tracks = timeJumpFireTracks(p, q)) {
        // The wide glow lights the shot before the smoke goes on, while the fire and its narrow
        // glow come last and burn in front of smoke and flash.
        picture = image::colorClamp(lightWithGlow(picture, tracks->wideGlow, 1));
        if (smoke)
            picture = smoke->compositedOver(picture);
        picture = flashAndSparks(picture);
        picture = tracks->fire.compositedOver(picture);
        picture = screenBlend(tracks->narrowGlow, picture, 1);
    } else {
        if (smoke)
            picture = smoke->compositedOver(picture);
        picture = flashAndSparks(picture);
    }
    return withAlpha(white, std::min(0.85 * pulses, 1.0)).compositedOver(picture.cropped(extent)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawTimeJump(const TransitionCall& call)
{
    using namespace TimeJump;
    // The frame index is needed for the lightning alone; the rest follows progress.
    return TransitionRenderer::renderTimeJump(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
