#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace bitmapImageTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba; // top row first
    std::array<float, 4> at(int x, int y) const
    {
        size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

Frame render(const image::Image& picture, ravelmoss::Rect bounds)
{
    image::ImageContext context;
    auto buffer = context.render(picture, bounds, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
    Frame f;
    EXPECT_TRUE(buffer.ok()) << (buffer.ok() ? "" : buffer.error().message);
    if (!buffer.ok())
        return f;
    f.width = buffer->width();
    f.height = buffer->height();
    f.rgba.resize(static_cast<size_t>(f.width) * f.height * 4);
    for (int y = 0; y < f.height; ++y)
        std::memcpy(f.rgba.data() + static_cast<size_t>(y) * f.width * 4, buffer->row(0, y), static_cast<size_t>(f.width) * 16);
    return f;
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
