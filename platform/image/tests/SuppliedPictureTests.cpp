#include "platform/image/PictureSupplier.h"
#include "platform/image/ProcessorReduction.h"

#include "TestSupport.h"

#include <atomic>
#include <utility>

namespace ravelmoss::image::testing {
namespace {

// An 8-bit sRGB picture of `w` × `h`, every pixel's codes a function of
// where it lies, top row first.
PixelBuffer codedPicture(int w, int h, std::array<int, 3> (*code)(int x, int y))
{
    PixelBuffer b = PixelBuffer::allocate(w, h, PixelFormat::rgba8, ColorTags::sRGB());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = code(x, y);
            std::uint8_t* p = b.row(0, y) + 4 * x;
            p[0] = std::uint8_t(c[0]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[2]), p[3] = 255;
        }
    return b;
}

std::array<int, 3> ramps(int x, int y) { return {x * 255 / 63, y * 255 / 35, (x + y) % 2 ? 200 : 40}; }

// Hands out a picture it holds, whole, and counts what it is asked for.
struct CountingSupplier : PictureSupplier {
    PixelBuffer whole;
    bool readable = true;
    mutable std::atomic<int> asked{0};
    mutable std::atomic<int> largestAsked{0};
    int width() const override { return whole.width(); }
    int height() const override { return whole.height(); }
    PixelBuffer picture(int w, int h) const override
    {
        ++asked;
        largestAsked = std::max(largestAsked.load(), w * h);
        return readable ? whole : PixelBuffer();
    }
};

TEST(SuppliedPicture, DrawsAsThePictureItWouldHoldAndHoldsNoPixels)
{
    auto supplier = std::make_shared<CountingSupplier>();
    supplier->whole = codedPicture(64, 36, ramps);
    const Image held = Image::fromPixelBuffer(supplier->whole);
    const Image supplied = Image::fromSupplier(supplier);
    EXPECT_EQ(supplied.extent().rect(), (Rect{0, 0, 64, 36}));
    EXPECT_EQ(held.heldPixelBytes(), std::size_t(64 * 36 * 4));
    EXPECT_EQ(supplied.heldPixelBytes(), 0u);
    EXPECT_EQ(supplier->asked, 0) << "nothing is read before a render";

    // Through a chain, so that the recipe above the picture is read too.
    auto chain = [](const Image& i) {
        return i.transformed(AffineTransform::scale(0.75, 0.75)).compositedOver(Image::constant({0, 0, 1, 1}));
    };
    const Frame a = renderFloat(chain(held)), b = renderFloat(chain(supplied));
    EXPECT_EQ(largestDifference(a, b), 0.0f);
    EXPECT_GE(supplier->asked, 1);
    EXPECT_EQ(supplier->largestAsked, 64 * 36) << "a render reads the picture whole";
}

TEST(SuppliedPicture, APictureThatCantBeReadFailsTheRender)
{
    auto supplier = std::make_shared<CountingSupplier>();
    supplier->whole = codedPicture(64, 36, ramps);
    supplier->readable = false;
    const ImageContext context;
    auto drawn = context.render(Image::fromSupplier(supplier).compositedOver(Image::constant({0, 0, 0, 1})),
                                {0, 0, 64, 36}, PixelFormat::rgba8, OutputColorSpace::sRGB);
    ASSERT_FALSE(drawn.ok()) << "a photo that can't be read must not draw as black";
    EXPECT_EQ(drawn.error().kind, RenderError::Kind::unavailable);
}

// A working value as the sRGB code it is shown with.
double srgbCode(float linear)
{
    const double l = std::max(0.0f, linear);
    return 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

// A decoder that reduces as it reads averages encoded values: a fine
// texture of black and white pixels comes out mid-grey in codes (0.21 in
// light), where drawn from the whole picture it is half light (code 188).
// What a reduction draws must not depend on how the picture is kept, so a
// supplied picture is read whole for it.
TEST(SuppliedPicture, AReductionDrawsFromTheWholePicture)
{
    auto supplier = std::make_shared<CountingSupplier>();
    supplier->whole = codedPicture(256, 128, [](int x, int y) -> std::array<int, 3> {
        const int v = (x + y) % 2 ? 255 : 0;
        return {v, v, v};
    });
    const Image held = Image::fromPixelBuffer(supplier->whole), supplied = Image::fromSupplier(supplier);
    for (const auto& [w, h] : {std::pair{128, 64}, {32, 16}, {100, 50}}) {
        const PixelBuffer a = reducedOnProcessor(held, w, h, true), b = reducedOnProcessor(supplied, w, h, true);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(supplier->largestAsked, 256 * 128) << "read smaller than whole";
        const float* pa = reinterpret_cast<const float*>(a.row(0, h / 2)) + 4 * (w / 2);
        const float* pb = reinterpret_cast<const float*>(b.row(0, h / 2)) + 4 * (w / 2);
        EXPECT_NEAR(srgbCode(pb[0]), 188, 2) << w << " × " << h;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(pa[k], pb[k]) << w << " × " << h;
    }
    EXPECT_FALSE(reducedOnProcessor(supplied, 256, 128, true)) << "not smaller";
}

} // namespace
} // namespace ravelmoss::image::testing
