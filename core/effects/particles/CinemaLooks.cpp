/*
 * Applies one of five film looks to a picture, chosen by the effect's kind. cinemaLooks() checks
 * the input and hands it to one helper per look, or to the transition renderer for the cinema
 * scene. The helpers turn settings into lengths proportional to the canvas height, prepare blurred
 * copies and run a kernel or a blend on them. When one of the kernels applied here yields nothing,
 * the picture is kept in place of the look.
 */
#include "core/effects/particles/CinemaLooks.h"

#include "base/Numeric.h"
#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/scripted/PlayCinema.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::EffectRenderer {

using image::Image;
using image::Vec2;
using image::Vec4;

namespace {

Image blurred(const Image& image, double sigma) { return effectBodies::gaussianBlurred(image.clampedToExtent(), sigma); }

// The extent a kernel is drawn over: the image's own, or the canvas for an
// unbounded image.
Rect drawnExtent(const Image& image, const Rect& rect)
{
    return image.extent().isInfinite() ? rect : image.extent().rect();
}

Image halation(const Effect& effect, const Image& image, const Rect& rect, double s)
{
    const double sigma = s * (0.04 * effect.value("spread") + 0.006);
    // tintedHalo() expects its input at half size and doubles it again. Without this reduction the
    // glow would come out twice as large and away from its highlights.
    const Image bright = brightPass(image, rect, 0.5).clampedToExtent().transformed(AffineTransform::scale(0.5, 0.5));
    // A wide red glow and a tighter, more orange core.
    const Image halo = image::additionCompositing(tintedHalo(2.6f, 0.55f, 0.12f, bright, sigma),
                                                  tintedHalo(1.5f, 0.6f, 0.25f, bright, sigma * 0.25));
    // The two red tints add up to 4.1, so the sum is limited before the screen blend. The crop
    // bounds the clamped blur again.
    return screenBlend(clampForHeadroom(halo).cropped(rect), image, effect.value("mix"));
}

Image threeStrip(const Effect& effect, const Image& image, std::int64_t frame, const Rect& rect, double s,
                 double time)
{
    const double m = s * 0.008 * effect.value("offset");
    const Vec2 jitter{finiteFloat((lattice(1, frame) - 0.5) * 0.25), finiteFloat((lattice(2, frame) - 0.5) * 0.25)};
    const Rect e = drawnExtent(image, rect);
    // The kernel is given input this far around each region it draws: at s = 1000 and offset 1, m
    // is 8 and the reach 26 pixels. A kernel that samples farther needs a larger reach.
    const double reach = 3 * m + 2;
    const auto out = threeStripKernel.apply(
        e,
        {image.clampedToExtent(), Vec4{finiteFloat(m), finiteFloat(time), finiteFloat(std::min(e.width, e.height)), finiteFloat(effect.value("mix"))}, jitter},
        [reach](int, const Rect& r) { return r.insetBy(-reach, -reach); });
    return out ? *out : image;
}

// The clear band is 2.39 : 1 across the full width: 1920 × 1080 gives about 803 pixels, with bars
// of 138 above and below. On a wider canvas the height limits the band and no bars remain. The
// double remainder keeps the seed in 0…996 for negative frames too: frame −1 gives 996.
Image scopeLetterbox(const Effect& effect, const Image& image, std::int64_t frame, const Rect& rect, double s)
{
    const double soft = effect.value("soft");
    const double band = std::min(rect.width / 2.39, rect.height);
    const double bottom = rect.midY() - band / 2, top = rect.midY() + band / 2;
    const Image softCopy = blurred(image, s * (0.0022 * soft + 0.0006)).cropped(rect);
    const double lag = s * 0.0025;
    // The grain of the bars repeats every 997 frames.
    const double seed = double(((frame % 997) + 997) % 997);
    // The sharp image is requested only for the region being drawn, the soft copy also 2 + lag
    // pixels to either side and 2 above and below. The index follows the order of the images in
    // the argument list, so the two must change together.
    const auto out = scopeTransferKernel.apply(
        drawnExtent(image, rect),
        {image, softCopy.clampedToExtent(), Vec4{finiteFloat(bottom), finiteFloat(top), finiteFloat(std::max(s * 0.0012, 0.5)), finiteFloat(lag)},
         Vec4{finiteFloat(0.7 * soft + 0.3), finiteFloat(seed), 0, 0}},
        [lag](int index, const Rect& r) { return index == 0 ? r : r.insetBy(-(2 + lag), -2); });
    const Image letterboxed = (out ? *out : image).cropped(rect);
    return mixBlend(letterboxed, image, finiteFloat(effect.value("mix")));
}

// Positions 0…1 move the seam between 15 % and 85 % of the width, so it stays inside the picture;
// 0.5 puts it in the middle. Widths 0…1 make the band 1 % to 6 % of the canvas height.
Image splitDiopter(const Effect& effect, const Image& image, const Rect& rect, double s)
{
    const double seam = rect.minX() + rect.width * (0.15 + 0.7 * effect.value("position"));
    const double band = s * (0.01 + 0.05 * effect.value("width"));
    const Image far = blurred(image, s * 0.0012).cropped(rect);
    const Image smeared = blurred(image, 0.6 * band).cropped(rect);
    const Rect e = drawnExtent(image, rect);
    const auto out = splitDiopterKernel.apply(
        e,
        {image.clampedToExtent(), far.clampedToExtent(), smeared.clampedToExtent(),
         Vec4{finiteFloat(seam), 0.06f, finiteFloat(band), 1.025f}, Vec2{finiteFloat(e.midX()), finiteFloat(e.midY())}},
        [e, band](int index, const Rect& r) { return index == 0 ? e : r.insetBy(-2 * band, -2); });
    return out ? *out : image;
}

} // namespace

// A blur of sigma / 2 at half size equals sigma after doubling: 26 becomes 13 here and is 26 again
// at full size. Only the red channel feeds the three colour outputs, so the input's green and blue
// have no effect.
Image tintedHalo(float tintRed, float tintGreen, float tintBlue, const Image& image, double sigma)
{
    const Image spread = blurred(image, sigma * 0.5).transformed(AffineTransform::scale(2, 2));
    image::ColorMatrixVectors tint;
    tint.r = {tintRed, 0, 0, 0};
    tint.g = {tintGreen, 0, 0, 0};
    tint.b = {tintBlue, 0, 0, 0};
    return image::colorMatrix(spread, tint);
}

std::optional<Image> cinemaLooks(const Effect& effect, const Image& image, std::int64_t frame, const Rect& rect,
                                 double canvasHeight, double time)
{
    if (image.isEmpty() || rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    const double s = canvasHeight;
    switch (effect.kind) {
    case EffectKind::halation: return halation(effect, image, rect, s);
    case EffectKind::threeStrip: return threeStrip(effect, image, frame, rect, s, time);
    case EffectKind::scopeLetterbox: return scopeLetterbox(effect, image, frame, rect, s);
    case EffectKind::splitDiopter: return splitDiopter(effect, image, rect, s);
    case EffectKind::inTheCinema: {
        // The screen is shown at size + 0.7 times its size at rest.
        const double zoom = std::max(1 - std::log2(effect.value("size") + 0.7), 0.002);
        // Size 0.3 gives zoom 1, and size 1 gives 1 − log2(1.7) ≈ 0.23. From 1.3 upwards the
        // formula reaches zero or less, so 0.002 is the floor.
        return TransitionRenderer::renderInTheCinema(image, rect, zoom, effect.value("haze"), time,
                                                     TransitionRenderer::cinemaFlicker(frame));
    }
    // The other kinds are listed instead of caught by a default, so a compiler that checks enum
    // switches can warn when a new kind is not handled here.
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
    case EffectKind::vhs: case EffectKind::crtTV: case EffectKind::scanlines: case EffectKind::rgbSplit:
    case EffectKind::filmGrain: case EffectKind::oldFilm: case EffectKind::hologram: case EffectKind::neon:
    case EffectKind::synthwave: case EffectKind::super8: case EffectKind::starFilter:
    case EffectKind::anamorphicFlare: case EffectKind::softFocus: case EffectKind::camcorder:
    case EffectKind::nightVision: case EffectKind::securityCamera: case EffectKind::gameBoy:
    case EffectKind::bleachBypass: case EffectKind::crossProcess: case EffectKind::disposableCamera:
    case EffectKind::dayForNight: case EffectKind::mirrorBall: case EffectKind::colourClash: case EffectKind::cga:
    case EffectKind::holoprojector: case EffectKind::spotlight: case EffectKind::kineticWall:
    case EffectKind::confettiDrop: case EffectKind::snowfall: case EffectKind::cherryBlossom:
    case EffectKind::fallingLeaves: case EffectKind::bubbles: case EffectKind::fireworks: case EffectKind::sandstorm:
    case EffectKind::rainfall: case EffectKind::embers: case EffectKind::fireflies: case EffectKind::sunlitDust:
    case EffectKind::groundFog: case EffectKind::stageSmoke: case EffectKind::goldenHour:
    case EffectKind::coldBreath: case EffectKind::clones: case EffectKind::lensFlare: case EffectKind::spectralStar:
    case EffectKind::lightShafts: case EffectKind::prismFilter:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ravelmoss::EffectRenderer
