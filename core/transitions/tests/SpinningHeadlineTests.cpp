#include "core/transitions/NewspaperPage.h"
#include "core/transitions/SpinningHeadlineTransition.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::spinningHeadlineTests {
namespace {

using namespace testing;
using namespace TransitionRenderer;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

Image headline(double p, int frames = 30, Rect extent = frame)
{
    return renderSpinningHeadline(solid(A), solid(B), frames, p, extent);
}

TEST(SpinningHeadline, turnsByTheTransitionsLength)
{
    struct Case {
        int frames;
        double turns;
    };
    for (Case c : {Case{1, 0.5}, {26, 0.5}, {27, 1}, {30, 1}, {40, 1}, {41, 1.5}, {54, 1.5}, {55, 2}, {67, 2},
                   {68, 2.5}, {81, 2.5}, {82, 3}, {5000, 3}, {0, 0.5}, {-3, 0.5}})
        EXPECT_EQ(headlineTurns(c.frames), c.turns) << c.frames << " frames";
}

TEST(SpinningHeadline, darkensTheOutgoingPictureBeforeThePageArrives)
{
    // At 0.05: q = smoothstep(1/3) = 7/27, the exposure −1.6 q EV.
    const float q = 7.0f / 27;
    expectPixel(testing::render(headline(0.05)), 30, 20, scaled(A, std::exp2(-1.6f * q)));
}

TEST(SpinningHeadline, restsUprightThenEndsOnTheIncomingPicture)
{
    // Between 0.44 and 0.66 the page stands still.
    EXPECT_LT(largestDifference(testing::render(headline(0.5)), testing::render(headline(0.6))), 1e-6f);
    // The page's paper shows at the centre top of the frame (the masthead
    // area), the darkened outgoing picture at the sides.
    const Frame resting = testing::render(headline(0.5));
    EXPECT_LT(resting.at(2, 18)[0], A[0] * 0.5f);
    // From 0.97 the photo fills the frame and the fade is complete.
    expectPixel(testing::render(headline(0.98)), 32, 18, B, 5e-3f);
    expectPixel(testing::render(headline(0.98)), 2, 2, B, 5e-3f);
}

TEST(SpinningHeadline, spinsAsAMotionBlurredAverageThatStaysOpaque)
{
    // Early in the spin the page turns fast: the frame is an average of up
    // to 24 poses, each weighing 1/n, over an opaque background.
    const Frame spinning = testing::render(headline(0.1, 120));
    for (auto [x, y] : {std::pair{32, 18}, {1, 1}, {62, 34}})
        EXPECT_NEAR(spinning.at(x, y)[3], 1.0f, 2e-3f);
}

TEST(SpinningHeadline, keepsOnePagePerFrameSizeAndNoFailures)
{
    const std::size_t before = headlinePagesCached();
    (void)headline(0.5, 30, {0, 0, 64, 36});
    (void)headline(0.3, 30, {0, 0, 64, 36});
    const std::size_t one = headlinePagesCached();
    EXPECT_LE(one, before + 1);
    (void)headline(0.5, 30, {0, 0, 48, 64});
    EXPECT_EQ(headlinePagesCached(), one + 1);
    // A page too large for a bitmap cannot be drawn: the transition still
    // draws (the halftone photo alone), and the failure is not kept.
    const Image huge = headline(0.5, 30, {0, 0, 12000, 17000});
    EXPECT_FALSE(huge.isEmpty());
    EXPECT_EQ(headlinePagesCached(), one + 1);
    EXPECT_EQ(headlinePageKey({0, 0, 1920, 1080}), "1920.0x1080.0");
    EXPECT_EQ(headlinePageKey({0, 0, 320.5, 180}), "320.5x180.0");
}

// A page 144 × 200 at (10, 10), drawn at twice its resolution.
draw::Bitmap page(double photoAspect)
{
    const Rect p{10, 10, 144, 200};
    const double margin = 0.05 * p.width;
    const double photoWidth = std::min(0.4 * p.height * photoAspect, p.width - 2 * margin);
    const Rect photo{p.minX() + margin, p.maxY() - 0.31 * p.height - photoWidth / photoAspect, photoWidth,
                     photoWidth / photoAspect};
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, 328, 440);
    drawNewspaperPage(*context, {0.9, 0.88, 0.81, 1}, {0.13, 0.12, 0.12, 1}, p.width, p, p.height, margin, photo);
    return context->bitmap();
}

int inkedPixels(const draw::Bitmap& b, Rect area)
{
    int inked = 0;
    for (int y = int(2 * area.minY()); y < int(2 * area.maxY()); ++y)
        for (int x = int(2 * area.minX()); x < int(2 * area.maxX()); ++x)
            inked += b.sample(x, y).red < 0.6;
    return inked;
}

TEST(NewspaperPage, drawsTheSamePageBarForBarWithASideColumnBesideANarrowPhoto)
{
    EXPECT_EQ(page(16.0 / 9), page(16.0 / 9));
    // Beside a portrait photo (x 17 to 62, y 68 to 148) the side column
    // fills the space to the right margin; a landscape photo covers it.
    const Rect beside{70, 75, 70, 60};
    EXPECT_GT(inkedPixels(page(9.0 / 16), beside), 500);
    EXPECT_EQ(inkedPixels(page(16.0 / 9), beside), 0);
    // The masthead and headline are inked; the paper under the shadow is
    // warm and opaque.
    EXPECT_GT(inkedPixels(page(16.0 / 9), {17, 183, 130, 15}), 100);
    EXPECT_GT(inkedPixels(page(16.0 / 9), {17, 147, 130, 15}), 100);
    const auto paper = page(16.0 / 9).sample(2 * 150, 2 * 30);
    EXPECT_NEAR(paper.alpha, 1.0, 1e-9);
}

TEST(NewspaperPage, namedFacesComeThroughTheSubstitutionTable)
{
    // The page asks for the faces by the names it was designed with; the
    // font keeps those names while an open face draws.
    for (const char* name : {"Didot-Bold", "Didot", "HelveticaNeue-CondensedBlack"}) {
        auto font = draw::Font::withPostScriptName(name, 12);
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->postScriptName(), name);
        EXPECT_NE(font->facePostScriptName(), name);
    }
}

} // namespace
} // namespace ravelmoss::spinningHeadlineTests
