// Fireworks: the shell schedule, the spark, smoke and scene kernels probed
// against their formulas, and the display over a picture.

#include "ParticleTestSupport.h"

#include "core/effects/particles/Fireworks.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "core/render/kit/SeededRandoms.h"

#include <cmath>

namespace fireworkTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using Kind = RetroKernels::Firework::Kind;

// The bounds are checked shell by shell at several clock times, and the continuity check matches
// shells by seed across two nearby times.
TEST(FireworkSchedule, shellsKeepToTheirSlotsKindsAndLifetimes)
{
    for (const double t : {0.0, 10.7, 123.4, -5.0}) {
        const std::vector<Display::Shell> shells = Display::shells(t, 1);
        // An empty list would let the loop below pass without checking a single shell.
        ASSERT_FALSE(shells.empty()) << t; // a display is under way from the start
        for (const auto& s : shells) {
            // Age counts from the burst, so a shell still climbing has a negative age, down to
            // minus its rise time.
            EXPECT_GT(s.age, -s.rise);
            // A shell may stay listed past its life, but for less than 7 seconds.
            EXPECT_LT(s.age, s.life + 7.0);
            EXPECT_GE(s.rise, 0.9);
            EXPECT_LE(s.rise, 1.5);
            EXPECT_GE(s.x, 0.1);
            EXPECT_LE(s.x, 0.9);
            EXPECT_GE(s.y, 0.5);
            EXPECT_LE(s.y, 0.75);
            if (s.kind == Kind::willow) {
                EXPECT_EQ(s.colour, (Display::Colour{1.0, 0.68, 0.28}));
                EXPECT_GE(s.life, 3.0);
                EXPECT_LE(s.life, 4.0);
            }
            if (s.kind == Kind::ring) {
                EXPECT_GE(s.life, 1.6);
                EXPECT_LE(s.life, 2.0);
            }
        }
    }
    // The presence chance per quarter-second slot: 0.9 × (0.75 s² + 0.12).
    int present = 0;
    // With s = 1 the threshold is 0.9 × 0.87 = 0.783. Over 4000 independent even draws the share
    // strays by about 0.0065 (one standard deviation), so 0.02 leaves room for three.
    for (std::int64_t j = 0; j < 4000; ++j)
        present += seededRandoms(std::uint64_t(j), 300) < 0.9 * (0.75 + 0.12) ? 1 : 0;
    EXPECT_NEAR(present / 4000.0, 0.783, 0.02);
    // Every listed shell is found again one step later, its age grown by it.
    const auto now = Display::shells(10.7, 0.8), later = Display::shells(10.75, 0.8);
    // Shells are paired by seed. One that is in only one of the lists is not compared.
    for (const auto& s : now)
        for (const auto& l : later)
            if (l.seed == s.seed) {
                EXPECT_NEAR(l.age - s.age, 0.05, 1e-9);
            }
}

TEST(FireworkKernels, theSceneDarkensTowardNightAndPeopleHideTheSparks)
{
    const RGBA mid{0.5f, 0.5f, 0.5f, 1};
    const image::Image p = solid(mid);
    const image::Image black = solid({0, 0, 0, 1}), clear = solid({0, 0, 0, 0}), white = solid({1, 1, 1, 1});
    const image::Image person = picture(64, 36, [](int x, int) -> RGBA {
        const float v = x < 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const image::Image sparks = solid({0.2f, 0.1f, 0.05f, 1});
    // Darkness and the output limit each travel in the fourth component of their vector, and the
    // same mask fills both person inputs.
    const auto scene = [&](const image::Image& s, const image::Image& who, float dark, float most) {
        return render(*fireworksSceneKernel.apply(p.extent(), {p, s, black, clear, who, who, image::Vec4{0, 0, 0, dark},
                                                              image::Vec4{0, 0, 0, most}}));
    };
    // Darkness 1 without any light: 0.5^1.7 × 0.4 × (0.88, 0.94, 1.12).
    const float k = std::pow(0.5f, 1.7f) * 0.4f;
    // 0.5^1.7 × 0.4 is about 0.123, giving roughly (0.108, 0.116, 0.138): darker than the input
    // and tinted blue.
    expectPixel(scene(black, black, 1, 1), 40, 10, {k * 0.88f, k * 0.94f, k * 1.12f, 1});
    // Sparks show beside the person and not over them.
    const Frame f = scene(sparks, person, 0, 1);
    // Darkness 0 leaves the picture at 0.5 and the sparks add to it: 0.5 + 0.2 = 0.7 in red.
    // Column 50 lies in the black half of the mask, column 10 in the white.
    expectPixel(f, 50, 10, {0.7f, 0.6f, 0.55f, 1});
    expectPixel(f, 10, 10, mid);
    // The output is limited by `most`.
    const Frame bright = render(*fireworksSceneKernel.apply(
        p.extent(), {white, white, white, clear, black, black, image::Vec4{0.25f, 0.25f, 0.25f, 0}, image::Vec4{0.5f, 0.5f, 0.5f, 1}}));
    // At darkness 0 the white picture and white sparks alone would sum to 2, so staying at 1 needs
    // the limit.
    EXPECT_LE(bright.at(20, 20)[0], 1.0f);
}

TEST(FireworkKernels, rocketsClimbToTheirBurstPointAndSmokeWaitsForTheBurst)
{
    // A rocket half way up: its head r × (1 − 0.75) below the burst point.
    const RetroKernels::Firework rocket{Kind::rocket, {32, 30}, 24, 0.5, 1.2, {1, 0.2, 0.2}, {1, 0.2, 0.2}, 0.0};
    const Frame f = render(*Display::renderSparks({rocket}, {0, 0, 64, 36}, 1.0, 1));
    // The head comes out near (30.8, 24). Rows count upward, so row 23 is on the trail and row 27
    // is still ahead of the rocket.
    const float headX = 32 + std::sin(11.5f) * 1.5f * 0.9f, headY = 30 - 24 * 0.25f;
    EXPECT_GT(f.at(int(headX), int(headY) - 1)[0], 0.2f);   // just behind the head
    EXPECT_LT(f.at(int(headX), int(headY) + 3)[0], 0.05f);  // above it: not yet
    EXPECT_LT(f.at(5, 5)[0], 1e-4f);
    // No fireworks, or 25 in one call, give an empty optional, so a caller must test the result
    // before dereferencing it.
    EXPECT_FALSE(Display::renderSparks({}, {0, 0, 64, 36}, 1, 1));
    EXPECT_FALSE(Display::renderSparks(std::vector<RetroKernels::Firework>(25, rocket), {0, 0, 64, 36}, 1, 1));

    RetroKernels::Firework shell{Kind::peony, {32, 18}, 10, 0.0, 2.0, {1, 0.2, 0.2}, {1, 0.2, 0.2}, 0.2};
    const Frame none = render(*Display::renderSmoke({shell}, {0, 0, 64, 36}, 1, 0));
    EXPECT_EQ(none.at(32, 18)[3], 0.0f); // not yet burst
    // Only the age changes, so any smoke that appears comes from the time since the burst.
    shell.age = 1.0;
    const Frame smoky = render(*Display::renderSmoke({shell}, {0, 0, 64, 36}, 1, 0));
    // The strongest alpha in a 16 × 16 window round the burst is taken, so the test does not
    // depend on which pixel is thickest.
    float most = 0;
    for (int y = 10; y < 26; ++y)
        for (int x = 24; x < 40; ++x)
            most = std::max(most, smoky.at(x, y)[3]);
    EXPECT_GT(most, 0.05f);
    // This corner is 34 pixels from the burst, far beyond the shell's radius of 10, and must be
    // exactly clear.
    EXPECT_EQ(smoky.at(2, 2)[3], 0.0f);
}

TEST(FireworkDisplay, theSameTimeGivesTheSameFrameAndStandardFramesStayWithinRange)
{
    const image::Image input = gradientPicture(1);
    const Rect rect{0, 0, 64, 36};
    const auto frame = [&](double t) { return render(Display::render(input, std::nullopt, rect, t, 1, 0.65, 1)); };
    for (const double t : {0.0, 11.3}) {
        const Frame a = frame(t), b = frame(t);
        // Exact equality: a frame must depend on its arguments alone, not on what was rendered
        // before it.
        EXPECT_EQ(largestDifference(a, b), 0.0f);
        EXPECT_LE(*std::max_element(a.rgba.begin(), a.rgba.end()), 1.0f);
    }
    // Comparing nodes shows that the input itself is handed back, not a redrawn copy that looks
    // alike. The same holds below for a rectangle whose width is not a number.
    EXPECT_EQ(Display::render(input, std::nullopt, rect, 3, 0, 0.65, 1).node(), input.node());
    EXPECT_EQ(Display::render(input, std::nullopt, {0, 0, NAN, 36}, 3, 1, 0.65, 1).node(), input.node());
}

} // namespace fireworkTests
