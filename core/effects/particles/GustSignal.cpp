/*
 * Computes wind strength as separate gusts over a little noise, with nothing stored, so any moment
 * can be asked for in any order. Each 3.5 s slot has one gust, whose centre, width and strength
 * come from the slot number.
 */
#include "core/effects/particles/GustSignal.h"

#include "core/effects/particles/ParticleRandoms.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

namespace {

// Whole numbers beyond this are not exact doubles; times never reach it.
constexpr double farthest = 0x1.0p62;

std::int64_t wholePart(double t) { return std::int64_t(std::clamp(std::floor(t), -farthest, farthest)); }

} // namespace

double gustNoise(std::uint64_t seed, double t)
{
    if (!std::isfinite(t))
        return lattice(seed, 0);
    // The weight s is flat at both ends, so the noise passes whole seconds without a kink. At t
    // 2.25, s is 0.156, mostly the value at 2.
    const std::int64_t i = wholePart(t);
    const double f = std::clamp(t - std::floor(t), 0.0, 1.0);
    const double s = f * f * (3 - 2 * f);
    return (1 - s) * lattice(seed, i) + s * lattice(seed, i + 1);
}

double gustStrength(double t)
{
    if (!std::isfinite(t))
        return 0;
    const std::int64_t n = wholePart(t / 3.5);
    double most = 0;
    // A gust near the edge of its slot reaches into the next, so both neighbours are tried.
    for (std::int64_t k = n - 1; k <= n + 1; ++k) {
        const double centre = (double(k) + 0.5 + (lattice(21, k) - 0.5) * 0.45) * 3.5;
        const double width = 0.9 + 0.8 * lattice(22, k);
        const double strength = 0.65 + 0.35 * lattice(23, k);
        // Gusts rise faster than they fade.
        const double u = (t - centre) / (t < centre ? 0.6 * width : width);
        const double b = 1 - u * u;
        // Outside the gust b is negative and its square would count as wind again.
        if (b >= 0)
            most = std::max(most, strength * b * b);
    }
    return std::min(most + 0.15 * gustNoise(13, 1.2 * t), 1.0);
}

image::Image gustImage(double time, double span)
{
    auto buffer = image::PixelBuffer::allocate(24, 1, image::PixelFormat::rFloat);
    auto* samples = reinterpret_cast<float*>(buffer.row(0, 0));
    // Samples sit mid-step: with a span of 2.4 s they run from 0.05 s to 2.35 s back.
    for (int i = 0; i < 24; ++i)
        samples[i] = float(gustStrength(time - span * (i + 0.5) / 24));
    return image::Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                         image::Sampling::nearest);
}

} // namespace ravelmoss
