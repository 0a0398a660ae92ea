#include "core/transitions/scripted/wipe/Flash.h"

#include "RavelmossRenderersSources.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "core/transitions/scripted/wipe/internal/WipeKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace ravelmoss {

using image::Image;

// The rays' kernels after the beams they share with the flash's light.
const std::string raysSource =
    std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/raysBeams.glsl")) + "\n" +
    std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/rays.glsl"));
const image::Kernel raysKernel(image::KernelKind::general, "rays", raysSource);
const image::Kernel raysLightKernel(image::KernelKind::general, "raysLight", raysSource);
const image::Kernel raysBeamsOnKernel(image::KernelKind::general, "raysBeamsOn", raysSource);

const image::Kernel flashBrightKernel(image::KernelKind::general, "flashBright",
                                      embedded::RavelmossRenderersSources("core/transitions/kernels/flashBright.glsl"),
                                      {.prelude = false, .readsManyTimes = true});

namespace Flash {

// A kernel's source after the screen its glow and its light share.
std::string withFlashScreen(std::string_view kernel)
{
    return std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/flashScreen.glsl")) + "\n"
        + std::string(embedded::RavelmossRenderersSources(kernel));
}

} // namespace Flash

const std::string flashGlowSource = Flash::withFlashScreen("core/transitions/kernels/flashGlow.glsl");
const image::Kernel flashGlowKernel(image::KernelKind::color, "flashGlow", flashGlowSource, {.prelude = false});

// After the beams it lays on the rays' light, which need the prelude's noise.
const std::string flashLightSource =
    std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/raysBeams.glsl")) + "\n" +
    Flash::withFlashScreen("core/transitions/kernels/flashLight.glsl");
const image::Kernel flashLightKernel(image::KernelKind::color, "flashLight", flashLightSource);

// This file's own helpers, apart from those of the files compiled beside it.
namespace Flash {

using scripted::smooth01;
using wipekit::black;

image::Image scaledColour(const Image& picture, double r, double g, double b)
{
    image::ColorMatrixVectors m;
    m.r = {r, 0, 0, 0};
    m.g = {0, g, 0, 0};
    m.b = {0, 0, b, 0};
    return image::colorMatrix(picture, m);
}

// A near-white tight glow under two wider orange ones: each row's blur, as
// a share of the frame's short side, and its tint.
struct GlowRow {
    double spread, r, g, b;
};
constexpr GlowRow glowRows[] = {{0.008, 1.0, 0.98, 0.94}, {0.035, 1.0, 0.78, 0.5}, {0.11, 0.9, 0.5, 0.25}};

// The flash's light is smooth: its glows are blurs of 0.35 % of the short
// side and more, its rays gather light from across the frame. The glows are
// worked out at half the frame's size (`half`, in pixels of that grid), the
// rays' light at a quarter (`quarter`), and both enlarged where they are
// laid on the picture, the rays' fine beams with them at full size: within
// what a person can tell of the full-size light (41 dB or better on test
// pictures), at a quarter of the pixels or less. The
// bright pass is still made of each full-size pixel, so that a highlight
// one pixel across still glows.
struct HalfSizeLight {
    Rect half, quarter;
    Image bright, glow; // over `half`
    Image rays;         // over `quarter`, their light before its beams
};

HalfSizeLight halfSizeLight(const Image& picture, double progress, double e, const Rect& extent, bool ownKernels)
{
    HalfSizeLight light;
    light.half = Rect{extent.x / 2, extent.y / 2, extent.width / 2, extent.height / 2}.integral();
    const Rect& half = light.half;
    const double threshold = 0.85 - 0.3 * e, exposure = 1.2 * e * e;

    // The bright pass, the mean of each 2 x 2 pixels; the edge pixels
    // repeat, so the glows have no dark border.
    const Image edged = picture.cropped(extent).clampedToExtent();
    std::optional<Image> bright;
    if (ownKernels)
        bright = flashBrightKernel.apply(
            half,
            {edged, image::Vec4{float(std::exp2(exposure)), float(1 / (1 - threshold)), float(threshold), 0}},
            [](int, const Rect& r) { return Rect{2 * r.x - 1, 2 * r.y - 1, 2 * r.width + 2, 2 * r.height + 2}; });
    // Without the kernel, the full-size pass read halfway between each four
    // pixels, which is their mean, and kept in a pass of its own at half
    // size (an identity colour matrix), so that the blurs read the same
    // pixels as they do from the kernel.
    light.bright = bright ? *bright
                          : image::colorMatrix(brightPass(ravelmoss::exposureAdjust(edged, exposure), extent, threshold)
                                                   .transformed(AffineTransform::scale(0.5, 0.5))
                                                   .cropped(half),
                                               {});

    // Each glow is the blur of sigma (0.4 + 0.6 e) m a at full size. The
    // 2 x 2 mean and the enlargement blur by variances of 1/4 and 2/3 of a
    // full-size pixel of their own; the half-size blur gives the rest.
    const double m = std::min(extent.width, extent.height);
    const Image edgedBright = light.bright.clampedToExtent();
    Image blurred[3];
    for (int i = 0; i < 3; ++i) {
        const double sigma = (0.4 + 0.6 * e) * m * glowRows[i].spread;
        blurred[i] = image::glowBlur(edgedBright, std::sqrt(std::max(sigma * sigma - 11.0 / 12, 0.0)) / 2)
                         .cropped(half);
    }
    std::optional<Image> glow;
    if (ownKernels) {
        auto tint = [](const GlowRow& row) {
            return image::Vec4{float(1.6 * row.r), float(1.6 * row.g), float(1.6 * row.b), 0};
        };
        glow = flashGlowKernel.apply(half, {blurred[0], blurred[1], blurred[2], tint(glowRows[0]), tint(glowRows[1]),
                                            tint(glowRows[2]), screenKeepsLightAboveWhite() ? 1.0f : 0.0f});
    }
    if (!glow) {
        glow = black(half);
        for (int i = 0; i < 3; ++i) {
            const GlowRow& row = glowRows[i];
            glow = screenBlend(scaledColour(blurred[i], 1.6 * row.r, 1.6 * row.g, 1.6 * row.b), *glow, 1);
        }
    }
    light.glow = *glow;

    // The rays' light, gathered towards the centre from afar, at a quarter
    // of the size again: it is smoother still, and no closer to the
    // full-size light at half size. Their beams, fine near the centre, are
    // laid on it at full size. Without the kernel (or with nowhere to
    // reach) the flash has none, and when the kernel yields nothing the
    // light itself stands in for them.
    const double reach = 0.15 + 0.6 * e;
    light.quarter = Rect{half.x / 2, half.y / 2, half.width / 2, half.height / 2}.integral();
    image::ColorMatrixVectors warm;
    warm.g = {0, 0.9, 0, 0};
    warm.b = {0, 0, 0.75, 0};
    // (A bilinear read halfway between four pixels is their mean.)
    const Image tinted = image::colorMatrix(
        light.bright.clampedToExtent().transformed(AffineTransform::scale(0.5, 0.5)).cropped(light.quarter), warm);
    light.rays = black(light.quarter);
    if (!tinted.isEmpty() && reach > 0 && raysLightKernel.available()) {
        const Rect r = light.quarter;
        auto out = raysLightKernel.apply(
            r,
            {tinted.clampedToExtent(),
             image::Vec4{float(extent.midX() / 4), float(extent.midY() / 4), float(reach), float(6 * progress)}},
            [r](int, const Rect&) { return r; });
        light.rays = out ? *out : tinted;
    }
    return light;
}

} // namespace Flash

namespace TransitionRenderer {

Image renderFlash(const Image& from, const Image& to, double progress, const Rect& extent, FlashLayers layers)
{
    using namespace Flash;
    const double m = std::min(extent.width, extent.height);
    const double e = progress < 0.5 ? 2 * progress : std::pow(2 * (1 - progress), 1.4);
    const Image& picture = progress < 0.5 ? from : to;
    const double veilAlpha = smooth01((e - 0.8) / (0.94 - 0.8));
    // Around the cut the veil is opaque: nothing under it shows.
    if (veilAlpha >= 1 || extent.isEmpty())
        return scripted::flatColour(1.0, 0.95, 0.85, extent);

    const bool ownKernels = layers == FlashLayers::ownKernels;
    const HalfSizeLight light = halfSizeLight(picture, progress, e, extent, ownKernels);
    const Image glow = light.glow.clampedToExtent().transformed(AffineTransform::scale(2, 2)).cropped(extent);
    const Image gathered = light.rays.clampedToExtent().transformed(AffineTransform::scale(4, 4)).cropped(extent);
    const image::Vec4 beams{float(extent.midX()), float(extent.midY()), float(6 * progress), 0};
    const double exposure = 2.6 * e * e * e, cooler = 1 - 0.12 * e;
    const double glowAmount = 0.3 + 0.7 * e, raysAmount = 3 * e;

    // The picture lifted and cooled, the glow and the rays screened over it.
    std::optional<Image> lit;
    if (ownKernels) {
        // Only the amounts below 1 scale a light, as in screenBlend.
        const double lift = std::exp2(exposure);
        lit = flashLightKernel.apply(extent, {picture, glow, gathered,
                                              image::Vec4{float(lift), float(lift), float(lift * cooler),
                                                          screenKeepsLightAboveWhite() ? 1.0f : 0.0f},
                                              image::Vec2{float(std::clamp(glowAmount, 0.0, 1.0)),
                                                          float(std::clamp(raysAmount, 0.0, 1.0))},
                                              beams});
    }
    if (!lit) {
        const Image rays = raysBeamsOnKernel.apply(extent, {gathered, beams}).value_or(gathered);
        image::ColorMatrixVectors cool;
        cool.b = {0, 0, cooler, 0};
        const Image base = image::colorMatrix(ravelmoss::exposureAdjust(picture, exposure), cool).cropped(extent);
        lit = screenBlend(rays, screenBlend(glow, base, glowAmount), raysAmount);
    }
    if (e > 0.05)
        lit = rgbSplit(*lit, 0.004 * m * e, 0);
    if (!(veilAlpha > 0))
        return lit->cropped(extent);
    // The veil's colour at its alpha: a colour, not a pass.
    image::Color veiled = image::colorFromSRGB(1.0, 0.95, 0.85);
    veiled.a = float(veilAlpha);
    return Image::constant(veiled).cropped(extent).compositedOver(*lit).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawFlash(const TransitionCall& call)
{
    return TransitionRenderer::renderFlash(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
