#pragma once

// Helpers of the render tests: pictures made of known numbers, rendered into
// float RGBA and probed by working-space position (y up).

#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ravelmoss::testing {

using Pixel = std::array<float, 4>;

struct Frame {
    Rect bounds;
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    // The pixel whose lower-left corner is (x, y) in working-space pixels.
    Pixel at(double x, double y) const
    {
        const int px = int(x - bounds.x), py = int(y - bounds.y);
        if (px < 0 || py < 0 || px >= width || py >= height) {
            ADD_FAILURE() << "probe (" << x << ", " << y << ") outside the rendered frame";
            return {};
        }
        std::size_t i = (std::size_t(height - 1 - py) * std::size_t(width) + std::size_t(px)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline Frame render(const image::Image& picture, Rect bounds = {0, 0, 64, 36})
{
    image::ImageContext context;
    auto buffer = context.render(picture, bounds, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
    Frame f;
    f.bounds = bounds;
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

inline bool allFinite(const Frame& f)
{
    for (float v : f.rgba)
        if (!std::isfinite(v)) return false;
    return !f.rgba.empty();
}

inline void expectPixel(const Pixel& got, const Pixel& want, float tolerance = 2e-3f, const char* what = "")
{
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

// One colour (working space, not premultiplied) over a rectangle.
inline image::Image flat(image::Color c, Rect r = {0, 0, 64, 36})
{
    return image::Image::constant(c).cropped(r);
}

// A float picture from pixels given top row first, placed at (0, 0).
inline image::Image picture(int w, int h, const std::vector<Pixel>& topRowFirst)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgbaFloat);
    for (int y = 0; y < h; ++y)
        std::memcpy(b.row(0, y), topRowFirst.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 16);
    return image::Image::fromPixelBuffer(b, image::ColorHandling::unmanaged);
}

} // namespace ravelmoss::testing
