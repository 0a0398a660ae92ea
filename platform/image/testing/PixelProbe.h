#pragma once

// The pixel-probe kit of the drawing tests: pictures made from known numbers,
// rendered back into float RGBA and probed by working-space position (y up).

#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace ravelmoss::image::testing {

using RGBA = std::array<float, 4>;

struct Frame {
    Rect bounds; // the working-space rectangle that was rendered
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    // Where probe (0, 0) reads: the rendered rectangle's corner for probes by
    // working-space position, (0, 0) for probes by column and row.
    Point probeOrigin;

    // The pixel whose lower-left corner is (x, y), y up, counted from
    // probeOrigin. A probe outside the rendered rectangle fails the test and
    // reads clear.
    RGBA at(double x, double y) const
    {
        const int col = int(std::floor(x - probeOrigin.x)), row = int(std::floor(y - probeOrigin.y));
        if (col < 0 || row < 0 || col >= width || row >= height) {
            ADD_FAILURE() << "probe (" << x << ", " << y << ") outside the rendered frame";
            return {};
        }
        const std::size_t i = (std::size_t(height - 1 - row) * std::size_t(width) + std::size_t(col)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    // The smallest working-space rectangle holding every pixel whose channel
    // c is above the threshold; empty when none.
    Rect where(int c, float threshold) const
    {
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                const float v = rgba[(std::size_t(height - 1 - row) * std::size_t(width) + std::size_t(col)) * 4
                                     + std::size_t(c)];
                if (v > threshold) {
                    x0 = std::min(x0, col), y0 = std::min(y0, row);
                    x1 = std::max(x1, col), y1 = std::max(y1, row);
                }
            }
        if (x1 < 0)
            return {};
        return {bounds.x + x0, bounds.y + y0, double(x1 - x0 + 1), double(y1 - y0 + 1)};
    }
};

// The picture over `bounds`, read back as float RGBA, probed by working-space
// position.
inline Frame render(const Image& picture, Rect bounds = {0, 0, 64, 36},
                    OutputColorSpace space = OutputColorSpace::workingValues)
{
    ImageContext context;
    auto buffer = context.render(picture, bounds, PixelFormat::rgbaFloat, space);
    Frame f;
    f.bounds = bounds;
    f.probeOrigin = {bounds.x, bounds.y};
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

// Each channel of the pixel at (x, y), working space, within `tolerance`.
// The same, probed by column and row from the frame's lower-left corner.
inline Frame renderByPixel(const Image& picture, Rect bounds = {0, 0, 64, 36},
                           OutputColorSpace space = OutputColorSpace::workingValues)
{
    Frame f = render(picture, bounds, space);
    f.probeOrigin = {0, 0};
    return f;
}

inline void expectPixel(const Frame& f, int x, int y, const RGBA& want, float tolerance)
{
    const RGBA got = f.at(x, y);
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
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

inline bool allFinite(const Frame& f)
{
    for (float v : f.rgba)
        if (!std::isfinite(v))
            return false;
    return !f.rgba.empty();
}

// A float RGBA buffer from pixels given top row first.
inline PixelBuffer floatBuffer(int w, int h, const std::vector<RGBA>& topRowFirst)
{
    PixelBuffer b = PixelBuffer::allocate(w, h, PixelFormat::rgbaFloat);
    for (int y = 0; y < h; ++y)
        std::memcpy(b.row(0, y), topRowFirst.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 16);
    return b;
}

// A working-space picture over (0, 0, w, h) from pixels given top row first;
// the values enter unchanged.
inline Image picture(int w, int h, const std::vector<RGBA>& topRowFirst)
{
    return Image::fromPixelBuffer(floatBuffer(w, h, topRowFirst), ColorHandling::unmanaged);
}

// A working-space picture over (0, 0, w, h) whose colour at each pixel is a
// function of its lower-left corner (y up).
inline Image picture(int w, int h, const std::function<RGBA(int x, int y)>& colour)
{
    std::vector<RGBA> pixels(std::size_t(w) * std::size_t(h));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(row) * std::size_t(w) + std::size_t(x)] = colour(x, h - 1 - row);
    return picture(w, h, pixels);
}

inline Image solid(RGBA c, int w = 64, int h = 36)
{
    return picture(w, h, [c](int, int) { return c; });
}

} // namespace ravelmoss::image::testing
