// The degausser's change of picture, and its kernel.

#include "core/transitions/scripted/tv/Degauss.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/KernelCheck.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::degaussTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(Degauss, changesPictureAtThreeTenthsAndSettlesOnTheNext)
{
    // 30 frames: the thump at frame 3, the incoming picture from frame 9.
    expectPixel(draw(TransitionKind::degauss, 0.01), 32, 18, A, 0.01f);
    const Frame eight = draw(TransitionKind::degauss, atFrame(8));
    const Frame nine = draw(TransitionKind::degauss, atFrame(9));
    EXPECT_GT(eight.at(32, 18)[0], eight.at(32, 18)[2]);
    EXPECT_GT(nine.at(32, 18)[2], nine.at(32, 18)[0]);
    // The thump darkens the picture.
    const Frame thump = draw(TransitionKind::degauss, atFrame(3));
    const Frame early = draw(TransitionKind::degauss, atFrame(2));
    EXPECT_LT(thump.at(32, 18)[0] + thump.at(32, 18)[1] + thump.at(32, 18)[2],
              early.at(32, 18)[0] + early.at(32, 18)[1] + early.at(32, 18)[2]);
    expectPixel(draw(TransitionKind::degauss, 0.999), 32, 18, B, 0.05f);
}

class TvKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(TvKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"degauss"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, TvKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::degaussTests
