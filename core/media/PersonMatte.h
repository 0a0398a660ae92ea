#pragma once

// Person mattes: for a stretch of a video, a small grey movie whose every
// frame is the mask of the people in the matching source frame, white on
// black, 384 pixels high. Written once per source file and stretch, cached,
// and laid beside the clip as an ordinary video track.

#include "base/Result.h"
#include "base/Time.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace ravelmoss::vision {
class PersonMask;
}

namespace ravelmoss {

struct PersonMatte {
    // The matte movie, opened under the identifier of the source item. Its
    // first frame lies at time 0.
    LoadedMediaRef media;
    // The stretch of the source (in the source's own time) the matte covers:
    // matte time t shows source time sourceRange.start + t.
    TimeRange sourceRange = TimeRange::zero();

    bool operator==(const PersonMatte&) const = default;

    // Matte height in pixels.
    static constexpr int height = 384;
    // Even width for the source's display size: 2 × round(384 × 0.5 × w / max(h, 1)).
    static int width(const Size& displaySize);
    // Average bit rate: whole part of frameRate × width × 384 × 0.2, the
    // frame rate raised to at least 1.
    static std::int64_t bitRate(double frameRate, int width);

    // A requested range widened to whole seconds with a second of margin on
    // both sides (at timescale 600), clamped to the source's video track.
    static TimeRange widenedRange(const TimeRange& range, const LoadedMedia& source);

    // The "Mattes" folder in the cache root; creates nothing.
    static std::filesystem::path cacheDirectory();
    // digest of "2|path|size|time|start|end" + ".mov" in `folder`.
    static std::filesystem::path cacheURL(const std::string& sourcePath, const TimeRange& range,
                                          const std::filesystem::path& folder);

    // The matte of `range` (already widened) of a source: the cached movie,
    // or a new one written with `detector`. Slow: not on the main thread.
    static Result<PersonMatte, MediaError> make(const LoadedMediaRef& source, const TimeRange& range,
                                                const std::optional<std::filesystem::path>& folder,
                                                const vision::PersonMask& detector,
                                                const std::atomic<bool>* cancel = nullptr);

    // Writes the matte movie of `range` to `output`. Blocks its thread.
    // Returns the failure, or none.
    static std::optional<MediaError> write(const LoadedMedia& source, const TimeRange& range,
                                           const std::filesystem::path& output, double frameRate,
                                           const vision::PersonMask& detector,
                                           const std::atomic<bool>* cancel = nullptr);
};

} // namespace ravelmoss
