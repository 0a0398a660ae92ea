// The film grain of the reel run-out and the lost loop: a pattern that
// follows the frame index alone, repeating every 997 frames, on a mid-grey
// 64 × 36 picture.

#include "core/transitions/scripted/FilmTransitions.h"

#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace filmgrainpass {

using image::Image;
using image::testing::largestDifference;
using image::testing::render;

TEST(FilmGrainPass, GrainFollowsTheFrameIndexModulo997)
{
    const Image grey = Image::constant({0.18f, 0.18f, 0.18f, 1}).cropped({0, 0, 64, 36});
    auto grain = [&](std::int64_t frame, double size = 36) { return render(applyFilmGrain(grey, 0.1, size, frame)); };
    const auto plain = render(grey);
    ASSERT_GT(largestDifference(grain(0), plain), 0.01f) << "the grain shows";
    struct Case {
        std::int64_t a, b;
        bool same;
    } cases[] = {
        {0, 997, true},   {1, 998, true},    {5, 5 + 3 * 997, true}, {7, 7, true},
        {0, 1, false},    {996, 997, false}, {-1, 996, false},       // the remainder keeps the sign
        {-1, -998, true}, {0, 498, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b);
        const float difference = largestDifference(grain(c.a), grain(c.b));
        if (c.same)
            EXPECT_LT(difference, 1e-4f);
        else
            EXPECT_GT(difference, 0.01f);
    }
    // Large pictures have larger cells: the same frame's grain differs
    // between a short side of 700 or less (cells of 1) and 1400 (cells of 2).
    EXPECT_LT(largestDifference(grain(3, 480), grain(3, 700)), 1e-4f);
    EXPECT_GT(largestDifference(grain(3, 480), grain(3, 1400)), 0.01f);
    // No grain at all: the picture itself.
    EXPECT_EQ(applyFilmGrain(grey, 0, 36, 3).node(), grey.node());
    EXPECT_EQ(applyFilmGrain(grey, -0.5, 36, 3).node(), grey.node());
}

} // namespace filmgrainpass
} // namespace ravelmoss
