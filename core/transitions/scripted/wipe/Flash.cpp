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

namespace ravelmoss {

using image::Image;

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

} // namespace Flash

const image::Kernel raysKernel(image::KernelKind::general, "rays",
                               embedded::RavelmossRenderersSources("core/transitions/kernels/rays.glsl"));

namespace TransitionRenderer {

Image renderFlash(const Image& from, const Image& to, double progress, const Rect& extent)
{
    using namespace Flash;
    const double m = std::min(extent.width, extent.height);
    const double e = progress < 0.5 ? 2 * progress : std::pow(2 * (1 - progress), 1.4);
    const Image& picture = progress < 0.5 ? from : to;

    image::ColorMatrixVectors cooler;
    cooler.b = {0, 0, 1 - 0.12 * e, 0};
    const Image base = image::colorMatrix(ravelmoss::exposureAdjust(picture, 2.6 * e * e * e), cooler).cropped(extent);
    const Image bright = brightPass(ravelmoss::exposureAdjust(picture, 1.2 * e * e), extent, 0.85 - 0.3 * e);

    // A near-white tight glow under two wider orange ones.
    struct GlowRow {
        double spread, r, g, b;
    };
    constexpr GlowRow rows[] = {{0.008, 1.0, 0.98, 0.94}, {0.035, 1.0, 0.78, 0.5}, {0.11, 0.9, 0.5, 0.25}};
    Image glow = black(extent);
    for (const GlowRow& row : rows) {
        const Image blurred = image::gaussianBlur(bright.clampedToExtent(), (0.4 + 0.6 * e) * m * row.spread).cropped(extent);
        glow = screenBlend(scaledColour(blurred, 1.6 * row.r, 1.6 * row.g, 1.6 * row.b), glow, 1);
    }

    image::ColorMatrixVectors warm;
    warm.g = {0, 0.9, 0, 0};
    warm.b = {0, 0, 0.75, 0};
    const Image tinted = image::colorMatrix(bright, warm);
    const double reach = 0.15 + 0.6 * e;
    Image rays = black(extent);
    if (!tinted.isEmpty() && !tinted.extent().isInfinite() && reach > 0 && raysKernel.available()) {
        const Rect r = tinted.extent().rect();
        auto out = raysKernel.apply(
            r,
            {tinted.clampedToExtent(), image::Vec4{float(extent.midX()), float(extent.midY()), float(reach), float(6 * progress)}},
            [r](int, const Rect&) { return r; });
        rays = out ? *out : tinted;
    }

    Image lit = screenBlend(rays, screenBlend(glow, base, 0.3 + 0.7 * e), 3 * e);
    if (e > 0.05)
        lit = rgbSplit(lit, 0.004 * m * e, 0);
    const Image veil = scripted::flatColour(1.0, 0.95, 0.85, extent);
    return withAlpha(veil, smooth01((e - 0.8) / (0.94 - 0.8))).compositedOver(lit).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawFlash(const TransitionCall& call)
{
    return TransitionRenderer::renderFlash(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
