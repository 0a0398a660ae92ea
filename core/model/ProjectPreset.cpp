/*
 * Supplies the fixed table of frame sizes for new projects and the checks on a size. The table is
 * built on the first call and shared by later ones, so the returned reference stays valid between
 * calls. Matching ignores orientation, while validation is separate from the table and accepts
 * sizes that no preset has.
 */
#include "core/model/ProjectPreset.h"

namespace ravelmoss {

const std::vector<ProjectPreset>& ProjectPreset::all()
{
    // The names of the device previews end with an inch sign.
    static const std::vector<ProjectPreset> presets{
        {"iPhone 6.9\"", "App Preview", 886, 1920, PresetCategory::appStore},
        {"iPhone 5.5\"", "App Preview", 1080, 1920, PresetCategory::appStore},
        {"iPad 13\"", "App Preview", 1200, 1600, PresetCategory::appStore},
        {"Mac", "App Preview", 1920, 1080, PresetCategory::appStore},
        {"HD 1080p", "16:9", 1920, 1080, PresetCategory::video},
        {"4K UHD", "16:9", 3840, 2160, PresetCategory::video},
        {"HD 720p", "16:9", 1280, 720, PresetCategory::video},
        {"Stories & Reels", "9:16", 1080, 1920, PresetCategory::social},
        {"Square", "1:1", 1080, 1080, PresetCategory::social},
        {"Portrait Post", "4:5", 1080, 1350, PresetCategory::social},
    };
    return presets;
}

std::string ProjectPreset::id() const
{
    return std::string(rawValue(category)) + "/" + name;
}

bool ProjectPreset::matches(std::int64_t w, std::int64_t h) const
{
    return (width == w && height == h) || (width == h && height == w);
}

std::optional<std::string> ProjectPreset::validate(std::int64_t w, std::int64_t h)
{
    // The first failing check decides the message, so 15 × 9000 reports the minimum. Both limits
    // are themselves allowed.
    if (w < 16 || h < 16)
        return "Width and height must be at least 16 pixels.";
    if (w > 8192 || h > 8192)
        return "Width and height must be at most 8192 pixels.";
    if (w % 2 != 0 || h % 2 != 0)
        return "Width and height must be even numbers.";
    return std::nullopt;
}

} // namespace ravelmoss
