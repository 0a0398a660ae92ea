// Soap bubbles: the closed-form bubble field, popping by people, the grid
// of cells and passes the kernel draws through, and the drawing itself.

#include "ParticleTestSupport.h"

#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/Soap.h"

#include <cmath>

namespace soapBubbleTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

constexpr float wide169 = 20.0f * 16 / 9;

// An air with a person (height 1) over the left half of the field.
Air personOnTheLeft()
{
    Air air = Air::still(wide169, 20);
    for (int r = 0; r < air.rows; ++r)
        for (int c = 0; c < 32; ++c)
            air.height[std::size_t(r) * 64 + std::size_t(c)] = 1;
    return air;
}

Soap::Bubble bubbleAt(std::int64_t index, SceneVector where, float depth, float burst = -1)
{
    return {where, 0.5f, depth, 0, burst, index};
}

} // namespace

TEST(SoapField, spawnsAreKeptByMixAndSizeAndTheFirstFrameIsAlreadyFull)
{
    const double rate = double(wide169 / 20) * 8.0 / 1.8;
    const double window = (20 + 2.0 * 1.3 * 3.0) / 0.56;
    const auto listed = [&](float mix, float size, double t) {
        const std::vector<Soap::Bubble> all = Soap::bubbles(t, wide169, 20, mix, size);
        for (const auto& b : all)
            EXPECT_LT(lattice(12, b.index), (0.85f * mix * mix + 0.15f) / size + 1e-6f);
        return all;
    };
    // mix 1 and size 0.5 keep every spawn; the frame at time 0 already holds
    // bubbles spawned before it.
    const std::vector<Soap::Bubble> all = listed(1, 0.5f, 0);
    ASSERT_FALSE(all.empty());
    EXPECT_LT(all.front().index, 0);
    EXPECT_GE(all.front().index, std::int64_t(std::ceil(-rate * window)));
    // Size 2 keeps half of them.
    std::size_t kept = 0, seen = 0;
    for (std::int64_t k = -2000; k < 2000; ++k, ++seen)
        kept += lattice(12, k) < 0.5 ? 1 : 0;
    EXPECT_NEAR(double(kept) / double(seen), 0.5, 0.03);
    listed(1, 2, 7.3);

    // A bubble 0.1 s past its life is popping at 0.1 ÷ 0.18; at 0.18 s past
    // it is gone. (Some rise out of the frame before their time: take one
    // that pops on screen.)
    int checked = 0;
    for (const Soap::Bubble& b : listed(1, 0.5f, 5)) {
        const float depth = std::pow(float(lattice(2, b.index)), 1.7f) * 2.5f + 0.5f;
        const float life = (0.4f + 1.2f * float(lattice(4, b.index))) * 20 / (1.6f * depth);
        const double born = double(b.index) / rate;
        const auto at = [&](double t) -> std::optional<Soap::Bubble> {
            for (const auto& x : Soap::bubbles(t, wide169, 20, 1, 0.5f))
                if (x.index == b.index)
                    return x;
            return std::nullopt;
        };
        const auto popping = at(born + life + 0.1);
        if (!popping)
            continue;
        EXPECT_NEAR(popping->burst, 0.1f / 0.18f, 2e-3f);
        EXPECT_FALSE(at(born + life + 0.181));
        if (++checked == 5)
            break;
    }
    EXPECT_EQ(checked, 5);
    EXPECT_TRUE(Soap::bubbles(NAN, wide169, 20, 1, 1).empty());
}

TEST(SoapBursts, peopleNearTheirDepthPopBubblesOnFreshFramesAndSeekingBackMendsThem)
{
    Bursts bursts;
    const Air air = personOnTheLeft();
    const std::vector<Soap::Bubble> list{bubbleAt(1, {5, 10}, 1.2f), bubbleAt(2, {5, 10}, 1.5f),
                                         bubbleAt(3, {5, 10}, 0.6f), bubbleAt(4, {30, 10}, 1.0f)};
    // The first frame after a jump pops nothing.
    for (const auto& b : bursts.update(list, &air, 1.0))
        EXPECT_EQ(b.burst, -1.0f);
    const std::vector<Soap::Bubble> next = bursts.update(list, &air, 1.04);
    EXPECT_EQ(next[0].burst, 0.0f);  // on the person, at the people's depth
    EXPECT_EQ(next[1].burst, -1.0f); // too near
    EXPECT_EQ(next[2].burst, -1.0f); // too far
    EXPECT_EQ(next[3].burst, -1.0f); // beside the person
    EXPECT_EQ(bursts.recorded(), 1u);

    const std::vector<Soap::Bubble> later = bursts.update(list, &air, 1.13);
    ASSERT_EQ(later.size(), 4u);
    EXPECT_NEAR(later[0].burst, 0.09f / 0.18f, 1e-4);
    EXPECT_EQ(bursts.update(list, &air, 1.23).size(), 3u); // done popping
    // Back before the pop the bubble is whole again.
    EXPECT_EQ(bursts.update(list, nullptr, 0.5)[0].burst, -1.0f);
}

TEST(SoapGrid, aBubbleListsTheCellsItCanReachClampedToTheGrid)
{
    struct Case {
        Point centre;
        double radius;
        std::vector<int> cells;
    };
    // A 4 × 2 grid of 16-pixel cells from (0, 0); reach = 2 r + 2.
    for (const Case& c : {Case{{24, 8}, 1, {1}},
                          Case{{16, 8}, 1, {0, 1}},
                          Case{{8, 16}, 3, {0, 1, 4, 5}},
                          Case{{-20, 8}, 1, {}},
                          Case{{-5, 8}, 2, {0}},
                          Case{{40, 34}, 1, {6}},    // over the strip beyond the last whole row
                          Case{{40, 35.5}, 0.5, {6}}, // wholly in that strip
                          Case{{500, 8}, 1, {}}})
        EXPECT_EQ(RetroKernels::bubbleCells(4, 2, c.centre, c.radius, {0, 0, 64, 36}, 16), c.cells)
            << c.centre.x << ", " << c.centre.y;
}

TEST(SoapDrawing, aWholeBubbleShowsItsRimAndAPoppingOneItsDropletsOnly)
{
    const RGBA grey{0.3f, 0.3f, 0.3f, 1};
    const image::Image input = solid(grey);
    const Rect rect{0, 0, 64, 36};
    const auto drawn = RetroKernels::soapBubbles(input, input, {{{20, 18}, 10, 0.3, 0, -1}}, rect, 1.0);
    ASSERT_TRUE(drawn);
    const Frame whole = render(*drawn);
    // Inside, the thin film barely covers the picture (its alpha is 0.042 at
    // the centre); on the rim it is nearly opaque; far away nothing is drawn.
    EXPECT_NEAR(whole.at(20, 18)[0], grey[0], 0.05f);
    float rim = 0;
    for (int x = 27; x <= 30; ++x)
        rim = std::max(rim, std::abs(whole.at(x, 18)[0] - grey[0]) + std::abs(whole.at(x, 18)[2] - grey[2]));
    EXPECT_GT(rim, 0.1f);
    expectPixel(whole, 50, 18, grey, 1e-4f);

    const Frame popping =
        render(*RetroKernels::soapBubbles(input, input, {{{20, 18}, 10, 0.3, 0, 0.5}}, rect, 1.0));
    expectPixel(popping, 20, 18, grey, 1e-4f); // the film is gone at once
    float droplets = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) {
            const float r = std::hypot(x + 0.5f - 20, y + 0.5f - 18) / 10;
            if (r > 1.2f && r < 1.7f)
                droplets = std::max(droplets, popping.at(x, y)[0] - grey[0]);
        }
    EXPECT_GT(droplets, 0.1f);
}

TEST(SoapDrawing, aThirteenthBubbleInACellIsDrawnInASecondPass)
{
    const RGBA grey{0.3f, 0.3f, 0.3f, 1};
    const image::Image input = solid(grey);
    // Twelve whole bubbles fill the cell from x = 32 to 48; a popping
    // thirteenth reaches into it too, its droplets flying round (44, 8).
    std::vector<RetroKernels::Bubble> list(12, RetroKernels::Bubble{{36, 8}, 2, 0.5, 0, -1});
    list.push_back({{44, 8}, 2, 0.5, 0, 0.3});
    const Frame f = render(*RetroKernels::soapBubbles(input, input, list, {0, 0, 64, 36}, 1.0));
    float lit = 0;
    for (int y = 2; y < 15; ++y)
        for (int x = 45; x < 51; ++x)
            lit = std::max(lit, f.at(x, y)[0] - grey[0]);
    EXPECT_GT(lit, 0.1f);
}

TEST(SoapDrawing, farBubblesHideBehindAPersonAndNoneAreDrawnAtMixZero)
{
    const image::Image input = gradientPicture(1);
    const Rect rect{0, 0, 64, 36};
    const image::Image everyone = solid({1, 1, 1, 1});
    const Frame before = render(input);
    EXPECT_EQ(largestDifference(render(Soap::render(input, std::nullopt, rect, 2, 0, 0.5, 1, UUID::random())), before), 0.0f);
    // With a person over the whole frame, only the bubbles at or nearer than
    // the people's depth remain: fewer pixels change than with nobody.
    const auto changed = [&](const Frame& f) {
        int n = 0;
        for (std::size_t i = 0; i < f.rgba.size(); i += 4)
            n += std::abs(f.rgba[i] - before.rgba[i]) > 0.02f ? 1 : 0;
        return n;
    };
    const int withNobody = changed(render(Soap::render(input, std::nullopt, rect, 2, 1, 0.3, 1, UUID::random())));
    const int withEveryone = changed(render(Soap::render(input, everyone, rect, 2, 1, 0.3, 1, UUID::random())));
    EXPECT_GT(withNobody, 0);
    EXPECT_LT(withEveryone, withNobody);
}

} // namespace soapBubbleTests
