/*
 * Draws rain over a picture, with gusts, lightning and drops on the lens. Mist and two layers of
 * streaks are drawn small, blurred and scaled up, then one full-size kernel joins them with the
 * picture, the softened person mask and a bolt. That result, with a blurred copy of itself, goes
 * to the lens drops. Wind and lightning are worked out from the time given, with no state kept
 * between frames. If any pass fails, the input picture is returned.
 */
#include "core/effects/Rainfall.h"

#include "base/Numeric.h"
#include "core/effects/LensDrops.h"
#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/particles/GustSignal.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec2;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using lightKit::scaledUp;
using lightKit::vec;

namespace rainfallLocal {
namespace {

// Goes to all three kernels together with the gust strip, so the passes must share this one value.
constexpr float stripWidth = 24;

// A negative n wraps to a large unsigned number, which is well defined, so slots before time zero
// also get repeatable values.
double u(std::int64_t n, std::uint64_t k) { return seededRandoms(static_cast<std::uint64_t>(n), k); }

// Halves away from zero, as every reduced size here rounds.
double rounded(double v) { return std::round(v); }

// The rain smeared along its fall in the pass's pixels.
Image rainStreakBlur(const Image& image, double slant, Vec2 perHeight, double factor)
{
    // perHeight turns a fall of one frame height into the pass's own pixels on each axis, so the
    // angle stays right in a squeezed pass. With a slant of 0.1, equal axes give about -84
    // degrees, while an x twice as large as y gives about -79.
    return image::motionBlur(image.clampedToExtent(), perHeight.y * factor, std::atan2(-perHeight.y, perHeight.x * slant));
}

} // namespace
} // namespace rainfallLocal

const image::Kernel rainMistKernel(image::KernelKind::general, "rainMist",
                                   embedded::RavelmossRenderersSources("core/effects/kernels/rainMist.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{p, Vec4{0, 0, 16, 9}, Vec4{2.5f, 0.1f, 24, 0}};
                                   }));
const image::Kernel rainStreaksKernel(image::KernelKind::general, "rainStreaks",
                                      embedded::RavelmossRenderersSources("core/effects/kernels/rainStreaks.glsl"),
                                      checkedWith([](const Image& p) {
                                          return std::vector<image::KernelArgument>{p, Vec4{0, 0, 32, 9}, Vec2{16, 9},
                                                                                    Vec4{1, 2.5f, 0.1f, 24}, 0.0f};
                                      }));
const image::Kernel rainfallKernel(image::KernelKind::general, "rainfall",
                                   embedded::RavelmossRenderersSources("core/effects/kernels/rainfall.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{
                                           p, p, p, p, p, p, p, p, Vec4{0, 0, 64, 36}, Vec4{2.5f, 1, 0.3f, 0.2f}, Vec4{1, 24, 0, 0}};
                                   }));

// Time is cut into slots of P seconds, each with at most one strike whose start, pulses and
// strength come from the slot number. The same time therefore gives the same state, in playback or
// after a jump.
LightningState lightningAt(double time, double thunder)
{
    LightningState state;
    if (!(thunder > 0) || !std::isfinite(time))
        return state;
    thunder = std::min(thunder, 1.0);
    // Slots shorten as thunder grows: 6.5 seconds at 0.5 and 2.5 at 1.
    const double P = (1 - thunder) * 8 + 2.5;
    const auto k = static_cast<std::int64_t>(std::floor(time / P));
    double flash = 0, dip = 0, best = 0;
    // A strike starts up to 0.7 P into its slot and lives 2.5 seconds, so it can run into the next
    // one. With P at least 2.5 it ends before 2 P, so looking one slot back is enough.
    for (std::int64_t i = k - 1; i <= k; ++i) {
        if (!(rainfallLocal::u(i, 61) < 0.55 + 0.45 * thunder))
            continue;
        const double age = time - P * (double(i) + 0.1 + 0.6 * rainfallLocal::u(i, 62));
        if (!(age > 0 && age < 2.5))
            continue;
        // For a random value from 0 up to 1 this gives two to four pulses.
        const int count = int(std::floor(3 * rainfallLocal::u(i, 64))) + 2;
        double offset = 0, peak = 0, pulsePeak = 0.55 + 0.3 * rainfallLocal::u(i, 80);
        for (int j = 0; j < count; ++j) {
            if (j > 0) {
                offset += 0.05 + 0.12 * rainfallLocal::u(i, 70 + std::uint64_t(j));
                pulsePeak = 0.6 + 0.4 * rainfallLocal::u(i, 80 + std::uint64_t(j));
            }
            // Only pulses that have begun count, each fading with a time constant of 45
            // milliseconds. Taking the largest rather than the sum keeps overlapping pulses from
            // adding up.
            if (offset <= age)
                peak = std::max(peak, pulsePeak * std::exp(-(age - offset) / 0.045));
        }
        const double last = offset;
        const double strength = (0.6 + 0.4 * thunder) * (0.45 + 0.55 * rainfallLocal::u(i, 63));
        // A faint glow of 0.3 is held until the last pulse and then fades. It has dropped to about
        // 0.0007 when cut off 1.5 seconds later, so the cut does not show.
        const double v = age < last + 1.5 ? peak + 0.3 * std::exp(-4 * std::max(age - last, 0.0)) : peak;
        flash = std::max(flash, strength * std::min(v, 1.0));
        // The dip rises over the 0.15 seconds after the last pulse and then dies away more slowly.
        dip = std::max(dip, strength * smoothstep(last, last + 0.15, age) * std::exp(-std::max(age - last - 0.15, 0.0) / 0.6));
        // Not every flash shows a bolt, and the strongest one wins if two strikes overlap. The
        // pulse peak is used without the glow, so the bolt goes out before the flash does.
        if (rainfallLocal::u(i, 65) < 0.25 + 0.5 * thunder && strength * peak > best) {
            best = strength * peak;
            // The seed depends only on the slot, so a bolt keeps its path through all its pulses.
            state.boltSeed = i * 7919 + 17;
        }
    }
    state.flash = std::min(flash, 1.0);
    state.dip = std::min(dip, 1.0);
    state.boltStrength = best;
    return state;
}

Image renderRainfall(const Image& picture, const std::optional<Image>& person, const Rect& rect, double time,
                     double amount, double thunder)
{
    if (!(amount > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty() || !std::isfinite(time))
        return picture;
    amount = std::min(amount, 1.0);
    const double W = rect.width, H = rect.height;
    const double qw = rainfallLocal::rounded(W / 4), qh = rainfallLocal::rounded(H / 4);
    const double halfW = rainfallLocal::rounded(W / 2);
    // Too small a frame has no quarter-size passes to draw.
    if (qw < 1 || qh < 1)
        return picture;
    const Image gusts = gustImage(time, 1.5);

    const Image matte = person ? *person : Image::constant({0, 0, 0, 1});
    const float hasPerson = person ? 1.0f : 0.0f;
    // Blurring at quarter size is cheaper, and the radius grows fourfold on the way back: at
    // height 1080, 1.62 becomes 6.48 pixels.
    const Image softened = image::gaussianBlur(matte.clampedToExtent().transformed(AffineTransform::scale(0.25, 0.25)),
                                               0.0015 * H)
                               .transformed(AffineTransform::scale(4, 4))
                               .cropped(rect);
    const LightningState L = lightningAt(time, thunder);
    // The wind is read 0.75 seconds in the past, so the rain leans a little after the gust.
    const double slant = 0.05 + 0.12 * gustStrength(time - 0.75);
    const Rect stripRect = gusts.extent().rect();
    // The kernels may read the gust strip at any place whatever area they draw, so the whole strip
    // is requested.
    const auto wholeStrip = [stripRect](int, const Rect&) { return stripRect; };

    const Rect quarter{0, 0, qw, qh}, wide{0, 0, halfW, qh};
    auto mist = rainMistKernel.apply(
        quarter, {gusts, vec(quarter), Vec4{finite(time), finite(slant), rainfallLocal::stripWidth, 0}}, wholeStrip);
    if (!mist)
        return picture;
    // The far pass is half the width but a quarter of the height, so its axes differ: 1920 × 1080
    // gives 540 across and 270 down. The close pass is a quarter both ways and uses one scale.
    const Vec2 farPerHeight{finite(H * halfW / W), finite(qh)}, closePerHeight{finite(qh), finite(qh)};
    const Vec4 look{finite(amount), finite(time), finite(slant), rainfallLocal::stripWidth};
    auto far = rainStreaksKernel.apply(wide, {gusts, vec(wide), farPerHeight, look, 0.0f}, wholeStrip);
    auto close = rainStreaksKernel.apply(quarter, {gusts, vec(quarter), closePerHeight, look, 1.0f}, wholeStrip);
    if (!far || !close)
        return picture;

    const Image streaks =
        scaledUp(image::gaussianBlur(rainfallLocal::rainStreakBlur(*far, slant, farPerHeight, 0.012), 0.5).cropped(wide),
                 wide, rect);
    // Smeared once and blurred twice, giving a sharper and a softer version of the same close
    // drops for the final kernel.
    const Image smeared = rainfallLocal::rainStreakBlur(*close, slant, closePerHeight, 0.02);
    const Image nearest = scaledUp(image::gaussianBlur(smeared, 0.007 * qh).cropped(quarter), quarter, rect);
    const Image passing = scaledUp(image::gaussianBlur(smeared, 0.02 * qh).cropped(quarter), quarter, rect);

    Image bolt = lightKit::blackOver(rect);
    if (L.boltSeed && L.boltStrength > 0.02) {
        const double bw = rainfallLocal::rounded(W / 2), bh = rainfallLocal::rounded(H / 2);
        const std::int64_t s = *L.boltSeed;
        // The bolt starts 5% above the canvas, so its upper end is out of sight.
        const Point start{bw * (0.15 + 0.7 * rainfallLocal::u(s, 1)), 1.05 * bh};
        const Point end{start.x + (rainfallLocal::u(s, 2) - 0.5) * 0.4 * bw,
                        bh * (0.5 + 0.25 * rainfallLocal::u(s, 3))};
        LightningOptions options;
        // Changes 30 times a second while the main seed stays, so the detail flickers on a steady
        // path.
        options.detailSeed = static_cast<std::int64_t>(time * 30);
        options.strengths = std::vector<double>{L.boltStrength};
        const Rect canvas{0, 0, bw, bh};
        const LightningLight light = lightningBolts({{start, end}}, s, options, canvas, std::max(0.004 * bh, 1.0));
        bolt = scaledUp(light.bolts, canvas, rect);
    }

    const Image mistUp = scaledUp(*mist, quarter, rect);
    const double edge = 0.15 * H;
    auto rained = rainfallKernel.apply(
        rect,
        {picture.clampedToExtent(), mistUp.clampedToExtent(), streaks.clampedToExtent(), nearest.clampedToExtent(),
         passing.clampedToExtent(), softened.clampedToExtent(), bolt.clampedToExtent(), gusts, vec(rect),
         Vec4{finite(time), finite(amount), finite(L.flash), finite(L.dip)},
         Vec4{hasPerson, rainfallLocal::stripWidth, 0, 0}},
        [edge, stripRect](int index, const Rect& r) {
            // The indexes follow the image order in the list above and must change with it. The
            // picture and the passing drops may be read sideways by up to 0.15 of the height, and
            // image 7 is the gust strip.
            if (index == 0 || index == 4)
                return r.insetBy(-edge, 0);
            if (index == 7)
                return stripRect;
            return r;
        });
    if (!rained)
        return picture;
    const Image shot = clampForHeadroom(*rained);
    // The frame is moved to the origin before scaling, so that it lands exactly on the quarter
    // rectangle even when rect starts elsewhere.
    const Image view = scaledUp(image::gaussianBlur(shot.transformed(AffineTransform::translation(-rect.x, -rect.y))
                                                        .transformed(AffineTransform::scale(0.25, 0.25))
                                                        .clampedToExtent(),
                                                    0.01 * qh)
                                    .cropped(quarter),
                                quarter, rect);
    return lensDropsImage(shot.cropped(rect), view, amount, time).cropped(rect);
}

namespace effectBodies {

std::optional<Image> rainfall(const EffectCall& c)
{
    if (!(c.value("mix") > 0))
        return c.image;
    return renderRainfall(c.image, c.subjectMask(), c.rect, c.time, c.value("mix"), c.value("thunder"));
}

} // namespace effectBodies

} // namespace ravelmoss
