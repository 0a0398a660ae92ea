// The camera and lens transitions together: their kernels compile.

#include "platform/image/KernelCheck.h"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::lensTransitionTests {
namespace {

class LensKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(LensKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"lightLeak", "mirrorTile"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, LensKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::lensTransitionTests
