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

// Reads a picture reduced by a power of two, as a JPEG decoder scales while
// reading, and says which factor it was asked for.
struct ReducingSupplier : PictureSupplier {
    PixelBuffer whole;
    mutable std::atomic<int> factor{0};
    int width() const override { return whole.width(); }
    int height() const override { return whole.height(); }
    PixelBuffer picture(int w, int h) const override
    {
        int k = 1;
        while (k < 8 && whole.width() / (2 * k) >= w && whole.height() / (2 * k) >= h) k *= 2;
        factor = k;
        if (k == 1) return whole;
        const int rw = whole.width() / k, rh = whole.height() / k;
        PixelBuffer out = PixelBuffer::allocate(rw, rh, PixelFormat::rgba8, whole.tags());
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x)
                std::memcpy(out.row(0, y) + 4 * x, whole.row(0, y * k) + 4 * x * k, 4);
        return out;
    }
};

// A working value as the sRGB code it is shown with.
double srgbCode(float linear)
{
    const double l = std::max(0.0f, linear);
    return 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

TEST(SuppliedPicture, AReductionReadsThePictureNoLargerThanItNeeds)
{
    // Flat quarters: a reduced read of them has the same colours, so the
    // reductions agree wherever a probe lies away from the edges.
    auto supplier = std::make_shared<ReducingSupplier>();
    supplier->whole = codedPicture(512, 256, [](int x, int y) -> std::array<int, 3> {
        return x < 256 ? (y < 128 ? std::array{200, 40, 30} : std::array{255, 255, 255})
                       : (y < 128 ? std::array{20, 60, 220} : std::array{0, 0, 0});
    });
    const Image held = Image::fromPixelBuffer(supplier->whole), supplied = Image::fromSupplier(supplier);
    struct Case {
        int w, h, factor;
    };
    for (const Case c : {Case{256, 128, 2}, Case{128, 64, 4}, Case{80, 40, 4}, Case{32, 16, 8}, Case{400, 200, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + " × " + std::to_string(c.h));
        const PixelBuffer fromHeld = reducedOnProcessor(held, c.w, c.h, true);
        const PixelBuffer fromSupplied = reducedOnProcessor(supplied, c.w, c.h, true);
        ASSERT_TRUE(fromHeld && fromSupplied);
        EXPECT_EQ(supplier->factor, c.factor);
        ASSERT_EQ(fromSupplied.width(), c.w);
        ASSERT_EQ(fromSupplied.height(), c.h);
        // The middle of each quarter (top row first).
        for (const auto& [x, y] : {std::pair{c.w / 4, c.h / 4}, {3 * c.w / 4, c.h / 4}, {c.w / 4, 3 * c.h / 4},
                                   {3 * c.w / 4, 3 * c.h / 4}}) {
            const float* a = reinterpret_cast<const float*>(fromHeld.row(0, y)) + 4 * x;
            const float* b = reinterpret_cast<const float*>(fromSupplied.row(0, y)) + 4 * x;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(srgbCode(a[k]), srgbCode(b[k]), 2.0) << "at " << x << ", " << y;
            EXPECT_NEAR(a[3], b[3], 1e-4f);
        }
    }
    // Asked for its own size, a supplied picture is not reduced at all.
    EXPECT_FALSE(reducedOnProcessor(supplied, 512, 256, true));
}

} // namespace
} // namespace ravelmoss::image::testing
