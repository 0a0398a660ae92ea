// Confetti, snow, blossoms and leaves: the closed-form fall, and its drawing
// in front of and behind a scripted person.

#include "ParticleTestSupport.h"

#include "core/effects/particles/Confetti.h"
#include "core/effects/particles/ParticleRandoms.h"

#include <cmath>
#include <set>

namespace confettiTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using Confetti::Look;

namespace {

constexpr float wide169 = 20.0f * 16 / 9;

image::Image mask(int w, int h, const std::function<bool(int x, int y)>& person)
{
    return picture(w, h, [&](int x, int y) -> RGBA {
        const float v = person(x, y) ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
}

} // namespace

TEST(ConfettiFall, slotsFromBeforeTheStartFillTheFirstFrameAtTheirRateAndDensity)
{
    // 16:9, mix 0.5, scale 1: R = 592.6 slots a second, a slot holds a flake
    // with chance 0.283, and the window reaches back (20 + 3.68) ÷ 3.84 s.
    const double rate = double(wide169 / 20) * 300 / 1.8 * 2;
    const std::vector<Confetti::Flake> flakes = Confetti::simulate({Look::Kind::confetti}, 0, wide169, 20, 0.5f, 1);
    ASSERT_FALSE(flakes.empty());
    const double window = (20 + 2 * (0.2 * 4.2 + 1)) / (0.8 * 8 * 0.6);
    for (const auto& f : flakes) {
        EXPECT_LE(f.index, 0);
        EXPECT_GE(f.index, std::int64_t(std::ceil(-rate * window)));
        EXPECT_LT(particleDraw(f.index, 12), 0.2834f);
        EXPECT_GE(f.depth, 0.6f);
        EXPECT_LE(f.depth, 4.2f);
        EXPECT_GE(f.colour, 0);
        EXPECT_LE(f.colour, 5);
    }
    // About 1,035 slots of the window hold a flake; fewer are still on screen.
    EXPECT_GT(flakes.size(), 300u);
    EXPECT_LT(flakes.size(), 1035u);

    // One flake worked through: its height follows from its slot's draws.
    const Confetti::Flake& f = flakes.front();
    const float u2 = particleDraw(f.index, 2), d = u2 * u2 * u2 * 3.6f + 0.6f;
    const float a = float(0 - double(f.index) / rate);
    EXPECT_NEAR(f.depth, d, 1e-6);
    EXPECT_NEAR(f.position.y, 20 + (0.2f * d + 1) - (0.8f + 0.4f * particleDraw(f.index, 7)) * 8 * d * a, 1e-3);

    EXPECT_EQ(Confetti::simulate({Look::Kind::confetti}, 0, wide169, 20, 0.5f, 1), flakes);
}

TEST(ConfettiFall, eachLookHasItsOwnTurnsAndColours)
{
    for (const auto& f : Confetti::simulate({Look::Kind::snow}, 3, wide169, 20, 1, 1)) {
        EXPECT_EQ(f.turn, CubePhysics::Quaternion::identity());
        EXPECT_LE(f.colour, 5);
    }
    std::set<int> shapes;
    for (const auto& f : Confetti::simulate({Look::Kind::leaves, 0.6f}, 3, wide169, 20, 1, 1)) {
        shapes.insert(f.colour / 16);
        EXPECT_GE(f.colour % 16, 0);
        EXPECT_LE(f.colour % 16, 15);
        EXPECT_NEAR(CubePhysics::length(f.turn), 1, 1e-4);
    }
    EXPECT_EQ(shapes, (std::set<int>{1, 2})); // maple and beech
    for (const auto& f : Confetti::simulate({Look::Kind::blossom}, 3, wide169, 20, 1, 1))
        EXPECT_LT(f.colour, 16);
    // Nothing to simulate on a field that is not a size.
    EXPECT_TRUE(Confetti::simulate({Look::Kind::confetti}, 3, 0, 20, 1, 1).empty());
    EXPECT_TRUE(Confetti::simulate({Look::Kind::confetti}, NAN, wide169, 20, 1, 1).empty());
}

TEST(ConfettiDrawing, flakesBehindAPersonAreHiddenThereAndThoseInFrontAreNot)
{
    const int W = 160, H = 90;
    const Rect rect{0, 0, double(W), double(H)};
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, W, H);
    const auto fall = [&](const std::optional<image::Image>& matte) {
        return render(Confetti::render(grey, matte, {Look::Kind::confetti}, rect, 2.0, 1, 1, 1, UUID::random()), rect);
    };
    const Frame leftPerson = fall(mask(W, H, [W](int x, int) { return x < W / 2; }));
    const Frame everywhere = fall(mask(W, H, [](int, int) { return true; }));
    const Frame nobody = fall(mask(W, H, [](int, int) { return false; }));
    const Frame plain = render(grey, rect);

    float leftVsEverywhere = 0, rightVsNobody = 0, hiddenLeft = 0, hiddenRight = 0, frontLeft = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float l = leftPerson.at(x, y)[0], e = everywhere.at(x, y)[0], n = nobody.at(x, y)[0];
            if (x < W / 2 - 4) {
                leftVsEverywhere = std::max(leftVsEverywhere, std::abs(l - e));
                hiddenLeft = std::max(hiddenLeft, std::abs(n - e));
                frontLeft = std::max(frontLeft, std::abs(e - plain.at(x, y)[0]));
            }
            if (x > W / 2 + 4) {
                rightVsNobody = std::max(rightVsNobody, std::abs(l - n));
                hiddenRight = std::max(hiddenRight, std::abs(n - e));
            }
        }
    // Where the person stands the flakes are those of a frame full of people;
    // beside them those of a frame with nobody.
    EXPECT_LT(leftVsEverywhere, 0.02f);
    EXPECT_LT(rightVsNobody, 0.02f);
    // And the two differ on both sides: there are flakes behind to hide...
    EXPECT_GT(hiddenLeft, 0.1f);
    EXPECT_GT(hiddenRight, 0.1f);
    // ...while the flakes in front still show over the person.
    EXPECT_GT(frontLeft, 0.1f);
}

TEST(ConfettiDrawing, framesDrawnAgainOrAfterASeekMatchAndEmptyRectanglesDrawNothing)
{
    const image::Image input = gradientPicture(1);
    const Rect rect{0, 0, 64, 36};
    const UUID layer = UUID::random();
    Frame inSequence;
    for (const double t : {1.0, 1.04, 1.08, 1.12})
        inSequence = render(Confetti::render(input, std::nullopt, {Look::Kind::snow}, rect, t, 1, 0.5, 1, layer));
    const Frame again = render(Confetti::render(input, std::nullopt, {Look::Kind::snow}, rect, 1.12, 1, 0.5, 1, layer));
    const Frame seeked =
        render(Confetti::render(input, std::nullopt, {Look::Kind::snow}, rect, 1.12, 1, 0.5, 1, UUID::random()));
    EXPECT_EQ(largestDifference(inSequence, again), 0.0f);
    EXPECT_EQ(largestDifference(inSequence, seeked), 0.0f);
    EXPECT_GT(largestDifference(inSequence, render(input)), 0.02f);

    for (const Rect bad : {Rect{0, 0, 0, 36}, Rect{0, 0, 64, -1}, Rect{0, 0, NAN, 36}, Rect{0, 0, INFINITY, 36}}) {
        const image::Image out = Confetti::render(input, std::nullopt, {Look::Kind::confetti}, bad, 1, 1, 1, 1, layer);
        EXPECT_EQ(out.node(), input.node());
    }
}

} // namespace confettiTests
