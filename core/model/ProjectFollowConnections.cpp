// Audio clips and overlays that follow the clip they are connected to, and a
// clip's own sound turned into an audio clip and back.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

namespace {

// Moves every item of `list` that its connection carries along; true when one moved.
template <typename Item>
bool follow(CowList<Item>& list, const CowList<Item>& previousList,
            const std::unordered_map<UUID, ClipPlacement>& placements,
            const std::unordered_map<UUID, const Clip*>& previous, const Project& edited)
{
    std::unordered_map<UUID, const Item*> earlier;
    for (const Item& item : previousList)
        earlier.emplace(item.id, &item); // the first of a repeated id stays
    std::vector<std::pair<std::size_t, std::int64_t>> moves;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        const auto found = earlier.find(item.id);
        if (found == earlier.end())
            continue;
        const Item* before = found->second;
        // The connection the item had before the edit: it says where the
        // item sat in its clip's content. An edit that reconnected items
        // after moving clips has already rewritten the edited copy's one,
        // and a second pass over the result must not move items again.
        const auto start = Project::connectedStart(before->connection, item.start, before->start, placements,
                                                   previous, edited);
        if (start)
            moves.emplace_back(i, *start);
    }
    for (const auto& [index, start] : moves)
        list.editAt(index).start = start;
    return !moves.empty();
}

} // namespace

void Project::followConnections(const Project& previous)
{
    std::unordered_map<UUID, ClipPlacement> placements;
    for (const ClipPlacement& placement : clipPlacements())
        placements.emplace(placement.clipID, placement); // the first of a repeated id stays
    const std::unordered_map<UUID, const Clip*> clipsBefore = clipsByID(previous);
    // Across a change of frame rate the two projects count frames at
    // different rates: an item whose start the rescaling happened to keep
    // would be taken for one the edit left alone and moved by the clip's
    // rescaled in-point. Such an edit has carried every item itself.
    const bool sameRate = previous.frameRate == frameRate;
    // The pass moves items only; the clips it reads through *this stay as the edit left them.
    const bool audioMoved = sameRate && follow(audioClips, previous.audioClips, placements, clipsBefore, *this);
    const bool overlayMoved = sameRate && follow(overlays, previous.overlays, placements, clipsBefore, *this);
    if (audioMoved)
        resolveAudioOverlaps();
    if (overlayMoved)
        resolveLayerOverlaps();
    reconnectItems();
    compactAudioRows();
}

std::unordered_map<UUID, const Clip*> Project::clipsByID(const Project& project)
{
    std::unordered_map<UUID, const Clip*> clips;
    clips.reserve(project.clips.size());
    for (const Clip& clip : project.clips)
        clips.emplace(clip.id, &clip); // the first of a repeated id stays
    return clips;
}

std::optional<std::int64_t> Project::connectedStart(const std::optional<ClipConnection>& connection,
                                                    std::int64_t start, std::optional<std::int64_t> previousStart,
                                                    const std::unordered_map<UUID, ClipPlacement>& placements,
                                                    const std::unordered_map<UUID, const Clip*>& previous,
                                                    const Project& edited)
{
    if (!connection || !previousStart || *previousStart != start || placements.empty())
        return std::nullopt;
    const auto placement = placements.find(connection->clipID);
    if (placement == placements.end())
        return std::nullopt;
    std::int64_t offset = connection->offset;
    const auto earlier = previous.find(connection->clipID);
    const Clip* before = earlier == previous.end() ? nullptr : earlier->second;
    // The placement was taken from the edited clips, so it says where the clip is.
    const std::size_t index = placement->second.index;
    const Clip* after = index < edited.clips.size() && edited.clips[index].id == connection->clipID
                            ? &edited.clips[index]
                            : nullptr;
    // A reversed or held clip shows no moment that could be followed.
    if (before && after && !before->isReversed() && !after->isReversed() && !before->isFreezeFrame()
        && !after->isFreezeFrame()
        && (before->sourceStart != after->sourceStart || before->playbackSpeed() != after->playbackSpeed())) {
        // The source frame under the item before the edit, and where it now lies in the clip.
        const double sourceFrame = before->playbackSpeed() * static_cast<double>(offset)
            + static_cast<double>(before->sourceStart) - static_cast<double>(after->sourceStart);
        offset = roundedFrames(sourceFrame / after->playbackSpeed());
    }
    const std::int64_t moved = std::max<std::int64_t>(addFrames(placement->second.start, offset), 0);
    if (moved == start)
        return std::nullopt;
    return moved;
}

bool Project::canDetachAudio(std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= clips.size())
        return false;
    const Clip& clip = clips[static_cast<std::size_t>(index)];
    const std::optional<MediaItem> media = mediaItem(clip.mediaID);
    if (!media || media->kind != MediaKind::video || !media->hasAudio)
        return false;
    if (clip.isReversed() || clip.isFreezeFrame() || clip.isAudioDetached())
        return false;
    return segments(clip).normal > 0;
}

std::optional<UUID> Project::detachAudio(std::int64_t index)
{
    if (!canDetachAudio(index))
        return std::nullopt;
    const auto i = static_cast<std::size_t>(index);
    const Clip clip = clips[i];
    const ClipPlacement placement = clipPlacements()[i];
    const ClipSegments parts = segments(clip);

    const std::int64_t start = addFrames(placement.start, parts.freezeHead);
    AudioClip sound(UUID::random(), clip.mediaID, parts.normalSourceStart, parts.normal, start,
                    freeAudioRow(start, addFrames(start, parts.normal), 0), AudioRole::voice);
    sound.speed = clip.speed;
    sound.volume = clip.volume;
    sound.muted = clip.muted;
    sound.isolation = clip.isolation;
    // Where the picture crosses into a neighbour the sound fades with it,
    // unless held frames stand between them.
    sound.fadeIn = clip.audioFadeIn.value_or(0);
    if (parts.freezeHead < 1)
        sound.fadeIn = std::max(sound.fadeIn, placement.transitionIn);
    sound.fadeOut = clip.audioFadeOut.value_or(0);
    if (parts.freezeTail < 1)
        sound.fadeOut = std::max(sound.fadeOut, placement.transitionOut);
    sound.connection = ClipConnection{clip.id, parts.freezeHead};

    const UUID id = sound.id;
    audioClips.append(std::move(sound));
    clampAudioFades(audioClips.size() - 1);
    clips.editAt(i).audioDetached = true;
    compactAudioRows();
    return id;
}

void Project::reattachAudio(std::int64_t index)
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= clips.size())
        return;
    const auto i = static_cast<std::size_t>(index);
    const Clip& clip = clips[i];
    const auto detached = [&](const AudioClip& sound) {
        return sound.mediaID == clip.mediaID && sound.connection && sound.connection->clipID == clip.id;
    };
    if (std::any_of(audioClips.begin(), audioClips.end(), detached)) {
        std::vector<AudioClip>& list = audioClips.edit();
        list.erase(std::remove_if(list.begin(), list.end(), detached), list.end());
    }
    if (clip.audioDetached)
        clips.editAt(i).audioDetached.reset();
    compactAudioRows();
}

} // namespace ravelmoss
