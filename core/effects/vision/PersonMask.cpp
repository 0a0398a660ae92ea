/*
 * Turns person detectors' grey masks into mattes laid over a picture, and uses such a matte to
 * paint the person out. The three finders share one path: check the picture's extent, choose a
 * detector, run it, and reject a mask that hasSubject finds too sparse. They differ in the copy
 * they hand over and in the finish: mask and segmentFrame pass the result through refine, while
 * segmentation only stretches it. Since cutout takes a ready matte, it runs no detector itself.
 */
#include "core/effects/vision/PersonMask.h"

#include "platform/image/Kernel.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/PersonMask.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <memory>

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
    // Opaque black means nobody here, so callers still get a matte with the extent they asked for.
    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    if (mask.isEmpty() || mask.extent().isInfinite())
        return black;
    const Rect e = mask.extent().rect();
    // Moved to the origin first, because the scale in `fit` works about the origin and would
    // otherwise shift the mask as well.
    const Image m0 = mask.transformed(AffineTransform::translation(-e.x, -e.y));
    const auto fit = AffineTransform::scale(rect.width / e.width, rect.height / e.height)
                         .then(AffineTransform::translation(rect.x, rect.y));
    // Blurring at the mask's own small size is cheap; the kernel then cuts a
    // clean edge at the enlarged size.
    const Image soft = image::gaussianBlur(m0.clampedToExtent(), 0.004 * e.height);
    // Clamping made this image endless, so both returns below have to bound it to `rect`.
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
    // Each sample stands for 16 pixels. A 256 × 144 mask has a threshold of 36864 / 200 = 184: 11
    // bright samples give 176 and fail, 12 give 192 and pass. The wide type keeps the product from
    // overflowing on large masks.
    return count * 16 > (static_cast<long long>(w) * h) / 200;
}

namespace {

// The picture's extent when it is a finite one of at least 2 × 2 pixels.
std::optional<Rect> usableExtent(const Image& picture)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return std::nullopt;
    const Rect e = picture.extent().rect();
    // Written as negated comparisons so that a NaN side is refused too.
    if (!e.isFinite() || !(e.width >= 2) || !(e.height >= 2))
        return std::nullopt;
    return e;
}

// The detector to ask: the given one, else the system's, kept alive by
// `standard` for the call.
const vision::PersonMask* detectorOr(const vision::PersonMask* given,
                                     std::shared_ptr<const vision::PersonMask>& standard)
{
    if (given)
        return given;
    standard = vision::PersonMask::standard();
    return standard.get();
}

// Mask values are coverage, not colour; a colour conversion would shift the levels that the edge
// and the blends depend on.
Image unmanaged(const image::PixelBuffer& mask)
{
    return Image::fromPixelBuffer(mask, image::ColorHandling::unmanaged);
}

} // namespace

std::optional<Image> mask(const Image& picture, const vision::PersonMask* detector)
{
    const auto e = usableExtent(picture);
    if (!e)
        return std::nullopt;
    std::shared_ptr<const vision::PersonMask> standard;
    detector = detectorOr(detector, standard);
    if (!detector)
        return std::nullopt;
    const auto found = detector->subjectMask(picture);
    if (!found || !hasSubject(*found))
        return std::nullopt;
    // The mask may have any size of its own; refine stretches it over the picture's extent,
    // including an origin away from zero.
    return refine(unmanaged(*found), *e);
}

std::optional<Image> segmentation(const Image& picture, const vision::PersonMask* detector)
{
    const auto e = usableExtent(picture);
    if (!e)
        return std::nullopt;
    std::shared_ptr<const vision::PersonMask> standard;
    detector = detectorOr(detector, standard);
    if (!detector)
        return std::nullopt;
    // 256 pixels tall, the aspect kept and the copy left uncropped.
    const double s = 256 / e->height;
    // The origin is moved to zero before scaling. A 1920 × 1080 picture becomes about 455.1 × 256,
    // so the width can be fractional.
    const Image copy =
        picture.transformed(AffineTransform::translation(-e->x, -e->y).then(AffineTransform::scale(s, s)));
    const auto found = detector->personSegmentation(copy, vision::PersonMask::Quality::fast);
    if (!found || found->width() < 1 || found->height() < 1 || !hasSubject(*found))
        return std::nullopt;
    // Scaled by the size the detector returned, not by `s`, so it fills the extent whatever
    // resolution came back. The size check above keeps these divisions from dividing by zero.
    return unmanaged(*found).transformed(
        AffineTransform::scale(e->width / found->width(), e->height / found->height())
            .then(AffineTransform::translation(e->x, e->y)));
}

std::optional<Image> segmentFrame(const Image& picture, const vision::PersonMask* detector)
{
    const auto e = usableExtent(picture);
    if (!e)
        return std::nullopt;
    std::shared_ptr<const vision::PersonMask> standard;
    detector = detectorOr(detector, standard);
    if (!detector)
        return std::nullopt;
    // At most 384 pixels tall, each side rounded (halves away from zero).
    const double s = std::min(384 / e->height, 1.0);
    // 1920 × 1080 gives s = 0.356 and a 683 × 384 copy. The scale below uses the rounded sides, so
    // the picture fills the whole-pixel crop exactly; a frame under 384 tall is not enlarged.
    const double w = std::round(e->width * s), h = std::round(e->height * s);
    const Image copy = picture
                           .transformed(AffineTransform::translation(-e->x, -e->y)
                                            .then(AffineTransform::scale(w / e->width, h / e->height)))
                           .cropped({0, 0, w, h});
    const auto found = detector->personSegmentation(copy, vision::PersonMask::Quality::balanced);
    if (!found || !hasSubject(*found))
        return std::nullopt;
    return refine(unmanaged(*found), *e);
}

Image cutout(const Image& picture, const Image& matte)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return picture;
    const Rect E = picture.extent().rect();
    const double s = std::min(E.width, E.height);
    const auto T = AffineTransform::scale(0.25, 0.25);
    const Image small = picture.transformed(T);
    const Rect smallExtent = small.extent().rect();
    // The person region widened, so that the hole swallows the person's
    // fringe too.
    const Image grown =
        image::morphologyMaximum(matte.transformed(T).clampedToExtent(), s * 0.004).cropped(smallExtent);
    const Image clear = Image::constant({0, 0, 0, 0}).cropped(smallExtent);
    // Transparent where the grown matte is white, so the blurs below draw in background colours
    // and none of the person's.
    const Image hole = image::blendWithMask(clear, small, grown);
    // Wide blur first, sharper ones over it: near the hole's edge the
    // nearest colours win, deep inside it the wide blur still reaches.
    const double q = s * 0.25;
    Image fill = clear;
    // The order matters, as each pass lies over the one before. With a shorter side of 1080, q is
    // 270 and the sigmas are 32.4, 13.5 and 5.4.
    for (const double f : {0.12, 0.05, 0.02})
        fill = image::gaussianBlur(hole.clampedToExtent(), q * f).cropped(smallExtent).compositedOver(fill);
    // Blurring into the hole leaves partial alpha with darkened premultiplied colour; dividing it
    // out restores the colour before the plate is made opaque.
    const Image plate = fill.unpremultiplied().settingAlphaOne().cropped(smallExtent);
    const auto back = AffineTransform::scale(4, 4);
    // Clamped before the crop so that edge pixels cover any sliver the enlarged plate leaves short
    // of E.
    const Image up = plate.transformed(back).clampedToExtent().cropped(E);
    const Image grownFull = grown.transformed(back).clampedToExtent().cropped(E);
    return image::blendWithMask(up, picture, grownFull).cropped(E);
}

} // namespace ravelmoss::PersonMask
