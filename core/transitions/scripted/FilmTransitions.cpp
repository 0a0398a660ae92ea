/*
 * Turns a pair of pictures and a position in time into one finished frame for each of six
 * film-style transitions. The draw functions at the end unpack a TransitionCall and pass it to a
 * render function, which picks a phase from the progress or the frame index and layers exposure
 * changes, masks and kernel results for that phase. Wobble, dust and flicker come from draws
 * seeded by a frame or step number, so no state passes from one frame to the next and frames can
 * be rendered in any order. Where a kernel yields nothing, the picture that went into it is used
 * instead. Heights count upwards: minY is the bottom edge, and a negative dy moves a picture down.
 */
#include "core/transitions/scripted/FilmTransitions.h"

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/scripted/WipeTransitions.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::embedded {
std::string_view RavelmossRenderersSources(std::string_view path);
}

namespace ravelmoss {

using image::Image;
using image::Vec4;

namespace {

using std::numbers::pi;

// The k-th draw of the stream named by seed. Callers give each use its own k or seed offset,
// because the same pair gives the same value again; subtracting 0.5 turns a draw into a swing to
// either side.
double u(std::int64_t seed, std::uint64_t k) { return seededRandoms(std::uint64_t(seed), k); }

using scripted::smooth01;
using scripted::smoothstep;
const auto vec = scripted::rectVector;
const auto flat = scripted::flatColour;

// Shifts without filling the strip that is uncovered. Callers either clamp the picture first, so
// its edge pixels stretch into the gap, or lay the result over black or dark where the gap is
// meant to show.
Image moved(const Image& picture, double dx, double dy)
{
    return picture.transformed(AffineTransform::translation(dx, dy));
}

// An infinite picture has no usable width or height, so the fallback stands in before any size is
// computed from it.
Rect boundsOf(const Image& picture, const Rect& fallback)
{
    return picture.extent().isInfinite() ? fallback : picture.extent().rect();
}

// Sample arguments in the order renderLostLoop passes them: both pictures, the frame rectangle and
// the strip. The pitch of 40.3 is the 36-high frame plus its 12 percent gap, 36 + 4.32, rounded.
image::KernelOptions filmStripCheck()
{
    image::KernelOptions options;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, Vec4{0, 0, 64, 36}, Vec4{30, 40.3f, 3, 4}};
    };
    return options;
}

// Sample arguments in the order renderFilmBurn passes them; a change to the kernel's signature has
// to be made here as well.
image::KernelOptions filmBurnCheck()
{
    image::KernelOptions options;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{38, 15, 36, 0.6f}, Vec4{7, 1.1f, 0, 0}};
    };
    return options;
}

} // namespace

// The extern declarations in the header give both kernels external linkage; without them a const
// at namespace scope would be private to this source file.
const image::Kernel filmBurnKernel(image::KernelKind::general, "filmBurn",
                                   embedded::RavelmossRenderersSources("core/transitions/kernels/filmBurn.glsl"),
                                   filmBurnCheck());
const image::Kernel filmStripKernel(image::KernelKind::general, "filmStrip",
                                    embedded::RavelmossRenderersSources("core/transitions/kernels/filmStrip.glsl"),
                                    filmStripCheck());

// Writing the test as !(amount > 0) also turns away a NaN amount. Callers fade grain out by
// letting the amount fall to 0, which returns the picture untouched.
Image applyFilmGrain(const Image& image, double amount, double size, std::int64_t frame)
{
    if (!(amount > 0) || image.isEmpty())
        return image;
    // The frame is wrapped at 997 so that the pattern offset stays small enough for a float, at
    // most 996 * 37.1 or about 36952; the pattern therefore repeats after 997 frames. The cell
    // size is 1 up to a short side of 700 and about 1.54 at 1080.
    auto grained = filmGrainKernel.apply(
        image.extent(), {image, Vec4{float(std::fmod(double(frame), 997.0) * 37.1), float(std::max(size / 700, 1.0)),
                                     float(amount), 0}});
    return grained ? *grained : image;
}

Image reelTailMask(const Rect& rect, const Rect& area, double height)
{
    // For an area 1000 high starting at 0, the slanted lower edge runs from 520 at the left to 580
    // at the right.
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        draw::Path tail;
        tail.moveTo({area.minX(), area.minY() + 0.52 * height});
        tail.lineTo({area.maxX(), area.minY() + 0.58 * height});
        tail.lineTo({area.maxX(), area.maxY()});
        tail.lineTo({area.minX(), area.maxY()});
        tail.close();
        context.fillPath(tail);
    });
}

namespace TransitionRenderer {

// Up to progress 0.72 a burn front eats outwards through the outgoing picture; after that the
// incoming picture emerges from the glare. Each part rescales the progress to its own t from 0 to
// 1.
Image renderFilmBurn(const Image& from, const Image& to, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    if (p >= 0.72) {
        // The lamp's glare fades off the incoming picture.
        const double t = (p - 0.72) / 0.28;
        // The picture stays at full overexposure until t = 0.1 and is back to normal at t = 0.9,
        // progress 0.972. The glare laid over it is opaque at t = 0, which hides the change of
        // picture, and gone at t = 0.7, progress 0.916.
        const Image bright = ravelmoss::exposureAdjust(to, 2.2 * (1 - smoothstep(0.1, 0.9, t)));
        return withAlpha(flat(1.0, 0.96, 0.88, extent), 1 - smoothstep(0, 0.7, t)).compositedOver(bright).cropped(extent);
    }
    const double t = p / 0.72;
    const Point origin{extent.minX() + 0.6 * w, extent.minY() + 0.42 * h};
    double farthest = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        farthest = std::max(farthest, std::hypot(corner.x - origin.x, corner.y - origin.y) / m);
    // The front is measured in short sides from the origin and has to pass the farthest corner
    // whatever the aspect ratio. At 1920 by 1080 that corner is 1.214 away, so reach is about
    // 1.916 and the front runs from -0.08 at t = 0, before anything burns, to about 1.836 at t =
    // 1.
    const double reach = 1.1 * farthest + 0.5 + 0.08;

    // The frame jumps in the gate before it catches.
    const std::int64_t step = std::int64_t(std::trunc(60 * p));
    // No frame index arrives here, so the jump changes with each sixtieth of the progress. It
    // starts from zero, peaks early and has died away by t = 0.3, progress 0.216.
    const double jump = (u(step, 1) - 0.5) * 0.012 * m * smoothstep(0, 0.05, t) * (1 - smoothstep(0.1, 0.3, t));
    // Clamping before the shift fills the strip the jump would uncover with edge pixels; the crop
    // then makes the endless picture finite again.
    const Image jittered = moved(from.clampedToExtent(), 0, jump).cropped(extent);
    if (jittered.isEmpty())
        return jittered;
    const Rect e = boundsOf(jittered, extent);
    const double side = std::min(e.width, e.height), margin = 0.03 * side;
    // The kernel bends its samples by up to the shimmer given in its last argument, so the region
    // it reads is grown by the same 0.03 * side. Change the two together, or samples near a tile's
    // border may lack their input.
    auto burnt = filmBurnKernel.apply(
        e,
        {jittered.clampedToExtent(),
         Vec4{float(origin.x), float(origin.y), float(side), float(reach * std::pow(t, 1.7) - 0.08)},
         Vec4{7, float(0.03 * side), 0, 0}},
        [margin](int, const Rect& r) { return r.insetBy(-margin, -margin); });
    return (burnt ? *burnt : jittered).cropped(extent);
}

// Before the cut the outgoing picture weaves and carries cue dots; from the cut on the incoming
// one settles. The cut is counted in whole frames, so 24 frames give trunc(14.4) = 14, and k is 0
// on exactly one frame.
Image renderCueMarks(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                     const Rect& extent)
{
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    const std::int64_t cut = std::int64_t(std::trunc(0.6 * double(frames)));
    const std::int64_t k = frame - cut;
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    if (frame < cut) {
        Image base = filmGateWeave(from, frame);
        // How many frames a dot stays: 1 up to 15 frames, then 2 from 16, 3 from 24 and 4 from 32
        // on. The dot is asked for twice, at 0.15 and at 0.5.
        const std::int64_t count = frames <= 7 ? 1 : frames < 32 ? frames / 8 : 4;
        if (!inFrameWindow(count, frame, frames, 0.15) && !inFrameWindow(count, frame, frames, 0.5))
            return base.cropped(extent);
        // The projectionist's cue dot, cream with a dark rim, top right.
        const Point c{extent.maxX() - 0.13 * m, extent.maxY() - 0.13 * m};
        const double r = 0.036 * m, sigma = 0.06 * r;
        // The masks are drawn only around the dot (its rim reaches 1.34 r);
        // beyond them nothing is blended.
        const Rect around = Rect{c.x - 2 * r, c.y - 2 * r, 4 * r, 4 * r}.integral().intersection(extent);
        // Clamping first keeps the blur from fading the mask at its own border, and the crop
        // brings it back to the small area.
        auto soft = [&](const Image& mask) { return image::gaussianBlur(mask.clampedToExtent(), sigma).cropped(around); };
        const Image rim = scaleRGB(soft(cueDotMask(around, std::uint64_t(frame), r, 1.22, c)), 0.7);
        // The larger dark disc goes down first and the cream dot covers its middle, leaving just a
        // ring. Both masks share the frame as seed and differ in scale, 1.22 against 1.0.
        base = ravelmoss::blendWithMask(black, base, rim);
        const Image dot = soft(cueDotMask(around, std::uint64_t(frame), r, 1.0, c));
        return ravelmoss::blendWithMask(flat(0.97, 0.96, 0.92, extent), base, dot).cropped(extent);
    }
    // The new reel: darker and warmer at first, settling to neutral.
    const double f = 1 - smooth01((p - 0.6) / 0.4);
    image::ColorMatrixVectors warm;
    warm.r = {1 + 0.07 * f, 0, 0, 0};
    warm.b = {0, 0, 1 - 0.1 * f, 0};
    Image img = image::colorMatrix(ravelmoss::exposureAdjust(filmGateWeave(to, frame), -0.25 * f), warm);
    // The first frame after the cut sits 7 percent too low and is strongly overexposed, with black
    // in the strip above it; the second is in place and still too bright. The picture is not
    // clamped here, since that would fill the strip.
    if (k == 0)
        img = ravelmoss::exposureAdjust(moved(img, 0, -0.07 * h).compositedOver(black).cropped(extent), 1.6);
    else if (k == 1)
        img = ravelmoss::exposureAdjust(img, 0.7);
    // Scratches last for the four frames k = 0 to 3 and lie over the flash, so the exposure change
    // does not touch them.
    if (k <= 3) {
        const Image mask = scratchLinesMask(extent, k, std::uint64_t(frame), extent, w, m);
        img = ravelmoss::blendWithMask(flat(1, 1, 1, extent), img, scaleRGB(mask, 0.75));
    }
    return img.cropped(extent);
}

// Sets no colour of its own and draws with whatever stroke and fill the context holds. The fixed
// seeds 41 and 42 lie below the frame-based ones, which start at frame + 50, so lasting and
// changing draws do not mix.
void drawReelScratches(draw::BitmapContext& context, std::int64_t frame, const Rect& rect, double width,
                       double size, double height)
{
    // Three scratches that keep their place and only jitter.
    for (std::uint64_t i = 0; i < 3; ++i) {
        // At a short side of 1080 a draw between 0 and 1 gives widths from 1.2 to 3.1 pixels; the
        // floor of 1 keeps scratches visible in small pictures.
        context.setLineWidth(std::max(0.0018 * size * (0.6 + u(42, i)), 1.0));
        const double x = rect.minX() + width * (0.18 + 0.64 * u(41, i)) + 0.003 * size * (u(frame + 50, i) - 0.5);
        draw::Path line;
        line.moveTo({x, rect.minY()});
        line.lineTo({x + 0.004 * size * (u(frame + 60, i) - 0.5), rect.maxY()});
        context.strokePath(line);
    }
    // Dust that changes every frame.
    for (std::uint64_t j = 0; j < 9; ++j) {
        const double d = 0.005 * size * (0.4 + u(frame + 70, j));
        context.fillEllipse({rect.minX() + width * u(frame + 80, j), rect.minY() + height * u(frame + 90, j), d, d});
    }
}

// Runs through five phases by frame index: the outgoing picture before a, scratched leader before
// b, the leader's tail on frame b alone, dirt on the bare gate light before c, then the incoming
// picture.
Image renderReelRunOut(const Image& from, const Image& to, std::int64_t f, std::int64_t frames, double p,
                       const Rect& extent)
{
    const double w = extent.width, h = extent.height, size = std::min(w, h);
    // For 60 frames a, b and c are 9, 19 and 37. The minimums keep the order when the length is
    // short: one frame of picture, two of leader, and the tail followed by two of light. With 10
    // frames they are 1, 3 and 6.
    const std::int64_t a = std::max<std::int64_t>(std::int64_t(std::trunc(0.16 * double(frames))), 1);
    const std::int64_t b = std::max<std::int64_t>(a + 2, std::int64_t(std::trunc(0.32 * double(frames))));
    const std::int64_t c = std::max<std::int64_t>(b + 3, std::int64_t(std::trunc(0.62 * double(frames))));

    const Image dark = flat(0.025, 0.022, 0.02, extent);
    // v scales the wobble, which is three times stronger vertically than sideways. At v = 3 and a
    // short side of 1080 a draw from 0 to 1 moves the picture by at most 9.7 pixels up or down and
    // 3.2 sideways.
    auto weave = [&](const Image& picture, double v) {
        return moved(picture.clampedToExtent(), (u(f, 1) - 0.5) * v * 0.002 * size, (u(f, 2) - 0.5) * v * 0.006 * size)
            .cropped(extent);
    };
    // The outer radius of 0.6 diagonals lies beyond the corners at 0.5, so the corners stop short
    // of the darkest tone. The draw only ever dims the light, which gives the flicker.
    auto gateLight = [&] {
        const Image light = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float(0.15 * size),
                                                  float(0.6 * std::hypot(w, h)), image::colorFromSRGB(1.0, 0.99, 0.96),
                                                  image::colorFromSRGB(0.72, 0.69, 0.63))
                                .value_or(Image::constant({1, 1, 1, 1}))
                                .cropped(extent);
        return ravelmoss::exposureAdjust(light, -0.18 * u(f, 4));
    };
    // The marks serve as a mask that lets a pale tone through onto the dark base, softened a
    // little and held to 80 percent.
    auto leader = [&] {
        const Image marks = drawnMask(extent, [&](draw::BitmapContext& context) {
            drawReelScratches(context, f, extent, w, size, h);
        });
        const Image soft = scaleRGB(image::gaussianBlur(marks.clampedToExtent(), 0.6).cropped(extent), 0.8);
        return ravelmoss::blendWithMask(flat(0.9, 0.92, 0.95, extent), dark, soft);
    };

    // The wobble grows from 1 on the first frame towards 3, the strength the leader then keeps, so
    // nothing jumps where the picture runs out.
    if (f < a)
        return applyFilmGrain(weave(from, 2.0 * double(f) / double(a) + 1), 0.08, size, f).cropped(extent);
    if (f < b)
        return applyFilmGrain(weave(leader(), 3), 0.06, size, f).cropped(extent);
    // The leader shows where the mask is light, above the slanted edge, and the gate light below
    // it.
    if (f == b)
        return ravelmoss::blendWithMask(leader(), gateLight(), softenMask(reelTailMask(extent, extent, h), 0.3 * h))
            .cropped(extent);
    if (f < c) {
        const Image dirt = reelDirtMask(extent, std::uint64_t(f), size, extent, w, h);
        const Image soft = scaleRGB(image::gaussianBlur(dirt.clampedToExtent(), 0.8).cropped(extent), 0.9);
        // Here the roles are reversed: the mask lays the dark tone onto the light, so dirt appears
        // as shadows.
        return ravelmoss::blendWithMask(dark, gateLight(), soft).cropped(extent);
    }
    // The new reel settles.
    const double d = 1 - smoothstep(double(c) / double(std::max<std::int64_t>(frames, 1)), 1, p);
    Image incoming = applyFilmGrain(weave(to, 2 * d), 0.08 * d, size, f);
    if (f == c)
        incoming = ravelmoss::exposureAdjust(moved(incoming, 0, -0.08 * h).compositedOver(dark).cropped(extent), 1.5);
    else if (f == c + 1)
        incoming = ravelmoss::exposureAdjust(incoming, 0.6);
    return incoming.cropped(extent);
}

// Treats both shots as frames on one strip and scrolls it by a whole number of frames, so it comes
// to rest on the incoming picture. Shake, grain and flicker fade in and out around the roll,
// leaving both ends still.
Image renderLostLoop(const Image& from, const Image& to, std::int64_t f, std::int64_t frames, double p,
                     const Rect& extent)
{
    const double w = extent.width, h = extent.height, size = std::min(w, h);
    const double shake = smoothstep(0, 0.12, p) * (1 - smoothstep(0.8, 0.97, p));
    const double grain = 0.07 * smoothstep(0, 0.12, p) * (1 - smoothstep(0.85, 1, p));
    // The strip's roll: 0 to 1 with a small overshoot before it settles.
    auto roll = [](double q) {
        const double v = std::clamp((q - 0.1) / 0.75, 0.0, 1.0);
        const double g = v * v * (2 - v) - 1;
        return 1 + 0.5 * g * g + 1.5 * g * g * g;
    };
    const Image outgoing = applyFilmGrain(from, grain, size, f);
    const Image incoming = applyFilmGrain(to, grain, size, f);
    const double count = frames >= 30 ? 3 : 2;
    const Rect e = boundsOf(outgoing, extent);
    // One strip frame plus the dark gap after it. The scroll ends at count * pitch, where the
    // kernel is told the first incoming frame lies; count must stay whole for the strip to stop on
    // a picture.
    const double pitch = e.height + 0.12 * h;
    const double scroll = roll(p) * count * pitch + (u(f, 1) - 0.5) * shake * 0.012 * h;
    // The blur follows the strip's speed, taken from how far the roll moves between half a frame
    // before and half a frame after this one, and is capped at 15 percent of the height.
    const double half = 0.5 / double(frames + 1);
    const double blur =
        std::min(shake * 0.008 * h + 0.15 * pitch * count * std::abs(roll(p + half) - roll(p - half)), 0.15 * h);
    Image strip = outgoing;
    if (!outgoing.isEmpty()) {
        // The region callback asks for the whole frame for both inputs, because the scroll can
        // bring any row of a picture to any output row.
        auto rolled = filmStripKernel.apply(
            e, {outgoing.clampedToExtent(), incoming.clampedToExtent(), vec(e),
                Vec4{float(scroll), float(pitch), float(count), float(blur)}},
            [e](int, const Rect&) { return e; });
        if (rolled)
            strip = *rolled;
    }
    strip = moved(strip, (u(f, 2) - 0.5) * shake * 0.004 * size, 0);
    strip = ravelmoss::exposureAdjust(strip, -shake * (0.1 + 0.3 * u(f, 3)));
    // Black beneath the strip fills the side uncovered by the jitter.
    return strip.compositedOver(Image::constant({0, 0, 0, 1}).cropped(extent)).cropped(extent);
}

// Draw indices are fixed per item: 1 to 16 for the edges, from 10, 30 and 50 for dust, 70 and 71
// for the hair, 80 to 82 for the bubble. Renumbering them changes the look of existing renders.
void drawSpliceTape(draw::BitmapContext& context, std::uint64_t seed, double lo, double hi, const Rect& extent,
                    double m, double width, const Rect& band, double height)
{
    using draw::Color;
    auto draw = [&](std::uint64_t k) { return seededRandoms(seed, k); };
    // The tape's edges, where they lie inside the frame.
    context.setLineWidth(std::max(0.002 * m, 1.0));
    for (double y : {lo, hi}) {
        if (!(y > extent.minY() + 1 && y < extent.maxY() - 1))
            continue;
        // Both strokes reuse the same draws, so the light line follows the dark one at a constant
        // 0.0035 * m above it.
        for (const auto& [offset, colour] : {std::pair{-0.002 * m, Color::grey(0, 0.5)}, std::pair{0.0015 * m, Color::grey(1, 0.6)}}) {
            draw::Path edge;
            edge.moveTo({extent.minX(), y + offset});
            for (int j = 1; j <= 16; ++j)
                edge.lineTo({extent.minX() + width * j / 16, y + offset + 0.002 * m * (draw(std::uint64_t(j)) - 0.5)});
            context.setStrokeColor(colour);
            context.strokePath(edge);
        }
    }
    context.saveState();
    // Dirt is scattered over the whole frame height and the clip removes what falls outside the
    // band, so a partly taped frame shows less of it. The restore at the end lifts the clip.
    context.clipToRect(band);
    // Dust, a hair and an air bubble trapped under the tape.
    context.setFillColor(Color::grey(0.05, 0.85));
    for (std::uint64_t i = 0; i < 9; ++i)
        context.fillPath(blobPath(seed + i,
                                  {extent.minX() + width * draw(10 + i), extent.minY() + height * draw(30 + i)},
                                  m * (0.003 + 0.007 * draw(50 + i))));
    context.setStrokeColor(Color::grey(0.05, 0.8));
    strokeHair(hairPoints(seed + 5, 0, true,
                          {extent.minX() + width * (0.2 + 0.6 * draw(70)), extent.minY() + height * (0.2 + 0.6 * draw(71))},
                          0.18 * m),
               context, std::max(0.0018 * m, 1.0));
    const Point c{extent.minX() + width * (0.15 + 0.7 * draw(80)), extent.minY() + height * (0.15 + 0.7 * draw(81))};
    const double r = m * (0.012 + 0.01 * draw(82));
    context.setStrokeColor(Color::grey(0.1, 0.55));
    context.setLineWidth(std::max(0.0025 * m, 1.0));
    context.strokeEllipse({c.x - r, c.y - 0.8 * r, 2 * r, 1.6 * r});
    context.setFillColor(Color::grey(1, 0.5));
    // The highlight sits in the upper left of the bubble's outline, whose centre is c.
    context.fillEllipse({c.x - 0.45 * r, c.y + 0.2 * r, 0.35 * r, 0.25 * r});
    context.restoreState();
}

// Moves in held steps rather than frame by frame. At 24 frames there are 14 steps with the splice
// at step 7, and tape shows on steps 5 to 9, progress 0.357 to 0.714. The minimum of 7 steps
// leaves one untaped step at either end.
Image renderTapeSplice(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    const std::int64_t steps = std::max<std::int64_t>(7, std::int64_t(std::round(0.6 * double(frames))));
    // Progress 1 would give k = steps, one past the end, hence the limit.
    const std::int64_t k = std::min<std::int64_t>(steps - 1, std::int64_t(std::trunc(p * double(steps))));
    const std::int64_t splice = steps / 2;
    const std::int64_t away = k - splice;
    Image base = k < splice ? from : to;
    if (std::abs(away) >= 3)
        return base.cropped(extent);
    // Seeding by step rather than frame keeps the dirt and grain still for as long as the step is
    // held.
    const std::uint64_t seed = std::uint64_t(31 * k + 7919);

    if (away == 0) {
        // The gate shows the frame line between the two shots, brightened,
        // with the end of the splicing tape over it.
        const Image grey = flat(0.015, 0.015, 0.015, extent);
        // Moved down by 0.725 h, the outgoing picture keeps its top 27.5 percent at the foot of
        // the frame, while the incoming one starts at 0.33 h. The grey between them, 0.055 h high,
        // is the frame line.
        const Image lower = moved(ravelmoss::exposureAdjust(from, 0.9), 0, -0.725 * h);
        const Image upper = moved(ravelmoss::exposureAdjust(to, 0.9), 0, 0.33 * h);
        base = upper.compositedOver(lower.compositedOver(grey)).cropped(extent);
        // Centred on the frame line at 0.3025 h. It begins left of the frame, so just 3 percent of
        // the width is visible.
        const Rect tape{extent.minX() - 0.1 * w, extent.minY() + 0.33 * h - 0.0275 * h - 0.135 * h, 0.13 * w, 0.27 * h};
        const Rect area = tape.insetBy(-0.01 * m, -0.01 * m).intersection(extent);
        if (!area.isEmpty()) {
            const Image end = drawnClearImage(area, [&](draw::BitmapContext& context) {
                draw::Path outline;
                outline.addRoundedRect(tape, 0.15 * 0.27 * h, 0.15 * 0.27 * h);
                context.saveState();
                // The cream fill is confined to the frame line, with the same 0.275 h and 0.055 h
                // as above; move the pictures and this has to follow. The outlines are stroked
                // after the restore and show over the pictures too.
                context.clipToRect({extent.minX(), extent.minY() + 0.275 * h, w, 0.055 * h});
                context.setFillColor({1, 0.95, 0.84, 1});
                context.fillPath(outline);
                context.restoreState();
                context.setStrokeColor(draw::Color::grey(0, 0.5));
                context.setLineWidth(std::max(0.003 * m, 1.0));
                context.strokePath(outline);
                draw::Path inner;
                inner.addRoundedRect(tape.insetBy(0.003 * m, 0.003 * m), 0.13 * 0.27 * h, 0.13 * 0.27 * h);
                context.setStrokeColor(draw::Color::grey(1, 0.6));
                context.setLineWidth(std::max(0.0015 * m, 1.0));
                context.strokePath(inner);
            });
            base = end.compositedOver(base).cropped(extent);
        }
    }

    // Two steps before the splice the tape covers the lower 58 percent, two steps after it the
    // upper 60, and the whole frame in between. Edges lying on the frame's border are then skipped
    // by drawSpliceTape.
    double lo = extent.minY(), hi = extent.maxY();
    if (away == -2)
        hi = extent.minY() + 0.58 * h;
    else if (away == 2)
        lo = extent.minY() + 0.4 * h;
    image::ColorMatrixVectors yellowed;
    yellowed.r = {0.9, 0, 0, 0};
    yellowed.g = {0, 0.88, 0, 0};
    yellowed.b = {0, 0, 0.78, 0};
    yellowed.bias = {0.05, 0.045, 0.035, 0};
    // The picture as seen through the tape: slightly soft, with black lifted by the bias and white
    // lowered to 0.95, 0.925, 0.815. It replaces the base only inside the band.
    const Image copy =
        image::colorMatrix(image::gaussianBlur(base.clampedToExtent(), 0.0015 * m).cropped(extent), yellowed);
    const Rect band{extent.minX(), lo, w, hi - lo};
    const Image mask = flat(1, 1, 1, band).compositedOver(flat(0, 0, 0, extent)).cropped(extent);
    Image spliced = ravelmoss::blendWithMask(copy, base, mask);
    const Image marks = drawnClearImage(extent, [&](draw::BitmapContext& context) {
        drawSpliceTape(context, seed, lo, hi, extent, m, w, band, h);
    });
    spliced = marks.compositedOver(spliced).cropped(extent);
    return applyFilmGrain(spliced, 0.05, m, std::int64_t(seed)).cropped(extent);
}

// Every size is a share of the short side, so the card keeps its proportions at any resolution.
void drawIntertitle(draw::BitmapContext& context, const Rect& rect)
{
    using draw::Color;
    const double side = std::min(rect.width, rect.height);
    const Color ink{0.9, 0.87, 0.78, 1};
    context.setFillColor({0.035, 0.03, 0.03, 1});
    context.fillRect(rect);
    context.setFillColor(ink);
    context.setStrokeColor(ink);

    const Rect outer = rect.insetBy(0.08 * side, 0.08 * side);
    const Rect inner = outer.insetBy(0.018 * side, 0.018 * side);
    context.setLineWidth(0.005 * side);
    context.strokeRect(outer);
    context.setLineWidth(0.0018 * side);
    context.strokeRect(inner);
    auto diamond = [&](Point c, double r) {
        draw::Path path;
        path.moveTo({c.x, c.y + r});
        path.lineTo({c.x + r, c.y});
        path.lineTo({c.x, c.y - r});
        path.lineTo({c.x - r, c.y});
        path.close();
        context.fillPath(path);
    };
    struct Corner {
        Point outer, inner;
        double sx, sy, start;
    };
    // sx and sy point from each corner into the card. They push the diamond by 0.009 to the middle
    // of the 0.018 gap between the borders, and each start angle makes the quarter arc face
    // inwards.
    const Corner corners[] = {
        {{outer.minX(), outer.minY()}, {inner.minX(), inner.minY()}, 1, 1, 0},
        {{outer.maxX(), outer.minY()}, {inner.maxX(), inner.minY()}, -1, 1, pi / 2},
        {{outer.minX(), outer.maxY()}, {inner.minX(), inner.maxY()}, 1, -1, -pi / 2},
        {{outer.maxX(), outer.maxY()}, {inner.maxX(), inner.maxY()}, -1, -1, pi},
    };
    for (const Corner& corner : corners) {
        diamond({corner.outer.x + corner.sx * 0.009 * side, corner.outer.y + corner.sy * 0.009 * side}, 0.012 * side);
        draw::Path arc;
        arc.addArc(corner.inner, 0.04 * side, corner.start, corner.start + pi / 2, false);
        context.setLineWidth(0.0018 * side);
        context.strokePath(arc);
    }

    double textHeight = 0;
    // Without the font the card has no text; textHeight stays 0 and the rule is still drawn, just
    // below the middle.
    if (auto font = draw::Font::withPostScriptName("Baskerville-SemiBoldItalic", 0.13 * side)) {
        const auto line = draw::TextLine::make(draw::AttributedText("Meanwhile\u2026", draw::TextStyle(*font, ink)));
        const Rect bounds = line.imageBounds();
        textHeight = bounds.height;
        // Centred by the inked bounds rather than the text's advance, then raised by 0.03 * side.
        // The rule lies 0.07 * side under the ink, and its gap leaves room for the diamond.
        context.drawTextLine(line, {rect.midX() - bounds.midX(), rect.midY() - bounds.midY() + 0.03 * side});
    }
    const double y = rect.midY() - textHeight / 2 - 0.04 * side;
    context.setLineWidth(0.002 * side);
    draw::Path rule;
    rule.moveTo({rect.midX() - 0.2 * side, y});
    rule.lineTo({rect.midX() - 0.025 * side, y});
    rule.moveTo({rect.midX() + 0.025 * side, y});
    rule.lineTo({rect.midX() + 0.2 * side, y});
    context.strokePath(rule);
    diamond({rect.midX(), y}, 0.014 * side);
}

namespace {

// The drawing depends on nothing but the extent, which is why name and extent suffice as the key.
// The builder holds the extent by reference, so it has to run before this call returns.
Image intertitleImage(const Rect& extent)
{
    return TransitionRenderer::cachedPropImage("intertitle", extent, [&] {
        return drawnImage(extent, [&](draw::BitmapContext& context) { drawIntertitle(context, extent); });
    });
}

} // namespace

// Ageing fades in until 0.2, the iris closes until 0.36, the card stands until 0.64, the iris
// opens on the incoming picture until 0.8, and ageing fades out from 0.82. The switch of pictures
// at 0.5 falls behind the card.
Image renderSilentFilm(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height, side = std::min(w, h);
    // The film moves on only every second frame.
    const std::int64_t half = frame / 2;
    const double m = p < 0.5 ? smooth01(p / 0.2) : 1 - smooth01((p - 0.82) / (1 - 0.82));
    const bool card = p >= 0.36 && p < 0.64;
    const Image picture = card ? intertitleImage(extent) : p < 0.5 ? from : to;

    Image shown = picture;
    if (!picture.isEmpty()) {
        Effect film = Effect::make(UUID(), EffectKind::oldFilm);
        film.parameters["mix"] = m;
        film.parameters["wear"] = 0.65;
        EffectRenderer::Request request;
        request.image = picture;
        request.rect = boundsOf(picture, extent);
        request.height = h;
        // Time counts in pairs of frames at 18 to the second, so wear and flicker hold for two
        // frames.
        request.time = double(half) / 18;
        shown = EffectRenderer::render(film, request).cropped(request.rect);
        // The old film may not brighten the picture past its own light.
        shown = applyLit(shown, picture, 0.0001).cropped(request.rect);
    }
    if (m > 0) {
        shown = ravelmoss::exposureAdjust(shown, m * 0.35 * (u(half, 3) - 0.5));
        // The vignette's radius is a share of the half diagonal: 1.1 leaves
        // the middle clear and darkens the corners.
        if (auto vignetted = image::applyFilter("Vignette", {{"inputImage", shown},
                                                             {"inputIntensity", m * 0.9},
                                                             {"inputRadius", 1.1}}))
            shown = *vignetted;
        shown = shown.cropped(extent);
    }
    const double iris = card ? 1.0
                        : p < 0.5 ? 1 - smooth01((p - 0.2) / (0.36 - 0.2))
                                  : smooth01((p - 0.64) / (0.8 - 0.64));
    if (iris >= 1)
        return shown.cropped(extent);
    // At iris 1 the radius is half the diagonal and reaches the corners. The outer radius r + 1
    // stays above the inner one even when the iris is shut and both would be 0.
    const double r = iris * std::hypot(w, h) / 2;
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    const Image mask = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float(std::max(r - 0.04 * side, 0.0)),
                                             float(r + 1), {1, 1, 1, 1}, {0, 0, 0, 1})
                           .value_or(black)
                           .cropped(extent);
    return ravelmoss::blendWithMask(shown, black, mask).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

// These adapters always return a picture. The burn and the tape splice take no frame index, since
// they derive their steps from the progress.
std::optional<Image> drawFilmBurn(const TransitionCall& call)
{
    return TransitionRenderer::renderFilmBurn(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawCueMarks(const TransitionCall& call)
{
    return TransitionRenderer::renderCueMarks(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent);
}

std::optional<Image> drawReelRunOut(const TransitionCall& call)
{
    return TransitionRenderer::renderReelRunOut(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                call.extent);
}

std::optional<Image> drawLostLoop(const TransitionCall& call)
{
    return TransitionRenderer::renderLostLoop(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent);
}

std::optional<Image> drawTapeSplice(const TransitionCall& call)
{
    return TransitionRenderer::renderTapeSplice(call.from, call.to, call.frames, call.progress, call.extent);
}

std::optional<Image> drawSilentFilm(const TransitionCall& call)
{
    return TransitionRenderer::renderSilentFilm(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
