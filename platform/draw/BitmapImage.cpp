/*
 * Moves a bitmap's pixels into shared storage, wraps them as a one-plane pixel buffer and builds
 * an image on it, shifted to the origin when that is not zero.
 */
#include "platform/draw/BitmapImage.h"

#include <memory>

namespace ravelmoss::draw {

image::Image toImage(Bitmap bitmap, Point origin)
{
    // A pixel store shorter than row length times height also gives the empty image, since the
    // buffer would otherwise describe rows past its end.
    if (bitmap.isEmpty() || bitmap.pixels.size() < bitmap.bytesPerRow() * static_cast<size_t>(bitmap.height))
        return image::Image::empty();
    bool grey = bitmap.format == BitmapFormat::grey8;
    // The move comes before the data pointer is taken, so the plane points into the storage that
    // `owner` holds.
    auto owner = std::make_shared<Bitmap>(std::move(bitmap));
    std::array<image::Plane, 3> planes{};
    planes[0] = {owner->pixels.data(), static_cast<std::ptrdiff_t>(owner->bytesPerRow())};
    image::PixelBuffer buffer =
        image::PixelBuffer::wrap(owner->width, owner->height, grey ? image::PixelFormat::grey8 : image::PixelFormat::bgra8,
                                 planes, owner, grey ? image::ColorTags{} : image::ColorTags::sRGB());
    image::Image result = image::Image::fromPixelBuffer(
        buffer, grey ? image::ColorHandling::unmanaged : image::ColorHandling::managed, image::Alpha::premultiplied);
    if (origin.x != 0 || origin.y != 0)
        result = result.transformed(ravelmoss::AffineTransform::translation(origin.x, origin.y));
    return result;
}

} // namespace ravelmoss::draw
