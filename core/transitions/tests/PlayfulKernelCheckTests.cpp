// The kernels of the smoke, fire, stage, cinema, game and playful
// transitions compile and render finite values for every way their samplers
// decode and their output is written: one test per group, side by side.

#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::playfulKernelCheckTests {
namespace {

using namespace image;

const std::vector<std::string> ourKernels = {"smokePuffs", "fireball", "blast", "auditorium", "screenMelt", "mode7", "spiralMask", "dotMatrix", "hyperStars", "streakGlow", "hyperTunnel", "digitalRain", "fireTracks", "smokeFill", "laserFan", "splitFlap", "videoWall", "rainBeads", "rainGlass", "loupe", "groundGlass",
    "cutThreshold", "holoSticker", "zigzagWipe"};

class PlayfulKernelCheck : public ::testing::TestWithParam<KernelCheckGroup> {};

TEST_P(PlayfulKernelCheck, everyKernelCompilesAndRendersFiniteValues)
{
    const auto kernels = registeredKernels();
    for (const std::string& name : ourKernels)
        EXPECT_TRUE(std::any_of(kernels.begin(), kernels.end(), [&](const Kernel* k) { return k->name() == name; }))
            << name << " is not registered, so the check never saw it";
    for (const KernelProblem& p : checkKernels(ourKernels, GetParam()))
        ADD_FAILURE() << p.name << ": " << p.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, PlayfulKernelCheck, ::testing::ValuesIn(kernelCheckGroups()),
                         [](const auto& info) { return std::string(kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::playfulKernelCheckTests
