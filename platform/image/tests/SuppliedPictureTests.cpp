#include "platform/image/LightBlockReduction.h"
#include "platform/image/PictureSupplier.h"
#include "platform/image/ProcessorReduction.h"

#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace ravelmoss::image::testing {
namespace {

// An 8-bit sRGB picture of `w` × `h`, every pixel's codes a function of
// where it lies, top row first.
PixelBuffer codedPicture(int w, int h, const std::function<std::array<int, 3>(int x, int y)>& code)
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
// What an export's reduction draws must not depend on how the picture is
// kept, so a supplied picture is read whole for it.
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

// Reads its picture reduced in light by the largest power of two that
// keeps it as large as asked, as a photo's reader does, and says how many
// pixels it gave.
struct ReducingSupplier : PictureSupplier {
    PixelBuffer whole;
    mutable std::atomic<int> largestGiven{0};
    int width() const override { return whole.width(); }
    int height() const override { return whole.height(); }
    PixelBuffer picture(int w, int h) const override
    {
        int factor = 1;
        while (factor < 8 && (whole.width() + 2 * factor - 1) / (2 * factor) >= w
               && (whole.height() + 2 * factor - 1) / (2 * factor) >= h)
            factor *= 2;
        PixelBuffer given = reducedInLight(whole, factor);
        largestGiven = std::max(largestGiven.load(), given.width() * given.height());
        return given;
    }
};

// A preview's reduction reads the picture reduced in light to no less
// than twice its own size (one and a half times where twice would be the
// whole), then filters as from the whole: it looks as the reduction of the
// whole picture does within a code, fine texture and all, at a fraction of
// the pixels. A checker of black and white on the left (where a reduction
// of codes would be 60 codes darker), ramps on the right, at sizes that
// read a half, a quarter and an eighth of the picture, some not dividing
// it evenly (510 × 254).
TEST(SuppliedPicture, APreviewReductionReadsLessAndLooksAsTheWhole)
{
    struct Case {
        int pictureWidth, pictureHeight, w, h, readWidth, readHeight;
    };
    const Case cases[] = {{512, 256, 128, 64, 256, 128}, {512, 256, 60, 30, 128, 64}, {510, 254, 100, 50, 255, 127},
                          {512, 256, 30, 15, 64, 32},   {512, 256, 170, 85, 256, 128}, {512, 256, 171, 86, 512, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictureWidth) + " × " + std::to_string(c.pictureHeight) + " to "
                     + std::to_string(c.w) + " × " + std::to_string(c.h));
        auto supplier = std::make_shared<ReducingSupplier>();
        const int split = c.pictureWidth / 2;
        supplier->whole = codedPicture(c.pictureWidth, c.pictureHeight, [split](int x, int y) -> std::array<int, 3> {
            if (x < split) {
                const int v = (x + y) % 2 ? 255 : 0;
                return {v, v, v};
            }
            return {(x - split) * 255 / split, y, 120};
        });
        const Image held = Image::fromPixelBuffer(supplier->whole), supplied = Image::fromSupplier(supplier);
        const PixelBuffer a = reducedOnProcessor(held, c.w, c.h, true);
        const PixelBuffer b = reducedOnProcessor(supplied, c.w, c.h, true, SuppliedRead::atTwiceTheSize);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(b.width(), c.w);
        ASSERT_EQ(b.height(), c.h);
        EXPECT_EQ(supplier->largestGiven, c.readWidth * c.readHeight) << "read at no less than twice the size, no larger";
        // Probes over each half, away from where they meet and from the
        // picture's edges (top row first).
        for (int i = 1; i < 8; ++i)
            for (int j = 1; j < 8; ++j) {
                const int x = (i < 4 ? i * c.w / 10 : c.w / 2 + (i - 3) * c.w / 10), y = j * c.h / 8;
                const float* pa = reinterpret_cast<const float*>(a.row(0, y)) + 4 * x;
                const float* pb = reinterpret_cast<const float*>(b.row(0, y)) + 4 * x;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(srgbCode(pb[k]), srgbCode(pa[k]), 1.0) << "at " << x << ", " << y << " channel " << k;
                EXPECT_NEAR(pb[3], 1.0f, 1e-4f);
                if (i < 4) {
                    EXPECT_NEAR(srgbCode(pb[0]), 188, 2) << "the checker at " << x << ", " << y;
                }
            }
    }
}

} // namespace
} // namespace ravelmoss::image::testing
