#include "core/media/MediaWorkers.h"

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
    workers.reverse = [](const LoadedMediaRef& source, const Folder& folder) {
        return ReversedMedia::make(source, folder);
    };
    workers.isolationAvailable = [] { return IsolatedAudio::isAvailable(); };
    workers.isolate = [](const LoadedMediaRef& source, const Folder& folder) {
        return IsolatedAudio::isolate(source, folder);
    };
    workers.matte = [](const LoadedMediaRef& source, const TimeRange& range, const Folder& folder) {
        return PersonMatte::make(source, range, folder, *vision::PersonMask::standard());
    };
    workers.handScan = [](const LoadedMediaRef& source, const Folder& folder, const ClosedRange& range) {
        return HandScan::cached(*source, range, folder, *vision::Fingertip::standard());
    };
    // Scripts, heard sounds and waveforms come from the speech analyses;
    // until those are in place the built-in lines stand in for scripts and
    // nothing is heard.
    workers.script = [](const TransitionScript::Request& request, const CowMap<UUID, LoadedMediaRef>&, const Folder&) {
        return TransitionScript::placeholder(request.kind);
    };
    workers.heard = [](const HeardSound::Request&, const CowMap<UUID, LoadedMediaRef>&, const std::string&,
                       const Folder&) { return HeardSound{}; };
    workers.waveform = [](const LoadedMediaRef&) -> Result<Waveform, MediaError> { return Waveform{}; };
    workers.run = [](std::function<void()> job) { foundation::WorkPool::utility().async(std::move(job)); };
    return workers;
}

} // namespace ravelmoss
