/*
 * Collects from the project's clips, media, audio clips and overlays what has to be derived, then
 * hands the lists to the catalog in a fixed order. Collecting changes neither the project nor the
 * catalog; only sendTo() makes requests, and it can be repeated since it leaves the lists as they
 * are.
 */
#include "Ravelmoss/editor/MediaJobs.h"

#include "core/media/MediaCatalog.h"
#include "core/model/Project.h"
#include "core/pipeline/CompositionBuilder.h"

namespace ravelmoss {

MediaJobs MediaJobs::of(const Project& project, const CowMap<UUID, LoadedMediaRef>& loaded, std::string locale)
{
    MediaJobs jobs;
    // Unset flags count as false. A frozen clip shows a single frame, so playing it backwards
    // needs no reversed copy.
    for (const Clip& clip : project.clips)
        if (clip.reversed.value_or(false) && !clip.freezeFrame.value_or(false))
            jobs.reversed.push_back(clip.mediaID);

    for (const MediaItem& item : project.media)
        if (item.hasAudio)
            jobs.waveforms.push_back(item.id);

    // A clip whose sound was detached plays it from an audio clip, which asks
    // for itself.
    for (const Clip& clip : project.clips)
        if (clip.isolation && !clip.audioDetached.value_or(false))
            jobs.isolated.push_back(clip.mediaID);
    for (const AudioClip& clip : project.audioClips)
        if (clip.isolation)
            jobs.isolated.push_back(clip.mediaID);
    for (const OverlayClip& overlay : project.overlays)
        if (overlay.isolation)
            jobs.isolated.push_back(overlay.mediaID);

    // The builder works out the remaining requests from the media loaded so far, so the result can
    // differ once more has loaded. The keys of the script and heard requests are dropped.
    jobs.mattes = CompositionBuilder::matteRanges(project, loaded);
    for (const auto& [index, request] : CompositionBuilder::scriptRequests(project, loaded))
        jobs.scripts.push_back(request);
    for (const auto& [id, request] : CompositionBuilder::heardRequests(project, loaded))
        jobs.heard.push_back(request);
    jobs.locale = std::move(locale);
    jobs.handScans = CompositionBuilder::handScanRequests(project, loaded);
    return jobs;
}

bool MediaJobs::sendTo(MediaCatalog& catalog) const
{
    if (!reversed.empty())
        catalog.requestReversed(reversed);
    // Waveforms, like the hand scans below, are requested even when there are none; the other
    // kinds are skipped when empty.
    catalog.requestWaveform(waveforms);
    if (!isolated.empty())
        catalog.requestIsolated(isolated);
    if (!mattes.empty())
        catalog.requestMatte(mattes);
    bool writing = false;
    if (!scripts.empty()) {
        catalog.requestScript(scripts);
        // Asked after requestScript(), so that a script this very call set going is counted too.
        for (const auto& request : scripts)
            writing = writing || catalog.isWriting(request);
    }
    if (!heard.empty())
        catalog.requestHeard(heard, locale);
    catalog.requestHandScan(handScans);
    return writing;
}

} // namespace ravelmoss
