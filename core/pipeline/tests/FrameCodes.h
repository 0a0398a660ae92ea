#pragma once

// 8-bit Y′CbCr frames for the CPU frame path tests, and the largest code
// difference between two of them (with where it is, for the failure text).

#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ravelmoss::pipelinetest {

// A 64 × 36 (unless told) 8-bit Y′CbCr frame whose codes change from pixel
// to pixel and from block to block (so that a sample read from the wrong
// place shows), every colour inside the gamut: luma 60…199, chroma 112…143.
inline image::PixelBuffer codedFrame(image::PixelFormat format, int seed,
                                     image::ColorTags tags = image::ColorTags::bt709(), int width = 64,
                                     int height = 36)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, format, tags);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.row(0, y)[x] = std::uint8_t(60 + (7 * x + 13 * y + 31 * seed) % 140);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            const auto cb = std::uint8_t(112 + (11 * x + 5 * y + 17 * seed) % 32);
            const auto cr = std::uint8_t(112 + (3 * x + 19 * y + 23 * seed) % 32);
            if (format == image::PixelFormat::nv12) {
                b.row(1, y)[2 * x] = cb;
                b.row(1, y)[2 * x + 1] = cr;
            } else {
                b.row(1, y)[x] = cb;
                b.row(2, y)[x] = cr;
            }
        }
    return b;
}

// An HDR frame (HLG or PQ, planar 4:2:0 of 8 or 10 bits, limited range)
// whose codes change from pixel to pixel and from block to block as
// codedFrame's do, over most of the range: HLG luma up to 940 (in 10-bit
// codes), highlights past the roll-off's knee; PQ up to about 1000 nits,
// with moderate colour (its curve has no meaning past a signal of 1).
inline image::PixelBuffer codedHDRFrame(image::PixelFormat format, int seed, image::ColorTags tags, int width,
                                        int height)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, format, tags);
    const bool pq = tags.transfer == image::TransferFunction::pq;
    const int shift = image::bitDepth(format) == 8 ? 2 : 0;
    auto put = [&](int plane, int x, int y, int code) {
        if (shift)
            b.row(plane, y)[x] = std::uint8_t(code >> shift);
        else
            reinterpret_cast<std::uint16_t*>(b.row(plane, y))[x] = std::uint16_t(code);
    };
    // Luma: a ramp across the frame from near black to the top of the range
    // (HLG) or about 1000 nits (PQ), with detail of a few percent at every
    // pixel; chroma: moderate colours that change from block to block.
    const int top = pq ? 600 : 860;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(0, x, y, 64 + top * ((seed % 2 ? width - 1 - x : x) + y) / (width + height) + (7 * x + 13 * y + 31 * seed) % 29);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            put(1, x, y, 448 + (11 * x + 5 * y + 17 * seed) % 128);
            put(2, x, y, 448 + (3 * x + 19 * y + 23 * seed) % 128);
        }
    return b;
}

// A flat frame of one luma code, no colour.
inline image::PixelBuffer greyFrame(int luma, int width = 64, int height = 36)
{
    image::PixelBuffer b =
        image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    for (int y = 0; y < height; ++y) std::memset(b.row(0, y), luma, std::size_t(width));
    for (int y = 0; y < height / 2; ++y) {
        std::memset(b.row(1, y), 128, std::size_t(width / 2));
        std::memset(b.row(2, y), 128, std::size_t(width / 2));
    }
    return b;
}

inline int lumaAt(const image::PixelBuffer& b, int x, int y) { return b.row(0, y)[x]; }

// Cb (c = 0) or Cr (c = 1) of the block (bx, by), planar or semi-planar.
inline int chromaAt(const image::PixelBuffer& b, int c, int bx, int by)
{
    if (b.format() == image::PixelFormat::nv12) return b.row(1, by)[2 * bx + c];
    return b.row(1 + c, by)[bx];
}

struct Difference {
    int largest = 0;
    std::string where;
};

// Over a's size: b is at least as large.
inline Difference difference(const image::PixelBuffer& a, const image::PixelBuffer& b)
{
    Difference d;
    auto note = [&d](int got, int want, const std::string& where) {
        if (std::abs(got - want) <= d.largest) return;
        d.largest = std::abs(got - want);
        d.where = where + ": " + std::to_string(got) + " against " + std::to_string(want);
    };
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            note(lumaAt(a, x, y), lumaAt(b, x, y), "luma (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < a.height() / 2; ++y)
            for (int x = 0; x < a.width() / 2; ++x)
                note(chromaAt(a, c, x, y), chromaAt(b, c, x, y),
                     (c ? "Cr (" : "Cb (") + std::to_string(x) + ", " + std::to_string(y) + ")");
    return d;
}

} // namespace ravelmoss::pipelinetest
