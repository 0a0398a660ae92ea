// Operations across every list of the project: the movie's length, removing
// a media item with its uses, changing the frame rate, and the title edits
// by identifier.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

namespace {

// Frame counts carried from one rate to another: R(x) = (new × x) / old,
// rounded half away from zero. Computed exactly in 128-bit integers: a
// precomputed factor new / old is inexact (29 / 50 is a little below 0.58),
// which turns halves such as 25 × 29 / 50 = 14.5 into 14.
struct Rescale {
    std::int64_t newRate;
    std::int64_t oldRate; // above 0

    std::int64_t operator()(std::int64_t frames) const
    {
        const __int128 product = static_cast<__int128>(newRate) * frames;
        __int128 quotient = product / oldRate;
        const __int128 remainder = product % oldRate; // the sign of the product
        if (2 * (remainder < 0 ? -remainder : remainder) >= oldRate)
            quotient += product < 0 ? -1 : 1;
        if (quotient > maxFrame)
            return maxFrame;
        if (quotient < minFrame)
            return minFrame;
        return static_cast<std::int64_t>(quotient);
    }
    // A length as the difference of its rescaled ends, so that items that
    // touched still touch; at least one frame.
    std::int64_t length(std::int64_t start, std::int64_t duration) const
    {
        return std::max<std::int64_t>(subtractFrames((*this)(addFrames(start, duration)), (*this)(start)), 1);
    }
    std::int64_t plainLength(std::int64_t duration) const { return std::max<std::int64_t>((*this)(duration), 1); }
};

bool playsAtNormalSpeed(const std::optional<double>& speed)
{
    return !speed || *speed == 1;
}

// Where two audio clips touched on a row, the rounding of a length taken
// from the source can make the earlier one reach a frame into the next one;
// such an overlap is trimmed off the earlier clip. Clips that overlapped
// before, or that the rounding left with nothing to trim, go to another row.
void repairAudioRows(Project& project, const std::vector<AudioClip>& before)
{
    const CowList<AudioClip>& clips = project.audioClips;
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return clips[a].row != clips[b].row ? clips[a].row < clips[b].row : clips[a].start < clips[b].start;
    });
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const std::size_t a = order[k];
        const std::size_t b = order[k + 1];
        if (clips[a].row != clips[b].row || clips[a].end() <= clips[b].start)
            continue;
        const bool apartBefore = before[a].end() <= before[b].start;
        if (apartBefore && clips[b].start > clips[a].start)
            project.audioClips.editAt(a).duration = subtractFrames(clips[b].start, clips[a].start);
    }
    for (std::size_t i = 0; i < clips.size(); ++i)
        project.clampAudioFades(i);
    for (const AudioClip& clip : clips) {
        if (!project.isAudioRowFree(clip.row, clip.start, clip.end(), clip.id)) {
            project.resolveAudioOverlaps();
            project.compactAudioRows();
            return;
        }
    }
}

} // namespace

std::int64_t Project::totalFrames() const
{
    std::int64_t total = std::max<std::int64_t>(clipsEnd(), 0);
    for (const LayerItem& item : layerItems())
        total = std::max(total, item.end);
    for (const AudioClip& clip : audioClips)
        total = std::max(total, clip.end());
    return total;
}

void Project::removeMediaItems(const UUID& mediaID)
{
    std::vector<UUID> usingClips;
    for (const Clip& clip : clips)
        if (clip.mediaID == mediaID)
            usingClips.push_back(clip.id);
    for (const UUID& id : usingClips)
        removeClip(id);

    const auto usesMedia = [&](const auto& item) { return item.mediaID == mediaID; };
    if (std::any_of(audioClips.begin(), audioClips.end(), usesMedia)) {
        std::vector<AudioClip>& list = audioClips.edit();
        list.erase(std::remove_if(list.begin(), list.end(), usesMedia), list.end());
    }
    compactAudioRows();

    std::vector<UUID> usingOverlays;
    for (const OverlayClip& overlay : overlays)
        if (overlay.mediaID == mediaID)
            usingOverlays.push_back(overlay.id);
    for (const UUID& id : usingOverlays)
        removeLayer(LayerID::overlay(id));

    if (std::any_of(media.begin(), media.end(), [&](const MediaItem& item) { return item.id == mediaID; })) {
        std::vector<MediaItem>& list = media.edit();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const MediaItem& item) { return item.id == mediaID; }),
                   list.end());
    }
}

void Project::changeFrameRate(std::int64_t newRate)
{
    if (newRate < 1 || newRate == frameRate)
        return;
    // A damaged file's rate of 0 or below has no frames to carry over.
    const Rescale R = frameRate > 0 ? Rescale{newRate, frameRate} : Rescale{1, 1};

    if (!clips.isEmpty()) {
        for (Clip& clip : clips.edit()) {
            const std::int64_t sourceStart = clip.sourceStart;
            clip.sourceStart = R(sourceStart);
            clip.duration = playsAtNormalSpeed(clip.speed) && !clip.isFreezeFrame()
                ? R.length(sourceStart, clip.duration)
                : R.plainLength(clip.duration);
            if (clip.cropMove) {
                clip.cropMove->start = R(clip.cropMove->start);
                clip.cropMove->duration = R(clip.cropMove->duration);
            }
            if (clip.transitionOut)
                clip.transitionOut->duration = R.plainLength(clip.transitionOut->duration);
            if (clip.audioFadeIn)
                clip.audioFadeIn = R(*clip.audioFadeIn);
            if (clip.audioFadeOut)
                clip.audioFadeOut = R(*clip.audioFadeOut);
        }
    }

    const std::vector<AudioClip> audioBefore = audioClips.items();
    if (!audioClips.isEmpty()) {
        for (AudioClip& clip : audioClips.edit()) {
            const std::int64_t sourceStart = clip.sourceStart;
            clip.start = R(clip.start);
            clip.sourceStart = R(sourceStart);
            clip.duration = playsAtNormalSpeed(clip.speed) ? R.length(sourceStart, clip.duration)
                                                           : R.plainLength(clip.duration);
            clip.fadeIn = R(clip.fadeIn);
            clip.fadeOut = R(clip.fadeOut);
            if (clip.connection)
                clip.connection->offset = R(clip.connection->offset);
        }
    }

    if (!overlays.isEmpty()) {
        for (OverlayClip& overlay : overlays.edit()) {
            overlay.duration = R.length(overlay.start, overlay.duration);
            overlay.start = R(overlay.start);
            overlay.sourceStart = R(overlay.sourceStart);
            overlay.fadeIn = R(overlay.fadeIn);
            overlay.fadeOut = R(overlay.fadeOut);
            if (overlay.move) {
                overlay.move->start = R(overlay.move->start);
                overlay.move->duration = R(overlay.move->duration);
            }
            if (overlay.connection)
                overlay.connection->offset = R(overlay.connection->offset);
        }
    }

    if (!texts.isEmpty()) {
        for (TextOverlay& title : texts.edit()) {
            title.duration = R.length(title.start, title.duration);
            title.start = R(title.start);
            title.fadeIn = R(title.fadeIn);
            title.fadeOut = R(title.fadeOut);
            if (title.wordTimes)
                for (std::int64_t& time : *title.wordTimes)
                    time = R(time);
            if (title.effects) {
                for (TextEffect& effect : *title.effects) {
                    effect.duration = R.length(effect.start, effect.duration);
                    effect.start = R(effect.start);
                    effect.entrance = R(effect.entrance);
                }
            }
            title.clampEffects();
        }
    }

    if (!effects.isEmpty()) {
        for (EffectLayer& layer : effects.edit()) {
            layer.duration = R.length(layer.start, layer.duration);
            layer.start = R(layer.start);
            layer.fadeIn = R(layer.fadeIn);
            layer.fadeOut = R(layer.fadeOut);
        }
    }

    frameRate = newRate;

    repairAudioRows(*this, audioBefore);
    for (std::size_t i = 0; i < overlays.size(); ++i)
        clampOverlayFades(i);
    // Layers keep touching neighbours touching, but one that shrank to its
    // least length of one frame can reach into the next.
    for (const LayerItem& item : layerItems()) {
        if (!isRowFree(item.row, item.start, item.end, item.id)) {
            resolveLayerOverlaps();
            break;
        }
    }
}

void Project::moveTitle(const UUID& id, std::int64_t start) { moveLayer(LayerID::text(id), start); }
void Project::trimTitleStart(const UUID& id, std::int64_t frame) { trimLayerStart(LayerID::text(id), frame); }
void Project::trimTitleEnd(const UUID& id, std::int64_t frame) { trimLayerEnd(LayerID::text(id), frame); }
void Project::removeTitle(const UUID& id) { removeLayer(LayerID::text(id)); }

} // namespace ravelmoss
