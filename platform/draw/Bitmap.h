#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ravelmoss::draw {

// The pixel layouts the drawing layer produces. Rows are stored top row
// first, with no padding (bytesPerRow = width × bytes per pixel).
enum class BitmapFormat {
    // sRGB-encoded, four bytes per pixel in the order blue, green, red, X
    // (a little-endian 0xXXRRGGBB word); X is always 255.
    opaqueSRGB,
    // sRGB-encoded with premultiplied alpha, four bytes per pixel in the order
    // blue, green, red, alpha (a little-endian 0xAARRGGBB word).
    premultipliedSRGB,
    // One byte per pixel, not colour-managed: masks and data.
    grey8,
};

inline int bytesPerPixel(BitmapFormat format) { return format == BitmapFormat::grey8 ? 1 : 4; }

// A picture in plain CPU memory, owned by value.
struct Bitmap {
    BitmapFormat format = BitmapFormat::grey8;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * bytesPerPixel(format); }

    // Components of the pixel at column x, row y counted from the bottom
    // (the drawing layer's y-up convention), as 0…1 values, premultiplied for
    // premultipliedSRGB. Grey bitmaps give the level in all three colour
    // components and alpha 1. Out-of-range positions give all zeros.
    struct Sample {
        double red = 0, green = 0, blue = 0, alpha = 0;
    };
    Sample sample(int x, int yFromBottom) const;

    bool operator==(const Bitmap&) const = default;
};

} // namespace ravelmoss::draw
