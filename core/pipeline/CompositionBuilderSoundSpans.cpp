/*
 * Finds the timeline stretches in which a voice, overlay or clip can actually be heard. The
 * audible candidates are listed first, each with its frames, source start and speed. Their
 * waveforms are then read frame by frame into runs of sound, and the runs of all candidates are
 * padded, sorted and joined into one ordered list without overlaps.
 */
#include "core/pipeline/CompositionBuilder.h"

#include "core/model/FrameMath.h"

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

// Lists unmuted sounds with a volume above zero: voice clips, overlay videos and main clips. Main
// clips drop out when their audio is detached or they are reversed or frozen.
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
        // Only the normal part counts, so the freeze head is skipped.
        const std::int64_t from = p.start + s.freezeHead;
        // The rate is source frames per timeline frame: 60 source frames over 30 timeline frames
        // give 2.0. It is 0 when the normal part has no source length.
        sounds.push_back({c.mediaID, {from, from + s.normal}, s.normalSourceStart,
                          double(s.normalSourceDuration) / double(s.normal)});
    }
    return sounds;
}

std::vector<FrameRange> CompositionBuilder::soundSpans(const CowMap<UUID, Waveform>& waveforms,
                                                       const Project& project)
{
    std::vector<FrameRange> result;
    // A frame rate below 1 ends here, because the rate is a divisor further down.
    if (waveforms.isEmpty() || project.frameRate < 1)
        return result;
    const double fps = double(project.frameRate);
    std::vector<FrameRange> runs;
    for (const SoundSpan& s : duckingSounds(project)) {
        const Waveform* waveform = waveforms.find(s.mediaID);
        if (!waveform || s.frames.isEmpty())
            continue;
        // The shorter of the two arrays sets the limit.
        const auto count = std::int64_t(std::min(waveform->rms.size(), waveform->peaks.size()));
        // Frame f reads the waveform's hundredths of a second that its own
        // time covers, from its source time on.
        const auto audibleAt = [&](std::int64_t f) {
            const double t = (double(s.sourceStart) + s.rate * double(f - s.frames.lower)) / fps;
            // The small offsets absorb rounding in the floating point product. At 25 fps and rate
            // 1, the second frame of a sound with source start 0 reads entries 4 to 7; without
            // them a neighbouring entry could slip in.
            auto a = flooredFrames(t * 100 + 0.000001);
            auto b = ceiledFrames((t + s.rate / fps) * 100 - 0.000001);
            a = std::clamp<std::int64_t>(a, 0, count);
            // This end may fall below the start, even below zero, and the loop then reads nothing.
            b = std::min(b, count);
            for (std::int64_t i = a; i < b; ++i)
                if (double(waveform->rms[std::size_t(i)]) > 0.01)
                    return true;
            return false;
        };
        if (!(s.rate > 0)) {
            // Every frame reads the same moment.
            if (audibleAt(s.frames.lower))
                runs.push_back(s.frames);
            continue;
        }
        // Only frames whose moment reaches into the waveform can be audible:
        // the walk covers those, never the whole span, whose length the
        // project file decides (a frame before or after them is silent).
        const double length = double(subtractFrames(s.frames.upper, s.frames.lower));
        // Frames that pass before a negative source start reaches the waveform are skipped. The
        // margin of 2 here and below allows for rounding, and both results are held within the
        // span.
        const double before = std::clamp(std::floor(-double(s.sourceStart) / s.rate) - 2, 0.0, length);
        // A waveform of 500 entries at 30 fps lasts 150 frames, so at rate 1 from source start 0
        // the walk ends by frame offset 152.
        const double within =
            std::clamp(std::ceil((double(count) / 100 * fps - double(s.sourceStart)) / s.rate) + 2, 0.0, length);
        const std::int64_t first = addFrames(s.frames.lower, clampedFrameCount(before));
        const std::int64_t last = std::min(addFrames(s.frames.lower, clampedFrameCount(within)), s.frames.upper);
        bool inRun = false;
        std::int64_t runStart = first;
        for (std::int64_t f = first; f < last; ++f) {
            const bool audible = audibleAt(f);
            if (audible && !inRun)
                runStart = f;
            if (!audible && inRun)
                runs.push_back({runStart, f});
            inRun = audible;
        }
        // A run still open at the end of the walk has to be closed here, or its sound would be
        // lost.
        if (inRun)
            runs.push_back({runStart, last});
    }
    const std::int64_t pad = project.frames(0.1);
    const std::int64_t gap = project.frames(0.5);
    // Padding comes before joining, so the gap is measured between padded runs, and no run starts
    // before frame 0.
    for (FrameRange& run : runs)
        run = {std::max<std::int64_t>(run.lower - pad, 0), addFrames(run.upper, pad)};
    // Runs come in candidate order and may overlap in time, while the joining step compares only
    // with the last result.
    sortRanges(runs);
    for (const FrameRange& run : runs) {
        // With a pad of 3 and a gap of 15, runs 10 to 20 and 40 to 50 become 7 to 23 and 37 to 53;
        // 23 plus 15 reaches 37, so they join as 7 to 53.
        if (!result.empty() && addFrames(result.back().upper, gap) >= run.lower)
            result.back().upper = std::max(result.back().upper, run.upper);
        else
            result.push_back(run);
    }
    return result;
}

} // namespace ravelmoss
