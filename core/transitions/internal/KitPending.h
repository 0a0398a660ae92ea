#pragma once

// Stand-ins for the shared kit's compositing primitives until the kit lands
// under core/render/kit; each forwards to the image framework the way the
// kit's own does. Removed once the kit is on main.

#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

namespace ravelmoss::pending {

// The picture's alpha, and so its weight when composited, multiplied by a.
inline image::Image withAlpha(const image::Image& picture, double a)
{
    image::ColorMatrixVectors m;
    m.a = {0, 0, 0, a};
    return image::colorMatrix(picture, m);
}

// The image where the mask is white, the background where it is black,
// cropped to the background's extent.
inline image::Image blendWithMask(const image::Image& picture, const image::Image& background,
                                  const image::Image& mask)
{
    image::Image blended = image::blendWithMask(picture, background, mask);
    return background.extent().isInfinite() ? blended : blended.cropped(background.extent().rect());
}

// The exposure change, or the picture itself at exactly 0 EV.
inline image::Image exposureAdjust(const image::Image& picture, double ev)
{
    return ev == 0 ? picture : image::exposureAdjust(picture, ev);
}

} // namespace ravelmoss::pending

namespace ravelmoss::pending {

// Light eased above the reference picture in frames with headroom; until
// the kit's `lit` kernel lands this is its documented fallback, the picture
// unchanged.
inline image::Image applyLit(const image::Image& picture, const image::Image&, double)
{
    return picture;
}

} // namespace ravelmoss::pending

#include <cstdint>

namespace ravelmoss::pending {

// The seeded draw u(s, k) in [0, 1): SplitMix64's finaliser of the wrapping
// value s φ + k C, its top 53 bits.
constexpr double seededRandoms(std::uint64_t s, std::uint64_t k)
{
    std::uint64_t z = s * 0x9e3779b97f4a7c15ull + k * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

} // namespace ravelmoss::pending
