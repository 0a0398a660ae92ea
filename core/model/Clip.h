#pragma once

#include "base/UUID.h"
#include "core/model/CropMove.h"
#include "core/model/CropRect.h"
#include "core/model/JSONCodec.h"
#include "core/model/RawValue.h"
#include "core/model/Transition.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ravelmoss {

// How a picture is laid into the frame: whole inside it, or filling it.
enum class FitMode { fit, fill };

template <>
struct RawValues<FitMode> {
    static constexpr std::array cases{
        std::pair{FitMode::fit, std::string_view("fit")},
        std::pair{FitMode::fill, std::string_view("fill")},
    };
};

// How a clip's timeline frames divide against the length of its media: held
// frames before the media's start, frames that play the media, held frames at
// or beyond its end. freezeHead + normal + freezeTail is the clip's duration.
struct ClipSegments {
    std::int64_t freezeHead = 0;         // timeline frames
    std::int64_t normal = 0;             // timeline frames
    std::int64_t freezeTail = 0;         // timeline frames
    std::int64_t normalSourceStart = 0;  // source frames, inside the media
    std::int64_t normalSourceDuration = 0; // source frames the normal part plays

    friend bool operator==(const ClipSegments&, const ClipSegments&) = default;
};

// One item of the main track. All frame numbers are whole frames at the
// project's rate, source frames too. The stored speed is kept as read; every
// computation uses the clamped playbackSpeed().
struct Clip {
    static constexpr double minimumSpeed = 0.1;
    static constexpr double maximumSpeed = 20;

    UUID id;
    UUID mediaID;
    std::int64_t sourceStart = 0;
    std::int64_t duration = 0;
    double volume = 1;
    bool muted = false;
    FitMode fit = FitMode::fit;
    std::optional<CropRect> crop;
    // The transition into the next clip.
    std::optional<Transition> transitionOut;
    std::optional<double> speed;
    std::optional<bool> reversed;
    std::optional<bool> freezeFrame;
    std::optional<CropMove> cropMove;
    std::optional<std::int64_t> audioFadeIn;
    std::optional<std::int64_t> audioFadeOut;
    std::optional<bool> audioDetached;
    std::optional<double> isolation;

    Clip() = default;
    Clip(UUID id, UUID mediaID, std::int64_t sourceStart, std::int64_t duration)
        : id(id), mediaID(mediaID), sourceStart(sourceStart), duration(duration)
    {
    }

    bool isReversed() const { return reversed.value_or(false); }
    bool isFreezeFrame() const { return freezeFrame.value_or(false); }
    bool isAudioDetached() const { return audioDetached.value_or(false); }

    // The stored speed (1 when absent) clamped to 0.1…20; NaN plays at 1.
    double playbackSpeed() const;
    // Source frames the clip covers (its duration for a freeze frame).
    std::int64_t sourceDuration() const;
    std::int64_t sourceEnd() const;
    // Source frames that n timeline frames advance (0 for a freeze frame).
    std::int64_t sourceFrames(std::int64_t n) const;
    // The source frame shown `offset` frames into the clip, not limited to the media.
    std::int64_t sourceFrame(std::int64_t offset) const;
    // Source frames by which sourceStart moves when n frames are cut from the
    // head: none for a reversed clip (its head shows its source end) or a
    // freeze frame.
    std::int64_t sourceStartShift(std::int64_t n) const;
    // The clip as seen in the reversed copy of its media of `mediaFrames` frames.
    Clip reversedView(std::int64_t mediaFrames) const;
    ClipSegments segments(std::int64_t mediaFrames) const;
    // The crop in force `offset` frames into the clip, or absent.
    std::optional<CropRect> cropAt(std::int64_t offset, double sourceAspect, double frameAspect) const;

    friend bool operator==(const Clip&, const Clip&) = default;
};

void toJSON(JSONObjectWriter& out, const Clip& clip);
void fromJSON(const JSONObjectReader& in, Clip& clip);

} // namespace ravelmoss
