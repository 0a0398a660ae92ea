/*
 * Draws a fall of flakes over a picture, in a scene 20 units tall. simulate() works out each
 * visible flake from the time alone, without stored state; render() then adds the push of the
 * layer's gusts, which needs the field made from the matte when there is one. The moved flakes are
 * sorted by depth into four lists, turned into stage pieces and drawn from far to near, each layer
 * over the result of the one before. The farthest list is masked by the matte so that people cover
 * it. A layer the stage cannot draw is skipped.
 */
#include "core/effects/particles/Confetti.h"

#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/ParticleState.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::Confetti {

using CubePhysics::Float3;
using CubePhysics::Quaternion;
using image::Image;

namespace {

struct Constants {
    float fall;      // scene units per second at depth 1
    float extent;    // how far a flake reaches beyond its centre, per unit of scale and depth
    float nearest;   // least depth
    float range;     // depth range above the least
    float carry;     // of the wind
};

// With draws in 0…1, depths run from nearest to nearest + range: 0.6…4.2 for confetti, 0.5…3.5 for
// snow. render() splits its layers at 1, 1.6 and 2.6, so changing these numbers also moves flakes
// between layers.
Constants constantsOf(Look::Kind kind)
{
    switch (kind) {
    case Look::Kind::confetti: return {8.0f, 0.2f, 0.6f, 3.6f, 0.4f};
    case Look::Kind::snow: return {5.0f, 0.2f, 0.5f, 3.0f, 0.6f};
    case Look::Kind::blossom: return {4.5f, 0.3f, 0.6f, 3.6f, 0.6f};
    case Look::Kind::leaves: return {6.5f, 0.75f, 0.6f, 3.6f, 0.45f};
    }
    return {8.0f, 0.2f, 0.6f, 3.6f, 0.4f};
}

// Blossom goes from 0.4 at mix 0 to 1 at mix 1, leaves from 0.1 to 0.5. For leaves a negative mix
// makes the power NaN, and the negated presence test in simulate() then rejects every slot.
float densityMultiplier(Look::Kind kind, float mix)
{
    switch (kind) {
    case Look::Kind::blossom: return 0.4f * (1 + 1.5f * mix * mix);
    case Look::Kind::leaves: return 0.1f * (1 + 4 * std::pow(mix, 1.5f));
    case Look::Kind::confetti: case Look::Kind::snow:
        return 1;
    }
    return 1;
}

// A rotation by `angle` about a unit axis.
Quaternion turning(Float3 axis, float angle)
{
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// A slot window far beyond any sensible setting is cut to its newest slots:
// the per-frame work stays bounded whatever the size and enlargement.
constexpr double mostSlots = 250000;

// The fixed tilt of fluttering leaves: −0.8 radians about x.
constexpr Quaternion leafTilt{-0.38941833f, 0, 0, 0.921061f};

} // namespace

// Slot i is a flake released above the picture at second i / rate, and its age alone decides how
// far it has fallen. Its character comes from draws keyed by the slot and a draw number, so it
// stays the same flake from frame to frame. Renumbering a draw changes the look of existing
// pictures.
std::vector<Flake> simulate(Look look, double t, float wide, float tall, float mix, float scale)
{
    std::vector<Flake> flakes;
    if (!std::isfinite(t) || !std::isfinite(wide) || !std::isfinite(tall) || !(wide > 0) || !(tall > 0) ||
        !std::isfinite(mix) || !std::isfinite(scale) || !(scale > 0))
        return flakes;
    const Constants k = constantsOf(look.kind);
    const double rate = double(wide / tall) * 300 / 1.8 * 2;
    // The share of slots that hold a flake: for confetti at scale 1 it is 0.5 at mix 1 and about
    // 0.067 at mix 0. Dividing by the scale makes larger flakes fewer.
    const float presence = ((mix * 260 + 40) / 300 * 0.5f) / scale * densityMultiplier(look.kind, mix);
    const float margin = scale * k.extent * (k.nearest + k.range) + 1;
    // The longest fall in seconds, from the widest margin and the slowest speed. Confetti at scale
    // 1 and 20 units tall travels 20 + 2 × 1.84 = 23.68 units at 3.84 per second, about 6.2
    // seconds. Flutter aside, flakes released earlier have already dropped out.
    const double crossing = (double(tall) + 2.0 * double(margin)) / (0.8 * double(k.fall) * double(k.nearest));
    const double lastSlot = std::floor(rate * t);
    double firstSlot = std::ceil(rate * (t - crossing));
    // The size check comes before the conversion to 64-bit integers, which is undefined for values
    // out of range.
    if (!std::isfinite(lastSlot) || !std::isfinite(firstSlot) || std::abs(lastSlot) > 0x1.0p62 ||
        std::abs(firstSlot) > 0x1.0p62 || lastSlot < firstSlot)
        return flakes;
    firstSlot = std::max(firstSlot, lastSlot - mostSlots + 1);
    const std::int64_t first = std::int64_t(firstSlot), last = std::int64_t(lastSlot);
    const bool leaves = look.kind == Look::Kind::leaves;

    for (std::int64_t i = first; i <= last; ++i) {
        const auto u = [i](std::uint64_t draw) { return particleDraw(i, draw); };
        if (!(u(12) < presence))
            continue;
        // The product of three draws favours small values, so far flakes outnumber near ones:
        // three draws of 0.5 give confetti a depth of 0.125 × 3.6 + 0.6 = 1.05.
        const float d = u(2) * u(2) * u(2) * k.range + k.nearest;
        // The subtraction is done in double, because at large times a float could no longer
        // resolve the small age.
        const float a = float(t - double(i) / rate);
        const float m = scale * k.extent * d + 1;
        const float phase = 6.3f * u(6) + (1.6f * u(5) + 2.2f) * a;
        const bool flutters = leaves && u(13) > 0.3f;
        // A flake starts its own margin m above the top and is dropped m below the bottom, so it
        // enters and leaves out of sight. Nearer flakes fall faster: confetti at depth 1 with a
        // middle draw is at 20 + 1.2 − 8 = 13.2 after one second.
        float y = tall + m - (0.8f + 0.4f * u(7)) * k.fall * d * a;
        if (flutters)
            y += std::cos(2 * phase) * 0.25f * d;
        if (y <= -m)
            continue;

        float sway = 0;
        switch (look.kind) {
        case Look::Kind::snow: sway = std::sin(6.3f * u(6) + (0.8f + u(5)) * a) * 0.5f * d / (0.8f + u(5)); break;
        case Look::Kind::blossom: sway = std::sin(6.3f * u(6) + (1 + u(5)) * a) * 0.7f * d / (0.8f + u(5)); break;
        case Look::Kind::leaves:
            if (flutters) {
                sway = std::sin(phase) * 0.9f * d;
                break;
            }
            [[fallthrough]];
        case Look::Kind::confetti: sway = std::sin(6.3f * u(6) + (2 + 2 * u(5)) * a) * 0.5f * d; break;
        }

        // The y part is fixed at 1, so the length cannot be zero in the division below.
        Float3 axis{u(4) - 0.5f, 1, u(3) - 0.5f};
        axis = axis / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        Quaternion turn = Quaternion::identity();
        switch (look.kind) {
        case Look::Kind::confetti: turn = turning(axis, 6.3f * u(8) + (5 + 8 * u(9)) * a); break;
        case Look::Kind::snow: break;
        case Look::Kind::blossom: turn = turning(axis, 6.3f * u(8) + (2 + 3 * u(9)) * a); break;
        case Look::Kind::leaves:
            if (flutters) {
                const Quaternion rock = turning({0, 0, 1}, 0.6f * std::cos(phase));
                const float sense = u(3) < 0.5f ? -1.0f : 1.0f;
                const Quaternion spin = turning({0, 1, 0}, 6.3f * u(8) + sense * (0.3f + 0.5f * u(9)) * a);
                const Quaternion lie = turning({0, 0, 1}, 2 * u(4) - 1);
                turn = rock * spin * leafTilt * lie;
            } else {
                turn = turning(axis, 6.3f * u(8) + (3 + 4 * u(9)) * a);
            }
            break;
        }

        int colour = 0;
        switch (look.kind) {
        case Look::Kind::confetti:
        case Look::Kind::snow: colour = std::min(int(6 * u(11)), 5); break;
        case Look::Kind::blossom: colour = std::min(int(16 * u(11)), 15); break;
        case Look::Kind::leaves: {
            // 16 and 32 select the second and third shape, which pieceOf() recovers by dividing
            // the colour by 16. The tint must therefore stay within 0…15.
            const int base = u(14) < 0.6f ? 16 : 32;
            int tint = 15; // one leaf in ten fully brown
            if (!(u(15) < 0.1f)) {
                // The draw spreads single leaves up to 0.275 around the autumn setting. Autumn 0.5
                // with a draw of 0.5 gives v = 0.5 and tint floor(7.5 + 0.5) = 8.
                const float v = look.autumn + 0.55f * (u(11) - 0.5f);
                tint = v < 0 ? 0 : int(std::floor(std::min(v, 1.0f) * 15 + 0.5f));
            }
            colour = base + tint;
            break;
        }
        }

        const float x = (wide + 2 * m) * u(1) - m + sway;
        flakes.push_back({{x, y, 0}, turn, scale * (0.75f + 0.5f * u(10)), colour, d, i});
    }
    return flakes;
}

namespace {

struct Camera {
    float wide;
    Float3 eye, target;
    static constexpr float fieldOfView = 0.6057698f; // 2 atan(10 / 32): the plane z = 0 is the picture
};

// At depth 2 a flake 6 units right of centre is placed 3 units right and at z = 16, half as far
// from the eye. It still projects onto 6 but looks twice as large, which is why the size needs no
// depth factor.
Stage::Piece pieceOf(const Flake& f, Look look, const Camera& camera)
{
    Stage::Piece p;
    const float half = camera.wide / 2, d = f.depth;
    // Drawn nearer or farther along the line of sight, so that it projects
    // onto its (x, y) whatever its depth.
    p.pose.position = {half + (f.position.x - half) / d, 10 + (f.position.y - 10) / d, 32 * (1 - 1 / d)};
    p.pose.orientation = f.turn;
    switch (look.kind) {
    case Look::Kind::confetti:
        p.mesh = Stage::Mesh::box;
        p.size = Float3{0.26f, 0.17f, 0.01f} * f.scale;
        p.material = Stage::Material::confetti;
        p.colour = f.colour;
        break;
    case Look::Kind::snow:
        p.mesh = Stage::Mesh::ball;
        p.size = Float3{0.17f, 0.17f, 0.17f} * f.scale;
        p.material = Stage::Material::confetti;
        p.colour = 6;
        break;
    case Look::Kind::blossom:
    case Look::Kind::leaves: {
        p.mesh = Stage::Mesh::box;
        p.material = Stage::Material::leaf;
        p.colour = f.colour;
        const int shape = f.colour / 16;
        const Float3 size = shape == 0 ? Float3{0.30f, 0.34f, 0.01f}
                            : shape == 1 ? Float3{0.90f, 0.95f, 0.01f}
                                         : Float3{0.50f, 0.88f, 0.01f};
        p.size = size * f.scale;
        break;
    }
    }
    p.frontPrint = Stage::Print::part({0, 0, 1, 1});
    p.backPrint = Stage::Print::part({0, 0, 1, 1});
    return p;
}

Stage::Scene sceneOf(std::vector<Stage::Piece> pieces, const Camera& camera, const Rect& extent, const Image& backdrop)
{
    Stage::Scene scene;
    scene.pieces = std::move(pieces);
    scene.first = Image();
    scene.extent = extent;
    scene.stageSize = {camera.wide, 20};
    scene.eye = camera.eye;
    scene.target = camera.target;
    scene.fieldOfView = Camera::fieldOfView;
    scene.backdrop = backdrop;
    return scene;
}

// How a layer is drawn: straight over the current picture, or at a fraction
// of the size and blurred by `blur` × width full-size pixels.
struct Drawing {
    int divisor = 1; // 1: direct
    double blur = 0;
};

// The layer over `current`, or nothing when the stage cannot draw it.
std::optional<Image> drawLayer(std::vector<Stage::Piece> pieces, const Camera& camera, const Rect& rect,
                               const Image& current, Drawing how)
{
    if (how.divisor <= 1)
        return Stage::render(sceneOf(std::move(pieces), camera, rect, current));
    const double W = rect.width, H = rect.height, q = how.divisor;
    const double w = std::max(1.0, std::round(W / q)), h = std::max(1.0, std::round(H / q));
    const Rect small{0, 0, w, h};
    const Image clear = Image::constant({0, 0, 0, 0}).cropped(small);
    // The small stage is drawn on a clear backdrop so that the blur softens the flakes alone and
    // not the picture. The camera can stay the same because pieces are placed in scene units, not
    // pixels.
    const auto drawn = Stage::render(sceneOf(std::move(pieces), camera, small, clear));
    if (!drawn)
        return std::nullopt;
    const Image soft = effectBodies::gaussianBlurred(drawn->clampedToExtent(), how.blur * W / q).cropped(small);
    // The scale uses the rounded size, not the divisor, so the layer fills the rectangle exactly:
    // 1921 pixels at divisor 2 become 961 and are stretched by 1921 / 961.
    const Image placed = soft.transformed(AffineTransform::scale(W / w, H / h)
                                              .then(AffineTransform::translation(rect.x, rect.y)))
                             .cropped(rect);
    return placed.compositedOver(current);
}

} // namespace

Image render(const Image& picture, const std::optional<Image>& matte, Look look, const Rect& rect, double t,
             double mix, double size, double enlarge, const UUID& layer)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    if (!(image::renderHeadroom() > 1 ? Stage::hdrMachine() : Stage::machine()))
        return picture;
    const double W = rect.width, H = rect.height;
    const float wide = 20 * float(W / H);
    if (!std::isfinite(wide) || !(wide > 0))
        return picture;

    std::optional<Air> air;
    if (matte)
        air = Air::make(*matte, rect, wide, 20);
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    // Both branches meet at 1 for size 0.5; size 0 halves the flakes and size 1 makes them four
    // times as large.
    const double f = size < 0.5 ? std::exp2((size - 0.5) * 2) : std::exp2((size - 0.5) * 4);
    const float scale = float(f * e);
    const float amount = float(mix);

    std::vector<Flake> flakes = simulate(look, t, wide, 20, amount, scale);
    if (flakes.empty())
        return picture.cropped(rect);

    const auto gusts = gustsValue(layer, {float(look.number()), amount, scale, 0}, constantsOf(look.kind).carry, 8.0f, 3.0f);
    std::vector<Gusts::Drifter> drifters;
    drifters.reserve(flakes.size());
    for (const Flake& fl : flakes)
        drifters.push_back({fl.index, {fl.position.x, fl.position.y}, fl.depth});
    // The pushes are matched to the flakes by position in the list, so neither list may be
    // reordered or filtered before the loop below.
    const std::vector<SceneVector> pushed = gusts->drift(drifters, air ? &*air : nullptr, t);
    for (std::size_t n = 0; n < flakes.size(); ++n) {
        flakes[n].position.x += pushed[n].x;
        flakes[n].position.y += pushed[n].y;
    }

    const Camera camera{wide, {wide / 2, 10, 32}, {wide / 2, 10, 0}};
    // Only with a matte does a depth below 1 go behind the people; without one those flakes join
    // the middle layer. A depth on a limit goes to the nearer list, so 1.6 is near.
    std::vector<Stage::Piece> behind, middle, near, nearest;
    for (const Flake& fl : flakes) {
        const Stage::Piece p = pieceOf(fl, look, camera);
        if (fl.depth < 1.0f && matte)
            behind.push_back(p);
        else if (fl.depth < 1.6f)
            middle.push_back(p);
        else if (fl.depth < 2.6f)
            near.push_back(p);
        else
            nearest.push_back(p);
    }

    const bool snow = look.kind == Look::Kind::snow;
    Image current = picture;
    if (!behind.empty()) {
        const Drawing how = snow ? Drawing{4, 0.0026} : Drawing{};
        // The matte can be dereferenced here because this list is filled only when there is one.
        if (auto drawn = drawLayer(std::move(behind), camera, rect, current, how))
            current = ravelmoss::blendWithMask(picture, *drawn, *matte); // the people cover these flakes
    }
    const std::pair<std::vector<Stage::Piece>*, Drawing> layers[] = {
        {&middle, snow ? Drawing{4, 0.0026} : Drawing{}},
        {&near, snow ? Drawing{4, 0.006} : Drawing{2, 0.003}},
        {&nearest, snow ? Drawing{4, 0.014} : Drawing{4, 0.007}},
    };
    for (const auto& [pieces, how] : layers) {
        if (pieces->empty())
            continue;
        if (auto drawn = drawLayer(std::move(*pieces), camera, rect, current, how))
            current = *drawn;
    }
    return current.cropped(rect);
}

} // namespace ravelmoss::Confetti
