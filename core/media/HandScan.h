#pragma once

// Hand scans: where the hands are in every 1/30 s of a stretch of a media
// file, found once and cached as JSON in the "Hand Paths" folder.

#include "core/media/ClosedRange.h"
#include "core/media/LoadedMedia.h"
#include "platform/vision/Fingertip.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

struct HandScan {
    using Hand = vision::Fingertip::Hand;

    // Samples per second of media.
    static constexpr double framesPerSecond = 30.0;

    // The scanned range, seconds of media time.
    ClosedRange source;
    // Entry k stands for media time source.lower + k/30: the hands of the
    // picture assigned to it, empty where none was seen or read.
    std::vector<std::vector<Hand>> frames;

    bool operator==(const HandScan&) const = default;

    // ⌈(upper − lower) × 30⌉, 0 for an empty or reversed range.
    static std::size_t frameCount(const ClosedRange& range);

    // The "Hand Paths" folder in the cache root; creates nothing.
    static std::filesystem::path cacheDirectory();
    // digest of "1|" + source digest + "|" + lower + "..." + upper, + ".json".
    static std::filesystem::path cacheURL(const std::string& mediaPath, const ClosedRange& range,
                                          const std::filesystem::path& folder);

    // The scan of a range: from the cache file, or scanned with `detector`
    // and written to the cache. Never fails: a failed scan gives a scan of
    // the range with no frames (and is not cached). Slow: not on the main
    // thread.
    static HandScan cached(const LoadedMedia& media, const ClosedRange& range,
                           const std::optional<std::filesystem::path>& folder, const vision::Fingertip& detector);

    // Reads the pictures of the range and finds their hands: none when the
    // media has no pictures or reading fails.
    static std::optional<HandScan> scan(const LoadedMedia& media, const ClosedRange& range,
                                        const vision::Fingertip& detector);

    // The cache file's JSON; decoding fails (none) when any member is missing.
    std::string encoded() const;
    static std::optional<HandScan> decoded(const std::string& json);
};

} // namespace ravelmoss
