/*
 * Makes light effects by picking out the bright parts of a picture, working on them at reduced
 * size, scaling the result back up and screening it over the picture. EffectRenderer::lensFlare
 * checks the input and chooses the effect by kind; effectBodies::lensFlare only unpacks a call for
 * it. The prism filter differs: it resamples the whole picture at full size. Lengths are fractions
 * of the frame height multiplied by the reduction in use, so a change of scale has to be made in
 * both the lengths and the scaling back.
 */
#include "core/effects/LensFlare.h"

#include "base/Unreachable.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using lightKit::vec;

namespace lensFlareLocal {
namespace {


// Clamped to its extent, scaled about the origin and cropped to the scaled extent.
Image scaledDown(const Image& image, double k)
{
    const Rect e = image.extent().rect();
    const Rect small{e.x * k, e.y * k, e.width * k, e.height * k};
    // Without the clamp, scaling would mix transparent surroundings into the border pixels. The
    // clamped image has no bounds, so the crop has to come last.
    return image.clampedToExtent().transformed(AffineTransform::scale(k, k)).cropped(small);
}

// Pairs with a scaledUpTo of 4; the two factors must stay reciprocal for a layer to land back on
// the picture.
Image reduced(const Image& image) { return scaledDown(image, 0.25); }

// The sigma is in pixels of the image passed in, so for a reduced image it must already be
// reduced.
Image blurred(const Image& image, double sigma, const Rect& crop)
{
    return image::gaussianBlur(image.clampedToExtent(), sigma).cropped(crop);
}

Image diagonal(const Image& image, double r, double g, double b)
{
    image::ColorMatrixVectors m;
    m.r = {r, 0, 0, 0};
    m.g = {0, g, 0, 0};
    m.b = {0, 0, b, 0};
    return image::colorMatrix(image, m);
}

Image scaledUpTo(const Image& layer, double k, const Rect& rect)
{
    // Scales about the origin just as scaledDown does, which is why positions return to their
    // place without a shift.
    return layer.clampedToExtent().transformed(AffineTransform::scale(k, k)).cropped(rect);
}

bool usable(const Image& picture, const Rect& rect)
{
    return !picture.isEmpty() && !rect.isEmpty() && rect.isFinite();
}

} // namespace
} // namespace lensFlareLocal

// In these definitions the sample arguments follow the order and types that the apply calls below
// pass; keep both in step when a kernel's parameters change.
const image::Kernel flareIrisKernel(image::KernelKind::general, "flareIris",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/flareIris.glsl"),
                                    checkedWith([](const Image& p) { return std::vector<image::KernelArgument>{p, 3.0f}; }));
const image::Kernel flareGhostsKernel(
    image::KernelKind::general, "flareGhosts", embedded::RavelmossRenderersSources("core/effects/kernels/flareGhosts.glsl"),
    checkedWith([](const Image& p) { return std::vector<image::KernelArgument>{p, Vec4{32, 18, 36.7f, 1.8f}}; }));
const image::Kernel spectralStarKernel(
    image::KernelKind::general, "spectralStar", embedded::RavelmossRenderersSources("core/effects/kernels/spectralStar.glsl"),
    checkedWith([](const Image& p) { return std::vector<image::KernelArgument>{p, Vec4{5, 3, 0.3f, 0}}; }));
const image::Kernel lightCentroidKernel(
    image::KernelKind::general, "lightCentroid",
    embedded::RavelmossRenderersSources("core/effects/kernels/lightCentroid.glsl"),
    checkedWith([](const Image& p) { return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}}; }));
const image::Kernel lightShaftsKernel(
    image::KernelKind::general, "lightShafts", embedded::RavelmossRenderersSources("core/effects/kernels/lightShafts.glsl"),
    checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, Vec4{0, 0, 64, 36}, 0.7f};
    }));
const image::Kernel sunDiscKernel(image::KernelKind::general, "sunDisc",
                                  embedded::RavelmossRenderersSources("core/effects/kernels/sunDisc.glsl"),
                                  checkedWith([](const Image& p) {
                                      return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36},
                                                                                Vec4{2, 1, 2, 1.6f}};
                                  }));
const image::Kernel prismFilterKernel(
    image::KernelKind::general, "prismFilter", embedded::RavelmossRenderersSources("core/effects/kernels/prismFilter.glsl"),
    checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{32, 18, 8.6f, 12.6f}, Vec4{4, 2.5f, 0.785f, 0}};
    }));

Image applyFlareIris(const Image& image, double radius)
{
    if (!(radius >= 1) || !std::isfinite(radius) || image.isEmpty() || image.extent().isInfinite())
        return image;
    // A pixel gathers light from up to the radius away, and 2 more pixels leave room for sampling
    // at the rim.
    const double grow = radius + 2;
    auto out = flareIrisKernel.apply(image.extent(), {image.clampedToExtent(), finite(radius)},
                                     [grow](int, const Rect& r) { return r.insetBy(-grow, -grow); });
    return out ? *out : image;
}

Image applyFlareGhosts(const Image& image, double cx, double cy, double strength)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const Rect e = image.extent().rect();
    // Half the diagonal, the distance from the centre to a corner.
    const double reach = 0.5 * std::hypot(e.width, e.height);
    // Ghosts are mirrored through the centre, so a small piece of output may need light from the
    // opposite side; the whole extent is therefore requested for any piece.
    auto out = flareGhostsKernel.apply(e, {image.clampedToExtent(), Vec4{finite(cx), finite(cy), finite(reach), finite(strength)}},
                                       [e](int, const Rect&) { return e; });
    return out ? *out : image;
}

Image applyLightShafts(const Image& emitters, const Image& centroid, double reach)
{
    if (emitters.isEmpty() || emitters.extent().isInfinite())
        return lightKit::blackOver(emitters.extent().rect());
    const Rect e = emitters.extent().rect();
    // Rays can cross the whole frame, so all of the emitters (index 0) are needed. The centroid
    // (index 1) is a single pixel at the origin, whatever part is drawn.
    auto out = lightShaftsKernel.apply(e, {emitters.clampedToExtent(), centroid.clampedToExtent(), vec(e), finite(reach)},
                                       [e](int index, const Rect&) { return index == 0 ? e : Rect{0, 0, 1, 1}; });
    // Two failures with different results: without the kernel there are no rays, so black is
    // returned; if the kernel exists but this call fails, the emitters themselves stand in.
    if (!out && !lightShaftsKernel.available())
        return lightKit::blackOver(e);
    return out ? *out : emitters;
}

Image lightCentroid(const Image& picture)
{
    // Reads as x w = 0.5, y w = 0.5 and w = 1, so dividing by w gives the middle of the frame.
    const Image centre = Image::constant({0.5f, 0.5f, 1, 1});
    if (picture.isEmpty() || picture.extent().isInfinite())
        return centre;
    const Rect e = picture.extent().rect();
    auto weighted = lightCentroidKernel.apply(e, {picture, vec(e)});
    if (!weighted)
        return centre;
    // Averaging turns the weighted positions into one pixel, and dividing its first two channels
    // by the third gives the centre. A light of weight 1 at x = 0.25 covering a tenth of the
    // picture averages to 0.025 and 0.1, and their ratio is 0.25 again.
    auto average = image::areaAverage(*weighted, e);
    if (!average)
        return centre;
    // Moves the pixel to the origin, where applyLightShafts asks for it.
    const Rect at = average->extent().rect();
    return average->transformed(AffineTransform::translation(-at.x, -at.y));
}

Image lensFlareLayer(const Image& picture, const std::optional<Image>& light, const Rect& rect, double size,
                     double strength)
{
    if (!rect.isFinite() || rect.isEmpty())
        return Image();
    // The frame height in pixels of the quarter-size image; the lengths below are fractions of it.
    // A height of 1080 gives 270.
    const double s = size / 4;
    const Image small = lensFlareLocal::reduced(brightPass(picture, rect, 0.86));
    const Rect E = small.extent().rect();

    // The mask is 1 - (0.5 r + g + 0.15 b) of the blurred lights, clamped. Inside a large white
    // area the blur stays white and the mask is 0, so the area drops out. A small highlight that
    // blurs down to 0.1 keeps a mask of 0.835 and stays.
    image::ColorMatrixVectors broad;
    broad.r = broad.g = broad.b = {-0.5, -1.0, -0.15, 0};
    broad.bias = {1, 1, 1, 0};
    const Image mask =
        image::colorClamp(image::colorMatrix(lensFlareLocal::blurred(small, 0.03 * s, E), broad)).cropped(E);
    Image lights = multiplyBlend(small, mask).cropped(E);
    // Added after the mask, so the extra light is never suppressed for being broad.
    if (light)
        lights = image::additionCompositing(lensFlareLocal::reduced(*light), lights).cropped(E);

    // The iris radius is 9.45 pixels at a height of 1080. Below a height of about 115 it falls
    // under 1 and applyFlareIris passes the lights through unchanged.
    const Image iris = applyFlareIris(lensFlareLocal::blurred(lights, 1, E), 0.035 * s);
    const Image ghosts = applyFlareGhosts(ravelmoss::exposureAdjust(iris, 4), E.midX(), E.midY(), 1.8 * strength);
    // The bloom weakens blue for a warm tint, while the streak below weakens red for a cool one.
    const Image bloom = lensFlareLocal::diagonal(
        ravelmoss::exposureAdjust(lensFlareLocal::blurred(lights, 0.025 * s, E), 5), 1.0, 0.85, 0.6);
    const Image streak = lensFlareLocal::diagonal(
        ravelmoss::exposureAdjust(image::motionBlur(lights.clampedToExtent(), 0.35 * s, 0).cropped(E), 4.5), 0.5, 0.7,
        1.0);
    const Image sum = image::additionCompositing(streak, image::additionCompositing(bloom, ghosts));
    // Clamped once, after the three parts are added, so the limit applies to their total. The
    // picture is not included; the caller has to blend the layer over it.
    return lensFlareLocal::scaledUpTo(clampForHeadroom(sum).cropped(E), 4, rect);
}

namespace lensFlareLocal {
namespace {

Image spectralStar(const Effect& effect, const Image& picture, const Rect& rect, double height)
{
    const double k = 0.375;
    const Image small = scaledDown(brightPass(picture, rect, 0.86), k);
    const Rect E = small.extent().rect();
    const Image lightsIn = blurred(small, 1.2, E);
    // The ray length in reduced pixels: at a height of 1080 it is 81, which becomes 216 at full
    // size.
    const double L = k * 0.2 * height;
    // A line through a light makes two points, so points are halved, rounded and held to 2 to 4
    // lines. Five points round up to 3 lines and show as six.
    const double lines = std::min(4.0, std::max(2.0, std::round(effect.value("points") / 2)));
    std::optional<Image> star;
    if (L > 0 && !E.isEmpty())
        star = spectralStarKernel.apply(E, {lightsIn.clampedToExtent(), Vec4{finite(L), finite(lines), 0.3f, 0}},
                                        image::expandROIPlusTwo(L));
    // If the star cannot be drawn, black takes its place and the glow is still added.
    const Image starLayer = star ? *star : lightKit::blackOver(E);
    const Image glow = ravelmoss::exposureAdjust(blurred(small, k * 0.004 * height, E), 1.5);
    const Image layer = scaledUpTo(clampForHeadroom(image::additionCompositing(starLayer, glow)).cropped(E), 1 / k, rect);
    return screenBlend(layer, picture, effect.value("intensity"));
}

Image lightShafts(const Effect& effect, const Image& picture, const Rect& rect, double height)
{
    const Image small = reduced(picture);
    const Rect smallRect = small.extent().rect();
    const Image emitters = brightPass(small, smallRect, 0.62);
    // Brings the picture down to 48 rows, enough to find the centre of the light. A picture of 48
    // rows or fewer keeps its size, as k is then 1.
    const double k = 48 / std::max(48.0, height);
    // The centroid is held in fractions of the extent, so it fits the quarter-size emitters
    // although it was measured at another scale.
    const Image centroid = lightCentroid(scaledDown(picture, k));
    const Image shafts = applyLightShafts(emitters, centroid, 0.35 + 0.6 * effect.value("length"));
    // Tinted with the strongest gain on red, then blurred by one pixel to soften steps before the
    // enlargement by 4.
    const Image warm = blurred(diagonal(shafts, 2.6, 2.3, 1.8), 1, smallRect);
    return screenBlend(scaledUpTo(warm, 4, rect), picture, effect.value("intensity"));
}

Image prismFilter(const Effect& effect, const Image& picture, double height)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return picture;
    // Rounding makes the equality tests below exact.
    const double facets = std::round(effect.value("facets"));
    constexpr double pi = std::numbers::pi;
    // One facet is the centre face, so the outer faces number one fewer: 3 facets give 2, 4 give 3
    // and 5 give 4. These defaults serve 6 and above. A setting under 3 is treated as 3.
    double faces = 5, rotation = pi / 2;
    if (facets <= 3) {
        faces = 2;
        rotation = 0;
    } else if (facets == 4) {
        faces = 3;
        rotation = pi / 2;
    } else if (facets == 5) {
        faces = 4;
        rotation = pi / 4;
    }
    // The outer faces' offset runs from 0.22 of the height at spread 0 to 0.47 at spread 1.
    const double offset = height * (0.22 + 0.25 * effect.value("spread"));
    const Rect e = picture.extent().rect();
    // A face shows the picture from one offset away, so the region read grows by that plus a 5
    // percent and 2 pixel margin. At a height of 1080 and spread 0.5 the offset is 372.6 and the
    // growth about 393.
    auto out = prismFilterKernel.apply(e,
                                       {picture.clampedToExtent(), Vec4{finite(e.midX()), finite(e.midY()), finite(0.24 * height), finite(offset)},
                                        Vec4{finite(faces), finite(0.07 * height), finite(rotation), 0}},
                                       image::expandROI(1.05 * offset + 2));
    return out ? *out : picture;
}

} // namespace
} // namespace lensFlareLocal

namespace EffectRenderer {

std::optional<Image> lensFlare(const Effect& effect, const Image& picture, const Rect& rect, double height)
{
    // An empty result covers both input that cannot be used and a kind that is not drawn here, so
    // a caller cannot tell them apart.
    if (!lensFlareLocal::usable(picture, rect) || !std::isfinite(height) || height <= 0)
        return std::nullopt;
    switch (EffectKind::Value(effect.kind)) {
    case EffectKind::lensFlare:
        return screenBlend(lensFlareLayer(picture, std::nullopt, rect, height, effect.value("ghosts")), picture,
                           effect.value("intensity"));
    case EffectKind::spectralStar: return lensFlareLocal::spectralStar(effect, picture, rect, height);
    case EffectKind::lightShafts: return lensFlareLocal::lightShafts(effect, picture, rect, height);
    case EffectKind::prismFilter: return lensFlareLocal::prismFilter(effect, picture, height);
    // The remaining kinds are spelled out instead of using a default, so the compiler can warn
    // when a new kind is not placed in this switch.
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
    case EffectKind::halation: case EffectKind::threeStrip: case EffectKind::scopeLetterbox:
    case EffectKind::splitDiopter: case EffectKind::inTheCinema: case EffectKind::holoprojector:
    case EffectKind::spotlight: case EffectKind::kineticWall: case EffectKind::confettiDrop:
    case EffectKind::snowfall: case EffectKind::cherryBlossom: case EffectKind::fallingLeaves:
    case EffectKind::bubbles: case EffectKind::fireworks: case EffectKind::sandstorm: case EffectKind::rainfall:
    case EffectKind::embers: case EffectKind::fireflies: case EffectKind::sunlitDust: case EffectKind::groundFog:
    case EffectKind::stageSmoke: case EffectKind::goldenHour: case EffectKind::coldBreath: case EffectKind::clones:
        return std::nullopt;
    }
    // The cases above all return, so only a value outside the listed kinds could get here.
    unreachable();
}

} // namespace EffectRenderer

} // namespace ravelmoss

#include "core/effects/internal/LightBodies.h"

namespace ravelmoss::effectBodies {

std::optional<image::Image> lensFlare(const EffectCall& c)
{
    return EffectRenderer::lensFlare(c.effect, c.image, c.rect, c.height);
}

} // namespace ravelmoss::effectBodies
