// Every kernel this folder declares (and those of the layers between it and
// the image layer, whose own tests check theirs) compiles and renders finite
// values for every way its samplers decode and its output is written: one
// test per group, so the groups run side by side.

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
    for (const auto& p : checkKernelsAboveImageLayer(GetParam()))
        ADD_FAILURE() << p.name << ": " << p.problem;
    const auto kernels = registeredKernels();
    for (const char* name : {"analogSignal", "pictureTube", "gameBoy", "colourClash", "paletteDither", "lensBokeh",
                             "leafShutter", "cinemaCurtain", "threeStrip", "scopeTransfer", "splitDiopter"}) {
        const auto k = std::find_if(kernels.begin(), kernels.end(), [&](const Kernel* k) { return k->name() == name; });
        ASSERT_NE(k, kernels.end()) << name << " is not registered, so the check never saw it";
        EXPECT_FALSE(declaredInImageLayer(**k)) << name << " would be left to the image layer's check";
    }
    // The image layer's own kernels are left to its tests.
    const auto sourceOver =
        std::find_if(kernels.begin(), kernels.end(), [](const Kernel* k) { return k->name() == "rm_sourceOver"; });
    ASSERT_NE(sourceOver, kernels.end());
    EXPECT_TRUE(declaredInImageLayer(**sourceOver));
}

INSTANTIATE_TEST_SUITE_P(Groups, EffectKernelCheck, ::testing::ValuesIn(kernelCheckGroups()),
                         [](const auto& info) { return std::string(kernelCheckGroupName(info.param)); });

} // namespace effectKernelCheckTests
