// Pictures drawn through many passes keep their value: every pass writes an
// intermediate, and a device that truncates those writes instead of rounding
// them would darken the picture a little at every one.

#include "platform/image/filters/Filters.h"
#include "platform/image/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss::image {
namespace precisionTests {
namespace {

using testing::Frame;
using testing::renderFloat;

// 64 x 36 of colours spread over 0.05...1, no two neighbours alike.
Image spreadPicture(int margin = 0)
{
    const int w = 64 + 2 * margin, h = 36 + 2 * margin;
    std::vector<std::array<float, 4>> pixels(std::size_t(w) * std::size_t(h), {0, 0, 0, 0});
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const float r = 0.05f + 0.95f * float((x * 37 + y * 11) % 64) / 63.0f;
            const float g = 0.05f + 0.95f * float((x * 13 + y * 29) % 36) / 35.0f;
            const float b = 0.05f + 0.95f * float((x + y) % 17) / 16.0f;
            pixels[std::size_t(y + margin) * std::size_t(w) + std::size_t(x + margin)] = {r, g, b, 1};
        }
    return Image::fromPixelBuffer(testing::floatPicture(w, h, pixels), ColorHandling::unmanaged);
}

// The sum of each colour channel over the frame.
std::array<double, 3> sums(const Frame& f)
{
    std::array<double, 3> s{};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 3; ++c) s[std::size_t(c)] += f.at(x, y)[std::size_t(c)];
    return s;
}

TEST(IntermediatePrecision, thirtyExposurePassesThatCancelOutKeepTheMean)
{
    // 15 x +0.7 EV then 15 x -0.7 EV: the picture as it came in. Rounded
    // half-float writes err both ways and cancel out on average (the mean
    // moves by well under 0.01 %); truncated ones lose about 1 %.
    const Image picture = spreadPicture();
    Image chain = picture;
    for (int i = 0; i < 30; ++i) chain = exposureAdjust(chain, i < 15 ? 0.7 : -0.7);
    const Frame before = renderFloat(picture, {0, 0, 64, 36});
    const Frame after = renderFloat(chain, {0, 0, 64, 36});
    const auto in = sums(before), out = sums(after);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[std::size_t(c)] / in[std::size_t(c)], 1.0, 1e-3) << "channel " << c;
    // And no single pixel strays far: one step of half float at 1 is 0.1 %.
    testing::expectPixel(after, 10, 20, before.at(10, 20), 3e-3f);
}

TEST(IntermediatePrecision, thirtySmallBlursKeepTheEnergy)
{
    // A Gaussian spreads a picture's light without adding or losing any:
    // after 30 blurs of radius 1 (two passes each) the sum over the whole
    // grown extent is the sum that went in. The picture sits in a
    // transparent border wider than the blurs spread it (30 x 3 pixels).
    const int margin = 96;
    const Image picture = spreadPicture(margin);
    Image chain = picture;
    for (int i = 0; i < 30; ++i) chain = gaussianBlur(chain, 1.0);
    const Rect all{0, 0, 64 + 2 * margin, 36 + 2 * margin};
    const auto in = sums(renderFloat(picture, all)), out = sums(renderFloat(chain, all));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[std::size_t(c)] / in[std::size_t(c)], 1.0, 1e-3) << "channel " << c;
}

} // namespace
} // namespace precisionTests
} // namespace ravelmoss::image
