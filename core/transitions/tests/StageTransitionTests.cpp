// The smoke, fire and stage transitions, probed at 64 × 36 where their
// geometry says what a viewer sees.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/StageTransitions.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;
using Show = TransitionRenderer::LeaderFrame::Show;

const Rect frame{0, 0, 64, 36};
const RGBA red{1, 0, 0, 1};
const RGBA green{0, 1, 0, 1};
const RGBA blue{0, 0, 1, 1};
const RGBA grey{0.5f, 0.5f, 0.5f, 1};

// Progress of frame i of a transition n frames long, as the frame renderer passes it.
double progressOf(int i, int n) { return double(i + 1) / double(n + 1); }

Frame draw(TransitionKind kind, const Image& from, const Image& to, double p, int frames = 30,
           std::optional<double> setting = std::nullopt, Rect extent = frame)
{
    return testing::render(
        TransitionRenderer::render(from, to, kind, p, extent, frames, std::nullopt, setting), extent);
}

float share(const Frame& f, RGBA want, float tolerance)
{
    int near = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const RGBA got = f.at(x, y);
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(got[c] - want[c]) <= tolerance;
            near += ok;
        }
    return float(near) / float(f.width * f.height);
}

const TransitionKind stageKinds[] = {TransitionKind::smokePuff, TransitionKind::explosion,
                                     TransitionKind::cinemaCurtain, TransitionKind::clapperboard,
                                     TransitionKind::countdownLeader};

TEST(StageTransitions, everyKindIsFiniteDeterministicAndKeepsHighDynamicRangeLight)
{
    const Image hdrFrom = solid({2.5f, 2.0f, 1.5f, 1});
    for (TransitionKind kind : stageKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // Early on, a bright outgoing picture keeps its light above white
        // somewhere in a high-dynamic-range frame.
        image::RenderHeadroomScope headroom(2.0);
        const Frame lit = draw(kind, hdrFrom, solid(blue), 0.02);
        float most = 0;
        for (std::size_t i = 0; i < lit.rgba.size(); i += 4) most = std::max(most, lit.rgba[i]);
        EXPECT_GT(most, 1.5f);
    }
}

TEST(StageTransitions, smokePuffsFillTheFrameAtTheCutAndThinAwayFromTheNextShot)
{
    // Just before the cut the cloud covers the middle in opaque grey smoke.
    const Frame thick = draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.48);
    for (auto [x, y] : {std::pair{32, 18}, std::pair{10, 10}, std::pair{54, 26}}) {
        const RGBA c = thick.at(x, y);
        EXPECT_NEAR(c[0], c[1], 0.05f) << x << "," << y;
        EXPECT_NEAR(c[2], c[1], 0.05f) << x << "," << y;
        EXPECT_GT(c[1], 0.3f);
        EXPECT_LT(c[1], 0.95f);
    }
    // At the end the smoke has thinned to nothing over the incoming picture.
    EXPECT_GT(share(draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.995), blue, 0.02f), 0.97f);
    // Before any puff has started only the outgoing picture shows.
    EXPECT_GT(share(draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.0001), red, 0.002f), 0.999f);
    // The kernel takes at most 20 puffs.
    std::vector<RetroKernels::Puff> many(21, RetroKernels::Puff{{10, 10}, 5, 0});
    EXPECT_FALSE(RetroKernels::smokePuffsImage(frame, many, 0, 0, 36, 0, {32, 0}, 1));
    many.resize(20);
    EXPECT_TRUE(RetroKernels::smokePuffsImage(frame, many, 0, 0, 36, 0, {32, 0}, 1));
}

TEST(StageTransitions, theExplosionHidesTheCutInFireAndClearsOffTheNextShot)
{
    // At the cut the opaque fireball covers the frame: warm fire, none of the
    // blue outgoing or the green incoming picture.
    const Frame cut = draw(TransitionKind::explosion, solid(blue), solid(green), 0.5);
    for (auto [x, y] : {std::pair{32, 18}, std::pair{5, 30}, std::pair{60, 4}}) {
        const RGBA c = cut.at(x, y);
        EXPECT_GT(c[0], c[2] + 0.05f) << x << "," << y;
        EXPECT_GT(c[0], c[1] * 0.9f) << x << "," << y;
        EXPECT_NEAR(c[3], 1, 1e-3);
    }
    // The first flash brightens the picture towards white.
    const Frame flash = draw(TransitionKind::explosion, solid({0.1f, 0.1f, 0.1f, 1}), solid(green), 0.012);
    EXPECT_GT(flash.at(32, 30)[2], 0.2f);
    // At the end the smoke has lifted: nearly everything is the incoming
    // picture, with a few late embers still rising.
    EXPECT_GT(share(draw(TransitionKind::explosion, solid(blue), solid(green), 0.999), green, 0.03f), 0.9f);
}

TEST(StageTransitions, curtainsCloseOverTheCutAndCarryTheFilmWhenSetTo)
{
    // b = 0.11 × 36 = 3.96. At p = 0.2 the closure is (1 − cos(0.85π·0.476)) /
    // (1 − cos 0.85π) ≈ 0.373, so the leading edges stand near x = 6.5 and
    // 57.5 at the top; the middle shows the outgoing picture darkened by
    // 0.5 × smoothstep(0.5) = 0.25 EV.
    const Frame early = draw(TransitionKind::cinemaCurtain, solid(grey), solid(blue), 0.2);
    expectPixel(early, 32, 18, scaled(grey, float(std::pow(2.0, -0.25))), 0.01f);
    for (int x : {1, 62}) {
        const RGBA c = early.at(x, 30);
        EXPECT_GT(c[0], 2 * c[1]) << x;
        EXPECT_GT(c[0], 2 * c[2]) << x;
    }
    // Shut from 0.42 to 0.58: velvet across the whole width.
    const Frame shut = draw(TransitionKind::cinemaCurtain, solid(grey), solid(blue), 0.5);
    for (int x : {1, 20, 32, 44, 62}) {
        const RGBA c = shut.at(x, 20);
        EXPECT_GT(c[0], 2 * c[1]) << x;
        EXPECT_GT(c[0], 2 * c[2]) << x;
    }
    // With the projection setting at 1 the green film lands on the fabric
    // while the projector still runs; at 0 (the default) it never does.
    const Frame plain = draw(TransitionKind::cinemaCurtain, solid(green), solid(blue), 0.2);
    const Frame thrown = draw(TransitionKind::cinemaCurtain, solid(green), solid(blue), 0.2, 30, 1.0);
    EXPECT_GT(thrown.at(2, 30)[1], plain.at(2, 30)[1] + 0.05f);
    EXPECT_LT(plain.at(2, 30)[1], 0.05f);
}

TEST(StageTransitions, theCountdownLeaderCountsFiveFourThreeThenTwoThenBlack)
{
    struct Case {
        int frames;
        std::int64_t frame;
        TransitionRenderer::LeaderFrame want;
    } cases[] = {
        // 30 frames: lead 1, end 25, three cards of 7 frames.
        {30, -1, {Show::from, 0, {}}},
        {30, 0, {Show::from, 0, {}}},
        {30, 1, {Show::card, 5, 0.5 / 7}},
        {30, 7, {Show::card, 5, 6.5 / 7}},
        {30, 8, {Show::card, 4, 0.5 / 7}},
        {30, 21, {Show::card, 3, 6.5 / 7}},
        {30, 22, {Show::card, 2, std::nullopt}},
        {30, 23, {Show::black, 0, {}}},
        {30, 24, {Show::black, 0, {}}},
        {30, 25, {Show::to, 0, {}}},
        {30, 30, {Show::to, 0, {}}},
        // 12 frames: lead 1, end 10, two cards of 3.
        {12, 1, {Show::card, 4, 0.5 / 3}},
        {12, 4, {Show::card, 3, 0.5 / 3}},
        {12, 7, {Show::card, 2, std::nullopt}},
        {12, 9, {Show::black, 0, {}}},
        {12, 10, {Show::to, 0, {}}},
        // 5 frames: lead 1, end 4, one card.
        {5, 1, {Show::card, 3, 0.5}},
        {5, 2, {Show::card, 2, std::nullopt}},
        {5, 3, {Show::black, 0, {}}},
        {5, 4, {Show::to, 0, {}}},
    };
    for (const Case& c : cases) {
        const auto got = TransitionRenderer::countdownLeaderFrame(c.frame, c.frames);
        EXPECT_EQ(got.show, c.want.show) << c.frames << " frames, frame " << c.frame;
        EXPECT_EQ(got.number, c.want.number) << c.frames << " frames, frame " << c.frame;
        ASSERT_EQ(got.sweep.has_value(), c.want.sweep.has_value()) << c.frames << " frames, frame " << c.frame;
        if (got.sweep) {
            EXPECT_NEAR(*got.sweep, *c.want.sweep, 1e-12);
        }
    }
    // Through the dispatch: the outgoing picture, a card, black, the incoming one.
    EXPECT_GT(share(draw(TransitionKind::countdownLeader, solid(red), solid(blue), progressOf(0, 30)), red, 1e-3f),
              0.999f);
    EXPECT_GT(share(draw(TransitionKind::countdownLeader, solid(red), solid(blue), progressOf(23, 30)),
                    {0, 0, 0, 1}, 1e-4f),
              0.999f);
    EXPECT_GT(share(draw(TransitionKind::countdownLeader, solid(red), solid(blue), progressOf(25, 30)), blue, 1e-3f),
              0.999f);

    // A card on a 65 × 37 frame, whose centre lies mid-pixel at (32.5, 18.5).
    const Rect odd{0, 0, 65, 37};
    auto card = [&](int number, std::optional<double> sweep) {
        return testing::render(TransitionRenderer::renderCountdownLeader(number, sweep, 3, odd), odd);
    };
    // Three quarters swept: the lower left is darker than the upper left,
    // by about the two greys' ratio (0.6 against 0.38 in sRGB, 2.7 in light).
    const Frame swept = card(4, 0.75);
    EXPECT_GT(swept.at(10, 29)[0], 1.8f * swept.at(10, 8)[0]);
    // The last card has no sweep: the two mirror-image points match.
    const Frame last = card(2, std::nullopt);
    EXPECT_NEAR(last.at(10, 29)[0], last.at(10, 8)[0], 0.2f * last.at(10, 29)[0]);
    // The crosshair prints soft black ink through the middle column.
    EXPECT_LT(last.at(32, 33)[0], 0.3f * last.at(28, 33)[0]);
}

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

} // namespace
} // namespace ravelmoss
