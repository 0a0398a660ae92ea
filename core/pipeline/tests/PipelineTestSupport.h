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
