#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bitmapImageTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

using image::testing::Frame;

// Probed by column and row from the rendered rectangle's lower-left corner.
Frame render(const image::Image& picture, ravelmoss::Rect bounds)
{
    return image::testing::renderByPixel(picture, bounds);
}

double sRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

} // namespace

TEST(BitmapImage, ColourBitmapsAreDecodedToLinearLightAndPlaced)
{
    // A card drawn at (10, 20): grey 0.5 in sRGB on its left half, nothing on the right.
    auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, 8, 4);
    context->setFillColor(Color::grey(0.5));
    context->fillRect({0, 0, 4, 4});
    context->setFillColor({1, 0, 0, 0.5});
    context->fillRect({4, 0, 4, 2});
    image::Image picture = toImage(context->bitmap(), {10, 20});
    EXPECT_EQ(picture.extent().minX(), 10);
    EXPECT_EQ(picture.extent().minY(), 20);
    Frame f = render(picture, {10, 20, 8, 4});
    double half = sRGBToLinear(128 / 255.0);
    EXPECT_NEAR(f.at(1, 1)[0], half, 0.01);
    EXPECT_NEAR(f.at(1, 1)[3], 1, 0.01);
    // Half-transparent red, premultiplied in the working space.
    EXPECT_NEAR(f.at(6, 0)[0], 0.5, 0.02);
    EXPECT_NEAR(f.at(6, 0)[3], 0.5, 0.01);
    EXPECT_NEAR(f.at(6, 3)[3], 0, 0.01); // the top right was left transparent
}

TEST(BitmapImage, GreyMasksKeepTheirValues)
{
    auto context = BitmapContext::make(BitmapContext::Kind::grey, 4, 4);
    context->setFillColor(Color::grey(0.5));
    context->fillRect({0, 0, 4, 2}); // bottom half
    Frame f = render(toImage(context->bitmap()), {0, 0, 4, 4});
    EXPECT_NEAR(f.at(1, 0)[0], 128 / 255.0, 0.005); // not decoded: a mask's coverage is data
    EXPECT_NEAR(f.at(1, 0)[3], 1, 0.005);
    EXPECT_NEAR(f.at(1, 3)[0], 0, 0.005);
}

TEST(BitmapImage, EmptyBitmapsGiveTheEmptyImage)
{
    EXPECT_TRUE(toImage(Bitmap{}).isEmpty());
    Bitmap truncated{BitmapFormat::grey8, 4, 4, std::vector<std::uint8_t>(3)};
    EXPECT_TRUE(toImage(truncated).isEmpty());
}

} // namespace bitmapImageTests
