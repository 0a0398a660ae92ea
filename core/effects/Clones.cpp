// The clones effect: copies of the person from earlier moments pasted into
// the picture, older under newer, with the live person put back on top.

#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/EffectBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;

namespace EffectRenderer {

Image compositeCopies(const Image& picture, const std::optional<Image>& mask, const std::vector<Copy>& copies)
{
    if (copies.empty())
        return picture;
    Image current = picture;
    for (const Copy& copy : copies) {
        const double o = std::isfinite(copy.opacity) ? std::max(copy.opacity, 0.0) : 0.0;
        Image through = copy.person;
        if (o < 1) {
            image::ColorMatrixVectors v;
            v.r = {o, 0, 0, 0};
            v.g = {0, o, 0, 0};
            v.b = {0, 0, o, 0};
            through = image::colorMatrix(copy.person, v);
        }
        current = image::blendWithMask(copy.picture, current, through).cropped(current.extent().rect());
    }
    if (!mask)
        return current;
    // Only the solid part of the live person counts, so a soft matte edge
    // does not let the copies behind show through the person.
    return ravelmoss::blendWithMask(picture, current, image::gammaAdjust(*mask, 2.5));
}

std::vector<Copy> previewCopies(const Image& picture, const Image& person, int count)
{
    const Rect e = picture.extent().rect();
    const int n = std::max(count, 1);
    const double step = std::min(0.8 / n, 0.16);
    std::vector<Copy> copies;
    for (int i = n; i >= 1; --i) {
        const auto shift = AffineTransform::translation(-e.width * step * i, 0);
        copies.push_back({picture.clampedToExtent().transformed(shift).cropped(e),
                          person.transformed(shift).compositedOver(Image::constant({0, 0, 0, 1})).cropped(e),
                          1 - 0.7 * (i - 1) / n});
    }
    return copies;
}

} // namespace EffectRenderer

namespace effectBodies {

Output clones(const EffectCall& c)
{
    const auto& copies = c.request.copies;
    std::optional<Image> mask = c.request.matte;
    if (!mask && !copies.empty())
        mask = c.subjectMask();
    return EffectRenderer::compositeCopies(c.image, mask, copies);
}

} // namespace effectBodies

} // namespace ravelmoss
