// The clapperboard, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/stage/Clapperboard.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::clapperboardTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::red;
using stagetesting::blue;
using stagetesting::draw; // not the drawing namespace
using image::Image;

TEST(StageTransitions, theClapperboardClapsOnTheCutAndLeavesTheNextShotClear)
{
    // With 30 frames the clap is frame 15: the picture behind is the
    // outgoing one up to frame 14 and the incoming one from frame 15. The
    // slate (36 across, centred near (34.6, 17.3)) leaves the corners clear.
    const Frame before = draw(TransitionKind::clapperboard, solid(red), solid(blue), progressOf(14, 30));
    const Frame after = draw(TransitionKind::clapperboard, solid(red), solid(blue), progressOf(15, 30));
    expectPixel(before, 1, 34, red);
    expectPixel(after, 1, 34, blue);
    expectPixel(after, 62, 1, blue);
    // The dark board hides the picture in the middle.
    const RGBA board = after.at(34, 14);
    EXPECT_LT(board[2], 0.6f);
    // From progress 0.84 on (both this frame's and the previous one's) the
    // slate has gone: the incoming picture alone.
    EXPECT_GT(share(draw(TransitionKind::clapperboard, solid(red), solid(blue), 0.9), blue, 1e-3f), 0.999f);
    // At the very start it lies wholly below the picture.
    EXPECT_GT(share(draw(TransitionKind::clapperboard, solid(red), solid(blue), 0.001), red, 1e-3f), 0.999f);

    // The slate of a 1920 × 1080 frame: s = 1080, board 864 × 604.8, stick
    // 91.8, hinge (56.916, 696.6); drawn once and kept.
    const auto parts = TransitionRenderer::slateParts(1080);
    EXPECT_NEAR(parts.size.width, 864, 1e-9);
    EXPECT_NEAR(parts.size.height, 788.4, 1e-9);
    EXPECT_NEAR(parts.hinge.x, 56.916, 1e-9);
    EXPECT_NEAR(parts.hinge.y, 696.6, 1e-9);
    EXPECT_EQ(parts.board.extent(), image::Extent(Rect{0, 0, 864, 789}));
    EXPECT_EQ(TransitionRenderer::slateParts(1080).board.node(), parts.board.node());
    const auto none = TransitionRenderer::slateParts(0);
    EXPECT_TRUE(none.board.isEmpty());
    EXPECT_TRUE(none.top.isEmpty());
}

// sRGB-encoded to linear light, the curve continued above 1.
double linear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST(StageTransitions, theSlatesSoftEdgesKeepTheirCoverageUnderTheLight)
{
    // A 64 × 36 slate of one colour, opaque up to column 31, then an edge
    // whose pixels cover 0.5 and 0.25, then nothing. Lit, each pixel is the
    // slate's colour times the light, weighed once by its coverage.
    const RGBA colour{0.8f, 0.6f, 0.4f, 1};
    const auto coverage = [](int x) { return x < 32 ? 1.0f : x == 32 ? 0.5f : x == 33 ? 0.25f : 0.0f; };
    const Image slate = picture(64, 36, [&](int x, int) {
        const float a = coverage(x);
        return RGBA{colour[0] * a, colour[1] * a, colour[2] * a, a};
    });
    const Frame card = testing::render(TransitionRenderer::slateCard(slate, 64, 36), {0, 0, 64, 36});
    // The light runs from sRGB (1.25, 1.2, 1.1) at (3.2, 36) to sRGB (0.62,
    // 0.62, 0.68) at (64, 0), in linear light, read at pixel centres.
    const double from[3] = {linear(1.25), linear(1.2), linear(1.1)}, to[3] = {linear(0.62), linear(0.62), linear(0.68)};
    for (int y : {4, 18, 31})
        for (int x : {31, 32, 33, 40}) {
            const double t = std::clamp(((x + 0.5 - 3.2) * 60.8 + (y + 0.5 - 36) * -36) / (60.8 * 60.8 + 36 * 36), 0.0, 1.0);
            const float a = coverage(x);
            RGBA want{0, 0, 0, a};
            for (std::size_t c = 0; c < 3; ++c)
                want[c] = float(colour[c] * (from[c] + t * (to[c] - from[c]))) * a;
            SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            expectPixel(card, x, y, want, 0.01f);
        }
}

} // namespace
} // namespace ravelmoss::clapperboardTests
