#pragma once

#include "base/UUID.h"
#include "core/model/ClipConnection.h"
#include "core/model/JSONCodec.h"
#include "core/model/RawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ravelmoss {

// Music is lowered while a voice plays; voices never are.
enum class AudioRole { music, voice };

template <>
struct RawValues<AudioRole> {
    static constexpr std::array cases{
        std::pair{AudioRole::music, std::string_view("music")},
        std::pair{AudioRole::voice, std::string_view("voice")},
    };
};

// "Music", "Voice".
std::string_view displayName(AudioRole role);

// A piece of sound at an absolute start frame on one of the audio rows.
struct AudioClip {
    static constexpr double defaultDuck = 0.25;

    UUID id;
    UUID mediaID;
    std::int64_t sourceStart = 0;
    std::int64_t duration = 0;
    std::int64_t start = 0;
    std::int64_t row = 0;
    double volume = 1;
    bool muted = false;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    AudioRole role = AudioRole::music;
    std::optional<double> speed;
    std::optional<ClipConnection> connection;
    std::optional<double> duck;
    std::optional<double> isolation;

    AudioClip() = default;
    AudioClip(UUID id, UUID mediaID, std::int64_t sourceStart, std::int64_t duration, std::int64_t start,
              std::int64_t row, AudioRole role)
        : id(id), mediaID(mediaID), sourceStart(sourceStart), duration(duration), start(start), row(row), role(role)
    {
    }

    // The first frame after the clip.
    std::int64_t end() const;
    // The stored speed (1 when absent) clamped to 0.1…20; NaN plays at 1.
    double playbackSpeed() const;
    std::int64_t sourceDuration() const;
    std::int64_t sourceEnd() const;
    // The level 0…1 a music clip is lowered to while a voice plays; 1 for a voice.
    double duckLevel() const;

    friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

void toJSON(JSONObjectWriter& out, const AudioClip& clip);
void fromJSON(const JSONObjectReader& in, AudioClip& clip);

} // namespace ravelmoss
