/*
 * Cuts the timeline into stretches in which nothing about the rendering setup changes, and builds
 * one render instruction for each. First every frame where a clip, transition, matte, effect,
 * overlay or clone starts or ends is gathered in one sorted set. Then each pair of neighbouring
 * cuts is resolved into clip layers, an optional transition, overlays, an optional dupe and
 * clones. Anything new that switches on or off at a frame must add its edges to that set, because
 * the second pass looks only at the first frame of a stretch.
 */
#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ravelmoss {

namespace {

struct DupeEntry {
    FrameRange frames;
    RenderDupe dupe;
};

// Neighbouring clips alternate between two tracks, so both can supply frames while they overlap in
// a transition.
std::int32_t parity(const std::int32_t (&pair)[2], std::size_t index) { return pair[index % 2]; }

} // namespace

std::vector<std::shared_ptr<const RenderInstruction>> CompositionBuilder::instructions(
    const Project& project, const std::vector<ClipPlacement>& placements, const MediaTable& media, std::int64_t end,
    const std::shared_ptr<const RenderScene>& scene, const std::unordered_map<UUID, std::int32_t>& overlayTracks,
    const std::unordered_map<std::size_t, std::vector<FrameRange>>& matteFramesByClip,
    const std::vector<CloneEntry>& cloneEntries, const std::unordered_map<std::int64_t, TransitionScript>& scriptsByClip)
{
    const auto fps = std::int32_t(project.frameRate);
    // The set sorts the frames and drops duplicates, so no stretch comes out empty. With an end of
    // 0 it yields a single cut and no instructions.
    std::set<std::int64_t> boundaries{0, end};
    for (const ClipPlacement& p : placements)
        boundaries.insert({p.start, p.end, p.start + p.transitionIn, p.end - p.transitionOut});

    std::vector<DupeEntry> dupes;
    // One and a half seconds in frames, for example 45 at 30 fps.
    const std::int64_t L = std::llround(1.5 * double(fps));
    for (const ClipPlacement& p : placements) {
        const Clip& clip = project.clips[p.index];
        // The index check guards the lookup of the following clip, which relies on placements
        // standing in clip index order.
        if (p.transitionOut <= 0 || p.index + 1 >= placements.size() || !clip.transitionOut ||
            clip.transitionOut->kind != TransitionKind::opticalDissolve)
            continue;
        const ClipPlacement& q = placements[p.index + 1];
        // The stretch before the dissolve stays clear of the clip's own incoming transition. A
        // clip over frames 0 to 100 with a 10 frame dissolve out and a reach of 45 gives 45 to 90.
        const FrameRange outgoing{std::max(p.end - p.transitionOut - L, p.start + p.transitionIn), p.end - p.transitionOut};
        // The mirror image on the next clip: it begins when the dissolve is over and stops before
        // that clip's outgoing transition.
        const FrameRange incoming{q.start + q.transitionIn, std::min(q.start + q.transitionIn + L, q.end - q.transitionOut)};
        for (const FrameRange& stretch : {outgoing, incoming}) {
            if (stretch.isEmpty())
                continue;
            // The dupe keeps the bounds of the full stretch, since other boundaries may split it
            // over several instructions.
            dupes.push_back({stretch, RenderDupe{stretch.lower, stretch.upper}});
            boundaries.insert({stretch.lower, stretch.upper});
        }
    }
    for (const auto& [index, ranges] : matteFramesByClip)
        for (const FrameRange& r : ranges)
            boundaries.insert({r.lower, r.upper});
    std::vector<const EffectLayer*> previousFrameLayers;
    for (const EffectLayer& layer : project.effects)
        if (layer.effect.kind.needsPreviousFrame()) {
            // The pointers refer into the project's own list, which outlives this call and is not
            // changed by it.
            previousFrameLayers.push_back(&layer);
            boundaries.insert({layer.start, layer.start + layer.duration});
        }
    for (const OverlayClip& o : project.overlays)
        boundaries.insert({o.start, o.start + o.duration});
    for (const CloneEntry& entry : cloneEntries)
        boundaries.insert({entry.frames.lower, entry.frames.upper});

    // Frames before 0 or past the end are dropped; 0 and the end are in the set themselves, so the
    // cuts still span the whole timeline.
    std::vector<std::int64_t> cuts;
    for (std::int64_t b : boundaries)
        if (0 <= b && b <= end)
            cuts.push_back(b);

    std::vector<std::shared_ptr<const RenderInstruction>> result;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const std::int64_t a = cuts[k], b = cuts[k + 1];
        // Testing frame a is enough: clip edges are cuts, so a clip covering a also covers
        // everything up to b.
        std::vector<const ClipPlacement*> covering;
        for (const ClipPlacement& p : placements)
            if (p.start <= a && a < p.end)
                covering.push_back(&p);
        const bool previousNeeded = std::any_of(previousFrameLayers.begin(), previousFrameLayers.end(),
                                                [&](const EffectLayer* l) { return l->start <= a && a < l->start + l->duration; });

        std::vector<RenderLayer> layers;
        for (const ClipPlacement* p : covering) {
            const Clip& clip = project.clips[p->index];
            RenderLayer layer;
            layer.fit = clip.fit;
            const LoadedMediaRef* found = media.find(clip.mediaID);
            // A clip whose media is not loaded still adds a layer without a source, which keeps
            // the layers in step with the covering clips.
            if (!found || !*found) {
                layers.push_back(layer);
                continue;
            }
            const LoadedMedia& m = **found;
            layer.cropMove = clip.cropMove;
            // The start frame is passed on only for a clip with a crop move and is 0 otherwise.
            layer.clipStart = clip.cropMove ? p->start : 0;
            if (m.kind != MediaKind::audio)
                layer.crop = clip.crop;
            if (m.kind == MediaKind::video) {
                layer.source = RenderLayer::TrackSource{parity(mainTracks, p->index)};
                layer.orientation = m.orientation;
                // The previous frame track is set only in stretches where an effect needs it.
                if (previousNeeded)
                    layer.previousTrack = parity(previousTracks, p->index);
            } else if (m.kind == MediaKind::image && m.image) {
                layer.source = RenderLayer::ImageSource{*m.image};
            }
            // The matte track follows the same even and odd choice as the main track, and is set
            // only when one of the clip's matte ranges contains this stretch.
            if (auto ranges = matteFramesByClip.find(p->index); ranges != matteFramesByClip.end())
                if (std::any_of(ranges->second.begin(), ranges->second.end(), [&](const FrameRange& r) { return r.contains(a); }))
                    layer.matteTrack = parity(matteTracks, p->index);
            layers.push_back(std::move(layer));
        }

        std::optional<RenderTransition> transition;
        // Two covering clips mean a transition. They are in placement order, so the first is the
        // outgoing one, and the transition starts where the second begins.
        if (covering.size() == 2) {
            const ClipPlacement& outgoing = *covering[0];
            if (const auto& t = project.clips[outgoing.index].transitionOut) {
                RenderTransition r;
                r.kind = t->kind;
                r.startFrame = covering[1]->start;
                r.duration = outgoing.transitionOut;
                r.softness = t->softness;
                r.setting = t->effectiveSetting();
                if (auto script = scriptsByClip.find(std::int64_t(outgoing.index)); script != scriptsByClip.end())
                    r.script = script->second;
                transition = r;
            }
        }

        RenderInstruction::Overlays overlays;
        for (const OverlayClip& o : project.overlays) {
            if (!(o.start <= a && a < o.start + o.duration))
                continue;
            RenderLayer layer;
            const LoadedMediaRef* found = media.find(o.mediaID);
            if (found && *found && (*found)->kind == MediaKind::video) {
                if (auto track = overlayTracks.find(o.id); track != overlayTracks.end()) {
                    layer.source = RenderLayer::TrackSource{track->second};
                    layer.orientation = (*found)->orientation;
                    // An overlay's previous frame track is numbered 1000 above its main track, so
                    // whoever creates these tracks must keep to the same offset.
                    if (previousNeeded)
                        layer.previousTrack = track->second + 1000;
                }
            } else if (found && *found && (*found)->kind == MediaKind::image && (*found)->image) {
                layer.source = RenderLayer::ImageSource{*(*found)->image};
            }
            // An overlay is entered even when no source was found for it, so its id is present for
            // as long as it is on the timeline.
            overlays.emplace(o.id, std::move(layer));
        }

        std::optional<RenderDupe> dupe;
        // A transition rules out a dupe. Otherwise the first matching entry wins, in clip order
        // with the outgoing stretch before the incoming one.
        if (!transition)
            for (const DupeEntry& entry : dupes)
                if (entry.frames.contains(a)) {
                    dupe = entry.dupe;
                    break;
                }

        RenderInstruction::Clones clones;
        // Clones are grouped by effect and keep the order of the entries within each group.
        for (const CloneEntry& entry : cloneEntries)
            if (entry.frames.contains(a))
                clones[entry.effect].push_back(entry.clone);

        result.push_back(std::make_shared<RenderInstruction>(TimeRange::fromStartEnd(Time(a, fps), Time(b, fps)),
                                                             std::move(layers), transition, scene, std::move(overlays),
                                                             dupe, std::move(clones)));
    }
    return result;
}

} // namespace ravelmoss
