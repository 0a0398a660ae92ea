// Every kernel this folder declares (and those of the layers below it that
// the effects link) compiles and renders finite values for every way its
// samplers decode and its output is written: one test per group, so the
// groups run side by side.

#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace effectKernelCheckTests {

using namespace ravelmoss::image;

class EffectKernelCheck : public ::testing::TestWithParam<KernelCheckGroup> {};

TEST_P(EffectKernelCheck, everyKernelCompilesAndRendersFiniteValues)
{
    for (const auto& p : checkRegisteredKernels(GetParam()))
        ADD_FAILURE() << p.name << ": " << p.problem;
    const auto kernels = registeredKernels();
    for (const char* name : {"analogSignal", "pictureTube", "gameBoy", "colourClash", "paletteDither", "lensBokeh",
                             "leafShutter", "cinemaCurtain", "threeStrip", "scopeTransfer", "splitDiopter"}) {
        const bool present = std::any_of(kernels.begin(), kernels.end(), [&](const Kernel* k) { return k->name() == name; });
        EXPECT_TRUE(present) << name << " is not registered, so the check never saw it";
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, EffectKernelCheck, ::testing::ValuesIn(kernelCheckGroups()),
                         [](const auto& info) { return std::string(kernelCheckGroupName(info.param)); });

} // namespace effectKernelCheckTests
