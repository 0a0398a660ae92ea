// Beads on the lens: how many cells hold one, how touching beads run
// together, and that the shot shows through untouched outside them while
// inside them the blurred view takes over, fixed on the lens.

#include "EffectTestSupport.h"

#include "core/effects/LensDrops.h"
#include "platform/image/Kernel.h"

#include <cmath>

namespace lensDropsTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

struct Bead {
    int x, y;
    float cx, cy, r;
};

// A bead grid of 16 × 12 cells holding the given beads.
image::Image grid(const std::vector<Bead>& beads)
{
    return picture(16, 12, [&](int x, int y) -> RGBA {
        for (const Bead& b : beads)
            if (b.x == x && b.y == y)
                return {b.cx, b.cy, b.r, 1};
        return {0, 0, 0, 1};
    });
}

Frame merged(const std::vector<Bead>& beads)
{
    auto out = rainMergeKernel.apply(Rect{0, 0, 16, 12}, {grid(beads)});
    EXPECT_TRUE(out.has_value());
    return out ? render(*out, Rect{0, 0, 16, 12}) : Frame{};
}

} // namespace

TEST(LensBeads, aShareOfTheCellsHoldsASmallBeadAwayFromTheCellEdges)
{
    for (const auto& [keep, share] : std::vector<std::pair<float, double>>{{0.04f, 0.04}, {0.12f, 0.12}}) {
        const Rect cells{0, 0, 120, 120};
        auto out = lensBeadsKernel.apply(cells, {image::Vec4{keep, 5, 10, 0}});
        ASSERT_TRUE(out.has_value());
        const Frame f = render(*out, cells);
        int held = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                const RGBA b = f.at(x, y);
                if (b[2] <= 0)
                    continue;
                ++held;
                ASSERT_LE(b[2], 0.45f + 1e-4f);
                ASSERT_GE(b[0], 0.2f - 1e-4f);
                ASSERT_LE(b[0], 0.8f + 1e-4f);
                ASSERT_GE(b[1], 0.2f - 1e-4f);
                ASSERT_LE(b[1], 0.8f + 1e-4f);
            }
        // A few beads are shrinking away at any moment.
        EXPECT_NEAR(held / (120.0 * 120.0), share * 0.95, share * 0.25) << "keep " << keep;
    }
}

TEST(RainMerge, touchingBeadsRunTogetherByVolumeAndChainsJoinOnePassAtATime)
{
    // Cells (5, 5) and (6, 5): centres 0.4 apart, radii 0.4 and 0.3, touching.
    // The bigger gathers the smaller at their volume-weighted centre; a bead
    // far away stays as it was.
    const Frame two = merged({{5, 5, 0.8f, 0.5f, 0.4f}, {6, 5, 0.2f, 0.5f, 0.3f}, {12, 5, 0.5f, 0.5f, 0.3f}});
    const double volume = 0.064 + 0.027;
    expectPixel(two, 5, 5, {float((5.8 * 0.064 + 6.2 * 0.027) / volume - 5), 0.5f, float(std::cbrt(volume)), 1}, 1e-3f);
    EXPECT_EQ(two.at(6, 5)[2], 0.0f);
    expectPixel(two, 12, 5, {0.5f, 0.5f, 0.3f, 1}, 1e-4f);

    // A chain small → middle → big: in one pass the big one takes the middle
    // one and the small one waits where it is.
    const Frame chain = merged({{3, 3, 0.9f, 0.5f, 0.2f}, {4, 3, 0.45f, 0.5f, 0.35f}, {5, 3, 0.3f, 0.5f, 0.45f}});
    expectPixel(chain, 3, 3, {0.9f, 0.5f, 0.2f, 1}, 1e-4f);
    EXPECT_EQ(chain.at(4, 3)[2], 0.0f);
    EXPECT_NEAR(chain.at(5, 3)[2], std::cbrt(0.35 * 0.35 * 0.35 + 0.45 * 0.45 * 0.45), 1e-3);

    // Two big beads join into one no bigger than a cell.
    const Frame big = merged({{8, 8, 0.9f, 0.5f, 0.9f}, {9, 8, 0.1f, 0.5f, 0.8f}});
    EXPECT_NEAR(big.at(8, 8)[2], 1.0f, 1e-4f);
    EXPECT_EQ(big.at(9, 8)[2], 0.0f);
}

TEST(LensDrops, theShotShowsUntouchedOutsideTheBeadsAndTheBlurredViewInsideFixedOnTheLens)
{
    const image::Image red = solid({0.6f, 0.1f, 0.1f, 1}, 128, 72), green = solid({0.1f, 0.6f, 0.1f, 1}, 128, 72);
    const Frame f = render(lensDropsImage(red, green, 1, 3), Rect{0, 0, 128, 72});
    int inside = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 128; ++x) {
            const RGBA c = f.at(x, y);
            // The rims fade in: count what clearly changed.
            if (std::abs(c[0] - 0.6f) < 0.02f && std::abs(c[1] - 0.1f) < 0.02f)
                continue;
            ++inside;
            EXPECT_GT(c[1] - c[0], -0.5f + 0.02f) << "a bead shows no green at " << x << ", " << y;
        }
    EXPECT_GT(inside, 20) << "no beads";
    EXPECT_LT(inside, 128 * 72 / 2);

    // The same lens over a frame placed elsewhere: where the two overlap, the
    // beads are the same.
    const image::Image movedRed = red.transformed(AffineTransform::translation(20, 10));
    const image::Image movedGreen = green.transformed(AffineTransform::translation(20, 10));
    const Frame moved = render(lensDropsImage(movedRed, movedGreen, 1, 3), Rect{0, 0, 148, 82});
    float most = 0;
    for (int y = 10; y < 72; ++y)
        for (int x = 20; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(moved.at(x, y)[std::size_t(c)] - f.at(x, y)[std::size_t(c)]));
    EXPECT_LT(most, 1e-3f);

    // Deterministic by time; the beads come and go with it.
    EXPECT_EQ(largestDifference(f, render(lensDropsImage(red, green, 1, 3), Rect{0, 0, 128, 72})), 0.0f);
    EXPECT_GT(largestDifference(f, render(lensDropsImage(red, green, 1, 11), Rect{0, 0, 128, 72})), 0.1f);
}

} // namespace lensDropsTests
