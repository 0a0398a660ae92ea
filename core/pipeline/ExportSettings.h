#pragma once

#include "core/model/ExportContainer.h"
#include "core/model/Project.h"

#include <cstdint>

namespace ravelmoss {

// How a movie is written: its container, video bit rate, whether a silent
// sound track stands in for missing sound, and whether an HDR project is
// written as HDR.
struct ExportSettings {
    ExportContainer container = ExportContainer::mov;
    std::int64_t videoBitRate = 12000000; // bits per second
    bool silentAudioWhenEmpty = true;
    bool hdr = false;

    // HDR is written only for an HDR project with HDR asked for.
    static bool writesHDR(const ExportSettings& settings, const Project& project)
    {
        return settings.hdr && project.dynamicRange == DynamicRange::hdr;
    }
    // width × height × frame rate × 0.2, clamped to 2 … 80 Mb/s.
    static std::int64_t suggestedBitRate(const Project& project);

    bool operator==(const ExportSettings&) const = default;
};

} // namespace ravelmoss
