// The countdown leader, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/stage/CountdownLeader.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::countdownLeaderTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::red;
using stagetesting::blue;
using stagetesting::draw; // not the drawing namespace
using image::Image;
using Show = TransitionRenderer::LeaderFrame::Show;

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

} // namespace
} // namespace ravelmoss::countdownLeaderTests
