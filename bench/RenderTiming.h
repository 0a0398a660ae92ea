#pragma once

// What the picture benchmarks share: the 1080p test pictures, a detector
// that finds nobody, and the median time of a render as the compositor does
// it (into an 8-bit sRGB buffer). Header-only: every bench/*.cpp is its own
// program.

#include "base/Geometry.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/vision/PersonMask.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace ravelmoss::bench {

// The median milliseconds of `repetitions` runs, after one warm-up run that
// compiles the programs and fills the caches and the texture pool.
inline double medianMilliseconds(const std::function<void()>& run, int repetitions)
{
    run();
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median milliseconds of rendering `draw()` into `out` (five renders
// after a warm-up); a failed render is printed.
inline double medianRenderMilliseconds(const image::ImageContext& context, const std::function<image::Image()>& draw,
                                       const Rect& bounds, image::PixelBuffer& out)
{
    return medianMilliseconds(
        [&] {
            auto done = context.render(draw(), bounds, out, image::OutputColorSpace::sRGB);
            if (!done.ok())
                std::printf("render failed: %s\n", done.error().message.c_str());
        },
        5);
}

// A 1920×1080 opaque sRGB picture with detail everywhere; variant 1 is a
// different picture for the second input of a transition or the previous
// frame.
inline image::Image testFrame(int variant = 0)
{
    using namespace image;
    PixelBuffer b = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            row[4 * x + 0] = std::uint8_t(variant ? (x + y) / 12 : (x * 7) ^ y);
            row[4 * x + 1] = std::uint8_t(variant ? 255 - y / 5 : x / 8 + y / 4);
            row[4 * x + 2] = std::uint8_t(((x / 64 + y / 64 + variant) % 2) * 200);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromPixelBuffer(b);
}

// A detector that finds nobody without looking, so that the kinds that ask
// for a person measure their drawing only.
class NobodyHere final : public vision::PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image&) const override { return std::nullopt; }
};

} // namespace ravelmoss::bench
