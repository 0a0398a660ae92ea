#include "core/effects/vision/RearProjectionLight.h"

#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/FilterProgramText.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderSources.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ravelmoss {

namespace {

// The grade, the light and the grain read each pixel where they write it,
// so one kernel draws them all: at 1080p each full-frame pass in between
// costs more than the steps themselves.
const std::string lookSource = image::filterProgramText({"ColorControls", "RadialGradient", "CompositeMultiply"})
    + std::string(embedded::RavelmossRenderSources("core/render/kernels/filmGrain.glsl")) + "\n"
    + std::string(embedded::RavelmossRenderersSources("core/effects/vision/kernels/rearProjectionLook.glsl"));
const image::Kernel lookKernel(image::KernelKind::color, "rearProjectionLook", lookSource);

// SplitMix64's output mix of the seed's position plus an offset: a draw in
// [0, 1) that needs no state, so one frame always weaves the same way.
double weaveDraw(std::int64_t seed, std::uint64_t offset)
{
    return splitMixDraw(static_cast<std::uint64_t>(seed) * 0xbf58476d1ce4e5b9ull + offset);
}

} // namespace

Point rearProjectionWeave(std::int64_t seed, const Rect& rect, double amount)
{
    const double s = std::min(rect.width, rect.height);
    const double u = weaveDraw(seed, 0xb338013354bf9101ull);
    const double v = weaveDraw(seed, 0x6884db8c507e797full);
    return {amount * (u - 0.5) * s * 0.004, amount * (v - 0.5) * s * 0.003};
}

double rearProjectionGrainOffset(std::int64_t seed)
{
    return std::fmod(static_cast<double>(seed) + 3, 997) * 37.1;
}

image::Image rearProjectionLight(const image::Image& picture, std::int64_t seed, const Rect& rect, double amount)
{
    const double a = amount;
    if (!(a > 0) || !rect.isFinite())
        return picture;
    const double s = std::min(rect.width, rect.height);

    const Point weave = rearProjectionWeave(seed, rect, a);
    const image::Image moved = picture.clampedToExtent().transformed(AffineTransform::translation(weave.x, weave.y));
    // Below a tenth of a pixel a Gaussian weighs no neighbour at all; the
    // blur is skipped rather than asked to divide vanishing weights.
    const double sigma = a * s * 0.0035;
    const image::Image softened = sigma >= 0.1 ? image::gaussianBlur(moved, sigma) : moved;
    const double saturation = 1 - 0.15 * a, brightness = 0.02 * a, contrast = 1 - 0.2 * a;

    // A warm hot spot a little above the middle, brighter than white at full
    // strength, falling off to a dimmer rim beyond the corners.
    const double cx = rect.midX(), cy = rect.midY() + rect.height * 0.05, inner = s * 0.1,
                 outer = std::hypot(rect.width, rect.height) * 0.6;
    const image::Color warm = image::colorFromSRGB(1 + 0.1 * a, 1 + 0.1 * a, 1 + 0.08 * a);
    const image::Color rim = image::colorFromSRGB(1 - 0.3 * a, 1 - 0.3 * a, 1 - 0.27 * a);
    const image::Vec4 grain{float(rearProjectionGrainOffset(seed)), float(std::max(s / 700, 0.6)), float(0.07 * a), 0};

    if (auto look = lookKernel.apply(rect, {softened, image::Vec3{float(saturation), float(brightness), float(contrast)},
                                            image::Vec4{float(cx), float(cy), float(inner), float(outer)},
                                            image::Vec4{warm.r, warm.g, warm.b, warm.a},
                                            image::Vec4{rim.r, rim.g, rim.b, rim.a}, grain}))
        return *look;

    // Step by step when the one-pass kernel is unavailable.
    const image::Image graded = image::colorControls(softened, saturation, brightness, contrast).cropped(rect);
    image::Image lit = graded;
    if (const auto gradient = image::radialGradient({cx, cy, 0, 0}, inner, outer, warm, rim))
        lit = image::multiplyCompositing(graded, gradient->cropped(rect));
    if (auto grained = filmGrainKernel.apply(lit.extent(), {lit, grain}))
        lit = *grained;
    return lit.cropped(rect);
}

} // namespace ravelmoss
