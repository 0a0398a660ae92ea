#pragma once

// The check behind "no silent kernel failures": compiles every registered
// kernel, renders each (and every registered filter, first, so that kernels a
// filter makes on first use are registered and checked too) at 64 × 36 from a
// fixed input, and reports compile errors, failed renders, NaN and infinity.
//
// A kernel is one program per way its samplers decode their pictures and per
// way its output is written (see Kernel.h), so the check runs in groups, each
// feeding every kernel pictures that need other variants; a test runs each
// group on its own, so that they run in parallel. Test executables call it;
// link them with the whole archive of every layer that declares kernels (see
// platform/image/tests/extra.cmake), or kernels in files nothing references
// are left out of the link.

#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::image {

class Kernel;

enum class KernelCheckGroup {
    plain,  // every filter with its own arguments; every kernel reading a float RGBA picture clamped to its extent
    views,  // the picture unclamped, a constant colour, nothing, an intermediate turned by 30°
    rgb,    // 8-bit pictures: sRGB; straight alpha with Display P3 primaries
    grey,   // a grey mask, one float channel
    yCbCr,  // two- and three-plane 8-bit Y'CbCr, BT.709
    hlg,    // two-plane 10-bit Y'CbCr, BT.2020 HLG
    pq,     // three-plane 10-bit Y'CbCr, BT.2020 PQ
    output, // every kernel written as sRGB, extended linear, HLG and grey, and into NV12 and P010
};

std::string_view kernelCheckGroupName(KernelCheckGroup group);
const std::vector<KernelCheckGroup>& kernelCheckGroups();

struct KernelProblem {
    std::string name;
    std::string problem;
};

std::vector<KernelProblem> checkRegisteredKernels(KernelCheckGroup group = KernelCheckGroup::plain);
// The check of every registered kernel declared above the image layer (in
// files outside platform/image), for the layers above: the image layer's own
// tests check its kernels and filters, so theirs need not be compiled again
// in every test executable that links them.
std::vector<KernelProblem> checkKernelsAboveImageLayer(KernelCheckGroup group);
// Whether a kernel was declared in a file of the image layer.
bool declaredInImageLayer(const Kernel& kernel);
// The same check of the named kernels alone, for the layers above that own
// them: each folder's tests check their own kernels through every group,
// without checking the whole registry again.
std::vector<KernelProblem> checkKernels(const std::vector<std::string>& names, KernelCheckGroup group);

} // namespace ravelmoss::image
