#pragma once

#include "core/model/TextOverlay.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelmoss {

// A ready-made title look of the library's title grid.
struct TitlePreset {
    // The preset's title in the library, also its identifier.
    std::string name;
    std::string summary;
    // A new title (fresh id) beginning at the timeline frame `start`, timed
    // for the project's frames per second.
    std::function<TextOverlay(std::int64_t start, std::int64_t fps)> make;

    const std::string& id() const { return name; }

    // The twelve presets in library order, built once on first use.
    static const std::vector<TitlePreset>& all();

    static constexpr double fadeSeconds = 0.1;
    // The short fade: max(round(fps × 0.1), 1) frames.
    static std::int64_t fadeFrames(std::int64_t fps);
};

} // namespace ravelmoss
