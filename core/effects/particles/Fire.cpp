/*
 * Lists the embers and sparks alight at a moment, lets the wind displace them, and adds their glow
 * and a flickering firelight to the picture. Births fall on evenly spaced slots, so the code first
 * finds the slot numbers young enough to matter, then works out each particle from its number and
 * age. Rendering uses a scene 20 units high and converts to pixels last. The wind's displacements
 * are matched to the particles by list position, so the list must keep its order between the two.
 */
#include "core/effects/particles/Fire.h"

#include "base/Numeric.h"
#include "core/effects/GlowGenerator.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/GustSignal.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/ParticleState.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::Fire {

using image::Image;

namespace {

// Slot windows far beyond any sensible frame keep only their newest slots.
constexpr double mostSlots = 200000;

// Both ends are included; the default, 0 to −1, is the empty window, over which the loops run zero
// times.
struct Window {
    std::int64_t first = 0, last = -1;
};

// Slot i is born at i / rate, so the window holds the slots aged 0 to span at t: with t 10, span 7
// and rate 2 it runs from 6 to 20.
Window slots(double t, double span, double rate)
{
    const double last = std::floor(t * rate);
    double first = std::ceil((t - span) * rate);
    // The negated comparisons catch NaN as well, and the limit keeps the casts to 64 bits in
    // range.
    if (!(std::abs(last) < 0x1.0p62) || !(std::abs(first) < 0x1.0p62) || last < first)
        return {};
    first = std::max(first, last - mostSlots + 1);
    return {std::int64_t(first), std::int64_t(last)};
}

// The launch dies away as 1 − e^(−2a) while the a² term pulls the spark back down. The formula
// must also work for slightly negative ages, which the velocity difference asks for in a spark's
// first 0.02 s.
SceneVector sparkPosition(std::int64_t j, float a, float wide, float d)
{
    const auto u = [j](std::uint64_t k) { return particleDraw(j, k); };
    const float g = 1 - std::exp(-2 * a);
    const float vx = (u(505) - 0.5f) * 6, vy = (11 + 8 * u(506)) * 0.5f;
    return {wide * u(501) + 0.5f * vx * g * d, (vy * g - 2.5f * a * a) * d - 0.4f};
}

} // namespace

SceneVector emberPosition(std::int64_t i, float a, float wide, float d)
{
    const auto u = [i](std::uint64_t k) { return particleDraw(i, k); };
    const float x = (wide + 4) * u(1) - 2 +
                    d * (0.5f * (u(11) - 0.4f) * a + 0.6f * std::sin(6.3f * u(8) + (0.8f + 0.8f * u(7)) * a) +
                         0.22f * std::sin(6.3f * u(10) + (2.6f + 1.6f * u(9)) * a));
    // A steady climb plus an early rush that levels off with a time constant of 1.1 s.
    const float y = -0.6f + d * ((0.9f + 0.8f * u(6)) * a + 1.1f * (3.2f + 2 * u(5)) * (1 - std::exp(-a / 1.1f)));
    return {x, y};
}

// Two ramps in turn: s1 brightens the red up to h 0.55, then s2 adds green and blue. With both at
// 0 the colour is (0.55, 0.06, 0.01), with s1 at 1 it is (1, 0.36, 0.05), with both at 1 (1, 0.78,
// 0.4).
std::array<double, 3> emberColour(double h)
{
    const double s1 = smoothCurve(std::clamp(h / 0.55, 0.0, 1.0)), s2 = smoothCurve(std::clamp((h - 0.55) / 0.45, 0.0, 1.0));
    return {0.55 + 0.45 * s1, 0.06 + 0.3 * s1 + 0.42 * s2, 0.01 + 0.04 * s1 + 0.35 * s2};
}

std::vector<Ember> makeEmbers(double t, float wide, float tall, float amount, float heat)
{
    std::vector<Ember> out;
    if (!std::isfinite(t) || !std::isfinite(wide) || !std::isfinite(tall) || !(wide > 0) || !(tall > 0) ||
        !std::isfinite(amount) || !std::isfinite(heat))
        return out;
    const double aspect = double(wide / tall);

    // The rate grows with the aspect so that a wider frame is as densely filled: at 1.5 it is
    // about 133 slots a second.
    const double rate1 = aspect * 160 / 1.8;
    // The amount decides which slots are used, not how fast they come, so changing it adds or
    // removes embers without moving the others. An amount of 0.5 gives 0.31.
    const float presence = 0.08f + 0.92f * amount * amount;
    // Seven seconds outlast the longest life, 6.6 s when u(4) is 1; a longer life needs a longer
    // window.
    const Window embers = slots(t, 7, rate1);
    for (std::int64_t i = embers.first; i <= embers.last; ++i) {
        const auto u = [i](std::uint64_t k) { return particleDraw(i, k); };
        const float a = float(t - double(i) / rate1);
        const float life = 1.6f + 5 * u(4);
        if (!(u(12) < presence) || !(a < life))
            continue;
        // The cube favours small, far embers: a draw of 0.5 gives a depth of only 0.875.
        const float d = 0.5f + 3 * u(2) * u(2) * u(2);
        const SceneVector position = emberPosition(i, a, wide, d);
        if (position.y >= tall + 1)
            continue;
        const double h = double(1 - 0.85f * a / life) * (0.65 + 0.35 * double(u(13)));
        const double w = std::sin(6.3 * double(u(15)) + (9 + 9 * double(u(14))) * double(a));
        // Stays 0 until the last fifth of the life; at nine tenths of it, fade is 0.5.
        const double fade = std::clamp((double(a / life) - 0.8) / 0.2, 0.0, 1.0);
        Ember e;
        e.position = position;
        e.velocity = (position - emberPosition(i, a - 0.02f, wide, d)) / 0.02f;
        e.colour = emberColour(h);
        e.radius = (0.03f + 0.04f * u(3)) * d;
        e.depth = d;
        e.brightness = (1 - smoothCurve(fade)) * (0.75 + 0.25 * w) * (1.1 * std::pow(std::max(h, 0.0), 1.5) + 0.25);
        e.index = i;
        out.push_back(e);
    }

    const double rate2 = aspect * (9 * double(heat) + 1) / 1.8;
    const Window sparks = slots(t, 1.2, rate2);
    for (std::int64_t j = sparks.first; j <= sparks.last; ++j) {
        const auto u = [j](std::uint64_t k) { return particleDraw(j, k); };
        const float a = float(t - double(j) / rate2);
        const float life = 0.45f + 0.6f * u(504);
        if (!(a < life))
            continue;
        const float d = 0.6f + 2.6f * u(502) * u(502);
        Ember e;
        e.position = sparkPosition(j, a, wide, d);
        e.velocity = (e.position - sparkPosition(j, a - 0.02f, wide, d)) / 0.02f;
        e.radius = 0.025f * d;
        e.depth = d;
        // Lies on emberColour's ramp, with s1 at 1 and s2 at about 0.9657, so a change to its
        // coefficients does not reach the sparks by itself.
        e.colour = {1.0, 0.7655967, 0.3879973};
        e.brightness = (1 - smoothCurve(std::clamp((double(a / life) - 0.6) / 0.4, 0.0, 1.0))) * 2.4;
        e.index = -j - 1;
        out.push_back(e);
    }
    return out;
}

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double t, double embers,
             double heat, double enlarge, const UUID& layer)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    const double W = rect.width, H = rect.height;
    const float wide = 20 * float(W / H);
    if (!std::isfinite(wide) || !(wide > 0))
        return picture;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    std::optional<Air> air;
    if (matte)
        air = Air::make(*matte, rect, wide, 20);
    std::vector<Ember> list = makeEmbers(t, wide, 20, float(embers), float(heat));

    const auto gusts = gustsForEmbers(layer, {10, float(embers), float(heat), 0});
    std::vector<Gusts::Drifter> drifters;
    drifters.reserve(list.size());
    for (const Ember& em : list)
        drifters.push_back({em.index, em.position, em.depth});
    const std::vector<SceneVector> pushed = gusts->drift(drifters, air ? &*air : nullptr, t);
    for (std::size_t n = 0; n < list.size(); ++n)
        list[n].position += pushed[n];

    const double s = H / 20;
    std::vector<RetroKernels::Glow> behind, front;
    for (const Ember& em : list) {
        const double d = em.depth;
        RetroKernels::Glow g;
        g.centre = {rect.x + double(em.position.x) * s, rect.y + double(em.position.y) * s};
        g.streak = {double(em.velocity.x * 0.02f * float(s)), double(em.velocity.y * 0.02f * float(s))};
        g.radius = e * s * double(em.radius);
        // Sharp from depth 0.8 to 1.6, softer beyond either end. With H 1000 and e 1, depth 0.5
        // blurs by 1.8 pixels and depth 3 by 16.8.
        g.blur = d < 0.8 ? e * H * 0.006 * (0.8 - d) : d > 1.6 ? e * H * 0.012 * (d - 1.6) : 0.0;
        g.colour = em.colour;
        g.brightness = em.brightness;
        (matte && em.depth < 1.0f ? behind : front).push_back(g);
    }
    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    const Image behindLight = glowScene(behind, rect).value_or(black);
    const Image frontLight = glowScene(front, rect).value_or(black);

    // With the noise between 0 and 1, the sum stays between about 0.5 and 1.06, so the fire never
    // goes dark.
    const double flicker = 0.78 + 0.1 * std::sin(5.3 * t) + 0.07 * std::sin(11.7 * t + 1.3) +
                           0.05 * std::sin(23.1 * t + 0.4) + 0.12 * (gustNoise(900, 7 * t) - 0.5);
    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    const double lf = 1.1 * heat + 0.3;
    const Rect extent = picture.extent().isInfinite() ? rect : picture.extent().rect();
    // A time that is not finite makes the flicker NaN; turning it into 0 puts the firelight out
    // instead of passing NaN to the kernel.
    const auto f = [](double v) { return std::isfinite(v) ? float(v) : 0.0f; };
    const auto out = embersSceneKernel.apply(
        extent,
        {picture, person, behindLight, frontLight,
         image::Vec4{f(lf * flicker), f(0.48 * lf * flicker), f(0.16 * lf * flicker), f(0.6 * heat + 0.4)},
         image::Vec4{f(extent.y), f(extent.height), glowCap(), f(0.45 * heat + 0.15)}});
    if (!out)
        return picture;
    return out->cropped(rect);
}

} // namespace ravelmoss::Fire
