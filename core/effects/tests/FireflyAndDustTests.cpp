// Fireflies and sunlit dust: their closed-form fields, the flash and the
// beam, the dusk grade, and the light laid behind and in front of people.

#include "ParticleTestSupport.h"

#include "core/effects/particles/Dust.h"
#include "core/effects/particles/Meadow.h"
#include "core/effects/particles/ParticleRandoms.h"

#include <cmath>

namespace fireflyAndDustTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

constexpr float wide169 = 20.0f * 16 / 9;

image::Image leftHalfPerson()
{
    return picture(64, 36, [](int x, int) -> RGBA {
        const float v = x < 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
}

// Where a person stands on the left the frame must match one full of
// people; on the right, one with nobody.
void expectHiddenOnlyWherePeopleStand(const std::function<image::Image(const std::optional<image::Image>&)>& draw)
{
    const Frame left = render(draw(leftHalfPerson()));
    const Frame everyone = render(draw(solid({1, 1, 1, 1})));
    const Frame nobody = render(draw(std::nullopt));
    float leftVsEveryone = 0, rightVsNobody = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                if (x < 31)
                    leftVsEveryone = std::max(leftVsEveryone, std::abs(left.at(x, y)[c] - everyone.at(x, y)[c]));
                if (x > 32)
                    rightVsNobody = std::max(rightVsNobody, std::abs(left.at(x, y)[c] - nobody.at(x, y)[c]));
            }
    EXPECT_LT(leftVsEveryone, 2e-3f);
    EXPECT_LT(rightVsNobody, 2e-3f);
    EXPECT_GT(largestDifference(everyone, nobody), 0.02f); // some were behind
}

} // namespace

TEST(Fireflies, slotsFollowTheCanvasShapeAndFlashesRiseHoldAndFade)
{
    // 217 slots on 16:9; with amount 1 every slot holds a firefly.
    EXPECT_EQ(Meadow::makeFireflies(1, wide169, 20, 1).size(), 217u);
    EXPECT_EQ(Meadow::makeFireflies(1, 20, 20, 1).size(), 122u);
    const auto few = Meadow::makeFireflies(1, wide169, 20, 0).size();
    EXPECT_GT(few, 3u);
    EXPECT_LT(few, 30u);

    // The flash of slot 3 at known times since its start: 0.3 s in it is at
    // 1.36 of its own factor, 0.1 s in at 0.71.
    const std::int64_t i = 3;
    const double period = double(2.6f + 3.4f * particleDraw(i, 716));
    const double offset = double(particleDraw(i, 717));
    const double factor = 0.75 + 0.5 * double(particleDraw(i, 718));
    const auto at = [&](double since) {
        const double t = period * (5 - offset) + since; // a start of its flash
        for (const auto& f : Meadow::makeFireflies(t, wide169, 20, 1))
            if (f.index == i)
                return f.brightness / factor;
        return -1.0;
    };
    EXPECT_NEAR(at(0.3), 1.36, 1e-4);
    EXPECT_NEAR(at(0.1), 0.06 + 1.3 * 0.5, 1e-4);
    EXPECT_NEAR(at(2.0), 0.06, 1e-4);
    EXPECT_TRUE(Meadow::makeFireflies(NAN, wide169, 20, 1).empty());
}

TEST(Fireflies, duskDarkensFromAThirdAndFarFirefliesHideBehindPeople)
{
    const RGBA mid{0.5f, 0.5f, 0.5f, 1};
    const image::Image input = solid(mid);
    const Rect rect{0, 0, 64, 36};
    EXPECT_EQ(Meadow::dusk(input, rect, 0).node(), input.node());
    // At 1/6 the grade shows at half strength over the picture.
    const Frame full = render(Meadow::dusk(input, rect, 1.0 / 6).cropped(rect));
    const Frame graded = render(Meadow::dusk(input, rect, 0.5).cropped(rect));
    EXPECT_LT(graded.at(32, 5)[0], 0.5f * std::exp2(-0.8f) + 0.02f); // 0.8 EV darker at least
    EXPECT_GT(full.at(32, 5)[0], graded.at(32, 5)[0]);
    EXPECT_LT(full.at(32, 5)[0], 0.5f);

    expectHiddenOnlyWherePeopleStand([&](const std::optional<image::Image>& matte) {
        return Meadow::render(input, matte, rect, 4, 1, 0, 1, UUID::random());
    });
}

TEST(SunlitDust, motesShineOnlyInTheBeamAndFarOnesHideBehindPeople)
{
    EXPECT_EQ(Dust::makeMotes(1, wide169, 20, 1).size(), 1382u);
    // On the axis 10 units from the sun: exp(−1/6); beside it beyond the
    // half width (6 units there), nothing; behind the sun, nothing.
    const SceneVector sun{0.12f * wide169, 22.4f};
    const SceneVector along = SceneVector{0.5f, -0.87f} / std::sqrt(0.5f * 0.5f + 0.87f * 0.87f);
    const SceneVector across{-along.y, along.x};
    EXPECT_NEAR(Dust::beamLight(sun + along * 10, wide169), std::exp(-1.0f / 6), 1e-5);
    EXPECT_EQ(Dust::beamLight(sun + along * 10 + across * 6.01f, wide169), 0.0f);
    EXPECT_EQ(Dust::beamLight(sun - along * 3, wide169), 0.0f);

    const image::Image input = solid({0.4f, 0.4f, 0.4f, 1});
    const Rect rect{0, 0, 64, 36};
    expectHiddenOnlyWherePeopleStand([&](const std::optional<image::Image>& matte) {
        return Dust::render(input, matte, rect, 4, 1, 1, 1, UUID::random());
    });
    // Outside the beam (bottom left, far from it) the picture is shaded by
    // 0.35 + 0.4 × beam: 0.4^(1 + 0.6 × 0.75) × (1 − 0.55 × 0.75).
    const Frame f = render(Dust::render(input, std::nullopt, rect, 4, 0, 1, 1, UUID::random()));
    EXPECT_NEAR(f.at(1, 1)[0], std::pow(0.4f, 1.45f) * (1 - 0.4125f), 0.01f);
}

} // namespace fireflyAndDustTests
