/*
 * Suggests a bit rate from pixels per second: 1920 × 1080 at 30 gives 62208000, so 12441600 bits.
 */
#include "core/pipeline/ExportSettings.h"

#include <algorithm>

namespace ravelmoss {

std::int64_t ExportSettings::suggestedBitRate(const Project& project)
{
    const std::int64_t pixels = project.width * project.height * project.frameRate;
    const auto rate = std::int64_t(double(pixels) * 0.2);
    return std::clamp<std::int64_t>(rate, 2000000, 80000000);
}

} // namespace ravelmoss
