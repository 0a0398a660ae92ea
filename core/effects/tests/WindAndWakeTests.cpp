// The air, wind and fog wake that people stir in the particle and fog
// effects: heights and slopes of the air field, the push of the wind on
// particles near the people's depth, the wake left where people moved, the
// gust signal, and the per-layer state caches.

#include "EffectTestSupport.h"

#include "core/effects/particles/Air.h"
#include "core/effects/particles/GustSignal.h"
#include "core/effects/particles/Gusts.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/effects/particles/ParticleState.h"
#include "core/effects/particles/Wake.h"

#include <cmath>

namespace windAndWakeTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

constexpr float wide169 = 20.0f * 16 / 9;

// An air whose height rises by `slope` per scene unit along x, plus `lift`.
Air ramp(float slope, float lift)
{
    Air air = Air::still(wide169, 20);
    const float cellWidth = wide169 / 64;
    for (int r = 0; r < air.rows; ++r)
        for (int c = 0; c < 64; ++c)
            air.height[std::size_t(r) * 64 + std::size_t(c)] = lift + slope * cellWidth * float(c);
    return air;
}

} // namespace

TEST(Air, rowsFollowTheShapeOfThePictureWithAtLeastEight)
{
    struct Case { float wide, tall; int rows; };
    for (const Case& c : {Case{wide169, 20, 36}, Case{20, 20, 64}, Case{200, 20, 8}, Case{20, 40, 128},
                          Case{0, 20, 8}, Case{NAN, 20, 8}})
        EXPECT_EQ(Air::rowsFor(c.wide, c.tall), c.rows) << c.wide << " × " << c.tall;
}

TEST(Air, aMatteBecomesHeightsBottomRowFirstAndSamplesReadEdgesOutside)
{
    // A person in the lower left quarter of a 64 × 36 picture placed at (10, 20).
    const image::Image mask = picture(64, 36, [](int x, int y) -> RGBA {
        const float v = (x < 32 && y < 18) ? 1.0f : 0.0f;
        return {v, v, v, 1};
    }).transformed(AffineTransform::translation(10, 20));
    const Air air = Air::make(mask, {10, 20, 64, 36}, wide169, 20);
    ASSERT_EQ(air.rows, 36);
    ASSERT_EQ(air.height.size(), 64u * 36);
    EXPECT_NEAR(air.cell(4, 3), 1, 0.02);   // deep inside the person, bottom rows
    EXPECT_NEAR(air.cell(60, 3), 0, 0.02);  // bottom right
    EXPECT_NEAR(air.cell(4, 33), 0, 0.02);  // top left
    EXPECT_NEAR(air.cell(-5, -9), air.cell(0, 0), 0); // clamped
    // Samples far outside read the edge cells, and the slope there comes from
    // clamped cells: flat beyond the left edge.
    const Air::Sample outside = air.sample({-50, 2});
    EXPECT_NEAR(outside.height, air.cell(0, 3), 0.05);
    EXPECT_NEAR(outside.gradient.x, 0, 1e-6);
    // The slope points from the person into the empty right half.
    EXPECT_LT(air.sample({wide169 / 2, 4}).gradient.x, -0.05f);
}

TEST(Air, samplesBlendBilinearlyAndSlopesAreCentralDifferences)
{
    const Air air = ramp(0.25f, 0.1f);
    // Interior: the height is the ramp itself and its slope 0.25 per unit.
    for (const float x : {5.0f, 12.3f, 30.0f}) {
        const Air::Sample s = air.sample({x, 10});
        const float fx = x / wide169 * 64 - 0.5f;
        EXPECT_NEAR(s.height, 0.1f + 0.25f * wide169 / 64 * fx, 1e-5) << x;
        EXPECT_NEAR(s.gradient.x, 0.25f, 1e-5) << x;
        EXPECT_NEAR(s.gradient.y, 0, 1e-6) << x;
    }
    // An empty or unset field reads nothing.
    EXPECT_EQ(Air().sample({1, 1}), Air::Sample{});
}

TEST(Gusts, risingAirPushesParticlesNearThePeoplesDepthAndNoOthers)
{
    // A ramp of slope 0.1 rising by 0.8 in 0.1 s: air velocity
    // −8 × 0.1 / (0.01 + 0.01) = −40 along x, cut to 25; beyond `still` 3
    // that is 22, and the target speed −0.9 × 22 = −19.8.
    Gusts gusts(0.9f, 3.0f, 1.0f);
    const std::vector<Gusts::Drifter> drifters{
        {1, {10, 10}, 1.0f}, {2, {10, 10}, 1.2f}, {3, {10, 10}, 1.3f}, {4, {10, 10}, 1.6f}, {5, {10, 10}, 0.4f}};
    const Air before = ramp(0.1f, 0), after = ramp(0.1f, 0.8f);
    for (SceneVector d : gusts.drift(drifters, &before, 0.0))
        EXPECT_EQ(d, SceneVector{}); // the first call only records the air

    const std::vector<SceneVector> pushed = gusts.drift(drifters, &after, 0.1);
    const auto expected = [](float w) { return -19.8f * (1 - std::exp(-1.0f * w)) * 0.1f; };
    const float u = 0.05f / 0.35f;
    EXPECT_NEAR(pushed[0].x, expected(1), 1e-4);
    EXPECT_NEAR(pushed[1].x, expected(1), 1e-4);
    EXPECT_NEAR(pushed[2].x, expected(1 - u * u * (3 - 2 * u)), 1e-4); // weight ≈ 0.945
    EXPECT_EQ(pushed[3], SceneVector{});
    EXPECT_EQ(pushed[4], SceneVector{});
    EXPECT_NEAR(pushed[0].y, 0, 1e-6);

    // The same frame again gives the same displacements.
    EXPECT_EQ(gusts.drift(drifters, &after, 0.1), pushed);

    // The two recorded airs push until 1.5 × their span has passed; after
    // that the particle coasts on its own speed, slowed by drag.
    const float at2 = gusts.drift(drifters, &after, 0.2)[0].x;
    const float speed2 = (at2 - pushed[0].x) / 0.1f;
    EXPECT_LT(at2, pushed[0].x);
    const float at3 = gusts.drift(drifters, &after, 0.3)[0].x;
    EXPECT_NEAR(at3 - at2, speed2 * std::exp(-0.1f) * 0.1f, 1e-4);

    // A seek starts over from the particles' own paths.
    for (const double jump : {5.0, 0.05})
        EXPECT_EQ(gusts.drift(drifters, &after, jump)[0], SceneVector{}) << jump;
}

TEST(Gusts, slowAirOnlyLetsParticlesCoastAndAFreshCallWithoutAirRecordsNothing)
{
    // Velocity 2.5 (slope 0.1, rise 0.05 in 0.1 s) is below `still`.
    Gusts gusts(0.9f, 3.0f, 1.0f);
    const std::vector<Gusts::Drifter> one{{7, {10, 10}, 1.0f}};
    const Air a = ramp(0.1f, 0), b = ramp(0.1f, 0.05f);
    gusts.drift(one, &a, 0);
    EXPECT_EQ(gusts.drift(one, &b, 0.1)[0], SceneVector{});

    // Calls without air leave nothing to record; the first air after them
    // in a fresh call is not recorded either, so nothing moves.
    Gusts empty(0.9f, 3.0f, 1.0f);
    empty.drift(one, nullptr, 0);
    empty.drift(one, &a, 0.1);
    EXPECT_EQ(empty.drift(one, &b, 0.2)[0], SceneVector{});
}

TEST(Gusts, rememberedParticlesArePrunedOnlyBeyondTwiceTheCurrentCount)
{
    Gusts gusts(0.9f, 3.0f, 1.0f);
    const auto batch = [](std::int64_t from) {
        std::vector<Gusts::Drifter> list;
        for (std::int64_t i = from; i < from + 100; ++i)
            list.push_back({i, {10, 10}, 1.0f});
        return list;
    };
    const Air a = ramp(0.1f, 0), b = ramp(0.1f, 0.8f);
    gusts.drift(batch(0), &a, 0);
    gusts.drift(batch(0), &b, 0.1);
    EXPECT_EQ(gusts.remembered(), 100u);
    gusts.drift(batch(100), &b, 0.15);
    EXPECT_EQ(gusts.remembered(), 200u); // not more than twice 100
    gusts.drift(batch(200), &b, 0.2);
    EXPECT_EQ(gusts.remembered(), 100u); // 300 > 200: only the current ones stay
}

TEST(Wake, aPersonLeavingLightsTheWakeWhichFadesAndASeekClearsIt)
{
    Wake wake;
    Air there = Air::still(wide169, 20), gone = there;
    for (int r = 0; r < there.rows; ++r)
        for (int c = 0; c < 32; ++c)
            there.height[std::size_t(r) * 64 + std::size_t(c)] = 0.8f;
    for (int r = 0; r < gone.rows; ++r)
        for (int c = 0; c < 32; ++c)
            gone.height[std::size_t(r) * 64 + std::size_t(c)] = 0.6f;
    const Rect extent{0, 0, 64, 36};

    const Frame first = render(wake.update(there, 1.0, extent));
    expectPixel(first, 5, 18, {0, 0, 0, 1}, 1e-6f);

    // A fall of 0.2 raises the wake by 9 × 0.2, saturating at 1.
    const Frame second = render(wake.update(gone, 1.1, extent));
    EXPECT_FLOAT_EQ(wake.values()[0], 1.0f);
    EXPECT_FLOAT_EQ(wake.values()[63], 0.0f);
    EXPECT_NEAR(second.at(5, 18)[0], 1, 0.01);
    EXPECT_NEAR(second.at(60, 18)[0], 0, 0.01);

    wake.update(gone, 1.2, extent);
    EXPECT_NEAR(wake.values()[0], std::exp(-0.1f / 1.4f), 1e-5);
    wake.update(gone, 1.2, extent); // the same frame again: nothing changes
    EXPECT_NEAR(wake.values()[0], std::exp(-0.1f / 1.4f), 1e-5);

    wake.update(gone, 3.0, extent);
    EXPECT_FLOAT_EQ(wake.values()[0], 0.0f);
}

TEST(GustSignal, strengthStaysWithinItsRangeRepeatsAndTheImageHoldsRecentHistory)
{
    double prev = gustStrength(0);
    for (int i = -2000; i < 4000; ++i) {
        const double t = i * 0.013;
        const double s = gustStrength(t);
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 1);
        EXPECT_EQ(s, gustStrength(t));
        if (i > -2000) {
            EXPECT_LT(std::abs(s - prev), 0.1) << t; // smooth at this step
        }
        prev = s;
    }
    // Noise passes through its lattice values at whole seconds.
    for (const double t : {-3.0, 0.0, 7.0})
        EXPECT_DOUBLE_EQ(gustNoise(900, t), lattice(900, std::int64_t(t)));
    EXPECT_TRUE(std::isfinite(gustStrength(NAN)));

    const Frame strip = render(gustImage(10, 2.4), {0, 0, 24, 1});
    ASSERT_EQ(strip.width, 24);
    for (const int i : {0, 1, 23})
        EXPECT_NEAR(strip.at(i, 0)[0], gustStrength(10 - 0.05 - 0.1 * i), 1e-3) << i;
}

TEST(ParticleState, eachLayerAndSettingKeepsItsOwnWindAndTheOldestLeaveFirst)
{
    const UUID a = UUID::random(), b = UUID::random();
    const auto ga = gustsForEmbers(a, {10, 0.6f, 0.5f, 0});
    EXPECT_EQ(gustsForEmbers(a, {10, 0.6f, 0.5f, 0}), ga);
    EXPECT_NE(gustsForEmbers(b, {10, 0.6f, 0.5f, 0}), ga);
    EXPECT_NE(gustsForEmbers(a, {10, 0.7f, 0.5f, 0}), ga);
    EXPECT_FLOAT_EQ(ga->carry(), 0.9f);
    EXPECT_FLOAT_EQ(gustsForFireflies(a, {11, 0, 0, 0})->drag(), 0.6f);
    EXPECT_FLOAT_EQ(gustsForSunlitDust(a, {12, 0, 0, 0})->still(), 1.5f);
    for (int i = 0; i < gustsCacheLimit; ++i)
        gustsForEmbers(UUID::random(), {10, 0, 0, 0});
    EXPECT_NE(gustsForEmbers(a, {10, 0.6f, 0.5f, 0}), ga);

    const auto w = wakeValue(a, Wake::Look::stageSmoke);
    EXPECT_EQ(wakeValue(a, Wake::Look::stageSmoke), w);
    EXPECT_NE(wakeValue(a, Wake::Look::groundFog), w);
    EXPECT_NE(wakeValue(b, Wake::Look::stageSmoke), w);
}

} // namespace windAndWakeTests
