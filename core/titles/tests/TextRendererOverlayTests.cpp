#include "core/titles/TextRenderer.h"

#include "core/titles/tests/TitleTestSupport.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace textRendererOverlayTests {
namespace {

using testing::plainTitle;

Rect canvasBox(const Rect& frame, double h) { return {frame.x, h - frame.maxY(), frame.width, frame.height}; }

// A shadow falls on the side its offsets say: positive right and down.
struct ShadowCase {
    double offsetX, offsetY;
};
class TitleShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(TitleShadow, FallsOnTheSideItsOffsetSays)
{
    const double w = 1920, h = 1080;
    TextOverlay title = plainTitle("I", 0.2);
    title.color = {1, 0, 0, 1};
    title.shadow = true;
    title.shadowColor = RGBAColor{0, 0, 1, 1};
    title.shadowRadius = 2;
    title.shadowOffsetX = GetParam().offsetX;
    title.shadowOffsetY = GetParam().offsetY;
    auto drawn = TextRenderer::renderOverlay(title, 10, 30, w, h);
    ASSERT_TRUE(drawn);
    Rect box = canvasBox(TextRenderer::frame(title, w, h), h);
    testing::Frame f = testing::render(*drawn, box.insetBy(-4, -4).integral());
    Rect letter = f.where(0, 0.9f);
    ASSERT_FALSE(letter.isEmpty());
    // 2 % of 1080 is 21.6 pixels: probe 10 pixels beyond the bar's edge on
    // the side the shadow falls and on the other side.
    double sx = GetParam().offsetX > 0 ? 1 : -1, sy = GetParam().offsetY > 0 ? -1 : 1; // image y is up
    Point shadowed{sx > 0 ? letter.maxX() + 10 : letter.minX() - 10, letter.midY() + sy * 10};
    Point clear{sx > 0 ? letter.minX() - 10 : letter.maxX() + 10, letter.midY() - sy * 10};
    EXPECT_GT(f.at(shadowed.x, shadowed.y)[2], 0.9);
    EXPECT_LT(f.at(clear.x, clear.y)[3], 0.01);
    // The shadow is under the letter, which stays red.
    EXPECT_LT(f.at(letter.midX(), letter.midY())[2], 0.01);
}

INSTANTIATE_TEST_SUITE_P(Offsets, TitleShadow,
                         ::testing::Values(ShadowCase{0.02, 0.02}, ShadowCase{-0.02, -0.02}, ShadowCase{0.02, -0.02}));

// At its entrance, middle and exit frames an animated title shows the
// model's appearance of that frame: its fade, slide and pop.
TEST(TitleOverlay, AnimatedTitleMatchesTheAppearanceOfEachFrame)
{
    const double w = 640, h = 360;
    TextOverlay title = plainTitle("I", 0.3);
    title.fadeIn = 10;
    title.animationIn = TitleAnimation::slideLeft;
    title.fadeOut = 10;
    title.animationOut = TitleAnimation::pop;
    auto reference = TextRenderer::renderOverlay(title, 50, 30, w, h);
    ASSERT_TRUE(reference);
    testing::Frame still = testing::render(*reference, {0, 0, w, h});
    Rect bar = still.where(3, 0.5f);
    ASSERT_FALSE(bar.isEmpty());

    for (std::int64_t frame : {4, 50, 95}) {
        TitleAppearance a = title.appearance(frame);
        if (frame == 4) {
            ASSERT_NE(a.offsetX, 0);
            ASSERT_LT(a.opacity, 1);
        }
        if (frame == 95) {
            ASSERT_NE(a.scale, 1);
        }
        auto drawn = TextRenderer::renderOverlay(title, frame, 30, w, h);
        ASSERT_TRUE(drawn) << frame;
        testing::Frame f = testing::render(*drawn, {0, 0, w, h});
        Rect ink = f.where(3, 0.5f * float(a.opacity));
        ASSERT_FALSE(ink.isEmpty()) << frame;
        // Scaled about the title's centre, then moved by the offsets.
        Rect box = canvasBox(TextRenderer::frame(title, w, h), h);
        double cx = box.midX() + (bar.midX() - box.midX()) * a.scale + w * a.offsetX;
        double cy = box.midY() + (bar.midY() - box.midY()) * a.scale - h * a.offsetY;
        EXPECT_NEAR(ink.midX(), cx, 1.5) << frame;
        EXPECT_NEAR(ink.midY(), cy, 1.5) << frame;
        EXPECT_NEAR(ink.height, bar.height * a.scale, 2.5) << frame;
        EXPECT_NEAR(f.at(ink.midX(), ink.midY())[3], a.opacity, 0.02) << frame;
    }
}

TEST(TitleOverlay, RotationTurnsTheTitleClockwiseAboutItsCentre)
{
    const double w = 640, h = 360;
    TextOverlay title = plainTitle("I", 0.3);
    title.rotation = 90;
    auto drawn = TextRenderer::renderOverlay(title, 10, 30, w, h);
    ASSERT_TRUE(drawn);
    testing::Frame f = testing::render(*drawn, {0, 0, w, h});
    Rect ink = f.where(3, 0.5f);
    EXPECT_GT(ink.width, 3 * ink.height);
    EXPECT_NEAR(ink.midY(), h / 2, 3);
}

// White letters over an HLG frame stay at the working space's white, which
// HLG writes at three quarters of its signal: titles don't glare.
TEST(TitleOverlay, WhiteTitleOverHLGKeepsReferenceWhite)
{
    image::RenderHeadroomScope hdr(2.0);
    TextOverlay title = plainTitle("I", 0.6);
    auto drawn = TextRenderer::renderOverlay(title, 10, 30, 64, 36);
    ASSERT_TRUE(drawn);
    image::Image frame = drawn->compositedOver(image::Image::constant({0.05f, 0.05f, 0.05f, 1}).cropped({0, 0, 64, 36}));
    testing::Frame linear = testing::render(frame, {0, 0, 64, 36});
    Rect bar = linear.where(0, 0.99f);
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_NEAR(linear.at(bar.midX(), bar.midY())[0], 1.0, 0.005);
    testing::Frame hlg = testing::render(frame, {0, 0, 64, 36}, image::OutputColorSpace::hlg);
    EXPECT_NEAR(hlg.at(bar.midX(), bar.midY())[0], 0.75, 0.01);
}

// Particle effects own the title during their frames; until that drawing
// exists those frames draw nothing, and the ordinary title shows elsewhere.
// The frames a particle effect owns draw its particles instead of the flat
// title: an exit from its start on (whole at its first frame, gone at its
// last and after), an entrance until its end (hardly begun at its first
// frame, whole at its last), the flat title on either side.
TEST(TitleOverlay, ParticleEffectsOwnTheirFrames)
{
    auto coverage = [](const TextOverlay& title, std::int64_t frame) {
        std::optional<image::Image> drawn = TextRenderer::renderOverlay(title, frame, 30, 160, 90);
        if (!drawn)
            return -1.0;
        testing::Frame f = testing::render(*drawn, {0, 0, 160, 90});
        double sum = 0;
        for (std::size_t i = 3; i < f.rgba.size(); i += 4)
            sum += f.rgba[i];
        return sum;
    };
    struct Case {
        TextEffectKind kind;
        std::int64_t start, duration, frame;
        double share; // of the flat title's coverage
        double tolerance;
    };
    const Case cases[] = {
        {TextEffectKind::dustAway, 40, 30, 30, 1, 0.01},   // before the exit: the flat title
        {TextEffectKind::dustAway, 40, 30, 40, 1, 0.15},   // its first frame: barely begun
        {TextEffectKind::dustAway, 40, 30, 69, 0, 0.01},   // its last frame: gone
        {TextEffectKind::dustAway, 40, 30, 90, 0, 0.01},   // and after
        {TextEffectKind::shatter, 40, 30, 69, 0, 0.01},
        {TextEffectKind::sandPour, 0, 20, 0, 0, 0.1},      // an entrance's first frame: hardly a grain
        {TextEffectKind::sandPour, 0, 20, 19, 1, 0.05},    // its last: all landed
        {TextEffectKind::sandPour, 0, 20, 20, 1, 0.01},    // then the flat title
    };
    TextOverlay flat = plainTitle("Dust", 0.3);
    const double whole = coverage(flat, 30);
    ASSERT_GT(whole, 100);
    for (const Case& c : cases) {
        TextOverlay title = flat;
        title.effects = std::vector{TextEffect::make(UUID::random(), c.kind, c.start, c.duration, 10)};
        EXPECT_NEAR(coverage(title, c.frame) / whole, c.share, c.tolerance) << c.kind.rawValue() << " at " << c.frame;
    }
    // Only the first particle effect in stored order is looked at.
    TextOverlay two = plainTitle("Dust", 0.3);
    two.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::sandPour, 0, 10, 5),
                              TextEffect::make(UUID::random(), TextEffectKind::dustAway, 50, 30, 5)};
    EXPECT_NEAR(coverage(two, 60) / whole, 1, 0.01);
}

TEST(TitleOverlay, NothingIsDrawnAtOpacityZero)
{
    TextOverlay title = plainTitle("Gone");
    title.opacity = 0;
    EXPECT_FALSE(TextRenderer::renderOverlay(title, 10, 30, 64, 36));
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 30, 10)};
    EXPECT_FALSE(TextRenderer::renderOverlay(title, 10, 30, 64, 36));
    image::Image background = image::Image::constant({0.2f, 0.3f, 0.4f, 1}).cropped({0, 0, 64, 36});
    EXPECT_EQ(TextRenderer::composite(title, background, 10, 30, std::nullopt, 64, 36).node(), background.node());
}

TEST(TitleOverlay, EffectLookCarriesEffectParametersLaterOnesWinning)
{
    TextOverlay title = plainTitle("Look");
    TextEffect dust = TextEffect::make(UUID::random(), TextEffectKind::dustAway, 0, 30, 10);
    dust.parameters["grain"] = 0.5;
    TextEffect sand = TextEffect::make(UUID::random(), TextEffectKind::sandPour, 0, 30, 10);
    sand.parameters.erase("grain");
    TextEffect pen = TextEffect::make(UUID::random(), TextEffectKind::drawOn, 0, 30, 10);
    pen.parameters["pen"] = 0.07;
    title.effects = std::vector{dust, sand, pen, TextEffect::make(UUID::random(), TextEffectKind::countUp, 0, 30, 10),
                                TextEffect::make(UUID::random(), TextEffectKind::shatter, 0, 30, 10)};
    TextOverlay look = TextRenderer::effectLook(title);
    EXPECT_EQ(look.grain, sand.value("grain")); // the kind's default, after dust's 0.5
    EXPECT_NE(look.grain, 0.5);
    EXPECT_EQ(look.penWidth, 0.07);
    EXPECT_EQ(look.evenDigits, true);
    EXPECT_EQ(look.shardSize, title.effects->back().value("shards"));
    EXPECT_FALSE(look.hasField);

    TextOverlay fuse = plainTitle("Fuse");
    fuse.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::fuseBurn, 0, 30, 10)};
    TextOverlay burning = TextRenderer::effectLook(fuse);
    EXPECT_EQ(burning.hasField, true);
    EXPECT_EQ(burning.grain, 0.03);
    EXPECT_NE(TextRenderer::cacheKey(burning, 64, 36), TextRenderer::cacheKey(fuse, 64, 36));
}

} // namespace
} // namespace textRendererOverlayTests
} // namespace ravelmoss
