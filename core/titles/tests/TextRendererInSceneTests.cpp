#include "core/titles/TextRenderer.h"

#include "core/titles/ZoomHole.h"
#include "core/titles/tests/TitleTestSupport.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace textRendererInSceneTests {
namespace {

using testing::linearFromSRGB;
using testing::plainTitle;

// A picture whose red is x / width and green y / height at every point
// (image space), so that a probe tells where a pixel was read from.
image::Image ramp(int w, int h)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgbaFloat);
    for (int row = 0; row < h; ++row) {
        auto* p = reinterpret_cast<float*>(b.row(0, row));
        for (int x = 0; x < w; ++x) {
            p[4 * x] = (x + 0.5f) / float(w);
            p[4 * x + 1] = (float(h - 1 - row) + 0.5f) / float(h);
            p[4 * x + 2] = 0;
            p[4 * x + 3] = 1;
        }
    }
    return image::Image::fromPixelBuffer(b, image::ColorHandling::unmanaged);
}

image::Image grey(float level, double w, double h)
{
    return image::Image::constant({level, level, level, 1}).cropped({0, 0, w, h});
}

TextEffect effect(TextEffectKind kind, std::int64_t start, std::int64_t duration,
                  std::map<std::string, double> parameters = {})
{
    TextEffect e = TextEffect::make(UUID::random(), kind, start, duration, 10);
    for (auto& [key, value] : parameters)
        e.parameters[key] = value;
    return e;
}

// The slam jolt moves and zooms the picture by the damped wobble of each
// landing, worked out here for one unit landing at 0.35 of its length.
TEST(TitleSlam, JoltShakesThePictureAsTheUnitLands)
{
    const double w = 64, h = 36;
    TextOverlay title = plainTitle("I", 0.5);
    TextEffect slam = effect(TextEffectKind::slam, 10, 20, {{"jolt", 1}, {"by", 0}});
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 200;
    slam.id = UUID(bytes);
    title.effects = std::vector{slam};
    image::Image picture = ramp(64, 36);

    // Units: one; length 20, so it lands at 7 frames. Three frames later:
    const double t = 3, s = 200;
    double e = std::exp(-t / 6);
    double hash = 43758.5453 * std::sin(0.137 * s + 469.398);
    double X = e * std::sin(1.2 * t) * (hash - std::floor(hash) - 0.5);
    double Y = e * std::cos(0.95 * t);
    double z = 1 + 0.12 * std::min(e, 1.0);
    image::Image jolted = TextRenderer::slamJolt(title, picture, 20, w, h);
    testing::Frame f = testing::render(jolted, {0, 0, w, h});
    for (Point p : {Point{32.5, 18.5}, Point{20.5, 10.5}, Point{44.5, 25.5}}) {
        // Inverse of translate(c + shift) · scale(z) · translate(−c).
        double qx = (p.x - (32 + 0.05 * h * X)) / z + 32;
        double qy = (p.y - (18 - 0.05 * h * Y)) / z + 18;
        auto got = f.at(p.x, p.y);
        EXPECT_NEAR(got[0], std::clamp(qx, 0.5, 63.5) / 64, 0.004) << p.x << "," << p.y;
        EXPECT_NEAR(got[1], std::clamp(qy, 0.5, 35.5) / 36, 0.004) << p.x << "," << p.y;
    }
    // Still: before the landing, before the effect, long after, and with no jolt.
    EXPECT_EQ(TextRenderer::slamJolt(title, picture, 16, w, h).node(), picture.node());
    EXPECT_EQ(TextRenderer::slamJolt(title, picture, 5, w, h).node(), picture.node());
    EXPECT_EQ(TextRenderer::slamJolt(title, picture, 200, w, h).node(), picture.node());
    (*title.effects)[0].parameters["jolt"] = 0;
    EXPECT_EQ(TextRenderer::slamJolt(title, picture, 20, w, h).node(), picture.node());
}

// Behind the subject: where the mask is white the picture without the title
// shows, in proportion to the level.
TEST(TitleBehindSubject, SubjectStandsInFrontInProportionToTheLevel)
{
    const double w = 64, h = 36;
    TextOverlay title = plainTitle("I", 0.6);
    title.effects = std::vector{effect(TextEffectKind::behindSubject, 8, 50)};
    const std::int64_t frame = 11;
    double level = title.behindSubjectLevel(frame);
    ASSERT_GT(level, 0.1);
    ASSERT_LT(level, 0.9);
    image::Image background = grey(0.2f, w, h);
    image::Image subject = image::Image::constant({1, 1, 1, 1}).cropped({0, 0, 32, h}); // left half

    image::Image withMask = TextRenderer::renderInScene(title, background, frame, 30, subject, w, h);
    image::Image without = TextRenderer::renderInScene(title, background, frame, 30, std::nullopt, w, h);
    testing::Frame masked = testing::render(withMask, {0, 0, w, h});
    testing::Frame plain = testing::render(without, {0, 0, w, h});
    Rect bar = plain.where(0, 0.99f);
    ASSERT_FALSE(bar.isEmpty());
    ASSERT_LT(bar.maxX(), 40);
    ASSERT_GT(bar.minX(), 24);
    // Left of the middle the subject covers part of the letter, right of it not.
    double leftX = std::min(31.5, bar.midX()), rightX = std::max(32.5, bar.midX());
    EXPECT_NEAR(masked.at(leftX, bar.midY())[0], (1 - level) * 1.0 + level * 0.2, 0.01);
    EXPECT_NEAR(masked.at(rightX, bar.midY())[0], 1.0, 0.01);
    EXPECT_NEAR(plain.at(leftX, bar.midY())[0], 1.0, 0.01);
    EXPECT_NEAR(masked.at(5, 5)[0], 0.2, 0.005);
}

// The zoom-through colour fills the frame but the letters at the first
// frame, over the shot at nearly 110 %; at the last frame the shot shows
// untouched; outside the span nothing happens.
TEST(TitleZoomThrough, ColourOpensOntoTheShot)
{
    const double w = 320, h = 180;
    TextOverlay title = plainTitle("I", 0.7);
    title.effects = std::vector{effect(TextEffectKind::zoomThrough, 0, 30, {{"hold", 0}})};
    image::Image picture = ramp(320, 180);

    auto hole = ZoomHole::find(TextRenderer::shapeLook(title), TextRenderer::bounds(TextRenderer::shapeLook(title), w, h), w, h);
    ASSERT_TRUE(hole);
    testing::Frame first = testing::render(TextRenderer::renderInScene(title, picture, 0, 30, std::nullopt, w, h),
                                           {0, 0, w, h});
    auto corner = first.at(5, 5);
    EXPECT_NEAR(corner[0], 1.0, 0.01);
    EXPECT_NEAR(corner[1], linearFromSRGB(0.23), 0.01);
    EXPECT_NEAR(corner[2], linearFromSRGB(0.42), 0.01);
    // Through the letter: the shot scaled about its centre by 1 + 0.1 (1 − e).
    double p = 1.0 / 30, e = p * p * (1.6 - 0.6 * p), grow = 1 + 0.1 * (1 - e);
    Point at = hole->place;
    auto through = first.at(at.x, at.y);
    EXPECT_NEAR(through[0], (160 + (std::floor(at.x) + 0.5 - 160) / grow) / 320, 0.01);

    testing::Frame last = testing::render(TextRenderer::renderInScene(title, picture, 29, 30, std::nullopt, w, h),
                                          {0, 0, w, h});
    EXPECT_NEAR(last.at(5, 5)[0], 5.5 / 320, 0.002);
    EXPECT_NEAR(last.at(200, 100)[1], 100.5 / 180, 0.002);

    EXPECT_EQ(TextRenderer::renderInScene(title, picture, 45, 30, std::nullopt, w, h).node(), picture.node());
    // With a neon sign as well only the zoom-through look is drawn.
    title.effects->push_back(effect(TextEffectKind::neonSign, 0, 100, {{"tubes", 1}}));
    EXPECT_EQ(TextRenderer::renderInScene(title, picture, 45, 30, std::nullopt, w, h).node(), picture.node());
}

// Glass over an even picture, once the letters have settled: inside a thick
// stroke, away from its edges, the shot is only brightened (×1.04 + 0.035);
// away from the letters the picture is untouched; highlights pass white only
// on HDR frames.
TEST(TitleGlassLetters, LettersBrightenWhatIsSeenThroughThem)
{
    const double w = 640, h = 360;
    TextOverlay title = plainTitle("I", 0.6);
    title.effects = std::vector{effect(TextEffectKind::glassLetters, 0, 40, {{"frost", 0}})};
    Rect box = TextRenderer::bounds(title, w, h);
    auto bitmap = TextRenderer::bitmap(title, w, h);
    ASSERT_TRUE(bitmap);
    // The stroke's middle, from the bitmap's own ink.
    int left = -1, right = -1, row = bitmap->height / 2;
    for (int x = 0; x < bitmap->width; ++x)
        if (bitmap->sample(x, row).alpha > 0.99) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GT(right - left, 20);
    Point middle{box.x + (left + right + 1) / 2.0, box.y + row + 0.5};

    testing::Frame dim = testing::render(TextRenderer::renderInScene(title, grey(0.3f, w, h), 50, 30, std::nullopt, w, h),
                                         {0, 0, w, h});
    EXPECT_NEAR(dim.at(middle.x, middle.y)[0], 0.3 * 1.04 + 0.035, 0.01);
    EXPECT_NEAR(dim.at(10, 10)[0], 0.3, 0.002);

    testing::Frame sdr = testing::render(TextRenderer::renderInScene(title, grey(0.98f, w, h), 50, 30, std::nullopt, w, h),
                                         {0, 0, w, h});
    EXPECT_NEAR(sdr.at(middle.x, middle.y)[0], 1.0, 0.002);
    image::RenderHeadroomScope hdr(2.0);
    testing::Frame bright = testing::render(
        TextRenderer::renderInScene(title, grey(0.98f, w, h), 50, 30, std::nullopt, w, h), {0, 0, w, h});
    EXPECT_NEAR(bright.at(middle.x, middle.y)[0], 0.98 * 1.04 + 0.035, 0.01);
}

// Neon: the scene dims by "dim" once the tubes are lit; lit tubes burn
// towards white, brighter on HDR frames; a later sign takes over from its
// start.
TEST(TitleNeonSign, LitTubesDimTheSceneAndBurnTowardsWhite)
{
    const double w = 640, h = 360;
    TextOverlay title = plainTitle("I", 0.6);
    TextEffect sign = effect(TextEffectKind::neonSign, 0, 30, {{"tubes", 1}, {"dim", 0.5}});
    title.effects = std::vector{sign};
    image::Image picture = grey(0.4f, w, h);
    Rect box = TextRenderer::bounds(title, w, h);
    Point middle{box.midX(), box.midY()};

    testing::Frame before = testing::render(TextRenderer::renderInScene(title, picture, 0, 30, std::nullopt, w, h),
                                            {0, 0, w, h});
    testing::Frame lit = testing::render(TextRenderer::renderInScene(title, picture, 40, 30, std::nullopt, w, h),
                                         {0, 0, w, h});
    EXPECT_NEAR(before.at(3, 3)[0], 0.4, 0.01);
    EXPECT_NEAR(lit.at(3, 3)[0], 0.4 * 0.5, 0.01);
    double pink[3] = {1, linearFromSRGB(0.23), linearFromSRGB(0.42)};
    auto tube = lit.at(middle.x, middle.y);
    ASSERT_GT(tube[3], 0.99);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(tube[c], 0.28 * pink[c] + 0.72, 0.01) << c;

    {
        image::RenderHeadroomScope hdr(2.0);
        testing::Frame bright = testing::render(
            TextRenderer::renderInScene(title, picture, 40, 30, std::nullopt, w, h), {0, 0, w, h});
        EXPECT_NEAR(bright.at(middle.x, middle.y)[1], 2 * (0.28 * pink[1] + 0.72), 0.02);
    }

    TextEffect green = effect(TextEffectKind::neonSign, 50, 30, {{"tubes", 1}});
    green.color = RGBAColor{0, 1, 0, 1};
    title.effects->push_back(green);
    testing::Frame first = testing::render(TextRenderer::renderInScene(title, picture, 45, 30, std::nullopt, w, h),
                                           {0, 0, w, h});
    testing::Frame second = testing::render(TextRenderer::renderInScene(title, picture, 99, 30, std::nullopt, w, h),
                                            {0, 0, w, h});
    EXPECT_NEAR(first.at(middle.x, middle.y)[0], 0.28 + 0.72, 0.01);
    EXPECT_NEAR(second.at(middle.x, middle.y)[0], 0.72, 0.01);
    EXPECT_NEAR(second.at(middle.x, middle.y)[1], 1.0, 0.01);
}

TEST(TitleZoomHole, LiesOnTheStrokeNearestTheMiddle)
{
    const double w = 320, h = 180;
    TextOverlay title = TextRenderer::shapeLook(plainTitle("I", 0.5));
    Rect box = TextRenderer::bounds(title, w, h);
    auto bitmap = TextRenderer::bitmap(title, w, h);
    ASSERT_TRUE(bitmap);
    int row = bitmap->height / 2, left = -1, right = -1;
    for (int x = 0; x < bitmap->width; ++x)
        if (bitmap->sample(x, row).alpha >= 0.5) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GT(right, left);
    auto hole = ZoomHole::find(title, box, w, h);
    ASSERT_TRUE(hole);
    EXPECT_NEAR(hole->place.x, box.x + (left + right) / 2.0, 1.0);
    EXPECT_NEAR(hole->place.y, box.midY(), 1.5);
    EXPECT_NEAR(hole->radius, (right - left + 1) / 2.0, 1.0);
    // Found again from the cache.
    EXPECT_EQ(ZoomHole::find(title, box, w, h), hole);

    TextOverlay blank = TextRenderer::shapeLook(plainTitle("   ", 0.5));
    EXPECT_FALSE(ZoomHole::find(blank, TextRenderer::bounds(blank, w, h), w, h));
}

// Every kernel the titles use compiles and renders finite pixels, through
// every way its pictures can be decoded and written.
class TitleKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(TitleKernels, CompileAndRenderFinitePixels)
{
    for (const image::KernelProblem& problem : image::checkKernels({"zoomThrough", "glassLetters", "neonSign"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, TitleKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace textRendererInSceneTests
} // namespace ravelmoss
