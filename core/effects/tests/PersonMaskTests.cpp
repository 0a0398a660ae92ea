// Person mattes as pictures: fitting a small matte frame to the canvas with
// a clean edge, the subject test on 8-bit masks, the mattes of a picture
// through a detector (subject mask, fast segmentation, live frames), the
// person cut-out, and how the effect renderer asks for its person.

#include "core/effects/vision/PersonMask.h"

#include "EffectTestSupport.h"
#include "platform/image/PixelBuffer.h"
#include "core/effects/EffectRenderer.h"
#include "platform/vision/PersonMask.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

#include <functional>

namespace personMaskTests {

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

using vision::testing::ScriptedPersonMask;
using Quality = vision::PersonMask::Quality;

TEST(PersonMask, segmentationStretchesTheFastAnswerOverThePictureWithoutSharpening)
{
    // A picture lying at (10, 20); the detector answers grey 204 (0.8) on
    // the left half of a 16 × 9 mask. The raw value survives: the edge
    // kernel would have turned 0.8 into white.
    const image::Image picture = solid({0.2f, 0.3f, 0.4f, 1}).transformed(AffineTransform::translation(10, 20));
    ScriptedPersonMask detector({greyMask(16, 9, [](int x, int) { return x < 8 ? 204 : 0; })});
    const auto found = PersonMask::segmentation(picture, &detector);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->extent().rect(), (Rect{10, 20, 64, 36}));
    ASSERT_EQ(detector.asked().size(), 1u);
    EXPECT_EQ(detector.asked()[0], Quality::fast);
    // The copy is 256 tall, the aspect kept: 64 × 256 / 36 wide, uncropped.
    const Rect shown = detector.shown()[0];
    EXPECT_NEAR(shown.x, 0, 1e-9);
    EXPECT_NEAR(shown.y, 0, 1e-9);
    EXPECT_NEAR(shown.width, 64 * 256.0 / 36, 1e-6);
    EXPECT_NEAR(shown.height, 256, 1e-9);
    const Frame f = render(*found, {10, 20, 64, 36});
    expectPixel(f, 10, 18, {0.8f, 0.8f, 0.8f, 1}, 0.01f);
    expectPixel(f, 50, 18, {0, 0, 0, 1}, 0.01f);
    // Bilinear across the edge: pixel 31 reads the mask at 7.875, between
    // its columns 7 (0.8) and 8 (0).
    expectPixel(f, 31, 18, {0.8f * 0.625f, 0.8f * 0.625f, 0.8f * 0.625f, 1}, 0.01f);

    // 1920 × 1080 is handed over as 455.1 × 256.
    ScriptedPersonMask wide;
    EXPECT_FALSE(PersonMask::segmentation(solid({0, 0, 0, 1}, 1, 1).transformed(AffineTransform::scale(1920, 1080)),
                                          &wide)
                     .has_value());
    ASSERT_EQ(wide.shown().size(), 1u);
    EXPECT_NEAR(wide.shown()[0].width, 1920 * 256.0 / 1080, 1e-6);
    EXPECT_NEAR(wide.shown()[0].height, 256, 1e-9);
}

TEST(PersonMask, segmentFrameAsksABalancedSegmentationOfACopyAtMost384Tall)
{
    struct Case {
        double w, h;
        Rect copy;
    };
    // round(1920 × 384 / 1080) = round(682.67) = 683; pictures up to 384
    // tall keep their own size.
    for (const Case c : {Case{1920, 1080, {0, 0, 683, 384}}, Case{200, 100, {0, 0, 200, 100}},
                         Case{300, 384, {0, 0, 300, 384}}}) {
        ScriptedPersonMask detector;
        const image::Image picture = solid({0.5f, 0.5f, 0.5f, 1}, 1, 1).transformed(AffineTransform::scale(c.w, c.h));
        EXPECT_FALSE(PersonMask::segmentFrame(picture, &detector).has_value());
        ASSERT_EQ(detector.shown().size(), 1u);
        EXPECT_EQ(detector.shown()[0], c.copy) << c.w << " × " << c.h;
        EXPECT_EQ(detector.asked()[0], Quality::balanced);
    }

    // The answer is refined to the frame's extent: grey 204 turns white.
    const image::Image picture = solid({0.2f, 0.3f, 0.4f, 1}).transformed(AffineTransform::translation(-8, 4));
    ScriptedPersonMask detector({greyMask(16, 9, [](int x, int) { return x < 8 ? 204 : 0; })});
    const auto found = PersonMask::segmentFrame(picture, &detector);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->extent().rect(), (Rect{-8, 4, 64, 36}));
    const Frame f = render(*found, {-8, 4, 64, 36});
    expectPixel(f, 10, 18, {1, 1, 1, 1}, 0.01f);
    expectPixel(f, 50, 18, {0, 0, 0, 1}, 0.01f);
}

TEST(PersonMask, theFastAndLiveMattesAreNoneWithoutASubject)
{
    const image::Image picture = solid({0.2f, 0.3f, 0.4f, 1});
    using Maker = std::optional<image::Image> (*)(const image::Image&, const vision::PersonMask*);
    for (const Maker make : {Maker(&PersonMask::segmentation), Maker(&PersonMask::segmentFrame)}) {
        ScriptedPersonMask nobody;
        EXPECT_FALSE(make(picture, &nobody).has_value());
        ScriptedPersonMask faint({greyMask(16, 9, [](int, int) { return 127; })});
        EXPECT_FALSE(make(picture, &faint).has_value()) << "too little subject";
        ScriptedPersonMask everyone({greyMask(16, 9, [](int, int) { return 255; })});
        EXPECT_FALSE(make(solid({1, 1, 1, 1}, 1, 1), &everyone).has_value()) << "under 2 × 2";
        EXPECT_FALSE(make(image::Image::constant({1, 1, 1, 1}), &everyone).has_value()) << "infinite";
        EXPECT_TRUE(everyone.shown().empty()) << "the detector is not asked about pictures it cannot see";
    }
}

// The cut-out's fixture: red on the left half, blue on the right, and a
// white person standing across the middle (x 162…350, y 96…192 of
// 512 × 288). The matte stops 2 pixels inside the person on each side, so
// that a fringe of the person's colour lies outside it.
RGBA scene(int x, int y)
{
    if (x >= 162 && x < 350 && y >= 96 && y < 192)
        return {1, 1, 1, 1};
    return x < 256 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1};
}

RGBA sceneMatte(int x, int y)
{
    const float v = x >= 164 && x < 348 && y >= 98 && y < 190 ? 1.0f : 0.0f;
    return {v, v, v, 1};
}

TEST(PersonMask, cutoutFillsThePersonFromTheSurroundingBackground)
{
    const Rect E{0, 0, 512, 288};
    const image::Image plate = PersonMask::cutout(picture(512, 288, scene), picture(512, 288, sceneMatte));
    EXPECT_EQ(plate.extent().rect(), E);
    const Frame f = render(plate, E);
    // Far from the person the picture is untouched.
    expectPixel(f, 20, 20, {1, 0, 0, 1});
    expectPixel(f, 500, 260, {0, 0, 1, 1});
    // Inside the hole no white survives (green would show it), and each
    // side is filled from its own background.
    for (const auto& [x, y] : {std::pair{170, 144}, std::pair{200, 110}, std::pair{256, 144}, std::pair{340, 180}})
        EXPECT_LT(f.at(x, y)[1], 0.05f) << x << ", " << y;
    EXPECT_GT(f.at(175, 144)[0], f.at(175, 144)[2] + 0.5f);
    EXPECT_GT(f.at(335, 144)[2], f.at(335, 144)[0] + 0.5f);
    for (const auto& [x, y] : {std::pair{175, 144}, std::pair{335, 144}, std::pair{256, 144}})
        EXPECT_NEAR(f.at(x, y)[3], 1, 1e-3f);
    // The matte is widened by 0.004 × 288 = 1.15 quarter-size pixels, so
    // the person's fringe just outside it goes too.
    EXPECT_LT(f.at(162, 144)[1], 0.1f);
    EXPECT_LT(f.at(349, 144)[1], 0.1f);
}

TEST(PersonMask, cutoutWithABlackMatteIsThePictureWhereverItLies)
{
    const Rect E{40, -24, 512, 288};
    const auto move = AffineTransform::translation(E.x, E.y);
    const image::Image source = picture(512, 288, scene).transformed(move);
    const image::Image black = solid({0, 0, 0, 1}, 512, 288).transformed(move);
    const image::Image plate = PersonMask::cutout(source, black);
    EXPECT_EQ(plate.extent().rect(), E);
    EXPECT_EQ(largestDifference(render(plate, E), render(source, E)), 0.0f);

    // A matte of the person, moved along with the picture, still removes it.
    const image::Image moved = PersonMask::cutout(source, picture(512, 288, sceneMatte).transformed(move));
    EXPECT_EQ(moved.extent().rect(), E);
    const Frame f = render(moved, E);
    EXPECT_LT(f.at(256, 144)[1], 0.05f);
    expectPixel(f, 20, 20, {1, 0, 0, 1});
}

Effect kindOf(EffectKind::Value kind)
{
    return Effect::make(UUID(), kind);
}

EffectRenderer::Request requestWith(const image::Image& input, std::shared_ptr<const vision::PersonMask> detector)
{
    EffectRenderer::Request r;
    r.image = input;
    r.rect = input.extent().rect();
    r.height = r.rect.height;
    r.time = 1;
    r.detector = std::move(detector);
    return r;
}

TEST(PersonMask, theEffectRendererAsksTheFastMatteOnlyForParticlesAndWeather)
{
    struct Case {
        EffectKind::Value kind;
        std::optional<Quality> want; // none: the subject mask
    };
    const Case cases[] = {
        {EffectKind::bubbles, Quality::fast},   {EffectKind::snowfall, Quality::fast},
        {EffectKind::groundFog, Quality::fast}, {EffectKind::mirrorBall, Quality::fast},
        {EffectKind::thermal, std::nullopt},    {EffectKind::spotlight, std::nullopt},
        {EffectKind::bokeh, std::nullopt},      {EffectKind::goldenHour, std::nullopt},
    };
    const image::Image input = solid({0.4f, 0.4f, 0.4f, 1});
    for (const Case& c : cases) {
        const auto detector = std::make_shared<ScriptedPersonMask>(
            std::vector<std::optional<image::PixelBuffer>>{greyMask(16, 9, [](int x, int) { return x < 8 ? 255 : 0; })});
        (void)render(EffectRenderer::render(kindOf(c.kind), requestWith(input, detector)).cropped(input.extent().rect()));
        ASSERT_EQ(detector->asked().size(), 1u) << kindOf(c.kind).kind.rawValue();
        EXPECT_EQ(detector->asked()[0], c.want) << kindOf(c.kind).kind.rawValue();
    }
    // A matte given by the caller is used as it is: nobody is asked.
    const auto quiet = std::make_shared<ScriptedPersonMask>();
    auto given = requestWith(input, quiet);
    given.matte = solid({1, 1, 1, 1});
    (void)render(EffectRenderer::render(kindOf(EffectKind::thermal), given).cropped(input.extent().rect()));
    EXPECT_TRUE(quiet->shown().empty());
}

TEST(PersonMask, bokehKeepsThePersonsColourOutOfTheBlurredBackground)
{
    // Blue around a white person (x 192…320 of 512 × 288, y 64…224); the
    // matte covers the person. The blur's radius is 0.03 × 288 = 8.64:
    // blurring the picture as it is would spread white into the blue up to
    // several pixels beside the person.
    const auto person = [](int x, int y) { return x >= 192 && x < 320 && y >= 64 && y < 224; };
    const image::Image input = picture(512, 288, [&](int x, int y) -> RGBA {
        return person(x, y) ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 1, 1};
    });
    const image::Image matte = picture(512, 288, [&](int x, int y) -> RGBA {
        const float v = person(x, y) ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    auto request = requestWith(input, std::make_shared<ScriptedPersonMask>());
    request.matte = matte;
    Effect bokeh = kindOf(EffectKind::bokeh);
    bokeh.parameters["radius"] = 1;
    const Rect E{0, 0, 512, 288};
    const Frame f = render(EffectRenderer::render(bokeh, request).cropped(E), E);
    expectPixel(f, 256, 144, {1, 1, 1, 1}, 0.01f); // the sharp person
    for (const int x : {184, 188, 190, 191, 320, 321, 324, 328})
        EXPECT_LT(f.at(x, 144)[1], 0.03f) << "white bled into the background at x " << x;
    expectPixel(f, 40, 144, {0, 0, 1, 1}, 0.01f);
}

} // namespace

} // namespace personMaskTests
