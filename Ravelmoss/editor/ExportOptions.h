#pragma once

#include "core/model/ExportContainer.h"
#include "core/pipeline/ExportSettings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {

class MediaCatalog;
struct Project;

// The export sheet's options as the user left them, and everything the
// sheet says about them: the settings handed to the exporter, the codec, the
// bit rate, the expected size and the strip of the movie's details. Pure values.
struct ExportOptions {
    enum class Quality { standard = 0, high = 1, best = 2 };

    ExportContainer container = ExportContainer::mov;
    Quality quality = Quality::high;
    bool hdr = true;
    bool silentAudio = true;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;

    // 0.6, 1.0 or 2.0 of the suggested bit rate.
    static double factor(Quality quality);
    ExportSettings settings(const Project& project) const;
    bool isHDRExport(const Project& project) const;

    // Whether anything in the project can be heard: an unmuted clip with its
    // own sound, an unmuted audio clip, an unmuted video overlay with sound.
    // A clip's or an overlay's sound is what `catalog` has loaded of it
    // (MediaCatalog::hasAudio); its media item's record without a catalog.
    static bool hasAudio(const Project& project, const MediaCatalog* catalog = nullptr);

    // Bytes the movie is expected to take: its seconds × (video + audio bit
    // rate) ÷ 8; no seconds for a project without a frame rate.
    std::int64_t estimatedBytes(const Project& project, bool hasAudio) const;

    std::string qualityInfo(const Project& project, bool hasAudio) const;
    std::string hdrInfo(const Project& project) const;
    static std::string audioInfo(bool hasAudio);
    // Title and value of each column of the strip of the movie's details.
    std::vector<std::pair<std::string, std::string>> specs(const Project& project, bool hasAudio) const;
};

// A byte count as file sizes are shown: powers of 1000, "Zero KB", whole
// kilobytes, megabytes to one decimal and gigabytes to two.
std::string formatByteCount(std::int64_t bytes);

} // namespace ravelmoss
