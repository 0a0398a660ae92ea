#include "core/render/kit/LightningBolts.h"

#include "RenderTestSupport.h"

#include <cmath>
#include <set>

namespace ravelmoss {
namespace lightningBoltsTests {
namespace {

using testing::render;

const Rect canvas{0, 0, 64, 36};
const std::vector<LightningSegment> one{{{10, 32}, {50, 4}}};

TEST(LightningShape, sameInputsSameBolt)
{
    EXPECT_EQ(lightningShape(one, 5, {}, 2), lightningShape(one, 5, {}, 2));
    EXPECT_NE(lightningShape(one, 5, {}, 2), lightningShape(one, 6, {}, 2));
    // Brightest last, so that it lies on top in the masks.
    const auto shape = lightningShape(one, 5, {}, 2);
    for (std::size_t i = 1; i < shape.strokes.size(); ++i)
        EXPECT_LE(shape.strokes[i - 1].grey, shape.strokes[i].grey);
    for (const auto& s : shape.strokes) EXPECT_EQ(s.points.size(), 129u);
    // Main bolt: width u × 1 tapering to 0.35 of it, from start to end.
    const auto& main = shape.strokes.back();
    EXPECT_EQ(main.points.front(), one[0].start);
    EXPECT_EQ(main.points.back(), one[0].end);
    EXPECT_EQ(main.startWidth, 2);
    EXPECT_DOUBLE_EQ(main.endWidth, 0.7);
    ASSERT_EQ(shape.impacts.size(), 1u);
    EXPECT_EQ(shape.impacts[0].centre, one[0].end);
}

TEST(LightningShape, strengthsSetGreyLevelsAndZeroRemovesTheBolt)
{
    LightningOptions half;
    half.strengths = std::vector<double>{0.5};
    std::set<double> greys;
    for (const auto& s : lightningShape(one, 8, half, 2).strokes) greys.insert(s.grey);
    EXPECT_TRUE(greys.count(0.5));
    for (double g : greys) EXPECT_TRUE(g == 0.5 || std::abs(g - 0.3) < 1e-12 || std::abs(g - 0.2) < 1e-12) << g;
    LightningOptions none;
    none.strengths = std::vector<double>{0};
    const auto gone = lightningShape(one, 8, none, 2);
    EXPECT_TRUE(gone.strokes.empty());
    EXPECT_TRUE(gone.impacts.empty());
}

TEST(LightningShape, seedsByBoltAndDetail)
{
    // Bolt i of base seed s uses s + 101 i: the second bolt of seed 0 is the
    // first of seed 101 (with the same detail seed).
    const std::vector<LightningSegment> two{{{0, 0}, {30, 30}}, one[0]};
    LightningOptions secondOnly;
    secondOnly.detailSeed = 7;
    secondOnly.strengths = std::vector<double>{0, 1};
    LightningOptions detail7;
    detail7.detailSeed = 7;
    EXPECT_EQ(lightningShape(two, 0, secondOnly, 2), lightningShape(one, 101, detail7, 2));
    // Given seeds replace the base seed's.
    LightningOptions seeded = detail7;
    seeded.seeds = std::vector<std::int64_t>{101};
    EXPECT_EQ(lightningShape(one, 12345, seeded, 2), lightningShape(one, 101, detail7, 2));
    // Another detail seed keeps the main bolt's coarse course (every 16th point).
    LightningOptions detail8;
    detail8.detailSeed = 8;
    const auto a = lightningShape(one, 3, detail7, 2).strokes.back().points;
    const auto b = lightningShape(one, 3, detail8, 2).strokes.back().points;
    for (std::size_t i = 0; i < 129; i += 16) EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_NE(a, b);
}

TEST(LightningShape, widthFactorsAndDegenerateSegments)
{
    LightningOptions thin;
    thin.widthFactors = std::vector<double>{0.5};
    const auto shape = lightningShape(one, 4, thin, 2);
    EXPECT_TRUE(shape.impacts.empty());
    EXPECT_EQ(shape.strokes.back().startWidth, 1);
    // A bolt that starts where it ends: every point at that point.
    const auto dot = lightningShape({{{20, 20}, {20, 20}}}, 4, {}, 2);
    for (const auto& s : dot.strokes)
        for (const Point& p : s.points) EXPECT_EQ(p, (Point{20, 20}));
    // A unit width that is not a number draws no wider than nothing.
    for (const auto& s : lightningShape(one, 4, {}, std::nan("")).strokes) EXPECT_EQ(s.startWidth, 0);
}

TEST(LightningBolts, lightOnBlackAroundTheBolt)
{
    const LightningLight light = lightningBolts(one, 9, {}, canvas, 1.5);
    EXPECT_EQ(light.bolts.extent(), image::Extent(canvas));
    EXPECT_EQ(light.skyFlash.extent(), image::Extent(canvas));
    auto bolts = render(light.bolts);
    // The impact disc at the end is white-hot.
    EXPECT_GT(bolts.at(50, 4)[0], 0.9f);
    EXPECT_GT(bolts.at(50, 4)[2], 0.9f);
    // The glows fall away from the bolt.
    EXPECT_LT(bolts.at(62, 34)[0], bolts.at(50, 4)[0] * 0.5f);
    auto sky = render(light.skyFlash);
    EXPECT_GT(sky.at(32, 18)[2], sky.at(32, 18)[0]); // a blue flash
    // The same inputs give the same pictures.
    EXPECT_EQ(render(lightningBolts(one, 9, {}, canvas, 1.5).bolts).rgba, bolts.rgba);
    // A thin unit width still draws at least a pixel of core.
    EXPECT_GT(render(lightningBolts(one, 9, {}, canvas, 0.2).bolts).at(50, 4)[0], 0.3f);
}

TEST(LightningBolts, nothingToDrawIsBlack)
{
    LightningOptions off;
    off.strengths = std::vector<double>{0};
    for (const LightningLight& light : {lightningBolts(one, 9, off, canvas, 1.5), lightningBolts({}, 9, {}, canvas, 1.5)}) {
        for (const image::Image& picture : {light.bolts, light.skyFlash}) {
            EXPECT_EQ(picture.extent(), image::Extent(canvas));
            testing::expectPixel(render(picture).at(50, 4), {0, 0, 0, 1}, 1e-6f);
        }
    }
    const LightningLight odd = lightningBolts(one, 9, {}, {0, 0, std::nan(""), 36}, 1.5);
    EXPECT_TRUE(odd.bolts.isEmpty());
    EXPECT_TRUE(odd.skyFlash.isEmpty());
}

} // namespace
} // namespace lightningBoltsTests
} // namespace ravelmoss
