#pragma once

#include "base/Result.h"
#include "base/UUID.h"
#include "core/model/AudioClip.h"
#include "core/model/Clip.h"
#include "core/model/CowList.h"
#include "core/model/DynamicRange.h"
#include "core/model/EffectLayer.h"
#include "core/model/JSONCodec.h"
#include "core/model/JSONError.h"
#include "core/model/MediaItem.h"
#include "core/model/OverlayClip.h"
#include "core/model/RGBAColor.h"
#include "core/model/TextOverlay.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ravelmoss {

// The whole edit as one value. Every change is a function from an old project
// to a new one; copies share their lists until one of them changes a list, so
// copying for each edit is cheap. The value enforces no invariant of its own:
// the edits keep the references between the lists and the rows consistent.
struct Project {
    // The format version this system writes.
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    std::int64_t frameRate = 30;
    RGBAColor backgroundColor = RGBAColor::black();
    CowList<MediaItem> media;
    CowList<Clip> clips;
    CowList<TextOverlay> texts;
    CowList<EffectLayer> effects;
    CowList<AudioClip> audioClips;
    CowList<OverlayClip> overlays;
    DynamicRange dynamicRange = DynamicRange::sdr;

    Project() = default;
    Project(std::int64_t width, std::int64_t height, std::int64_t frameRate)
        : width(width), height(height), frameRate(frameRate)
    {
    }

    bool isHDR() const { return dynamicRange == DynamicRange::hdr; }
    std::pair<double, double> canvasSize() const
    {
        return {static_cast<double>(width), static_cast<double>(height)};
    }

    // Seconds as whole frames at the project's rate, halves away from zero.
    // A product that is NaN gives 0 and one beyond the signed 64-bit range
    // gives the nearest end of that range.
    std::int64_t frames(double seconds) const;

    // Lookups by identifier: the first match wins.
    std::optional<MediaItem> mediaItem(const UUID& id) const;
    std::optional<std::size_t> clipIndex(const UUID& id) const;
    std::optional<std::size_t> audioClipIndex(const UUID& id) const;
    std::optional<std::size_t> overlayIndex(const UUID& id) const;
    std::optional<std::size_t> textIndex(const UUID& id) const;
    std::optional<std::size_t> effectIndex(const UUID& id) const;

    // Scalars first, then the lists (shared lists compare at once), stopping
    // at the first difference.
    friend bool operator==(const Project& a, const Project& b);
};

void toJSON(JSONObjectWriter& out, const Project& project);
void fromJSON(const JSONObjectReader& in, Project& project);

// The project file's text: the project as one JSON object, members sorted, indented.
Result<std::string, JSONError> encodeProject(const Project& project);
Result<Project, JSONError> decodeProject(std::string_view text);

} // namespace ravelmoss
