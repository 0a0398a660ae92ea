#pragma once

#include "base/Result.h"
#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/ClosedRange.h"
#include "core/media/CowMap.h"
#include "core/media/HandScan.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"
#include "core/media/PersonMatte.h"
#include "core/media/Waveform.h"
#include "core/media/Written.h"
#include "core/model/TransitionScript.h"
#include "platform/foundation/FileWatch.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ravelmoss {

// What the media catalog runs for each kind of job, and where. Every worker
// is synchronous and slow; the catalog calls it through `run`, off the main
// thread, and records its result on the main thread. Tests replace workers
// with scripted ones; the application uses standard().
struct MediaWorkers {
    using Folder = std::optional<std::filesystem::path>;
    using LoadResult = Result<LoadedMediaRef, MediaError>;

    std::function<LoadResult(const std::string& path, const UUID& id)> load;
    std::function<LoadResult(const LoadedMediaRef& source, const Folder& folder)> reverse;
    // Whether voice isolation exists on this system at all.
    std::function<bool()> isolationAvailable;
    std::function<LoadResult(const LoadedMediaRef& source, const Folder& folder)> isolate;
    std::function<Result<PersonMatte, MediaError>(const LoadedMediaRef& source, const TimeRange& range,
                                                  const Folder& folder)>
        matte;
    std::function<Written<TransitionScript>(const TransitionScript::Request& request,
                                            const CowMap<UUID, LoadedMediaRef>& loaded, const Folder& folder)>
        script;
    std::function<Written<HeardSound>(const HeardSound::Request& request, const CowMap<UUID, LoadedMediaRef>& loaded,
                                      const std::string& locale, const Folder& folder)>
        heard;
    std::function<HandScan(const LoadedMediaRef& source, const Folder& folder, const ClosedRange& range)> handScan;
    std::function<Result<Waveform, MediaError>(const LoadedMediaRef& source)> waveform;

    // Runs a job off the main thread: the utility pool by default.
    std::function<void(std::function<void()>)> run;

    // How long the watch of the items' files gathers a burst of changes.
    foundation::FileWatch::Options watch;

    // The importer, the derived-media makers with this system's detectors,
    // and the utility pool.
    static MediaWorkers standard();
};

} // namespace ravelmoss
