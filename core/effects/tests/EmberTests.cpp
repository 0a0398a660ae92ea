// Embers and sparks: their closed-form paths and colours, and the fire's
// light over a picture with a scripted person.

#include "ParticleTestSupport.h"

#include "core/effects/particles/Fire.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace emberTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {
constexpr float wide169 = 20.0f * 16 / 9;
}

TEST(EmberPaths, embersStartBelowTheFrameCoolAsTheyAgeAndSparksFollowTheHeat)
{
    for (const std::int64_t i : {-5, 0, 17})
        EXPECT_NEAR(Fire::emberPosition(i, 0, wide169, 2).y, -0.6f, 1e-6) << i;
    struct Level { double h; std::array<double, 3> colour; };
    for (const Level& l : {Level{0, {0.55, 0.06, 0.01}}, Level{0.55, {1.0, 0.36, 0.05}}, Level{1, {1.0, 0.78, 0.40}}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Fire::emberColour(l.h)[std::size_t(c)], l.colour[std::size_t(c)], 1e-9) << l.h;

    // Frame 0 already holds embers and sparks born before it.
    const auto at0 = Fire::makeEmbers(0, wide169, 20, 1, 1);
    bool ember = false, spark = false;
    for (const auto& e : at0) {
        (e.index < 0 && e.colour[0] == 1.0 && e.radius == 0.025f * e.depth ? spark : ember) = true;
        EXPECT_GE(e.brightness, 0);
        EXPECT_LT(e.position.y, 21);
    }
    EXPECT_TRUE(ember);
    EXPECT_TRUE(spark);

    // Ten times as many spark slots with heat 1 as with heat 0.
    const auto sparks = [](float heat) {
        std::size_t n = 0;
        for (double t = 10; t < 60; t += 1.0)
            for (const auto& e : Fire::makeEmbers(t, wide169, 20, 0, heat))
                n += e.radius == 0.025f * e.depth ? 1 : 0;
        return double(n);
    };
    EXPECT_NEAR(sparks(1) / sparks(0), 10, 2.5);
    EXPECT_TRUE(Fire::makeEmbers(NAN, wide169, 20, 1, 1).empty());
}

TEST(EmberDrawing, whereAPersonStandsEmbersBehindAreHiddenAndBesideThemAllShow)
{
    const image::Image dark = solid({0.05f, 0.05f, 0.05f, 1});
    const Rect rect{0, 0, 64, 36};
    const auto fire = [&](const std::optional<image::Image>& matte) {
        return render(Fire::render(dark, matte, rect, 3, 1, 0.5, 1, UUID::random()));
    };
    const Frame left = fire(picture(64, 36, [](int x, int) -> RGBA {
        const float v = x < 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    }));
    const Frame everyone = fire(solid({1, 1, 1, 1}));
    const Frame nobody = fire(std::nullopt);
    // Where the person stands the frame is that of a frame full of people;
    // beside them, that of a frame with nobody, every ember showing.
    float leftVsEveryone = 0, rightVsNobody = 0, most = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (x < 31)
                    leftVsEveryone = std::max(leftVsEveryone, std::abs(left.at(x, y)[c] - everyone.at(x, y)[c]));
                if (x > 32)
                    rightVsNobody = std::max(rightVsNobody, std::abs(left.at(x, y)[c] - nobody.at(x, y)[c]));
                most = std::max(most, nobody.at(x, y)[c]);
            }
        }
    EXPECT_LT(leftVsEveryone, 2e-3f);
    EXPECT_LT(rightVsNobody, 2e-3f);
    EXPECT_GT(largestDifference(nobody, render(dark)), 0.05f);
    EXPECT_LE(most, 1.0f); // a standard frame
    EXPECT_EQ(Fire::render(dark, std::nullopt, {0, 0, 0, 36}, 3, 1, 0.5, 1, UUID::random()).node(), dark.node());
}

} // namespace emberTests
