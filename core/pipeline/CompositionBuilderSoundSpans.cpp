#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

bool isVideoWithSound(const Project& project, const UUID& mediaID)
{
    const auto item = project.mediaItem(mediaID);
    return item && item->kind == MediaKind::video && item->hasAudio;
}

} // namespace

std::vector<SoundSpan> CompositionBuilder::duckingSounds(const Project& project)
{
    std::vector<SoundSpan> sounds;
    for (const AudioClip& a : project.audioClips)
        if (a.role == AudioRole::voice && !a.muted && a.volume > 0)
            sounds.push_back({a.mediaID, {a.start, a.start + a.duration}, a.sourceStart, a.playbackSpeed()});
    for (const OverlayClip& o : project.overlays)
        if (!o.muted && o.volume > 0 && isVideoWithSound(project, o.mediaID))
            sounds.push_back({o.mediaID, {o.start, o.start + o.duration}, o.sourceStart, 1.0});
    for (const ClipPlacement& p : project.clipPlacements()) {
        const Clip& c = project.clips[p.index];
        if (c.muted || !(c.volume > 0) || c.isAudioDetached() || c.isReversed() || c.isFreezeFrame() ||
            !isVideoWithSound(project, c.mediaID))
            continue;
        const ClipSegments s = project.segments(c);
        if (s.normal < 1)
            continue;
        const std::int64_t from = p.start + s.freezeHead;
        sounds.push_back({c.mediaID, {from, from + s.normal}, s.normalSourceStart,
                          double(s.normalSourceDuration) / double(s.normal)});
    }
    return sounds;
}

std::vector<FrameRange> CompositionBuilder::soundSpans(const CowMap<UUID, Waveform>& waveforms,
                                                       const Project& project)
{
    std::vector<FrameRange> result;
    if (waveforms.isEmpty() || project.frameRate < 1)
        return result;
    const double fps = double(project.frameRate);
    std::vector<FrameRange> runs;
    for (const SoundSpan& s : duckingSounds(project)) {
        const Waveform* waveform = waveforms.find(s.mediaID);
        if (!waveform || s.frames.isEmpty())
            continue;
        const auto count = std::int64_t(std::min(waveform->rms.size(), waveform->peaks.size()));
        std::optional<std::int64_t> runStart;
        for (std::int64_t f = s.frames.lower; f < s.frames.upper; ++f) {
            const double t = (double(s.sourceStart) + s.rate * double(f - s.frames.lower)) / fps;
            auto a = std::int64_t(std::floor(t * 100 + 0.000001));
            auto b = std::int64_t(std::ceil((t + s.rate / fps) * 100 - 0.000001));
            a = std::clamp<std::int64_t>(a, 0, count);
            b = std::min(b, count);
            bool audible = false;
            for (std::int64_t i = a; i < b && !audible; ++i)
                audible = double(waveform->rms[std::size_t(i)]) > 0.01;
            if (audible && !runStart)
                runStart = f;
            if (!audible && runStart) {
                runs.push_back({*runStart, f});
                runStart.reset();
            }
        }
        if (runStart)
            runs.push_back({*runStart, s.frames.upper});
    }
    const std::int64_t pad = project.frames(0.1);
    const std::int64_t gap = project.frames(0.5);
    for (FrameRange& run : runs)
        run = {std::max<std::int64_t>(run.lower - pad, 0), run.upper + pad};
    sortRanges(runs);
    for (const FrameRange& run : runs) {
        if (!result.empty() && result.back().upper + gap >= run.lower)
            result.back().upper = std::max(result.back().upper, run.upper);
        else
            result.push_back(run);
    }
    return result;
}

} // namespace ravelmoss
