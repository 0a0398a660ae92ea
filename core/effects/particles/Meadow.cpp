/*
 * Places a fixed set of lights from time and slot number alone, shifts them by the layer's
 * remembered wind, and merges their glow with a darkened picture. The wind is the one thing here
 * that carries over between frames, so a list made twice for one time is identical before it is
 * pushed. Lights are split at depth 1 when there is a matte, and a single kernel lays the far
 * group behind the people and the near group over them. Where a stage cannot run, the picture
 * comes back untouched.
 */
#include "core/effects/particles/Meadow.h"

#include "base/Numeric.h"
#include "core/effects/GlowGenerator.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/ParticleState.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::Meadow {

using image::Image;

namespace {

// Slot counts beyond any sensible canvas shape are held to this.
constexpr double mostSlots = 100000;

image::ColorMatrixVectors diagonal(double r, double g, double b)
{
    image::ColorMatrixVectors v;
    v.r = {r, 0, 0, 0};
    v.g = {0, g, 0, 0};
    v.b = {0, 0, b, 0};
    return v;
}

} // namespace

// Every trait of a firefly comes from its slot number and a fixed draw number, so raising the
// amount adds lights without moving those already shown. Non-finite or non-positive dimensions
// give an empty list.
std::vector<Firefly> makeFireflies(double t, float wide, float tall, float amount)
{
    std::vector<Firefly> out;
    if (!std::isfinite(t) || !std::isfinite(wide) || !std::isfinite(tall) || !(wide > 0) || !(tall > 0) ||
        !std::isfinite(amount))
        return out;
    // A 35.56 by 20 scene gives 217 slots. The clamp is done in double, before the integer
    // conversion, which is undefined for values out of range.
    const std::int64_t slots = std::int64_t(std::clamp(std::trunc(double(wide * 220 / tall / 1.8f)), 0.0, mostSlots));
    // The share of slots in use: 0.06 at amount 0, 0.295 at 0.5 and 1 at 1, so a few lights remain
    // at the lowest setting.
    const float p = 0.94f * amount * amount + 0.06f;
    const float tf = float(t);
    for (std::int64_t i = 0; i < slots; ++i) {
        const auto u = [i](std::uint64_t k) { return particleDraw(i, k); };
        if (!(u(700) < p))
            continue;
        // The power favours far lights: a draw of 0.5 gives 0.4 + 3.1 × 0.165, about 0.91, which
        // is already behind the people.
        const float d = 0.4f + 3.1f * std::pow(u(701), 2.6f);
        const float x0 = (wide + 4) * u(702) - 2, y0 = tall * (0.05f + 0.75f * std::pow(u(703), 1.6f));
        const auto wave = [&](std::uint64_t speed, float a, float b, std::uint64_t phase) {
            return std::sin(6.3f * u(phase) + (a + b * u(speed)) * tf);
        };
        const float x1 = wave(704, 0.07f, 0.08f, 705), y1 = wave(706, 0.05f, 0.06f, 707);
        const float x2 = wave(708, 0.5f, 0.4f, 709), x3 = wave(710, 1.3f, 0.7f, 711);
        const float y2 = wave(712, 0.4f, 0.4f, 713), y3 = wave(714, 1.1f, 0.8f, 715);
        Firefly f;
        // Three sines of rising speed and falling size make the path wander. Depth scales the
        // swing, so near lights roam further: at most 3.25 units sideways at depth 1.
        f.position = {x0 + (2.5f * x1 + 0.6f * x2 + 0.15f * x3) * d, y0 + (1.2f * y1 + 0.4f * y2 + 0.12f * y3) * d};
        f.depth = d;
        const double period = double(2.6f + 3.4f * u(716));
        const double x = t / period + double(u(717));
        // Seconds into the current flash cycle; the drawn offset keeps the lights from flashing
        // together.
        const double c = period * (x - std::trunc(x));
        // The rise takes 0.2 s and the fall runs from 0.45 s to 1.25 s. The shortest period is 2.6
        // s, so a flash is over before the next begins.
        const double rise = smoothCurve(std::clamp(c / 0.2, 0.0, 1.0)), fall = smoothCurve(std::clamp((c - 0.45) / 0.8, 0.0, 1.0));
        f.brightness = (1.3 * rise * (1 - fall) + 0.06) * (0.75 + 0.5 * double(u(718)));
        f.index = i;
        out.push_back(f);
    }
    return out;
}

Image dusk(const Image& image, const Rect& rect, double d)
{
    if (!(d > 0))
        return image;
    // The 0.2 applies however small d is, so the grade alone would jump at the start; the fade by
    // 3 × d at the end hides that step.
    Image graded = ravelmoss::exposureAdjust(image, -(1.2 * d + 0.2));
    graded = image::gammaAdjust(graded, 1 + 0.25 * d);
    graded = image::colorControls(graded, 1 - 0.45 * d);
    graded = image::colorMatrix(graded, diagonal(1 - 0.18 * d, 1 - 0.06 * d, 1 + 0.15 * d)).cropped(rect);
    const float c = float(1 - 0.35 * d);
    const auto sky = image::linearGradient({rect.midX(), rect.maxY(), 0, 0},
                                           {rect.midX(), rect.minY() + 0.5 * rect.height, 0, 0},
                                           image::colorFromSRGB(c, c, c + 0.05f * float(d)), image::Color{1, 1, 1, 1});
    graded = multiplyBlend(graded, (sky ? *sky : Image::constant({1, 1, 1, 1})).cropped(rect));
    const float m = float(3 * d);
    if (m >= 1)
        return graded;
    return ravelmoss::withAlpha(graded, m).compositedOver(image);
}

Image bloom(const Image& image, const Rect& rect, double h)
{
    const Rect small{0, 0, 0.25 * rect.width, 0.25 * rect.height};
    const Image quarter = image.transformed(AffineTransform::translation(-rect.x, -rect.y)
                                                .then(AffineTransform::scale(0.25, 0.25)));
    // Clamping first keeps the blur from drawing in emptiness at the borders. At height 1080 the
    // amount is 1.62 quarter-size pixels, or about 6.5 once enlarged.
    const Image soft = effectBodies::gaussianBlurred(quarter.clampedToExtent(), h * 0.006 * 0.25).cropped(small);
    const Image halo = image::colorMatrix(
        soft.transformed(AffineTransform::scale(4, 4).then(AffineTransform::translation(rect.x, rect.y))),
        diagonal(0.9, 0.9, 0.9));
    return image::additionCompositing(image, halo).cropped(rect).settingAlphaOne().cropped(rect);
}

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double t, double fireflies,
             double duskLevel, double enlarge, const UUID& layer)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    const double H = rect.height;
    const float wide = float(rect.width / rect.height) * 20;
    if (!std::isfinite(wide) || !(wide > 0))
        return picture;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    std::optional<Air> air;
    if (matte)
        air = Air::make(*matte, rect, wide, 20);
    std::vector<Firefly> list = makeFireflies(t, wide, 20, float(fireflies));
    std::vector<Gusts::Drifter> drifters;
    drifters.reserve(list.size());
    for (const Firefly& f : list)
        drifters.push_back({f.index, f.position, f.depth});
    // The wind is keyed by the amount, so changing it starts a new wind, while dusk and enlarge
    // leave it alone. It must be given the positions before the push, and its answers match the
    // list by place.
    const auto pushed =
        gustsForFireflies(layer, {11, float(fireflies), 0, 0})->drift(drifters, air ? &*air : nullptr, t);
    for (std::size_t n = 0; n < list.size(); ++n)
        list[n].position += pushed[n];

    const double s = H / 20;
    // With no matte there is nobody to hide behind, so all the lights go to the front list.
    std::vector<RetroKernels::Glow> behind, front;
    for (const Firefly& f : list) {
        const double d = f.depth;
        RetroKernels::Glow g;
        g.centre = {rect.x + double(f.position.x) * s, rect.y + double(f.position.y) * s};
        g.radius = 0.022 * d * s * e;
        // Lights between depth 0.8 and 1.6 are in focus. At height 1080 and no enlargement, depth
        // 0.4 blurs by 2.6 pixels and depth 3.5 by 28.7.
        g.blur = d < 0.8 ? e * H * 0.006 * (0.8 - d) : d > 1.6 ? e * H * 0.014 * (d - 1.6) : 0.0;
        g.colour = {0.72, 1.0, 0.28};
        g.brightness = f.brightness * (d <= 1.6 ? 1.4 : 0.7);
        (matte && f.depth < 1.0f ? behind : front).push_back(g);
    }
    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    const auto lit = [&](const std::vector<RetroKernels::Glow>& glows) {
        const auto light = glowScene(glows, rect);
        return light ? bloom(*light, rect, H) : black;
    };
    // A black mask stands for no people; a matte smaller than the rectangle has its edge values
    // carried outward.
    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    const Image graded = dusk(picture, rect, duskLevel);
    const Rect extent = graded.extent().isInfinite() ? rect : graded.extent().rect();
    const auto out = glowsOverKernel.apply(extent, {graded, person, lit(behind), lit(front), glowCap()});
    if (!out)
        return picture;
    return out->cropped(rect);
}

} // namespace ravelmoss::Meadow
