/*
 * Fills the table through which the media catalog starts its slow jobs, binding each entry to the
 * importer, a derived-media maker, the script writer or the waveform analysis. Jobs handed to run
 * go to the utility pool, and the reversing, isolating and matting entries pass on that same
 * pool's ending flag, so their long writes have something to poll.
 */
#include "core/media/MediaWorkers.h"

#include "core/analysis/ScriptWriter.h"
#include "core/media/IsolatedAudio.h"
#include "core/media/MediaImporter.h"
#include "core/media/ReversedMedia.h"
#include "platform/foundation/WorkPool.h"
#include "platform/vision/Fingertip.h"
#include "platform/vision/PersonMask.h"

namespace ravelmoss {

MediaWorkers MediaWorkers::standard()
{
    MediaWorkers workers;
    workers.load = [](const std::string& path, const UUID& id) { return MediaImporter::load(path, id); };
    // The flag is fetched when the job runs, not when the table is built.
    workers.reverse = [](const LoadedMediaRef& source, const Folder& folder) {
        return ReversedMedia::make(source, folder, foundation::WorkPool::utility().endingFlag());
    };
    workers.isolationAvailable = [] { return IsolatedAudio::isAvailable(); };
    workers.isolate = [](const LoadedMediaRef& source, const Folder& folder) {
        return IsolatedAudio::isolate(source, folder, foundation::WorkPool::utility().endingFlag());
    };
    workers.matte = [](const LoadedMediaRef& source, const TimeRange& range, const Folder& folder) {
        return PersonMatte::make(source, range, folder, *vision::PersonMask::standard(),
                                 foundation::WorkPool::utility().endingFlag());
    };
    // The folder and the range change places here: the worker takes the folder first,
    // HandScan::cached the range.
    workers.handScan = [](const LoadedMediaRef& source, const Folder& folder, const ClosedRange& range) {
        return HandScan::cached(*source, range, folder, *vision::Fingertip::standard());
    };
    workers.script = [](const TransitionScript::Request& request, const CowMap<UUID, LoadedMediaRef>& loaded,
                        const Folder& folder) { return ScriptWriter::write(request, loaded, folder); };
    workers.heard = [](const HeardSound::Request& request, const CowMap<UUID, LoadedMediaRef>& loaded,
                       const std::string& locale,
                       const Folder& folder) { return ScriptWriter::hear(request, loaded, locale, folder); };
    // The error is dropped, so this worker gives a success for every source, with an empty
    // Waveform when the analysis failed.
    workers.waveform = [](const LoadedMediaRef& source) -> Result<Waveform, MediaError> {
        // A sound that can't be read draws as silence.
        auto analyzed = Waveform::analyze(*source);
        return analyzed ? *analyzed : Waveform{};
    };
    workers.run = [](std::function<void()> job) { foundation::WorkPool::utility().async(std::move(job)); };
    // The watch options aren't set here and keep their defaults.
    return workers;
}

} // namespace ravelmoss
