// Stills: drawing a frame of a clip that shows a 4032 × 3024 photo on a
// 1920 × 1080 canvas (filled), against the same frame from a photo of the
// canvas's own size, which needs no resampling. Photos are reduced once and
// kept; the "every frame" figure defeats that by handing the renderer a new
// recipe each frame, which is what each frame cost before. Ratios: the
// canvas-sized photo's time over the large photo's (1.0: as cheap).

#include "core/pipeline/LayerImage.h"
#include "platform/image/ImageContext.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace ravelmoss;

namespace {

image::Image photo(int w, int h)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgba8);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.row(0, y));
        for (int x = 0; x < w; ++x) {
            row[4 * x] = std::uint8_t(x * 255 / w);
            row[4 * x + 1] = std::uint8_t(y * 255 / h);
            row[4 * x + 2] = std::uint8_t(((x / 64) + (y / 64)) % 2 ? 200 : 40);
            row[4 * x + 3] = 255;
        }
    }
    return image::Image::fromPixelBuffer(b);
}

// Seconds per frame over `frames` frames; `picture` gives each frame's still.
double perFrame(const std::function<image::Image()>& picture, int frames)
{
    const Rect canvas{0, 0, 1920, 1080};
    image::ImageContext context;
    auto once = [&] {
        RenderLayer layer;
        layer.source = RenderLayer::ImageSource{picture()};
        layer.fit = FitMode::fill;
        auto placed = FrameRenderer::layerImage(layer, 0, canvas, {});
        if (placed) (void)context.render(*placed, canvas, image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    };
    once(); // compiles kernels, fills the kept copy
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) once();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

} // namespace

int main()
{
    const image::Image large = photo(4032, 3024), fitting = photo(1920, 1080);
    const double base = perFrame([&] { return fitting; }, 20);
    const double kept = perFrame([&] { return large; }, 20);
    const double every = perFrame([&] { return large.transformed(AffineTransform::translation(1, 0)); }, 5);
    std::printf("Stills, 1920x1080 frames: canvas-sized photo %.1f ms\n", base * 1000);
    std::printf("  4032x3024 photo, reduced once and kept: %.1f ms, ratio %.2f\n", kept * 1000, base / kept);
    std::printf("  4032x3024 photo, reduced every frame:   %.1f ms, ratio %.2f\n", every * 1000, base / every);
    return 0;
}
