#pragma once

#include "core/model/RawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelmoss {

// The group a preset is shown in; the raw value is also its display name.
enum class PresetCategory { appStore, video, social };

template <>
struct RawValues<PresetCategory> {
    static constexpr std::array cases{
        std::pair{PresetCategory::appStore, std::string_view("App Store")},
        std::pair{PresetCategory::video, std::string_view("Video")},
        std::pair{PresetCategory::social, std::string_view("Social Media")},
    };
};

// A frame size offered as a template for a new project. Presets are not
// stored in the project file.
struct ProjectPreset {
    std::string name;
    std::string detail;
    std::int64_t width = 0;
    std::int64_t height = 0;
    PresetCategory category = PresetCategory::video;

    // The built-in presets, in the order they are offered.
    static const std::vector<ProjectPreset>& all();
    // The frame rates a project may be given: 24, 25, 30, 60, 120.
    static constexpr std::array<std::int64_t, 5> frameRates{24, 25, 30, 60, 120};

    // "<category>/<name>", e.g. "Social Media/Square".
    std::string id() const;
    // The preset has this size in either orientation.
    bool matches(std::int64_t width, std::int64_t height) const;
    // Why a frame size is not acceptable, or absent when it is.
    static std::optional<std::string> validate(std::int64_t width, std::int64_t height);

    friend bool operator==(const ProjectPreset&, const ProjectPreset&) = default;
};

} // namespace ravelmoss
