/*
 * Covers a picture with blowing dust in three kernel passes that share one strip of gusts.
 * renderSandstorm turns the wind into a drift speed and a gust span, then draws the billows and
 * the flying sand small, at the origin, before blurring them and stretching them over the
 * rectangle. A last kernel joins both layers with the picture, the person matte and a sun
 * position. Picture and matte get the same shake, so they stay aligned. The sandstorm body feeds
 * all this from the effect's mix and wind.
 */
#include "core/effects/Sandstorm.h"

#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/particles/GustSignal.h"
#include "core/render/CompositingPrimitives.h"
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

namespace {

constexpr float stripWidth = 24;

double speedFor(double wind) { return 5 + 14 * wind; }
// Stronger wind shortens the span the gust strip is made for: 2 at wind 0, 0.75 at wind 1.
double spanFor(double wind) { return 1.2 / (wind + 0.6); }

} // namespace

const image::Kernel sandDustKernel(image::KernelKind::general, "sandDust",
                                   embedded::RavelmossRenderersSources("core/effects/kernels/sandDust.glsl"),
                                   checkedWith([](const Image& p) {
                                       // These match renderSandstorm's sums at time 2.5 and wind
                                       // 0.6: travel 2.5 × 2.3 = 5.75, distance 2.5 × 13.4 = 33.5.
                                       return std::vector<image::KernelArgument>{p, Vec4{0, 0, 16, 9},
                                                                                 Vec4{2.5f, 5.75f, 24, 33.5f}};
                                   }));
const image::Kernel sandDriftKernel(image::KernelKind::general, "sandDrift",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/sandDrift.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 16, 18}, Vec2{9, 18},
                                                                                  Vec4{1, 33.5f, 13.4f, 24}};
                                    }));
const image::Kernel sandstormKernel(image::KernelKind::general, "sandstorm",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/sandstorm.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{
                                            p, p, p, p, p, Vec4{0, 0, 64, 36}, Vec4{2.5f, 1, 33.5f, 13.4f},
                                            Vec4{43.5f, 28.8f, 1.8f, 24}, 1.0f};
                                    }));

Point sandstormShake(double height, double time, double amount, double wind)
{
    const double g0 = gustStrength(time - spanFor(wind) / 2);
    // Squaring the gust keeps weak ones nearly still: at height 1080 and amount 1, strength 1
    // gives about 3.8 pixels and strength 0.5 about 0.9.
    const double amp = height * amount * g0 * g0 * 0.0035;
    return {amp * (2 * gustNoise(1, 9 * time) - 1 + 0.4 * g0), amp * (2 * gustNoise(2, 7.3 * time) - 1)};
}

Image renderSandstorm(const Image& picture, const std::optional<Image>& person, const Rect& rect, double time,
                      double amount, double wind)
{
    // The negated test also turns away a NaN amount, which std::min below would let through.
    if (!(amount > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty() || !std::isfinite(time) ||
        !std::isfinite(wind))
        return picture;
    amount = std::min(amount, 1.0);
    wind = std::clamp(wind, 0.0, 1.0);
    const double W = rect.width, H = rect.height;
    const double qw = std::round(W / 4), qh = std::round(H / 4), hh = std::round(H / 2);
    // A side under 2 pixels rounds to a pass of size 0, and scaledUp would then divide by it.
    if (qw < 1 || qh < 1)
        return picture;
    const double speed = speedFor(wind), span = spanFor(wind), travelRate = 1.1 + 2 * wind;
    // A fraction of the pass height, from 0.03 in no wind up to the cap of 0.1, reached near wind
    // 0.83.
    const double blur = std::min(0.006 * speed, 0.1);
    const Image gusts = gustImage(time, span);
    const Rect stripRect = gusts.extent().rect();
    const auto wholeStrip = [stripRect](int, const Rect&) { return stripRect; };

    const Point shake = sandstormShake(H, time, amount, wind);
    const AffineTransform shaken = AffineTransform::translation(shake.x, shake.y);
    // Clamping before the shift fills the strip the shake uncovers with edge pixels instead of
    // emptiness.
    const Image moved = picture.clampedToExtent().transformed(shaken).cropped(rect);
    const Image matte = person ? *person : Image::constant({0, 0, 0, 1});
    // Blurred at quarter size to save work, so the sigma counts four times over in the final
    // frame: at height 1080, 1.62 becomes about 6.5 pixels.
    const Image softened = image::gaussianBlur(matte.clampedToExtent().transformed(AffineTransform::scale(0.25, 0.25)),
                                               0.0015 * H)
                               .transformed(AffineTransform::scale(4, 4))
                               .transformed(shaken)
                               .cropped(rect);

    const Rect quarter{0, 0, qw, qh}, tall{0, 0, qw, hh};
    auto dust = sandDustKernel.apply(
        quarter, {gusts, vec(quarter), Vec4{finite(time), finite(time * travelRate), stripWidth, finite(time * speed)}},
        wholeStrip);
    if (!dust)
        return picture;
    const Image dustUp = scaledUp(image::motionBlur(dust->clampedToExtent(), qh * blur, 0), quarter, rect);

    // The height that would keep the frame's proportions at this width. A 1920 × 1080 frame gives
    // 270, while the sand pass is 540 tall.
    const double ph = H * qw / W;
    auto drift = sandDriftKernel.apply(
        tall, {gusts, vec(tall), Vec2{finite(ph), finite(hh)}, Vec4{finite(amount), finite(time * speed), finite(speed), stripWidth}},
        wholeStrip);
    if (!drift)
        return picture;
    // The slope is steepened by hh / ph to survive the uneven stretch: 0.21 in a pass twice too
    // tall becomes 0.105 on screen.
    const Image streaked = image::motionBlur(drift->clampedToExtent(), ph * blur, -std::atan(0.105 * hh / ph));
    const Image sand = scaledUp(image::gaussianBlur(streaked, 0.002 * ph).cropped(tall).clampedToExtent(), tall, rect);

    const Point sun{rect.minX() + 0.68 * W, rect.minY() + 0.8 * H};
    // The gust strip, input 4, is needed whole whichever part of the frame is drawn; the other
    // images are needed just where the output is.
    auto out = sandstormKernel.apply(
        rect,
        {moved.clampedToExtent(), dustUp.clampedToExtent(), sand.clampedToExtent(), softened.clampedToExtent(), gusts,
         vec(rect), Vec4{finite(time), finite(amount), finite(time * speed), finite(speed)},
         Vec4{finite(sun.x), finite(sun.y), finite(0.05 * H), stripWidth}, person ? 1.0f : 0.0f},
        [stripRect](int index, const Rect& r) { return index == 4 ? stripRect : r; });
    if (!out)
        return picture;
    return clampForHeadroom(*out).cropped(rect);
}

namespace effectBodies {

std::optional<Image> sandstorm(const EffectCall& c)
{
    // Leaving here spares the request for the subject mask when there is no storm to draw.
    if (!(c.value("mix") > 0))
        return c.image;
    return renderSandstorm(c.image, c.subjectMask(), c.rect, c.time, c.value("mix"), c.value("wind"));
}

} // namespace effectBodies

} // namespace ravelmoss
