// The film, video, photographic, lens and retro-screen looks: the colour,
// photographic and lens looks drawn here with the built-in filters and the
// shared kit, the others handed to their own files.

#include "core/effects/EffectRenderer.h"
#include "base/Unreachable.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/internal/EffectBodies.h"
#include "core/effects/internal/LookBodies.h"
#include "core/effects/particles/CinemaLooks.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SevenSegmentReadout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::FilterVector;
using image::Image;

namespace looks {

namespace lookDispatcher {
namespace {

using std::numbers::pi;

// Gives a look something to draw when a built-in filter returns no image, so a missing filter
// costs only that step.
Image orElse(const std::optional<Image>& out, const Image& fallback) { return out ? *out : fallback; }

// Clamping first repeats the border pixels outwards, so the blur does not pull transparency in at
// the frame's edge. The result is no longer bounded by the picture, so callers crop it.
Image blurred(const Image& image, double sigma) { return effectBodies::gaussianBlurred(image.clampedToExtent(), sigma); }

Image grained(const Image& picture, std::int64_t frame, double size, double amount)
{
    // The remainder keeps the offset small enough for a float to hold precisely: frame 1000 gives
    // 3 × 37.1 = 111.3, and the largest is 996 × 37.1 = 36951.6. The offsets therefore repeat
    // after 997 frames.
    const float offset = float(std::fmod(double(frame), 997.0) * 37.1);
    const image::Vec4 grain{offset, float(std::max(size, 0.6)), float(amount), 0};
    // If the kernel yields nothing, the picture goes on without grain rather than the whole look
    // failing.
    if (auto out = filmGrainKernel.apply(picture.extent(), {picture, grain}))
        return *out;
    return picture;
}

// Scales each colour channel by its own factor and then adds the bias, with no mixing between
// channels. The alpha row keeps the default of ColorMatrixVectors.
image::ColorMatrixVectors diagonal(double r, double g, double b, FilterVector bias = {0, 0, 0, 0})
{
    image::ColorMatrixVectors v;
    v.r = {r, 0, 0, 0};
    v.g = {0, g, 0, 0};
    v.b = {0, 0, b, 0};
    v.bias = bias;
    return v;
}

float mixOf(const LookCall& c) { return float(c.value("mix")); }

Image rgbSplitLook(const LookCall& c)
{
    // The shift follows the frame height, so preview and full-size renders match: offset 0.5 at
    // height 1080 gives 16.2 pixels. The angle counts half turns, so 0.5 points along y.
    const double d = 0.03 * c.height * c.value("offset");
    const double theta = c.value("angle") * pi;
    return rgbSplit(c.image, d * std::cos(theta), d * std::sin(theta));
}

Image filmGrainLook(const LookCall& c)
{
    // Grain size is set for a height of 1080 and scaled from there: size 0.5 at height 2160 gives
    // 2 × 2.7 = 5.4. The 24 per second frame number holds the pattern still between film frames,
    // whatever the output rate.
    return grained(c.image, c.frame24, c.height / 1080 * (3 * c.value("size") + 1.2), 0.32 * c.value("amount"));
}

// Draws the edges in a single tint, brightens and blooms them, and screens them over a darkened
// picture. Intensity works on both sides: at 0.5 the lines gain 1.5 stops while the picture loses
// 2, leaving a quarter of its light.
Image neon(const LookCall& c)
{
    const double i = c.value("intensity");
    // The clamp stops the picture's own border from being found as an edge, and the crop makes the
    // unbounded result finite again.
    const Image edges = orElse(image::applyFilter("Edges", {{"inputImage", c.image.clampedToExtent()},
                                                            {"inputIntensity", 6.0}}),
                               c.image)
                            .cropped(c.rect);
    const auto t = EffectRenderer::tintColour(c.value("hue"));
    const Image tinted = image::colorMonochrome(edges, image::colorFromSRGB(t.red, t.green, t.blue), 1).cropped(c.rect);
    const Image glow = ravelmoss::exposureAdjust(tinted, 1 + i);
    const Image bloomed = image::bloom(glow.clampedToExtent(), effectBodies::blurRadius(0.02 * c.height), 1.2).cropped(c.rect);
    const Image base = ravelmoss::exposureAdjust(c.image, -1 - 2 * i);
    return screenBlend(bloomed, base, 1);
}

Image synthwave(const LookCall& c)
{
    Image mapped = orElse(image::applyFilter("ColorMap", {{"inputImage", c.image},
                                                          {"inputGradientImage", synthwaveGradient()}}),
                          c.image)
                       .cropped(c.rect);
    // A hue of 0 leaves the gradient's colours as they are and saves a filter pass; 1 turns them
    // by half a circle.
    if (c.value("hue") != 0)
        mapped = image::hueAdjust(mapped, c.value("hue") * pi);
    return EffectRenderer::mixBlend(mapped, c.image, mixOf(c));
}

// A streak of the bright points along `angle`, drawn at half size.
Image streak(const Image& bright, const Rect& rect, double angle, double length)
{
    // The blur runs on a picture of half the width and height to cut its cost, so its length is
    // halved too; scaling back by 2 restores the requested length.
    const Image half = bright.clampedToExtent().transformed(AffineTransform::scale(0.5, 0.5));
    return image::motionBlur(half, 0.5 * length, angle)
        .transformed(AffineTransform::scale(2, 2))
        .cropped(rect);
}

Image starFilter(const LookCall& c)
{
    // At height 1080 the arms range from 32.4 pixels at length 0 to 216 at length 1.
    const double L = c.height * (0.17 * c.value("length") + 0.03);
    const Image bright = brightPass(c.image, c.rect, 0.86);
    // Opaque black adds nothing, so it is a neutral start for the sum of the four streaks.
    Image acc = Image::constant({0, 0, 0, 1}).cropped(c.rect);
    for (double a : {pi / 4, 3 * pi / 4}) {
        // Each diagonal gets a long streak and a brighter-looking short one at 0.3 of the length,
        // so the arms taper outwards. A long blur spreads a point thin, hence the higher gain of 9
        // against 4.
        for (auto [length, gain] : {std::pair{L, 9.0}, std::pair{0.3 * L, 4.0}}) {
            // The exposure is given in stops, so the logarithm turns a plain factor into them: a
            // gain of 4 becomes 2 stops.
            const Image s = ravelmoss::exposureAdjust(streak(bright, c.rect, a, length), std::log2(gain));
            acc = image::additionCompositing(s, acc).cropped(c.rect);
        }
    }
    // A small blur of the bright points themselves fills the centre where the arms cross.
    const Image core = blurred(bright, 0.004 * c.height).cropped(c.rect);
    const Image star = image::additionCompositing(acc, core).cropped(c.rect);
    return screenBlend(star, c.image, c.value("intensity"));
}

Image anamorphicFlare(const LookCall& c)
{
    const double L = c.height * (0.6 * c.value("length") + 0.1);
    const Image bright = brightPass(c.image, c.rect, 0.85);
    // Subtracting the blurred copy cancels broad bright areas such as a sky and leaves small
    // lights, which stand out from their surroundings. The clamp removes the negative values left
    // around them, which would otherwise be smeared into dark streaks.
    const Image points =
        image::colorClamp(image::subtractBlendMode(blurred(bright, 0.02 * c.height).cropped(c.rect), bright))
            .cropped(c.rect);
    // The rows mix all three channels, so a light of any colour gives a blue line: white (1, 1, 1)
    // becomes (0.4, 0.6, 1.2).
    image::ColorMatrixVectors blue;
    blue.r = {0.15, 0.15, 0.1, 0};
    blue.g = {0.15, 0.3, 0.15, 0};
    blue.b = {0.3, 0.5, 0.4, 0};
    const Image line = image::colorMatrix(ravelmoss::exposureAdjust(streak(points, c.rect, 0, L), 4), blue);
    // The core keeps the light's own colour and is a quarter as long, so the flare is blue only
    // away from its source.
    const Image core = ravelmoss::exposureAdjust(streak(points, c.rect, 0, 0.25 * L), std::log2(6.0));
    const Image flare = EffectRenderer::clampForHeadroom(image::additionCompositing(core, line)).cropped(c.rect);
    return screenBlend(flare, c.image, c.value("intensity"));
}

Image softFocus(const LookCall& c)
{
    const double sigma = c.height * (0.035 * c.value("glow") + 0.008);
    const Image soft = blurred(c.image, sigma).cropped(c.rect);
    // Scaling and then lowering by 0.35 keeps shadows out of the glow: red below about 0.21 falls
    // to zero after the clamp, while 0.5 stays at 0.5. The smaller blue factor makes the glow
    // warm.
    const Image lifted = image::colorClamp(image::colorMatrix(soft, diagonal(1.7, 1.55, 1.4, {-0.35, -0.35, -0.35, 0})));
    const Image glowed = screenBlend(lifted, c.image, 0.9);
    // Compresses the range and lifts black, for a faded look: red 0 becomes 0.035 and red 1
    // becomes 0.985.
    const Image graded = image::colorMatrix(glowed, diagonal(0.95, 0.95, 0.95, {0.035, 0.03, 0.03, 0})).cropped(c.rect);
    return EffectRenderer::mixBlend(graded, c.image, mixOf(c));
}

Image bleachBypass(const LookCall& c)
{
    // The grey copy laid over the colour picture by overlay raises the contrast; the next step
    // then drops saturation to 0.45, so colour is muted but not gone.
    const Image grey = image::colorControls(c.image, 0);
    const Image over = image::overlayBlendMode(grey, c.image);
    const Image graded = image::colorControls(over, 0.45, 0, 1.08).cropped(c.rect);
    return EffectRenderer::mixBlend(graded, c.image, mixOf(c));
}

Image crossProcess(const LookCall& c)
{
    // The dimension must agree with the table that crossProcessCube() returns, 32 steps per
    // channel; change both together.
    const Image graded = orElse(image::applyFilter("ColorCubeWithColorSpace", {{"inputImage", c.image},
                                                                               {"inputCubeDimension", 32.0},
                                                                               {"inputCubeData", crossProcessCube()},
                                                                               {"inputColorSpace", 1.0}}),
                                c.image)
                             .cropped(c.rect);
    return EffectRenderer::mixBlend(graded, c.image, mixOf(c));
}

// The stamp over the mixed picture at strength s: none at 0, solid from 1.
Image stamped(const Image& mixed, const Image& withStamp, const Rect& rect, double s)
{
    // Written as a negated comparison so that NaN also counts as no stamp.
    if (!(s > 0))
        return mixed;
    const Image cropped = withStamp.cropped(rect);
    if (s >= 1)
        return cropped;
    // Between 0 and 1 the stamped picture is faded in over the unstamped one, so only the stamp
    // appears to change.
    return withAlpha(cropped, float(s)).compositedOver(mixed);
}

Image disposableCamera(const LookCall& c)
{
    const Image e = ravelmoss::exposureAdjust(c.image, 0.35);
    const Image graded =
        image::colorControls(image::colorMatrix(e, diagonal(1.06, 1.02, 0.86, {0, 0.006, 0, 0})), 1.15, 0, 1.1)
            .cropped(c.rect);
    const double W = c.rect.width, Hr = c.rect.height;
    // The gradient ends at 0.42 of the diagonal while the corners lie at 0.5, so they are fully
    // dark: in a 1920 × 1080 frame it ends near 925 pixels and the corners are about 1101 away.
    // The white fallback makes the multiplication below change nothing.
    const Image falloff = orElse(image::radialGradient({c.rect.midX(), c.rect.midY(), 0, 0}, 0.08 * c.height,
                                                       0.42 * std::sqrt(W * W + Hr * Hr), image::Color{1, 1, 1, 1},
                                                       image::colorFromSRGB(0.05, 0.05, 0.06)),
                                 Image::constant({1, 1, 1, 1}))
                              .cropped(c.rect);
    const Image vignetted = multiplyBlend(graded, falloff);
    const Image grainy = grained(vignetted, c.frame30, c.height / 1080 * 2.5, 0.18);
    const Image mixed = EffectRenderer::mixBlend(grainy, c.image, mixOf(c));
    const double s = c.value("stamp");
    // Returns before the text is drawn, which stamped() alone could not avoid since its argument
    // is already built.
    if (!(s > 0))
        return mixed;
    // The stamp goes on after the mix, so a low mix does not weaken it.
    return stamped(mixed, sevenSegmentText("'96 10 26", mixed), c.rect, s);
}

Image dayForNight(const LookCall& c)
{
    const double k = c.value("dark");
    // Even at dark 0 the picture loses 1.1 stops; at 0.5 it loses 1.85, keeping about 28% of its
    // light.
    const Image e = ravelmoss::exposureAdjust(c.image, -(1.5 * k + 1.1));
    const Image graded =
        image::colorMatrix(image::colorControls(e, 0.35, 0, 1.15), diagonal(0.7, 0.88, 1.25)).cropped(c.rect);
    // Darkens the top of the frame, which is maxY as y points up, and eases to white at 45% of the
    // height. Below that the multiplication leaves the graded picture unchanged.
    const Image sky = orElse(image::linearGradient({c.rect.midX(), c.rect.maxY(), 0, 0},
                                                   {c.rect.midX(), c.rect.minY() + 0.45 * c.rect.height, 0, 0},
                                                   image::colorFromSRGB(0.4, 0.4, 0.45), image::Color{1, 1, 1, 1}),
                             Image::constant({1, 1, 1, 1}))
                          .cropped(c.rect);
    return EffectRenderer::mixBlend(multiplyBlend(graded, sky), c.image, mixOf(c));
}

} // namespace
} // namespace lookDispatcher

} // namespace looks

namespace EffectRenderer {

// Returns no image for a kind that is not a look, which is different from a look that falls back
// to its input picture.
std::optional<Image> look(const Effect& effect, const Image& image, const std::optional<Image>& previous,
                          const std::optional<Listening>& listening, const Rect& rect, double height, double time)
{
    // Both frame numbers come from the clock alone, so the same time draws the same frame: 1.5
    // seconds is frame 45 at 30 per second and 36 at 24. Rounding down keeps the steps even across
    // zero.
    const looks::LookCall c{effect,  image, previous, listening, rect, height, time,
                            std::int64_t(std::floor(30 * time)), std::int64_t(std::floor(24 * time))};
    // There is no default case: a new kind needs its own entry here, either with a look or in the
    // list that returns nothing, or it reaches unreachable().
    switch (effect.kind) {
    case EffectKind::vhs: return looks::vhs(c);
    case EffectKind::crtTV: return looks::crtTV(c);
    case EffectKind::scanlines: return looks::scanlines(c);
    case EffectKind::rgbSplit: return looks::lookDispatcher::rgbSplitLook(c);
    case EffectKind::filmGrain: return looks::lookDispatcher::filmGrainLook(c);
    case EffectKind::oldFilm: return looks::oldFilm(c);
    case EffectKind::hologram: return looks::hologram(c);
    case EffectKind::neon: return looks::lookDispatcher::neon(c);
    case EffectKind::synthwave: return looks::lookDispatcher::synthwave(c);
    case EffectKind::super8: return looks::super8(c);
    case EffectKind::starFilter: return looks::lookDispatcher::starFilter(c);
    case EffectKind::anamorphicFlare: return looks::lookDispatcher::anamorphicFlare(c);
    case EffectKind::softFocus: return looks::lookDispatcher::softFocus(c);
    case EffectKind::camcorder: return looks::camcorder(c);
    case EffectKind::nightVision: return looks::nightVision(c);
    case EffectKind::securityCamera: return looks::securityCamera(c);
    case EffectKind::gameBoy: return looks::gameBoy(c);
    case EffectKind::bleachBypass: return looks::lookDispatcher::bleachBypass(c);
    case EffectKind::crossProcess: return looks::lookDispatcher::crossProcess(c);
    case EffectKind::disposableCamera: return looks::lookDispatcher::disposableCamera(c);
    case EffectKind::dayForNight: return looks::lookDispatcher::dayForNight(c);
    case EffectKind::colourClash: return looks::colourClash(c);
    case EffectKind::cga: return looks::cga(c);
    case EffectKind::halation:
    case EffectKind::threeStrip:
    case EffectKind::scopeLetterbox:
    case EffectKind::splitDiopter:
    case EffectKind::inTheCinema: return cinemaLooks(effect, image, c.frame24, rect, height, time);
    case EffectKind::exposure: case EffectKind::saturation: case EffectKind::contrast: case EffectKind::temperature:
    case EffectKind::vibrance: case EffectKind::highlightsShadows: case EffectKind::hue: case EffectKind::tint:
    case EffectKind::vignette: case EffectKind::mono: case EffectKind::noir: case EffectKind::chrome:
    case EffectKind::instant: case EffectKind::fade: case EffectKind::process: case EffectKind::tonal:
    case EffectKind::transfer: case EffectKind::sepia: case EffectKind::invert: case EffectKind::posterize:
    case EffectKind::thermal: case EffectKind::machineVision: case EffectKind::motionTracker:
    case EffectKind::glowingFingertip: case EffectKind::electricPower: case EffectKind::spellSparks:
    case EffectKind::voiceprint: case EffectKind::xRay: case EffectKind::blur: case EffectKind::zoomBlur:
    case EffectKind::motionBlur: case EffectKind::bokeh: case EffectKind::tiltShift: case EffectKind::sharpen:
    case EffectKind::bloom: case EffectKind::gloom: case EffectKind::comic: case EffectKind::pixellate:
    case EffectKind::hexagons: case EffectKind::crystallize: case EffectKind::pointillize: case EffectKind::edges:
    case EffectKind::halftone: case EffectKind::twirl: case EffectKind::bump: case EffectKind::kaleidoscope:
    case EffectKind::mirrorBall: case EffectKind::holoprojector: case EffectKind::spotlight:
    case EffectKind::kineticWall: case EffectKind::confettiDrop: case EffectKind::snowfall:
    case EffectKind::cherryBlossom: case EffectKind::fallingLeaves: case EffectKind::bubbles:
    case EffectKind::fireworks: case EffectKind::sandstorm: case EffectKind::rainfall: case EffectKind::embers:
    case EffectKind::fireflies: case EffectKind::sunlitDust: case EffectKind::groundFog: case EffectKind::stageSmoke:
    case EffectKind::goldenHour: case EffectKind::coldBreath: case EffectKind::clones: case EffectKind::lensFlare:
    case EffectKind::spectralStar: case EffectKind::lightShafts: case EffectKind::prismFilter:
        return std::nullopt;
    }
    unreachable();
}

} // namespace EffectRenderer

namespace effectBodies {

// Unpacks the common call for the function above; the earlier picture and the sound come from the
// request, not from the effect.
Output look(const EffectCall& c)
{
    return EffectRenderer::look(c.effect, c.image, c.request.previous, c.request.listening, c.rect, c.height, c.time);
}

} // namespace effectBodies

} // namespace ravelmoss
