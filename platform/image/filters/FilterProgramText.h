#pragma once

// The built-in filters' programs for kernels that apply several filters'
// steps in one pass instead of one pass each.

#include <initializer_list>
#include <string>
#include <string_view>

namespace ravelmoss::image {

// The filters' shared helpers (filterUnpremultiply, filterPremultiply,
// filterLuminance...) followed by the programs of the named filter files
// (file names without ".glsl", e.g. "ColorControls", "RadialGradient"), to
// begin a kernel's source with: each defines the function its filter draws
// with (colorControls, radialGradient...), so the kernel computes exactly
// what the filter would. A name with no such file is a programming error:
// std::logic_error.
std::string filterProgramText(std::initializer_list<std::string_view> files);

} // namespace ravelmoss::image
