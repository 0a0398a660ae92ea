// The Gaussian blur of a clamped 1080p frame at radius 2, 20, 200, 1000 and
// 4096 (the largest the catalogue allows), measured in the same run: large
// radii work at reduced resolution, so the cost at 200 should stay within 3
// times the cost at 2, and the cost at 1000 within 3 times the cost at 200.
// Also printed: a render of the frame with no filter (upload, one pass,
// readback), the fixed part of every figure.
#include "RenderTiming.h"
#include "base/CpuCount.h"

#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("Filters: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image picture = bench::testFrame();
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::rgbaHalf);
    auto render = [&](const Image& image) {
        return [&, image] {
            auto done = context.render(image, bounds, out, OutputColorSpace::extendedLinearSRGB);
            if (!done.ok())
                std::printf("render failed: %s\n", done.error().message.c_str());
        };
    };
    auto blurred = [&](double radius) {
        return gaussianBlur(picture.clampedToExtent(), radius).cropped(bounds);
    };
    const int repetitions = 9;
    const double plain = bench::medianMilliseconds(render(picture), repetitions);
    const double r2 = bench::medianMilliseconds(render(blurred(2)), repetitions);
    const double r20 = bench::medianMilliseconds(render(blurred(20)), repetitions);
    const double r200 = bench::medianMilliseconds(render(blurred(200)), repetitions);
    const double r1000 = bench::medianMilliseconds(render(blurred(1000)), repetitions);
    const double r4096 = bench::medianMilliseconds(render(blurred(4096)), repetitions);
    std::printf("Gaussian blur of 1920 x 1080 (%d usable cores)\n", ravelmoss::usableCores());
    std::printf("  no filter      %8.2f ms\n", plain);
    std::printf("  radius 2       %8.2f ms\n", r2);
    std::printf("  radius 20      %8.2f ms  (%.2f x radius 2)\n", r20, r20 / r2);
    std::printf("  radius 200     %8.2f ms  (%.2f x radius 2; target at most 3)\n", r200, r200 / r2);
    std::printf("  radius 1000    %8.2f ms  (%.2f x radius 200; target at most 3)\n", r1000, r1000 / r200);
    std::printf("  radius 4096    %8.2f ms  (%.2f x radius 200)\n", r4096, r4096 / r200);
    std::printf("  blur alone: radius 200 / radius 2 = %.2f\n", (r200 - plain) / std::max(r2 - plain, 1e-3));
    return 0;
}
