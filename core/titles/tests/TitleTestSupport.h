#pragma once

// Small helpers of the title tests: titles made plainly, pictures rendered
// into float RGBA and probed by image-space position (y up).

#include "core/model/TextOverlay.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ravelmoss::testing {

struct Frame {
    Rect bounds;
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    // The pixel whose lower-left corner is (x, y) in image space.
    std::array<float, 4> at(double x, double y) const
    {
        int col = static_cast<int>(std::floor(x - bounds.x));
        int row = static_cast<int>(std::floor(y - bounds.y));
        if (col < 0 || row < 0 || col >= width || row >= height)
            return {0, 0, 0, 0};
        std::size_t i = (std::size_t(height - 1 - row) * std::size_t(width) + std::size_t(col)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    // The smallest rectangle (image space) holding every pixel whose
    // channel c is above the threshold; empty when none.
    Rect where(int c, float threshold) const
    {
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                float v = rgba[(std::size_t(height - 1 - row) * std::size_t(width) + std::size_t(col)) * 4 + c];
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

inline Frame render(const image::Image& picture, Rect bounds,
                    image::OutputColorSpace space = image::OutputColorSpace::workingValues)
{
    image::ImageContext context;
    auto buffer = context.render(picture, bounds, image::PixelFormat::rgbaFloat, space);
    Frame f;
    f.bounds = bounds;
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

inline double linearFromSRGB(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// A white title without shadow, 100 frames from frame 0, centred.
inline TextOverlay plainTitle(std::string text, double fontSize = 0.5)
{
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 100, std::move(text));
    title.shadow = false;
    title.fontSize = fontSize;
    return title;
}

} // namespace ravelmoss::testing
