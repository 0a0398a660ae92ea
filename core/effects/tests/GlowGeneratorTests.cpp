// Points of light: the GPU renderer's core, halo, disc and streak probed
// against the profile's formula, the grid's passes, the CPU splat, and the
// scene kernel that lays light behind and in front of people.

#include "EffectTestSupport.h"

#include "core/effects/GlowGenerator.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace glowGeneratorTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using RetroKernels::Glow;

namespace {

const Rect frame{0, 0, 64, 36};

Glow glowAt(double x, double y, double radius = 1, double brightness = 1)
{
    Glow g;
    g.centre = {x, y};
    g.radius = radius;
    g.colour = {1, 0.5, 0.25};
    g.brightness = brightness;
    return g;
}

// The sharp profile at distance s from the core.
double sharp(double s, double r) { return std::exp(-s * s / (r * r)) + 0.18 * std::exp(-s / (2.5 * r)); }

// The table's profile at (distance / radius)² = x.
double falloff(double x) { return std::min((16 - x) * 0.25, 1.0) * (std::exp(-x) + 0.18 * std::exp(-std::sqrt(x) / 2.5)); }

Frame drawnOver(const std::optional<image::Image>& light, Rect bounds = frame)
{
    EXPECT_TRUE(light.has_value());
    return light ? render(*light, bounds) : Frame{};
}

} // namespace

TEST(GlowPoints, aStillGlowHasAHotCoreAndAFaintHaloInItsColour)
{
    // Centred on pixel (32, 18): its centre is at distance 0, pixel (34, 18)
    // at 2 and (32, 22) at 4.
    const Frame f = drawnOver(renderGlows({glowAt(32.5, 18.5, 1, 2)}, frame));
    for (const auto& [x, y, s] : std::vector<std::tuple<int, int, double>>{{32, 18, 0}, {34, 18, 2}, {32, 22, 4}}) {
        const float v = float(2 * sharp(s, 1));
        expectPixel(f, x, y, {v, 0.5f * v, 0.25f * v, 1}, 2e-3f);
    }
    // Far away only the halo's tail is left, never negative.
    EXPECT_LT(f.at(2, 2)[0], 0.01f);
    EXPECT_GE(f.at(2, 2)[0], 0.0f);
}

TEST(GlowPoints, aStreakSpreadsItsLightAlongItsLength)
{
    // From (12.5, 18.5) to (42.5, 18.5): length 30, radius 1, so each point of
    // the line gets 1 / (1 + 15) of the still glow's light.
    Glow g = glowAt(42.5, 18.5);
    g.streak = {30, 0};
    const Frame f = drawnOver(renderGlows({g}, frame));
    const float onLine = float(sharp(0, 1) / 16);
    for (int x : {12, 20, 30, 42})
        EXPECT_NEAR(f.at(x, 18)[0], onLine, 2e-3f) << "x " << x;
    EXPECT_NEAR(f.at(30, 20)[0], float(sharp(2, 1) / 16), 2e-3f);
    // Beyond the head the light falls off as around a still point.
    EXPECT_NEAR(f.at(45, 18)[0], float(sharp(3, 1) / 16), 2e-3f);
}

TEST(GlowPoints, farOutOfFocusAGlowOpensIntoAnEvenDiscBrighterAtItsRim)
{
    // Radius 1, blur 8: wholly defocused; the disc's light is spread by
    // 1.4 × (1/8)^1.3 and the rim gets up to 0.15 more.
    Glow g = glowAt(32.5, 18.5);
    g.blur = 8;
    const Frame f = drawnOver(renderGlows({g}, frame));
    const double opened = 1.4 * std::pow(1.0 / 8, 1.3);
    EXPECT_NEAR(f.at(32, 18)[0], float(0.9 * opened), 2e-3f);
    EXPECT_NEAR(f.at(36, 18)[0], float(0.9 * opened), 2e-3f); // s = 4 = half the blur
    EXPECT_GT(f.at(38, 18)[0], f.at(36, 18)[0]);               // toward the rim
    expectPixel(f, 42, 18, {0, 0, 0, 1}, 1e-4f);               // s = 10 ≥ blur + edge
    // Up to 1.2 radii of blur it stays sharp.
    g.blur = 1.2;
    const Frame sharpDrawn = drawnOver(renderGlows({g}, frame));
    EXPECT_NEAR(sharpDrawn.at(32, 18)[0], float(sharp(0, 1)), 2e-3f);
}

TEST(GlowPoints, crowdedCellsSpillIntoFurtherPassesThatAddUp)
{
    // Seventeen glows in one cell: sixteen in the first pass, the last in a
    // second; the sum is seventeen times one glow. Unlit glows take no place.
    std::vector<Glow> many(17, glowAt(32.5, 18.5, 1, 0.1));
    many.insert(many.begin() + 3, glowAt(32.5, 18.5, 1, 0));
    many.push_back(glowAt(32.5, 18.5, 1, -1));
    const Frame f = drawnOver(renderGlows(many, frame));
    EXPECT_NEAR(f.at(32, 18)[0], float(17 * 0.1 * sharp(0, 1)), 3e-3f);
    EXPECT_NEAR(f.at(34, 18)[0], float(17 * 0.1 * sharp(2, 1)), 3e-3f);
}

TEST(GlowPoints, nothingLitOrNothingInsideGivesNoImage)
{
    EXPECT_FALSE(renderGlows({glowAt(10, 10, 1, 0)}, frame));
    EXPECT_FALSE(renderGlows({glowAt(-200, 10)}, frame));
    EXPECT_FALSE(renderGlows({glowAt(10, 10)}, Rect{0, 0, 0, 36}));
    EXPECT_FALSE(glowScene({}, frame));
    EXPECT_FALSE(glowScene({glowAt(10, 10)}, Rect{}));
    Glow broken = glowAt(std::nan(""), 10);
    broken.radius = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(renderGlows({broken}, frame));
}

TEST(GlowCells, theWidenedBoxOfAGlowPicksItsCells)
{
    // A 64 × 36 rectangle at (100, 50): cells of 16, 4 columns, 3 rows.
    const Rect r{100, 50, 64, 36};
    struct Case {
        Glow glow;
        std::vector<int> cells;
    };
    Glow streaked = glowAt(140, 60, 0.5);
    streaked.streak = {30, 0}; // tail at 110: reach 4 covers x 106…144
    Glow defocused = glowAt(120, 70, 0.5);
    defocused.blur = 20; // reach 22.5: x 97.5…142.5, y 47.5…92.5
    const std::vector<Case> cases{
        {glowAt(108, 58, 0.5), {0}},                    // reach 4: x 104…112
        {glowAt(116, 58, 0.5), {0, 1}},                 // x 112…120 crosses into column 1
        {glowAt(110, 84, 1), {4, 5, 8, 9}},             // reach 7: x 103…117, y 77…91
        {streaked, {0, 1, 2}},
        {defocused, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
        {glowAt(90, 60, 0.5), {}},                      // x 86…94: left of the grid
        {glowAt(140, 130, 0.5), {}},                    // above it
    };
    for (const Case& c : cases)
        EXPECT_EQ(glowCells(c.glow, 4, 3, r, 16), c.cells) << c.glow.centre.x << ", " << c.glow.centre.y;
}

TEST(GlowScene, softGlowsAreDrawnAtHalfSizeAndAddedToTheSharpOnes)
{
    // Blur 3 is drawn at full size, 3.01 at half; both give nearly the same
    // picture (a core of radius 4 is smooth enough to survive half size), and
    // the two halves add.
    Glow a = glowAt(20.5, 18.5, 4);
    a.blur = 3;
    Glow b = a;
    b.blur = 3.01;
    const Frame full = drawnOver(glowScene({a}, frame)), half = drawnOver(glowScene({b}, frame));
    // (Resampling the half-size picture loses up to a tenth of the peak.)
    EXPECT_NEAR(half.at(20, 18)[0], full.at(20, 18)[0], 0.12f);
    EXPECT_NEAR(half.at(24, 18)[0], full.at(24, 18)[0], 0.06f);
    EXPECT_LT(half.at(30, 18)[0], 0.1f);
    EXPECT_GT(full.at(24, 18)[0], 0.3f);
    const Frame both = drawnOver(glowScene({a, b}, frame));
    EXPECT_NEAR(both.at(20, 18)[0], full.at(20, 18)[0] + half.at(20, 18)[0], 3e-3f);
    // Off the origin the half-size drawing lands where the glow is.
    const Rect moved{100, 40, 64, 36};
    Glow c = b;
    c.centre = {120.5, 58.5};
    const Frame there = drawnOver(glowScene({c}, moved), moved);
    EXPECT_NEAR(there.at(20, 18)[0], half.at(20, 18)[0], 3e-3f);
}

TEST(GlowSplat, aStillGlowIsOneStepOfTheTableAndAStreakSixStepsStretched)
{
    Glow still = glowAt(10.5, 10.5, 1, 2);
    const Frame f = drawnOver(glowImage({still}, frame));
    // The box holds the glow widened by 4 radii: (6, 6) to (15, 15).
    EXPECT_EQ(f.width, 64);
    EXPECT_NEAR(f.at(10, 10)[0], float(2 * falloff(0)), 2e-3f);
    EXPECT_NEAR(f.at(12, 10)[0], float(2 * falloff(std::floor(4.0 * 511 / 16) * 16 / 511)), 2e-3f);
    EXPECT_FLOAT_EQ(f.at(10, 10)[3], 1);
    expectPixel(f, 40, 20, {0, 0, 0, 0}, 0);

    // Length 12 and radius 1: six steps 2.4 apart from the head back, each of
    // weight 1 / 7 / 6, stretched by 12 / 1.8. At the head pixel only the
    // head step (distance 0) and the next (2.4) reach within 4 radii.
    Glow streak = glowAt(40.5, 20.5);
    streak.streak = {12, 0};
    const Frame s = drawnOver(glowImage({streak}, frame));
    const double k = (12 / 1.8) / 7 / 6;
    const auto entry = [](double d) { return falloff(std::floor(d * d * 511 / 16) * 16 / 511); };
    EXPECT_NEAR(s.at(40, 20)[0], float(k * (entry(0) + entry(2.4))), 2e-3f);
    // The tail gets as much as the head; nothing lies beyond the box.
    EXPECT_NEAR(s.at(28, 20)[0], float(k * (entry(0) + entry(2.4))), 2e-3f);
    EXPECT_EQ(s.at(22, 20)[0], 0.0f);
}

TEST(GlowSplat, noLitGlowGivesZeroOverTheWholeRectangleAndATinyOneNothing)
{
    const Frame f = drawnOver(glowImage({glowAt(10, 10, 1, 0)}, frame));
    for (int y : {0, 17, 35})
        for (int x : {0, 31, 63})
            expectPixel(f, x, y, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(glowImage({}, Rect{0, 0, 0.5, 10}));
    EXPECT_FALSE(glowImage({glowAt(10, 10)}, Rect{}));
}

TEST(GlowsOver, lightBehindThePeopleIsHiddenByThemAndCappedOnStandardFrames)
{
    const image::Image picture = solid({0.2f, 0.2f, 0.2f, 1});
    const image::Image person = ravelmoss::testing::picture(64, 36, [](int x, int) -> RGBA {
        const float v = x >= 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const image::Image behind = solid({0.5f, 0.5f, 0.5f, 1}), front = solid({0.1f, 0.1f, 0.1f, 1});
    const auto out = glowsOverKernel.apply(frame, {picture, person, behind, front, glowCap()});
    const Frame f = drawnOver(out);
    expectPixel(f, 10, 10, {0.8f, 0.8f, 0.8f, 1});
    expectPixel(f, 50, 10, {0.3f, 0.3f, 0.3f, 1});
    const image::Image bright = solid({0.9f, 0.9f, 0.9f, 1});
    const Frame capped = drawnOver(glowsOverKernel.apply(frame, {bright, person, behind, front, glowCap()}));
    expectPixel(capped, 10, 10, {1, 1, 1, 1});
    image::RenderHeadroomScope hdr(2.0);
    const Frame open = drawnOver(glowsOverKernel.apply(frame, {bright, person, behind, front, glowCap()}));
    expectPixel(open, 10, 10, {1.5f, 1.5f, 1.5f, 1});
}

} // namespace glowGeneratorTests
