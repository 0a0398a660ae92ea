#include "core/effects/vision/CutoutFinder.h"

#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

namespace ravelmoss {

std::vector<std::uint8_t> CutoutFinder::fingerprint(const image::Image& picture)
{
    std::vector<std::uint8_t> print(144, 0);
    if (picture.isEmpty() || picture.extent().isInfinite())
        return print;
    const Rect e = picture.extent().rect();
    if (!(e.width > 0) || !(e.height > 0))
        return print;
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(16 / e.width, 9 / e.height));
    auto pixels = internal::visionContext().render(picture.transformed(place), {0, 0, 16, 9},
                                                           image::PixelFormat::rgba8, image::OutputColorSpace::sRGB);
    if (!pixels)
        return print;
    for (int y = 0; y < 9; ++y) {
        const std::uint8_t* row = pixels->row(0, y);
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = row + 4 * x;
            print[std::size_t(y * 16 + x)] = std::uint8_t((p[0] + 2 * p[1] + p[2]) >> 2);
        }
    }
    return print;
}

} // namespace ravelmoss
