// The clones effect: copies of the person from earlier moments pasted into
// the picture, older under newer, with the live person put back on top.

#include "core/effects/EffectRenderer.h"
#include "core/effects/LiveClones.h"
#include "core/effects/internal/EffectBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;

namespace EffectRenderer {

// The copies must come oldest first, since each is drawn over the result of those before it. The
// result keeps the picture's extent.
Image compositeCopies(const Image& picture, const std::optional<Image>& mask, const std::vector<Copy>& copies)
{
    if (copies.empty())
        return picture;
    Image current = picture;
    for (const Copy& copy : copies) {
        // A NaN, infinite or negative opacity hides the copy. Values of 1 and above use its mask
        // unscaled.
        const double o = std::isfinite(copy.opacity) ? std::max(copy.opacity, 0.0) : 0.0;
        Image through = copy.person;
        // Opacity is applied by dimming the mask, not the copy's picture, so a faint copy blends
        // with what lies behind it.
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
    // Up to five copies sit 0.16 of the width apart. More are squeezed so that the farthest stays
    // 0.8 of the width away: eight copies give a step of 0.1.
    const double step = std::min(0.8 / n, 0.16);
    std::vector<Copy> copies;
    // Counts down so that the farthest and faintest copy comes first, as compositeCopies needs.
    // With three copies the opacities are about 0.53, 0.77 and 1.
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
    // Finding the person is skipped when there are no copies, because the picture is then returned
    // before the mask is used.
    if (!mask && !copies.empty())
        mask = c.subjectMask();
    return EffectRenderer::compositeCopies(c.image, mask, copies);
}

} // namespace effectBodies

namespace EffectRenderer {

LiveClones::LiveClones(const image::ImageContext& context) : context_(context) {}

std::vector<Copy> LiveClones::apply(const Effect& effect, const Image& picture, const std::optional<Image>& person,
                                    double time)
{
    const double interval = effect.value("interval");
    const double count = effect.value("count");
    const double window = interval * count;
    const Rect e = picture.extent().rect();
    if (!std::isfinite(time))
        return {};

    // Drops snapshots that lie in the future after a jump back in time, those whose age has
    // reached the window, and those taken at another frame size or position.
    std::erase_if(kept_, [&](const Snapshot& s) {
        return s.time > time || s.time <= time - window || !(s.picture.extent().rect() == e);
    });

    // With nothing kept this is one interval before zero, so a snapshot can be taken right at time
    // 0.
    const double last = kept_.empty() ? -interval : kept_.back().time;
    if (time - last >= interval && person && !picture.isEmpty() && !picture.extent().isInfinite()) {
        // Frozen bitmaps, so that the camera reusing its buffers cannot change them.
        auto frozen = context_.render(picture, e, image::PixelFormat::rgbaHalf, image::OutputColorSpace::workingValues);
        auto mask = context_.render(*person, e, image::PixelFormat::grey8, image::OutputColorSpace::workingValues);
        if (frozen.ok() && mask.ok()) {
            // The bitmaps are moved back to the frame's origin. Otherwise the extent check above
            // would drop them on the next call whenever the frame does not start at zero.
            const auto place = AffineTransform::translation(e.x, e.y);
            kept_.push_back({time, Image::fromPixelBuffer(*frozen, image::ColorHandling::unmanaged).transformed(place),
                             Image::fromPixelBuffer(*mask, image::ColorHandling::unmanaged).transformed(place)});
        }
    }

    std::vector<Copy> copies;
    // Snapshots were appended in time order, so the copies come out oldest first. Each fades over
    // its last second, or over one interval if that is shorter: with a window of 6 and an interval
    // of 2, an age of 5.5 gives 0.5.
    for (const Snapshot& s : kept_)
        copies.push_back({s.picture, s.person, std::min((window - (time - s.time)) / std::min(interval, 1.0), 1.0)});
    return copies;
}

} // namespace EffectRenderer

} // namespace ravelmoss
