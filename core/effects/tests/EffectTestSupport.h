#pragma once

// Helpers of the effect and transition tests: small pictures made from numbers,
// rendered back to float RGBA and probed by position (y up).

#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace ravelmoss::testing {

using RGBA = std::array<float, 4>;

struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    // The pixel whose lower-left corner is (x, y), y up.
    RGBA at(int x, int y) const
    {
        std::size_t i = (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline Frame render(const image::Image& picture, Rect bounds = {0, 0, 64, 36},
                    image::OutputColorSpace space = image::OutputColorSpace::workingValues)
{
    image::ImageContext context;
    auto buffer = context.render(picture, bounds, image::PixelFormat::rgbaFloat, space);
    Frame f;
    EXPECT_TRUE(buffer.ok()) << (buffer.ok() ? "" : buffer.error().message);
    if (!buffer.ok())
        return f;
    f.width = buffer->width();
    f.height = buffer->height();
    f.rgba.resize(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y)
        std::memcpy(f.rgba.data() + std::size_t(y) * std::size_t(f.width) * 4, buffer->row(0, y),
                    std::size_t(f.width) * 16);
    return f;
}

inline void expectPixel(const Frame& f, int x, int y, RGBA want, float tolerance = 3e-3f)
{
    auto got = f.at(x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance)
            << "pixel (" << x << ", " << y << ") channel " << c;
}

// The largest difference between two frames of one size, in any channel.
inline float largestDifference(const Frame& a, const Frame& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return 1e9f;
    float most = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        most = std::max(most, std::abs(a.rgba[i] - b.rgba[i]));
    return most;
}

// An opaque working-space picture over (0, 0, w, h) whose colour at each
// pixel is given by a function of its lower-left corner (y up).
inline image::Image picture(int w, int h, const std::function<RGBA(int x, int y)>& colour)
{
    auto b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgbaFloat);
    for (int row = 0; row < h; ++row) {
        auto* p = reinterpret_cast<float*>(b.row(0, row));
        for (int x = 0; x < w; ++x) {
            RGBA c = colour(x, h - 1 - row);
            std::memcpy(p + 4 * x, c.data(), 16);
        }
    }
    return image::Image::fromPixelBuffer(b, image::ColorHandling::unmanaged);
}

inline image::Image solid(RGBA c, int w = 64, int h = 36)
{
    return picture(w, h, [c](int, int) { return c; });
}

// Mixes of two colours: a·(1 − t) + b·t per channel.
inline RGBA mix(RGBA a, RGBA b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

inline RGBA scaled(RGBA a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3]}; }

} // namespace ravelmoss::testing
