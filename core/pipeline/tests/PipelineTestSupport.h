#pragma once

// Pictures of known numbers for the pipeline's tests: source frames in
// linear float (their values enter the working space unchanged), rendered
// frames read back as working values, and probes by working-space position.

#include "core/pipeline/FrameRenderer.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace ravelmoss::testing {

using Pixel = image::testing::RGBA;
using image::testing::Frame;


// A frame of one colour (linear, opaque unless said).
inline image::PixelBuffer solidFrame(int w, int h, Pixel c)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgbaFloat);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(b.row(0, y));
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, c.data(), 16);
    }
    return b;
}

// A frame given top row first.
inline image::PixelBuffer patternFrame(int w, int h, const std::vector<Pixel>& topRowFirst)
{
    return image::testing::floatBuffer(w, h, topRowFirst);
}

inline Frame renderWorking(const image::Image& picture, Rect bounds = {0, 0, 64, 36})
{
    return image::testing::renderByPixel(picture, bounds);
}

inline void expectPixel(const Pixel& got, const Pixel& want, float tolerance, const std::string& what)
{
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << ", channel " << c;
}

// Opaque a towards b by t.
inline Pixel mix(Pixel a, Pixel b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1};
}

// Source frames by track, as a request holds them.
struct Sources {
    std::map<std::int32_t, image::PixelBuffer> frames;
    mutable std::map<std::int32_t, int> asked;
    FrameRenderer::SourceFrames function() const
    {
        return [this](std::int32_t t) {
            ++asked[t];
            auto found = frames.find(t);
            return found == frames.end() ? image::PixelBuffer() : found->second;
        };
    }
};

// A decoded frame in quadrants of Y′CbCr codes (8-bit, limited range),
// colours well inside the gamut: top left a brick red, top right an olive,
// bottom left a teal, bottom right a pink.
inline image::PixelBuffer quadrantFrame(int w, int h)
{
    const int codes[4][3] = {{110, 110, 160}, {140, 100, 130}, {110, 150, 100}, {170, 130, 150}};
    image::PixelBuffer frame = image::PixelBuffer::allocate(w, h, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = frame.planeWidth(plane), ph = frame.planeHeight(plane);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                frame.row(plane, y)[x] = std::uint8_t(codes[(y < ph / 2 ? 0 : 2) + (x < pw / 2 ? 0 : 1)][plane]);
    }
    return frame;
}

inline RenderLayer trackLayer(std::int32_t track, FitMode fit = FitMode::fill)
{
    RenderLayer layer;
    layer.source = RenderLayer::TrackSource{track};
    layer.fit = fit;
    return layer;
}

inline TimeRange frames(std::int64_t start, std::int64_t end, std::int32_t fps = 30)
{
    return TimeRange::fromStartEnd(Time(start, fps), Time(end, fps));
}

} // namespace ravelmoss::testing
