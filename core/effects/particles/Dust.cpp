/*
 * Shows dust motes glinting in a slanting sunbeam, in a scene 20 units tall. makeMotes() places
 * the motes for a time, the layer's gusts push them, and beamLight() then decides how bright each
 * one is where it ended up. render() turns the visible ones into glows behind or in front of
 * people, draws the beam at a quarter of the size and hands everything to one kernel that combines
 * it with the picture.
 */
#include "core/effects/particles/Dust.h"

#include "base/Numeric.h"
#include "core/effects/GlowGenerator.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/ParticleState.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::Dust {

using image::Image;

namespace {

// The beam: from the sun above the top edge near the left, right and down.
const SceneVector direction = SceneVector{0.5f, -0.87f} / std::sqrt(0.5f * 0.5f + 0.87f * 0.87f);
const SceneVector normal{-direction.y, direction.x};

// The light source sits 2.4 units above the top edge. render() passes the same position,
// half-width 2.8 and spread 0.32 to the beam kernel, so changes here or in beamLight() must be
// repeated there, or the motes would light up outside the drawn beam.
SceneVector sun(float wide) { return {0.12f * wide, 22.4f}; }

float dot(SceneVector a, SceneVector b) { return a.x * b.x + a.y * b.y; }

constexpr double mostSlots = 200000;

} // namespace

std::vector<Mote> makeMotes(double t, float wide, float tall, float amount)
{
    std::vector<Mote> out;
    if (!std::isfinite(t) || !std::isfinite(wide) || !std::isfinite(tall) || !(wide > 0) || !(tall > 0) ||
        !std::isfinite(amount))
        return out;
    // The number of slots follows the aspect ratio and not the time: 16 : 9 gives 1382. The
    // density then fills 8 % of them at amount 0 and all at amount 1.
    const std::int64_t slots = std::int64_t(std::clamp(std::trunc(double(wide * 1400 / tall / 1.8f)), 0.0, mostSlots));
    const float p = 0.92f * amount * amount + 0.08f;
    const float tf = float(t), span = tall + 2;
    for (std::int64_t i = 0; i < slots; ++i) {
        const auto u = [i](std::uint64_t k) { return particleDraw(i, k); };
        if (!(u(800) < p))
            continue;
        const float d = 0.4f + 3.1f * std::pow(u(801), 2.8f);
        const float y0 = span * u(803) - (0.05f + 0.15f * u(802)) * d * tf;
        float y = std::fmod(y0, span);
        // fmod keeps the sign of its first argument, so a mote that has sunk below zero needs the
        // span added: with a span of 22, −5 becomes 17. Subtracting 1 later puts the wrap, wobble
        // aside, one unit outside the picture.
        if (y < 0)
            y += span;
        const auto wave = [&](std::uint64_t speed, float a, float b, std::uint64_t phase) {
            return std::sin(6.3f * u(phase) + (a + b * u(speed)) * tf);
        };
        const float x1 = wave(804, 0.08f, 0.1f, 805), x2 = wave(806, 0.3f, 0.3f, 807);
        const float y1 = wave(808, 0.07f, 0.09f, 809), y2 = wave(810, 0.25f, 0.3f, 811);
        Mote m;
        m.position = {(wide + 2) * u(812) - 1 + (0.8f * x1 + 0.2f * x2) * d, y - 1 + (0.5f * y1 + 0.15f * y2) * d};
        m.radius = (0.02f + 0.02f * u(815)) * d;
        // The fourth power keeps a mote dim most of the time with short flashes: the glint runs
        // from 0.25 to 1.2 and is only about 0.31 halfway through the sine.
        m.glint = 0.25 + 0.95 * std::pow(0.5 + 0.5 * std::sin(6.3 * double(u(814)) + t * (0.8 + 2.5 * double(u(813)))), 4);
        m.depth = d;
        m.index = i;
        out.push_back(m);
    }
    return out;
}

// Points level with the sun or behind it get no light. Ten units along, the half-width is 6: light
// is full up to 3.3 units from the axis, fades to nothing at 6, and is dimmed to about 0.85 by the
// distance.
float beamLight(SceneVector point, float wide)
{
    const SceneVector rel = point - sun(wide);
    const float along = dot(direction, rel);
    if (!(along > 0))
        return 0;
    const float across = std::abs(dot(normal, rel));
    const float hw = 2.8f + 0.32f * along;
    return float(1 - smoothstep(0.55 * hw, double(hw), double(across))) * std::exp(-along / 60);
}

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double t, double motes,
             double beam, double enlarge, const UUID& layer)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    const double W = rect.width, H = rect.height;
    const float wide = float(W / H) * 20;
    if (!std::isfinite(wide) || !(wide > 0))
        return picture;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    std::optional<Air> air;
    if (matte)
        air = Air::make(*matte, rect, wide, 20);
    std::vector<Mote> list = makeMotes(t, wide, 20, float(motes));
    std::vector<Gusts::Drifter> drifters;
    drifters.reserve(list.size());
    for (const Mote& m : list)
        drifters.push_back({m.index, m.position, m.depth});
    const auto pushed = gustsForSunlitDust(layer, {12, float(motes), 0, 0})->drift(drifters, air ? &*air : nullptr, t);
    for (std::size_t n = 0; n < list.size(); ++n)
        list[n].position += pushed[n];

    const double s = H / 20, strength = 0.35 + 0.65 * beam;
    std::vector<RetroKernels::Glow> behind, front;
    for (const Mote& m : list) {
        const double brightness = m.glint * strength * double(beamLight(m.position, wide));
        if (!(brightness > 0.01))
            continue;
        const double d = m.depth;
        RetroKernels::Glow g;
        g.centre = {rect.x + double(m.position.x) * s, rect.y + double(m.position.y) * s};
        g.radius = e * s * double(m.radius);
        // Depths 0.8 to 1.6 are in focus. At a height of 1000 and no enlargement, depth 0.4 is
        // blurred by 2 pixels and depth 2.6 by 12.
        g.blur = d < 0.8 ? e * H * 0.005 * (0.8 - d) : d > 1.6 ? e * H * 0.012 * (d - 1.6) : 0.0;
        g.colour = {1.0, 0.93, 0.8};
        g.brightness = 1.6 * brightness;
        (matte && m.depth < 1.0f ? behind : front).push_back(g);
    }

    // The beam at a quarter of the size.
    const double W4 = std::max(1.0, std::round(W / 4)), H4 = std::max(1.0, std::round(H / 4)), s4 = H4 / 20;
    const Rect quarter{0, 0, W4, H4};
    const float k = float(strength);
    const auto drawnBeam = sunbeamKernel.apply(
        quarter, {image::Vec4{float(0.12 * wide * s4), float(22.4 * s4), direction.x, direction.y},
                  image::Vec4{float(2.8 * s4), 0.32f, float(t), float(H4)},
                  image::Vec4{0.22f * k, 0.1892f * k, 0.1364f * k, 0}});
    const Image beamImage =
        drawnBeam ? drawnBeam->transformed(AffineTransform::scale(W / W4, H / H4)
                                               .then(AffineTransform::translation(rect.x, rect.y)))
                        .cropped(rect)
                  : Image::constant({0, 0, 0, 0}).cropped(rect);

    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    // Without a matte a black one is used, which means nobody is in the picture.
    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    const Rect extent = picture.extent().isInfinite() ? rect : picture.extent().rect();
    const auto out = sunlitSceneKernel.apply(
        extent, {picture, person, beamImage, glowScene(behind, rect).value_or(black),
                 glowScene(front, rect).value_or(black), image::Vec4{float(0.35 + 0.4 * beam), glowCap(), 0, 0}});
    if (!out)
        return picture;
    return out->cropped(rect);
}

} // namespace ravelmoss::Dust
