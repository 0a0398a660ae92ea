#pragma once

// Reversed copies: for a video that a reversed clip plays, a movie whose
// frames are the source's in the opposite order (its first frame is the
// source's last), video only, HEVC at the source's natural size and
// preferred transform; an HDR source keeps ten bits and its colour tags.
// Written once into the "Reversed" cache folder and reused while the source
// file is unchanged.

#include "base/Geometry.h"
#include "base/Result.h"
#include "core/media/DerivedMediaCache.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"
#include "platform/av/AssetWriter.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace ravelmoss::ReversedMedia {

// What the worker hands the writer.
struct Format {
    Size size;                 // the source track's natural size (not turned)
    AffineTransform transform; // its preferred transform
    double fps = 1;            // nominal frame rate when at least 1, else 1
    std::optional<av::VideoColorProperties> hdrColours; // none for SDR

    bool operator==(const Format&) const = default;
};

// Bits per second: whole part of width × height × fps × 0.3.
std::int64_t bitRate(const Format& format);

// The writer's colour tags for an HDR track's stated colour; a tag the track
// leaves unstated is taken as HDR's usual one (BT.2020, HLG).
av::VideoColorProperties colourProperties(const av::VideoFormat& format);

// The reversed copy of a source: the cached file, or a new one. Slow: not on
// the main thread.
Result<LoadedMediaRef, MediaError> make(const LoadedMediaRef& source, const std::optional<std::filesystem::path>& folder,
                                        const std::atomic<bool>* cancel = nullptr);

// Writes the reversed movie to `output`, reading the source backwards in
// half-second chunks. Blocks its thread. Returns the failure, or none.
std::optional<MediaError> write(const LoadedMedia& source, const Format& format, const std::filesystem::path& output,
                                const std::atomic<bool>* cancel = nullptr);

} // namespace ravelmoss::ReversedMedia
