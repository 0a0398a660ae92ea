#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"
#include "core/model/RawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelmoss {

enum class MediaKind { video, image, audio };

template <>
struct RawValues<MediaKind> {
    static constexpr std::array cases{
        std::pair{MediaKind::video, std::string_view("video")},
        std::pair{MediaKind::image, std::string_view("image")},
        std::pair{MediaKind::audio, std::string_view("audio")},
    };
};

// One imported file as the project remembers it: what editing needs to know
// about it without opening it.
struct MediaItem {
    UUID id;
    MediaKind kind = MediaKind::video;
    std::string displayName;
    std::string path;
    // A persistent reference with which the media catalog finds the file again.
    std::optional<std::vector<std::uint8_t>> bookmark;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double duration = 0; // seconds
    bool hasAudio = false;
    std::optional<bool> isHDR;

    // The natural length in frames at `frameRate`: 0 for a still, at least 1
    // otherwise. A duration too large for 64 bits gives the largest count.
    std::int64_t frameCount(std::int64_t frameRate) const;
    // Width over height; 16/9 when there is no picture height.
    double aspectRatio() const;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

void toJSON(JSONObjectWriter& out, const MediaItem& item);
void fromJSON(const JSONObjectReader& in, MediaItem& item);

} // namespace ravelmoss
