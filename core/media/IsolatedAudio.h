#pragma once

// Isolated voice: a file's whole sound passed once, offline, through the
// voice-isolation effect into a mono AAC file in the "Isolated" cache
// folder, lined up sample for sample with the source's time line (an empty
// edit where the source's sound starts late, the effect's delay removed).

#include "base/Result.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace ravelmoss::IsolatedAudio {

// True when this system has the voice-isolation effect.
bool isAvailable();

// The "Isolated" folder in the cache root; creates nothing.
std::filesystem::path cacheDirectory();

// The source's reversed-copy name (without the HDR mark) with the extension
// ".m4a", in `folder`. A sound that starts late (after an empty edit) was
// once isolated with its lead-in played twice: its voice is named apart
// ("-late"), so that a copy made then is never read back.
std::filesystem::path cacheURL(const std::string& sourcePath, const std::filesystem::path& folder,
                               bool startsLate = false);

// The isolated voice of a source's sound: the cached file, or a new one.
// Fails with `unavailable` before looking at the cache when the effect is
// missing. Slow: not on the main thread.
Result<LoadedMediaRef, MediaError> isolate(const LoadedMediaRef& source,
                                           const std::optional<std::filesystem::path>& folder,
                                           const std::atomic<bool>* cancel = nullptr);

// Renders the isolated voice into `output`. Blocks its thread. Returns the
// failure, or none.
std::optional<MediaError> render(const LoadedMedia& source, const std::filesystem::path& output,
                                 const std::atomic<bool>* cancel = nullptr);

} // namespace ravelmoss::IsolatedAudio
