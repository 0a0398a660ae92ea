// The rear projection: the outgoing shot's person stays in front while the
// rest becomes the projected incoming shot, fading in, then the person
// fading out and the projector's look fading away; without a matte the whole
// frame is the screen.

#include "core/effects/vision/RearProjectionLight.h"
#include "core/transitions/scripted/RearProjectionTransition.h"
#include "core/transitions/tests/ScriptedTestSupport.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"

#include <string>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::rearProjectionTests {
namespace {

using namespace testing;
using image::Image;

const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

// A person standing in the left third of the frame.
Image personMatte() { return picture(64, 36, [](int x, int) { return x < 21 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}; }); }

Frame drawWith(const std::optional<Image>& matte, double p)
{
    return render(TransitionRenderer::render(solid(A), solid(B), TransitionKind::rearProjection, p, smallFrame, 30,
                                             std::nullopt, std::nullopt, std::nullopt, matte));
}

// The incoming picture as the projector throws it, for frame n at that amount.
Frame projected(std::int64_t n, double amount) { return render(rearProjectionLight(solid(B), n, smallFrame, amount)); }

TEST(RearProjection, keepsThePersonInFrontOfTheProjectedIncomingShot)
{
    // Progress 0.5 of 30 frames is frame round(15.5) − 1 = 15: the screen is
    // fully in, the person fully there, the projector at full strength.
    const Frame f = drawWith(personMatte(), 0.5);
    const Frame screen = projected(15, 1);
    for (int y : {3, 18, 33}) {
        expectPixel(f, 4, y, A, 1e-3f);
        expectPixel(f, 17, y, A, 1e-3f);
        expectPixel(f, 30, y, screen.at(30, y), 2e-3f);
        expectPixel(f, 60, y, screen.at(60, y), 2e-3f);
    }
    // What shows behind is the incoming shot, dimmed at the rim by the lamp.
    EXPECT_GT(f.at(32, 20)[2], 0.7f);
    EXPECT_LT(f.at(32, 20)[0], 0.35f);
    EXPECT_LT(f.at(63, 0)[2], f.at(32, 20)[2] - 0.1f);
}

TEST(RearProjection, fadesTheScreenInThenThePersonAndTheLookOut)
{
    // 0.2: the screen is smoothstep(0.15 / 0.35) = 0.3936 in, over the
    // outgoing shot; frame round(6.2) − 1 = 5.
    const Frame early = drawWith(personMatte(), 0.2);
    const Frame screen5 = projected(5, 1);
    expectPixel(early, 10, 18, A, 1e-3f);
    expectPixel(early, 45, 18, mix(A, screen5.at(45, 18), 0.39359f), 3e-3f);

    // 0.9: the person is smoothstep(0.2 / 0.27) = 0.8332 gone, over a screen
    // whose look is half gone (amount 0.5); frame round(27.9) − 1 = 27.
    const Frame late = drawWith(personMatte(), 0.9);
    const Frame screen27 = projected(27, 0.5);
    expectPixel(late, 10, 18, mix(A, screen27.at(10, 18), 0.83324f), 3e-3f);
    expectPixel(late, 45, 18, screen27.at(45, 18), 2e-3f);

    // 0.99: the person is gone and the look all but gone: the clean incoming shot.
    const Frame end = drawWith(personMatte(), 0.99);
    for (auto [x, y] : {std::pair{10, 18}, {45, 18}, {0, 0}, {63, 35}})
        expectPixel(end, x, y, B, 0.01f);
}

TEST(RearProjection, withoutAPersonTheWholeFrameIsTheScreen)
{
    // No matte given and nobody in the flat outgoing shot: the frame is the
    // projected incoming shot everywhere; a black matte does the same.
    const Frame screen = projected(15, 1);
    for (const std::optional<Image>& matte : {std::optional<Image>(), std::optional<Image>(solid({0, 0, 0, 1}))}) {
        const Frame f = drawWith(matte, 0.5);
        for (auto [x, y] : {std::pair{4, 18}, {17, 3}, {45, 30}, {63, 35}})
            expectPixel(f, x, y, screen.at(x, y), 2e-3f);
    }
}

TEST(RearProjection, isFiniteRepeatableAndEndsOnThePictures)
{
    expectFiniteAndRepeatable(TransitionKind::rearProjection);
    expectPixel(drawWith(personMatte(), 0), 45, 18, A, 1e-4f);
    expectPixel(drawWith(personMatte(), 1), 10, 18, B, 1e-4f);
    // A matte of another size or none at all in the frame holds nobody.
    const Frame elsewhere = drawWith(solid({1, 1, 1, 1}, 8, 8).transformed(AffineTransform::translation(200, 200)), 0.5);
    expectPixel(elsewhere, 4, 18, projected(15, 1).at(4, 18), 2e-3f);
}

class RearProjectionKernelCheck : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(RearProjectionKernelCheck, compilesAndRendersFiniteValues)
{
    for (const auto& problem : image::checkKernels({"rearProjectionLook", "rearProjectionScreen"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, RearProjectionKernelCheck, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::rearProjectionTests
