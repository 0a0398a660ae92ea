#include "platform/av/FrameSource.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace highDynamicRangeTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

// HLG's inverse OETF, scaled so that a 75% signal is 1.0 in the working space.
double hlgWorkingValue(double signal)
{
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    const double scene = signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
    return scene / 0.2650;
}

} // namespace

// A grey HLG clip at a 100% and at a 75% signal decodes as 10-bit BT.2020 HLG
// and, through the image framework, to working values above and at 1.
TEST(HighDynamicRange, AnHLGClipIsDetectedAndDecodesAboveOne)
{
    if (!image::imageRenderingAvailable())
        GTEST_SKIP() << "no OpenGL 4.5 device";
    struct Case {
        const char* name;
        int luma8; // 8-bit code; ×4 in 10 bits
    } cases[] = {{"hlgpeak", 235}, {"hlg75", 180}};
    for (const Case& c : cases) {
        fx::Movie movie;
        movie.encoder = "libx265";
        movie.pixelFormat = "yuv420p10le";
        movie.primaries = "bt2020";
        movie.transfer = "arib-std-b67";
        movie.matrix = "bt2020nc";
        movie.frameCount = 2;
        movie.flatLuma = c.luma8;
        auto asset = Asset::open(fx::library().add(c.name, movie));
        ASSERT_TRUE(asset);
        const AssetTrack* track = (*asset)->tracks(MediaType::video).at(0);
        EXPECT_TRUE(track->containsHDRVideo());
        FrameSource source;
        auto frame = source.frame(*asset, track->trackID, Time::zero());
        ASSERT_TRUE(frame);
        const image::PixelBuffer& buffer = frame->buffer;
        EXPECT_EQ(buffer.format(), image::PixelFormat::yuv420p10);
        EXPECT_EQ(buffer.tags(), image::ColorTags::hlg());
        // The samples themselves: 10-bit codes, untouched.
        const auto code = reinterpret_cast<const std::uint16_t*>(buffer.row(0, 18))[32];
        EXPECT_NEAR(code, c.luma8 * 4, 4);

        image::ImageContext context;
        auto rendered = context.render(image::Image::fromPixelBuffer(buffer), ravelmoss::Rect{0, 0, 64, 36},
                                       image::PixelFormat::rgbaFloat, image::OutputColorSpace::extendedLinearSRGB);
        ASSERT_TRUE(rendered) << rendered.error().message;
        const float* pixel = reinterpret_cast<const float*>(rendered->row(0, 18)) + 4 * 32;
        const double expected = hlgWorkingValue((c.luma8 * 4 - 64) / 876.0);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], expected, expected * 0.03) << c.name << " channel " << channel;
    }
    EXPECT_GT(hlgWorkingValue(1.0), 3.7);
}

} // namespace highDynamicRangeTests
