/*
 * Links the analyses of sound, transition scripts and hands to the project's timeline. For each
 * kind, one step turns timeline frames into a request in seconds of the source media. Sound and
 * script results are then looked up by the value of the request, so the same project and media
 * must keep giving equal requests; hand scans are looked up by media id and mapped onto the
 * canvas. An analysis that is absent leaves its effect, clip or layer out of the result instead of
 * failing. The functions work from their arguments alone and share no state.
 */
#include "core/media/CanvasPlacement.h"
#include "core/media/MediaSources.h"
#include "core/model/FrameMath.h"
#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// A missing speed counts as 1; a stored speed is held to 0.1 to 20, so 50 plays as 20 and the
// spans derived from it stay bounded.
double clampedRate(std::optional<double> speed)
{
    return speed ? std::clamp(*speed, 0.1, 20.0) : 1.0;
}

// What the main row's clips play under the span S ..< E.
std::vector<HeardSound::Request::Part> clipParts(const Project& project, const MediaTable& media, std::int64_t S,
                                                 std::int64_t E)
{
    std::vector<HeardSound::Request::Part> parts;
    const double fps = double(project.frameRate);
    for (const ClipPlacement& p : project.clipPlacements()) {
        // Ranges are half open, so a clip that ends exactly at S gives lo equal to hi and is
        // skipped.
        const std::int64_t lo = std::max(S, p.start), hi = std::min(E, p.end);
        if (!(lo < hi) || media.isEmpty())
            continue;
        const Clip& c = project.clips[p.index];
        const LoadedMediaRef* m = media.find(c.mediaID);
        // An entry can be present and still hold a null reference, so both are tested before the
        // media is read.
        if (!m || !*m || (*m)->kind != MediaKind::video || !(*m)->audioTrack)
            continue;
        // Clips that contribute no sound of their own here are left out. Writing the volume test
        // as a negated comparison also drops a volume that is not a number.
        if (c.muted || !(c.volume > 0) || c.isAudioDetached() || c.isFreezeFrame() || c.isReversed())
            continue;
        const double rate = clampedRate(c.speed);
        // The source position is counted from the start of the video range, even though the part
        // describes sound, because sourceFrame gives the clip's picture position.
        const double start =
            (*m)->videoTimeRange.start.seconds() + double(project.sourceFrame(c, lo - p.start)) / fps;
        // Timeline length times rate gives source length: 60 frames at 30 frames per second and
        // rate 2 cover 4 seconds of media.
        const double end = start + double(hi - lo) / fps * rate;
        // The third value is the part's delay within the span in seconds, 0 for a clip already
        // playing at S.
        parts.push_back({c.mediaID, {start, end}, double(lo - S) / fps, rate});
    }
    return parts;
}

// Counterpart of clipParts for the separate sound clips; here the overlap is cut against start
// plus duration.
std::vector<HeardSound::Request::Part> audioClipParts(const Project& project, const MediaTable& media,
                                                      std::int64_t S, std::int64_t E)
{
    std::vector<HeardSound::Request::Part> parts;
    const double fps = double(project.frameRate);
    for (const AudioClip& a : project.audioClips) {
        const std::int64_t lo = std::max(S, a.start), hi = std::min(E, a.start + a.duration);
        if (!(lo < hi) || a.muted || !(a.volume > 0) || media.isEmpty())
            continue;
        const LoadedMediaRef* m = media.find(a.mediaID);
        if (!m || !*m || !(*m)->audioTrack)
            continue;
        const double rate = clampedRate(a.speed);
        // Only the distance into the clip is scaled by the rate; sourceStart is already in source
        // frames. At 30 frames per second, rate 2, 30 frames in and sourceStart 30, this gives (60
        // + 30) / 30 = 3 seconds past the start of the audio range.
        const double start = (*m)->audioTimeRange.start.seconds() +
                             (rate * double(lo - a.start) + double(a.sourceStart)) / fps;
        const double end = start + double(hi - lo) / fps * rate;
        parts.push_back({a.mediaID, {start, end}, double(lo - S) / fps, rate});
    }
    return parts;
}

// Seconds of a clip's media at an offset, to the nearest half second.
double shotSeconds(const Project& project, const Clip& clip, const LoadedMedia& media, std::int64_t offset)
{
    // Media other than video has no position to pick, so its shot is always at 0.
    if (media.kind != MediaKind::video)
        return 0;
    const double q = media.videoTimeRange.start.seconds() +
                     double(project.sourceFrame(clip, offset)) / double(project.frameRate);
    // Rounding keeps the request equal under small trims, so a script already made is still found:
    // 3.3 and 3.6 seconds both become 3.5.
    return std::round(2 * q) / 2;
}

} // namespace

// Requests are keyed by the id of the layer or text effect. An effect over silence still gets a
// request, with no parts. Effect layers listen to the main row only, while text effects also hear
// the sound clips.
std::unordered_map<UUID, HeardSound::Request> CompositionBuilder::heardRequests(const Project& project,
                                                                                const MediaTable& media)
{
    std::unordered_map<UUID, HeardSound::Request> requests;
    const double fps = double(project.frameRate);
    for (const EffectLayer& layer : project.effects) {
        const EffectKind kind = layer.effect.kind;
        if (kind != EffectKind::voiceprint && kind != EffectKind::coldBreath && kind != EffectKind::kineticWall)
            continue;
        requests[layer.id] = {clipParts(project, media, layer.start, layer.start + layer.duration),
                              double(layer.duration) / fps, true};
    }
    for (const TextOverlay& title : project.texts) {
        if (!title.effects)
            continue;
        for (const TextEffect& effect : *title.effects) {
            if (effect.kind != TextEffectKind::beatBounce)
                continue;
            // The effect's start is relative to its title: a title at 100 with an effect at 20
            // lasting 30 frames listens to 120 up to 150.
            const std::int64_t S = title.start + effect.start, E = S + effect.duration;
            auto parts = clipParts(project, media, S, E);
            auto more = audioClipParts(project, media, S, E);
            parts.insert(parts.end(), more.begin(), more.end());
            requests[effect.id] = {std::move(parts), double(effect.duration) / fps, false};
        }
    }
    return requests;
}

// Matches by the request's value, so two effects with equal requests share one result. Effects
// without a result are missing from the map, and callers must expect that.
std::unordered_map<UUID, HeardSound> CompositionBuilder::heardByEffect(
    const std::unordered_map<UUID, HeardSound::Request>& requests, const MediaSources& sources)
{
    std::unordered_map<UUID, HeardSound> found;
    for (const auto& [key, request] : requests)
        if (const HeardSound* heard = sources.heard.find(request))
            found.emplace(key, *heard);
    return found;
}

// Keyed by the index of the outgoing clip, the same key that scriptsByClip passes on. Both clips
// must have loaded media, or the transition gets no request.
std::unordered_map<std::int64_t, TransitionScript::Request> CompositionBuilder::scriptRequests(const Project& project,
                                                                                               const MediaTable& media)
{
    std::unordered_map<std::int64_t, TransitionScript::Request> requests;
    for (const ClipPlacement& p : project.clipPlacements()) {
        // A transition needs at least one frame and a following clip; this test also makes the
        // access to index + 1 below valid.
        if (p.transitionOut < 1 || p.index + 1 >= project.clips.size())
            continue;
        const Clip& c = project.clips[p.index];
        const Clip& n = project.clips[p.index + 1];
        if (!c.transitionOut ||
            (c.transitionOut->kind != TransitionKind::trailerCard && c.transitionOut->kind != TransitionKind::computerTerminal))
            continue;
        const LoadedMediaRef* from = media.find(c.mediaID);
        const LoadedMediaRef* to = media.find(n.mediaID);
        if (!from || !to || !*from || !*to)
            continue;
        // The outgoing shot is taken at the transition's first frame and the incoming one at
        // offset transitionOut - 1. For a 90-frame clip with a 15-frame transition these are
        // offsets 75 and 14.
        requests[std::int64_t(p.index)] = {
            c.transitionOut->kind,
            {c.mediaID, shotSeconds(project, c, **from, c.duration - p.transitionOut)},
            {n.mediaID, shotSeconds(project, n, **to, p.transitionOut - 1)}};
    }
    return requests;
}

// Looks scripts up by request value, as heardByEffect does for sound; a clip without a script has
// no entry.
std::unordered_map<std::int64_t, TransitionScript> CompositionBuilder::scriptsByClip(
    const std::unordered_map<std::int64_t, TransitionScript::Request>& requests, const MediaSources& sources)
{
    std::unordered_map<std::int64_t, TransitionScript> found;
    for (const auto& [index, request] : requests)
        if (const TransitionScript* script = sources.scripts.find(request))
            found.emplace(index, *script);
    return found;
}

// Pairs each hand layer with the loaded video clips it overlaps, in placement order. A layer over
// no such clip is still returned with an empty list, so callers must check before taking the first
// clip.
std::vector<CompositionBuilder::HandLayer> CompositionBuilder::clipsUnderHandLayers(const Project& project,
                                                                                    const MediaTable& media)
{
    std::vector<HandLayer> layers;
    const auto placements = project.clipPlacements();
    for (const EffectLayer& layer : project.effects) {
        if (layer.effect.kind != EffectKind::spellSparks)
            continue;
        HandLayer entry{layer, {}};
        for (const ClipPlacement& p : placements) {
            if (!(p.start < layer.start + layer.duration && layer.start < p.end))
                continue;
            const LoadedMediaRef* m = media.find(project.clips[p.index].mediaID);
            if (m && *m && (*m)->kind == MediaKind::video)
                entry.clips.push_back({p, *m});
        }
        layers.push_back(std::move(entry));
    }
    return layers;
}

// Gives one range per media item, wide enough for every use of it under a hand layer. Uses at 1 to
// 3 and 10 to 12 seconds merge into 1 to 12, gap included.
std::unordered_map<UUID, ClosedRange> CompositionBuilder::handScanRequests(const Project& project,
                                                                           const MediaTable& media)
{
    std::unordered_map<UUID, ClosedRange> requests;
    const double fps = double(project.frameRate);
    for (const HandLayer& entry : clipsUnderHandLayers(project, media)) {
        for (const auto& [p, m] : entry.clips) {
            const Clip& c = project.clips[p.index];
            const std::int64_t f0 = project.sourceFrame(c, 0);
            const std::int64_t f1 = project.sourceFrame(c, p.end - p.start - 1);
            const double v = m->videoTimeRange.start.seconds();
            // Taking the smaller and larger frame handles clips whose source runs backwards. The
            // added frame takes in the last frame's full length: source frames 89 down to 30 at 30
            // frames per second give 1 to 3 seconds.
            double lo = v + double(std::min(f0, f1)) / fps;
            double hi = v + double(std::max(f0, f1) + 1) / fps;
            if (auto it = requests.find(c.mediaID); it != requests.end()) {
                lo = std::min(lo, it->second.lower);
                hi = std::max(hi, it->second.upper);
            }
            requests[c.mediaID] = {lo, hi};
        }
    }
    return requests;
}

// Samples each layer 30 times a second whatever the project's frame rate, finds the clip shown at
// each sample and moves its scanned hands from media to canvas coordinates.
std::unordered_map<UUID, HandPath> CompositionBuilder::handPaths(const Project& project, const MediaTable& media,
                                                                 const CowMap<UUID, HandScan>& hands)
{
    std::unordered_map<UUID, HandPath> paths;
    const double W = double(project.width), H = double(project.height);
    const double fps = double(project.frameRate);
    for (const HandLayer& entry : clipsUnderHandLayers(project, media)) {
        if (entry.clips.empty() || hands.isEmpty())
            continue;
        // A layer gets a path only once every clip under it has a scan with frames; a partly
        // scanned layer yields nothing.
        bool complete = true;
        for (const auto& [p, m] : entry.clips) {
            const HandScan* scan = hands.find(project.clips[p.index].mediaID);
            complete = complete && scan && !scan->frames.empty();
        }
        if (!complete)
            continue;
        const EffectLayer& L = entry.layer;
        const double samples = std::max(std::ceil(double(L.duration) / fps * 30), 0.0);
        // Samples outside the clips under the layer hold no hands: the path
        // starts at the first that a clip covers and ends after the last, so
        // its length follows the clips, not the layer's length from the file.
        std::int64_t lo = entry.clips.front().first.start, hi = entry.clips.front().first.end;
        for (const auto& [p, m] : entry.clips) {
            lo = std::min(lo, p.start);
            hi = std::max(hi, p.end);
        }
        // Converts a timeline frame to a sample position within the layer, which may be
        // fractional.
        const auto sample = [&](std::int64_t frame) { return (double(frame) - double(L.start)) / fps * 30; };
        // The spare sample on each side allows for the rounding of samples to frames below. At 10
        // frames per second, frame 1 is sample 3, yet sample 2 also rounds to frame 1.
        const auto firstSample = clampedFrameCount(std::clamp(std::floor(sample(lo)) - 1, 0.0, samples));
        const auto endSample = clampedFrameCount(std::clamp(std::ceil(sample(hi)) + 1, 0.0, samples));
        std::vector<std::optional<std::vector<HandPath::Point>>> frames;
        // The clip a sample is drawn from, and the one the sample before was;
        // `none` where no clip covers it.
        const std::size_t none = entry.clips.size();
        std::size_t current = none;
        for (std::int64_t u = firstSample; u < endSample; ++u) {
            const std::int64_t t = L.start + std::llround(double(u) / 30 * fps);
            std::size_t covering = none;
            // Searching from the back lets the later clip win where two overlap.
            for (std::size_t k = entry.clips.size(); k-- > 0;) {
                const ClipPlacement& p = entry.clips[k].first;
                if (p.start <= t && t < p.end) {
                    covering = k;
                    break;
                }
            }
            // An empty list records a sample without hands, unlike nullopt, which is used at a
            // change of clip. Resetting current means the next clip to appear is read at once.
            if (covering == none) {
                frames.emplace_back(std::vector<HandPath::Point>{});
                current = none;
                continue;
            }
            // A direct change from one clip to another costs one sample, stored as nullopt; the
            // following sample reads the new clip normally.
            if (current != none && current != covering) {
                frames.emplace_back(std::nullopt);
                current = covering;
                continue;
            }
            current = covering;
            const auto& [p, m] = entry.clips[covering];
            const Clip& c = project.clips[p.index];
            const HandScan* scan = hands.find(c.mediaID);
            if (!scan) {
                frames.emplace_back(std::nullopt);
                continue;
            }
            const std::int64_t off = t - p.start;
            const double seconds = m->videoTimeRange.start.seconds() + double(project.sourceFrame(c, off)) / fps;
            // Scan frames are also 30 a second, counted from the scan's own start: 2.5 seconds in
            // a scan that starts at 1 is frame 45.
            const std::int64_t k = std::llround((seconds - scan->source.lower) * 30);
            // The scan may cover less than the clip shows, so positions outside it count as having
            // no hands.
            if (k < 0 || k >= std::int64_t(scan->frames.size())) {
                frames.emplace_back(std::vector<HandPath::Point>{});
                continue;
            }
            std::vector<HandPath::Point> placed;
            for (const HandScan::Hand& hand : scan->frames[std::size_t(k)]) {
                auto place = [&](Point point) {
                    return CanvasPlacement::of(c, off, point, m->displaySize, Size{W, H});
                };
                const CanvasPlacement tip = place(hand.tip);
                // Starts from a copy of the scanned hand, so whatever is not overwritten below
                // carries over.
                HandPath::Point point = hand;
                point.tip = {tip.x, tip.y};
                const CanvasPlacement knuckle = place(hand.knuckle);
                point.knuckle = {knuckle.x, knuckle.y};
                const CanvasPlacement thumb = place(hand.thumb);
                point.thumb = {thumb.x, thumb.y};
                const CanvasPlacement palm = place(hand.palm);
                point.palm = {palm.x, palm.y};
                // Reach is a length, not a position, so it takes only the scale found at the tip.
                point.reach = hand.reach * tip.scale;
                placed.push_back(point);
            }
            frames.emplace_back(std::move(placed));
        }
        // The floor of 1 on the height prevents a division by zero.
        HandPath path = HandPath::make(frames, W / std::max(H, 1.0));
        // Entry i of the path is sample first + i of the layer, so readers need this offset to
        // line the path up with the timeline.
        path.first = firstSample;
        paths.emplace(L.id, std::move(path));
    }
    return paths;
}

} // namespace ravelmoss
