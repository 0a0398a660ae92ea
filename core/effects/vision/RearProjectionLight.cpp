#include "core/effects/vision/RearProjectionLight.h"

#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// SplitMix64's output mix of the seed's position plus an offset: a draw in
// [0, 1) that needs no state, so one frame always weaves the same way.
double weaveDraw(std::int64_t seed, std::uint64_t offset)
{
    std::uint64_t z = static_cast<std::uint64_t>(seed) * 0xbf58476d1ce4e5b9ull + offset;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<double>((z >> 11) ^ (z >> 42)) * 0x1.0p-53;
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
    const image::Image graded = image::colorControls(softened, 1 - 0.15 * a, 0.02 * a, 1 - 0.2 * a).cropped(rect);

    // A warm hot spot a little above the middle, brighter than white at full
    // strength, falling off to a dimmer rim beyond the corners.
    image::Image lit = graded;
    if (const auto light = image::radialGradient({rect.midX(), rect.midY() + rect.height * 0.05, 0, 0}, s * 0.1,
                                                 std::hypot(rect.width, rect.height) * 0.6,
                                                 image::colorFromSRGB(1 + 0.1 * a, 1 + 0.1 * a, 1 + 0.08 * a),
                                                 image::colorFromSRGB(1 - 0.3 * a, 1 - 0.3 * a, 1 - 0.27 * a)))
        lit = image::multiplyCompositing(graded, light->cropped(rect));

    const image::Vec4 grain{float(rearProjectionGrainOffset(seed)), float(std::max(s / 700, 0.6)), float(0.07 * a), 0};
    if (auto grained = filmGrainKernel.apply(lit.extent(), {lit, grain}))
        lit = *grained;
    return lit.cropped(rect);
}

} // namespace ravelmoss
