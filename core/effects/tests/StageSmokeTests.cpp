// Stage smoke: the beams' colours and swing, and the smoke hidden behind the
// people while their outlines catch the light.

#include "ParticleTestSupport.h"

#include "core/effects/particles/StageSmoke.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace stageSmokeTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

TEST(StageSmokeBeams, coloursTurnAboutTheGreyAxisAndTheBeamsSwingFromTheirRestingAngles)
{
    const auto none = StageSmoke::beamColours(0), full = StageSmoke::beamColours(1), half = StageSmoke::beamColours(0.5);
    const double base[3][3] = {{1.0, 0.2, 0.65}, {0.25, 0.45, 1.0}, {1.0, 0.6, 0.15}};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(none[k][c], 1.4 * base[k][c], 1e-9);
            EXPECT_NEAR(full[k][c], none[k][c], 1e-9); // a whole turn
        }
    // Half a turn keeps grey and swaps a hue for its opposite: the pink beam
    // turns green, its grey level (the mean) kept.
    EXPECT_GT(half[0][1], half[0][0]);
    EXPECT_NEAR((half[1][0] + half[1][1] + half[1][2]) / 3, 1.4 * (0.25 + 0.45 + 1.0) / 3, 0.2);
    const auto at0 = StageSmoke::beamAngles(0);
    EXPECT_NEAR(at0[0], -0.35, 1e-12);
    EXPECT_NEAR(at0[1], 0.4 * std::sin(2.1), 1e-12);
    EXPECT_NEAR(at0[2], 0.35 + 0.4 * std::sin(4.2), 1e-12);
}

TEST(StageSmokeDrawing, peopleStandDarkBeforeTheSmokeAndNothingChangesAtNoSmoke)
{
    const image::Image grey = solid({0.4f, 0.4f, 0.4f, 1});
    const Rect rect{0, 0, 64, 36};
    EXPECT_EQ(StageSmoke::render(grey, std::nullopt, rect, 1, 0, 0, UUID::random()).node(), grey.node());
    const image::Image person = picture(64, 36, [](int x, int) -> RGBA {
        const float v = x < 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const Frame f = render(StageSmoke::render(grey, person, rect, 1, 1, 0, UUID::random()));
    // Deep inside the person: dimmed house lights (0.4^1.4 × 0.28, cooled)
    // darkened by 0.45, with no smoke glow.
    const float dimmed = std::pow(0.4f, 1.4f) * 0.28f * 0.55f;
    EXPECT_NEAR(f.at(8, 10)[0], dimmed * 0.85f, 0.01f);
    EXPECT_NEAR(f.at(8, 10)[2], dimmed * 1.05f, 0.01f);
    // Beside them the house lights are down but the smoke and beams glow.
    EXPECT_GT(f.at(48, 30)[0] + f.at(48, 30)[1] + f.at(48, 30)[2], 3 * dimmed / 0.55f * 0.9f);
    // A standard frame stays within 0…1.
    for (float v : f.rgba)
        EXPECT_LE(v, 1.0f);
}

} // namespace stageSmokeTests
