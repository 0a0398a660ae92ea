#pragma once

#include <string_view>

namespace ravelmoss::embedded {
// The text of a GLSL file of this layer by its path from the repository root
// ("core/pipeline/kernels/rollOff.glsl"); made by the build.
std::string_view RavelmossPipelineSources(std::string_view pathFromRepositoryRoot);
} // namespace ravelmoss::embedded
