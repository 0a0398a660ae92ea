#include "core/effects/vision/PersonMask.h"

#include "platform/image/Kernel.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/PersonMask.h"

#include <cmath>

namespace ravelmoss::embedded {
std::string_view RavelmossRenderersSources(std::string_view path);
}

namespace ravelmoss::PersonMask {

using image::Image;

namespace {

const image::Kernel refinePersonMaskKernel(image::KernelKind::color, "refinePersonMask",
                                           embedded::RavelmossRenderersSources(
                                               "core/effects/vision/kernels/refinePersonMask.glsl"),
                                           image::withoutPrelude());

} // namespace

Image refine(const Image& mask, const Rect& rect)
{
    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    if (mask.isEmpty() || mask.extent().isInfinite())
        return black;
    const Rect e = mask.extent().rect();
    const Image m0 = mask.transformed(AffineTransform::translation(-e.x, -e.y));
    const auto fit = AffineTransform::scale(rect.width / e.width, rect.height / e.height)
                         .then(AffineTransform::translation(rect.x, rect.y));
    // Blurring at the mask's own small size is cheap; the kernel then cuts a
    // clean edge at the enlarged size.
    const Image soft = image::gaussianBlur(m0.clampedToExtent(), 0.004 * e.height);
    const Image placed = soft.transformed(fit);
    if (auto out = refinePersonMaskKernel.apply(rect, {placed}))
        return *out;
    return placed.cropped(rect);
}

bool hasSubject(const image::PixelBuffer& mask)
{
    if (mask.isNull() || mask.format() != image::PixelFormat::grey8)
        return false;
    const int w = mask.width(), h = mask.height();
    long long count = 0;
    for (int y = 0; y < h; y += 4) {
        const std::uint8_t* row = mask.row(0, y);
        for (int x = 0; x < w; x += 4)
            count += row[x] >= 128;
    }
    return count * 16 > (static_cast<long long>(w) * h) / 200;
}

std::optional<Image> mask(const Image& picture, const vision::PersonMask* detector)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return std::nullopt;
    const Rect e = picture.extent().rect();
    if (e.width < 2 || e.height < 2)
        return std::nullopt;
    std::shared_ptr<const vision::PersonMask> standard;
    if (!detector) {
        standard = vision::PersonMask::standard();
        detector = standard.get();
    }
    if (!detector)
        return std::nullopt;
    const auto found = detector->subjectMask(picture);
    if (!found || !hasSubject(*found))
        return std::nullopt;
    return refine(Image::fromPixelBuffer(*found, image::ColorHandling::unmanaged), e);
}

} // namespace ravelmoss::PersonMask
