/*
 * Turns a pixel position into a byte offset and divides the bytes there by 255.
 */
#include "platform/draw/Bitmap.h"

namespace ravelmoss::draw {

Bitmap::Sample Bitmap::sample(int x, int yFromBottom) const
{
    // An empty bitmap always returns here, before its pixels are touched.
    if (x < 0 || yFromBottom < 0 || x >= width || yFromBottom >= height)
        return {};
    // With height 4, yFromBottom 0 gives row 3, the last one stored.
    std::size_t row = static_cast<std::size_t>(height - 1 - yFromBottom);
    const std::uint8_t* p = pixels.data() + row * bytesPerRow() + static_cast<std::size_t>(x) * bytesPerPixel(format);
    if (format == BitmapFormat::grey8) {
        double level = p[0] / 255.0;
        return {level, level, level, 1};
    }
    double alpha = format == BitmapFormat::opaqueSRGB ? 1 : p[3] / 255.0;
    return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, alpha};
}

} // namespace ravelmoss::draw
