#pragma once

// Small helpers of the image tests: render a recipe into float RGBA and
// probe pixels by working-space position (y up).

#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace ravelmoss::image::testing {

struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    // The pixel whose lower-left corner is (x, y) in the rendered rectangle, y up.
    std::array<float, 4> at(int x, int y) const
    {
        std::size_t i = (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline Frame renderFloat(const Image& image, Rect bounds = {0, 0, 64, 36},
                         OutputColorSpace space = OutputColorSpace::workingValues)
{
    ImageContext context;
    auto buffer = context.render(image, bounds, PixelFormat::rgbaFloat, space);
    Frame f;
    EXPECT_TRUE(buffer.ok()) << (buffer.ok() ? "" : buffer.error().message);
    if (!buffer.ok()) return f;
    f.width = buffer->width();
    f.height = buffer->height();
    f.rgba.resize(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y)
        std::memcpy(f.rgba.data() + std::size_t(y) * std::size_t(f.width) * 4, buffer->row(0, y),
                    std::size_t(f.width) * 16);
    return f;
}

inline void expectPixel(const Frame& f, int x, int y, std::array<float, 4> want, float tolerance = 2e-3f)
{
    auto got = f.at(x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
}

// A float RGBA picture from rows given top row first.
inline PixelBuffer floatPicture(int w, int h, const std::vector<std::array<float, 4>>& topRowFirst)
{
    PixelBuffer b = PixelBuffer::allocate(w, h, PixelFormat::rgbaFloat);
    for (int y = 0; y < h; ++y)
        std::memcpy(b.row(0, y), topRowFirst.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 16);
    return b;
}

} // namespace ravelmoss::image::testing
