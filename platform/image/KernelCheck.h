#pragma once

// The check behind "no silent kernel failures": compiles every registered
// kernel, renders each (and every registered filter, first, so that kernels a
// filter makes on first use are registered and checked too) at 64 × 36 from a
// fixed input, and reports compile errors, NaN and infinity. Test executables call
// it; link them with the whole archive of every layer that declares kernels
// (see platform/image/tests/extra.cmake), or kernels in files nothing
// references are left out of the link.

#include <string>
#include <vector>

namespace ravelmoss::image {

struct KernelProblem {
    std::string name;
    std::string problem;
};

std::vector<KernelProblem> checkRegisteredKernels();

} // namespace ravelmoss::image
