/*
 * Works out where person mattes are needed, and at which source moments clones are taken. Both
 * jobs look only at the normal part of a clip, the frames after its freeze head that play forward,
 * and turn timeline frames into media time through the same helper. Matte spans can be reduced to
 * one source range per media item. Clone moments depend on mattes already present in the sources,
 * so those have to be in place before the moments are asked for.
 */
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// The loaded video behind a clip, when it is a video with a video track.
const LoadedMedia* loadedVideo(const MediaTable& media, const UUID& id)
{
    const LoadedMediaRef* found = media.find(id);
    if (!found || !*found || (*found)->kind != MediaKind::video || !(*found)->videoTrack)
        return nullptr;
    return found->get();
}

// Media time shown `offset` timeline frames into a clip's normal part.
Time normalSourceTime(const LoadedMedia& media, const ClipSegments& s, std::int64_t offset, std::int32_t fps)
{
    // At least one source frame is assumed, so the ratio never becomes zero. The divisor must be
    // positive, which callers ensure by skipping clips whose normal part is shorter than 1.
    const std::int64_t m = std::max<std::int64_t>(1, s.normalSourceDuration);
    // With 60 source frames played over 30 timeline frames, offset 10 lands 20 frames past the
    // normal part's source start.
    return media.videoTimeRange.start + Time(s.normalSourceStart, fps) +
           Time(offset, fps).multipliedByRatio(m, s.normal);
}

} // namespace

// Collects the frames that need a matte, cuts them to each clip, merges overlaps and converts what
// remains to source time. Reversed and frozen clips yield no spans.
std::vector<CompositionBuilder::MatteSpan> CompositionBuilder::matteSpans(const Project& project,
                                                                          const MediaTable& media)
{
    const auto fps = std::int32_t(project.frameRate);
    std::vector<FrameRange> needed;
    for (const EffectLayer& layer : project.effects)
        if (layer.effect.kind.needsPersonMatte())
            needed.push_back({layer.start, layer.start + layer.duration});
    // Title effect times count from the start of the title, hence the sum.
    for (const TextOverlay& title : project.texts)
        for (const TextEffect& effect : title.effects ? *title.effects : std::vector<TextEffect>{})
            if (effect.kind == TextEffectKind::behindSubject)
                needed.push_back({title.start + effect.start, title.start + effect.start + effect.duration});

    std::vector<MatteSpan> spans;
    for (const ClipPlacement& p : project.clipPlacements()) {
        const Clip& clip = project.clips[p.index];
        if (clip.isReversed() || clip.isFreezeFrame())
            continue;
        const LoadedMedia* loaded = loadedVideo(media, clip.mediaID);
        if (!loaded)
            continue;
        std::vector<FrameRange> ranges;
        // Ranges are half open, so one that merely touches the clip's edge does not count as an
        // overlap.
        for (const FrameRange& r : needed)
            if (r.lower < p.end && p.start < r.upper)
                ranges.push_back({std::max(p.start, r.lower), std::min(p.end, r.upper)});
        // A rear projection needs the matte over the whole outgoing transition, whether or not an
        // effect asked for it there.
        if (p.transitionOut > 0 && clip.transitionOut && clip.transitionOut->kind == TransitionKind::rearProjection)
            ranges.push_back({p.end - p.transitionOut, p.end});
        const ClipSegments s = project.segments(clip);
        if (s.normal < 1)
            continue;
        const std::int64_t ns = p.start + s.freezeHead;
        const std::int64_t ne = ns + s.normal;
        std::vector<FrameRange> clamped;
        for (const FrameRange& r : ranges) {
            // A range wholly inside the freeze head or tail collapses to zero length here and is
            // dropped.
            FrameRange c{std::clamp(r.lower, ns, ne), std::clamp(r.upper, ns, ne)};
            if (!c.isEmpty())
                clamped.push_back(c);
        }
        // Merging compares each range only with the last merged one, so the ranges have to be
        // sorted first.
        sortRanges(clamped);
        std::vector<FrameRange> merged;
        for (const FrameRange& r : clamped) {
            // Touching ranges join too: 10 to 20 and 20 to 30 become 10 to 30.
            if (merged.empty() || merged.back().upper < r.lower)
                merged.push_back(r);
            else
                merged.back().upper = std::max(merged.back().upper, r.upper);
        }
        const std::int64_t m = std::max<std::int64_t>(1, s.normalSourceDuration);
        for (const FrameRange& r : merged) {
            const TimeRange wanted{normalSourceTime(*loaded, s, r.lower - ns, fps),
                                   Time(r.count(), fps).multipliedByRatio(m, s.normal)};
            // Only the source time is trimmed to the video that exists; the span's timeline frames
            // stay as they were merged.
            const TimeRange source = wanted.intersection(loaded->videoTimeRange);
            if (source.isEmpty() || !source.isValid())
                continue;
            spans.push_back({p.index, clip.mediaID, source, r});
        }
    }
    return spans;
}

std::unordered_map<UUID, TimeRange> CompositionBuilder::matteRanges(const Project& project, const MediaTable& media)
{
    std::unordered_map<UUID, TimeRange> ranges;
    for (const MatteSpan& span : matteSpans(project, media)) {
        // The first span of a media item sets its range, and later ones, also from other clips
        // using the same media, widen it.
        auto [it, inserted] = ranges.try_emplace(span.mediaID, span.source);
        if (!inserted)
            it->second = it->second.unionWith(span.source);
    }
    return ranges;
}

// Walks each clones effect over every clip it meets and notes a moment at regular intervals, with
// the frames for which that clone stays visible.
std::vector<CompositionBuilder::CloneMoment> CompositionBuilder::cloneMoments(const Project& project,
                                                                              const MediaSources& sources)
{
    const auto fps = std::int32_t(project.frameRate);
    std::vector<CloneMoment> moments;
    const auto placements = project.clipPlacements();
    for (const EffectLayer& layer : project.effects) {
        if (layer.effect.kind != EffectKind::clones)
            continue;
        const double seconds = layer.effect.value("interval");
        // At least one frame, as a step of 0 would keep the loop below from ever advancing.
        const std::int64_t interval = std::max<std::int64_t>(1, std::llround(seconds * double(fps)));
        const auto count = std::int64_t(layer.effect.value("count"));
        const std::int64_t total = interval * count;
        // The fade lasts at most one second and never longer than one interval.
        const std::int64_t fade = std::min<std::int64_t>(fps, interval);
        for (const ClipPlacement& p : placements) {
            const Clip& clip = project.clips[p.index];
            if (clip.isReversed() || clip.isFreezeFrame())
                continue;
            const LoadedMedia* loaded = loadedVideo(sources.media, clip.mediaID);
            const PersonMatte* matte = sources.mattes.find(clip.mediaID);
            if (!loaded || !matte || !matte->media || !matte->media->videoTrack)
                continue;
            const ClipSegments s = project.segments(clip);
            if (s.normal < 1)
                continue;
            const std::int64_t ns = p.start + s.freezeHead;
            // The window is the overlap of the effect, the clip's normal part and the frames free
            // of transitions.
            const std::int64_t lo = std::max({p.start + p.transitionIn, ns, layer.start});
            const std::int64_t hi = std::min({ns + s.normal, layer.start + layer.duration, p.end - p.transitionOut});
            // The first clone comes one interval into the window, and none starts so late that its
            // fade would not fit. With a window of 0 to 100, an interval of 30 and a fade of 30,
            // clones start at 30 and 60.
            for (std::int64_t t = lo + interval; t < hi - fade; t += interval) {
                const Time source = normalSourceTime(*loaded, s, t - ns, fps);
                // A moment is kept only if the matte covers its full source frame.
                if (!matte->sourceRange.contains(TimeRange{source, Time(1, fps)}))
                    continue;
                // A clone lasts for interval times count frames but ends with the window: with a
                // count of 3 in the case above, the one from 60 stops at 100, not 150.
                moments.push_back({layer.id, clip.mediaID, source, {t, std::min(t + total, hi)}, fade});
            }
        }
    }
    return moments;
}

} // namespace ravelmoss
