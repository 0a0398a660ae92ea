#pragma once

// What the picture benchmarks share: the 1080p test pictures, a detector
// that finds nobody, the median time of a piece of work alone or in turn
// with a baseline, and the median time of a render as the compositor does
// it (into an 8-bit sRGB buffer), of one frame or of consecutive frames.
// Header-only: every bench/*.cpp is its own program.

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
#include <utility>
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

// The median milliseconds of two pieces of work timed in turn, so that load
// from elsewhere on the machine falls on both alike; one warm-up run each.
inline std::pair<double, double> medianMillisecondsSideBySide(const std::function<void()>& a,
                                                              const std::function<void()>& b, int repetitions)
{
    a();
    b();
    std::vector<double> ta, tb;
    auto time = [](const std::function<void()>& run) {
        auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < repetitions; ++i) {
        ta.push_back(time(a));
        tb.push_back(time(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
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

// The median milliseconds of five consecutive frames at 30 frames a second
// from each of the `starts` (seconds), rendered into `out`: time-dependent
// effects that keep state from frame to frame (particles, trackers) are
// measured as they play. The frame before each start warms up.
inline double medianConsecutiveFramesMilliseconds(const image::ImageContext& context,
                                                  const std::function<image::Image(double time)>& draw,
                                                  const std::vector<double>& starts, const Rect& bounds,
                                                  image::PixelBuffer& out)
{
    std::vector<double> times;
    for (double start : starts) {
        (void)context.render(draw(start - 1.0 / 30), bounds, out, image::OutputColorSpace::sRGB);
        for (int i = 0; i < 5; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            auto done = context.render(draw(start + i / 30.0), bounds, out, image::OutputColorSpace::sRGB);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
            if (!done.ok())
                std::printf("render failed: %s\n", done.error().message.c_str());
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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

// The matte of a person standing in the middle of a 1920×1080 frame: an
// upright ellipse, white = person.
inline image::Image personMatte()
{
    using namespace image;
    PixelBuffer b = PixelBuffer::allocate(1920, 1080, PixelFormat::grey8);
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            const double dx = (x - 960) / 260.0, dy = (y - 700) / 520.0;
            row[x] = dx * dx + dy * dy < 1 ? 255 : 0;
        }
    }
    return Image::fromPixelBuffer(b, ColorHandling::unmanaged);
}

// A detector that finds nobody without looking, so that the kinds that ask
// for a person measure their drawing only.
class NobodyHere final : public vision::PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image&) const override { return std::nullopt; }
};

} // namespace ravelmoss::bench
