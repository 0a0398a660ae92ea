// Person mattes as pictures: fitting a small matte frame to the canvas with
// a clean edge, the subject test on 8-bit masks, and the matte of a picture
// through a detector.

#include "core/effects/vision/PersonMask.h"

#include "EffectTestSupport.h"
#include "platform/image/PixelBuffer.h"
#include "platform/vision/PersonMask.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

// An 8-bit grey mask, rows top first, from a function of (x, y) with y up.
image::PixelBuffer greyMask(int w, int h, const std::function<std::uint8_t(int x, int y)>& value)
{
    auto b = image::PixelBuffer::allocate(w, h, image::PixelFormat::grey8);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            b.row(0, row)[x] = value(x, h - 1 - row);
    return b;
}

image::Image unmanaged(const image::PixelBuffer& b)
{
    return image::Image::fromPixelBuffer(b, image::ColorHandling::unmanaged);
}

// The kernel's edge: smoothstep from 0.3 to 0.7.
float edge(float v)
{
    const float t = std::clamp((v - 0.3f) / 0.4f, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

TEST(PersonMask, refineEnlargesTheMatteAndCutsACleanEdge)
{
    // 16 × 9, white in the left half: enlarged four times onto 64 × 36 the
    // edge lies at x 32. Pixel centres 31.5 and 32.5 read the mask at 7.875
    // and 8.125, between its white (7.5) and black (8.5) columns.
    const auto mask = greyMask(16, 9, [](int x, int) { return x < 8 ? 255 : 0; });
    const image::Image refined = PersonMask::refine(unmanaged(mask), {0, 0, 64, 36});
    EXPECT_EQ(refined.extent().rect(), (Rect{0, 0, 64, 36}));
    const Frame f = render(refined);
    struct Probe { int x; float want; };
    for (const Probe& p : {Probe{2, 1}, Probe{30, 1}, Probe{31, edge(0.625f)}, Probe{32, edge(0.375f)},
                           Probe{33, 0}, Probe{63, 0}})
        expectPixel(f, p.x, 18, {p.want, p.want, p.want, 1}, 0.02f);
}

TEST(PersonMask, refineFitsAMatteWhereverItLiesToTheRectangle)
{
    // A mask lying at (5, 7), half its height white at the bottom, fitted to a
    // rectangle that does not start at the origin.
    const auto mask = greyMask(8, 8, [](int, int y) { return y < 4 ? 255 : 0; });
    const image::Image moved = unmanaged(mask).transformed(AffineTransform::translation(5, 7));
    const Rect rect{16, 4, 32, 24};
    const image::Image refined = PersonMask::refine(moved, rect);
    EXPECT_EQ(refined.extent().rect(), rect);
    const Frame f = render(refined);
    expectPixel(f, 30, 6, {1, 1, 1, 1}, 0.01f);  // low in the rectangle: white
    expectPixel(f, 30, 25, {0, 0, 0, 1}, 0.01f); // high: black
    expectPixel(f, 8, 6, {0, 0, 0, 0}, 0.01f);   // beside the rectangle: nothing
}

TEST(PersonMask, refineSharpensGreysAroundTheMiddle)
{
    struct Case { std::uint8_t value; float want; };
    for (const Case c : {Case{0, 0}, Case{51, 0}, Case{102, 0.15625f}, Case{153, 0.84375f}, Case{204, 1},
                         Case{255, 1}}) {
        const auto mask = greyMask(16, 9, [&](int, int) { return c.value; });
        const Frame f = render(PersonMask::refine(unmanaged(mask), {0, 0, 64, 36}));
        expectPixel(f, 40, 20, {c.want, c.want, c.want, 1}, 0.01f);
    }
}

TEST(PersonMask, refineOfNothingIsOpaqueBlack)
{
    const Frame f = render(PersonMask::refine(image::Image(), {0, 0, 64, 36}));
    expectPixel(f, 10, 10, {0, 0, 0, 1});
}

TEST(PersonMask, hasSubjectCountsOnePixelInSixteen)
{
    // 64 × 64: 256 pixels are read; more than 4096 / 200 = 20 must be found
    // after multiplying by 16, so two lit pixels on the grid are enough.
    struct Case { const char* what; std::function<std::uint8_t(int, int)> value; bool want; };
    const Case cases[] = {
        {"black", [](int, int) { return 0; }, false},
        {"one on the grid", [](int x, int y) { return x == 8 && y == 63 ? 255 : 0; }, false},
        {"two on the grid", [](int x, int y) { return (x == 8 || x == 12) && y == 63 ? 128 : 0; }, true},
        {"just below half", [](int x, int y) { return (x == 8 || x == 12) && y == 63 ? 127 : 0; }, false},
        {"off the grid", [](int x, int y) { return x % 4 == 1 && y % 4 == 2 ? 255 : 0; }, false},
        {"white", [](int, int) { return 255; }, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonMask::hasSubject(greyMask(64, 64, c.value)), c.want) << c.what;
    EXPECT_FALSE(PersonMask::hasSubject(image::PixelBuffer::allocate(64, 64, image::PixelFormat::rgba8)));
    EXPECT_FALSE(PersonMask::hasSubject(image::PixelBuffer()));
}

class ScriptedDetector final : public vision::PersonMask {
public:
    explicit ScriptedDetector(std::optional<image::PixelBuffer> answer) : answer_(std::move(answer)) {}
    std::optional<image::PixelBuffer> subjectMask(const image::Image&) const override { return answer_; }

private:
    std::optional<image::PixelBuffer> answer_;
};

TEST(PersonMask, maskFitsTheDetectorsAnswerToThePicture)
{
    const image::Image picture = solid({0.2f, 0.3f, 0.4f, 1});
    const ScriptedDetector leftHalf(greyMask(16, 9, [](int x, int) { return x < 8 ? 255 : 0; }));
    const auto found = PersonMask::mask(picture, &leftHalf);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->extent().rect(), (Rect{0, 0, 64, 36}));
    const Frame f = render(*found);
    expectPixel(f, 10, 18, {1, 1, 1, 1}, 0.01f);
    expectPixel(f, 50, 18, {0, 0, 0, 1}, 0.01f);

    const ScriptedDetector nobody(std::nullopt);
    EXPECT_FALSE(PersonMask::mask(picture, &nobody).has_value());
    const ScriptedDetector faint(greyMask(16, 9, [](int, int) { return 40; }));
    EXPECT_FALSE(PersonMask::mask(picture, &faint).has_value()) << "too little subject";
    EXPECT_FALSE(PersonMask::mask(solid({1, 1, 1, 1}, 1, 1), &leftHalf).has_value()) << "under 2 × 2";
}

} // namespace
