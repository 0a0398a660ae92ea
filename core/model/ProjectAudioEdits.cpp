// The audio rows and the edits of audio clips.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"
#include "core/model/RowOverlaps.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace ravelmoss {

namespace projectAudioEdits {
namespace {

// Ranges are half-open, so clips that only touch do not overlap: 0–10 against 10–20 fails on 10 <
// 10.
bool overlaps(std::int64_t a, std::int64_t aEnd, std::int64_t b, std::int64_t bEnd)
{
    return b < aEnd && a < bEnd;
}

} // namespace
} // namespace projectAudioEdits

// The highest row in use plus one, not the number of distinct rows: clips on rows 0 and 2 give 3,
// and no clips give 0.
std::int64_t Project::audioRowCount() const
{
    std::int64_t count = 0;
    for (const AudioClip& clip : audioClips)
        count = std::max(count, addFrames(clip.row, 1));
    return count;
}

std::optional<AudioClip> Project::audioClip(const UUID& id) const
{
    if (const auto i = audioClipIndex(id))
        return audioClips[*i];
    return std::nullopt;
}

// `leaveOut` keeps a clip that is being moved from blocking itself with its old position.
bool Project::isAudioRowFree(std::int64_t row, std::int64_t start, std::int64_t end,
                             std::optional<UUID> leaveOut) const
{
    for (const AudioClip& clip : audioClips) {
        if (clip.row != row || (leaveOut && clip.id == *leaveOut))
            continue;
        if (projectAudioEdits::overlaps(start, end, clip.start, clip.end()))
            return false;
    }
    return true;
}

// Searches upwards from `preferred`, with negative values raised to 0; `maxFrame` bounds the
// search.
std::int64_t Project::freeAudioRow(std::int64_t start, std::int64_t end, std::int64_t preferred,
                                   std::optional<UUID> leaveOut) const
{
    // Each taken row holds a clip, so at most audioClips.size() rows are
    // tested before a free one.
    std::int64_t row = std::max<std::int64_t>(preferred, 0);
    while (!isAudioRowFree(row, start, end, leaveOut) && row < maxFrame)
        ++row;
    return row;
}

AudioClip Project::addAudio(const MediaItem& media, std::int64_t start, std::optional<std::int64_t> row,
                            AudioRole role)
{
    // Media without a single frame still gets a clip one frame long.
    const std::int64_t length = std::max<std::int64_t>(media.frameCount(frameRate), 1);
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    const std::int64_t end = addFrames(first, length);
    // A requested row that is taken is not opened up as in moveAudio: the search restarts from row
    // 0 and may settle above the requested one.
    const std::int64_t chosenRow
        = row && isAudioRowFree(*row, first, end) ? *row : freeAudioRow(first, end, 0);
    const AudioClip clip(UUID::random(), media.id, 0, length, first, chosenRow, role);
    audioClips.append(clip);
    reconnectItems();
    compactAudioRows();
    // Read back by id because compactAudioRows may have renumbered the row, which the local `clip`
    // would not show.
    if (auto stored = audioClip(clip.id))
        return *stored;
    return clip;
}

void Project::removeAudioClip(const UUID& id)
{
    if (!audioClipIndex(id))
        return;
    std::vector<AudioClip>& list = audioClips.edit();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const AudioClip& clip) { return clip.id == id; }),
               list.end());
    // The removed clip may have been the last one on its row, which would leave a gap.
    compactAudioRows();
}

void Project::moveAudio(const UUID& id, std::int64_t start, std::optional<std::int64_t> row)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return;
    AudioClip& clip = audioClips.editAt(*i);
    const std::int64_t rowBefore = clip.row;
    clip.start = std::max<std::int64_t>(start, 0);
    const std::int64_t target = std::max<std::int64_t>(row.value_or(clip.row), 0);
    // The clip already has its new start here, so its new range is what gets tested.
    if (isAudioRowFree(target, clip.start, clip.end(), id)) {
        clip.row = target;
    } else {
        // On a taken row a new one is opened, below the target when moving down or staying, at the
        // target when moving up. With clips on rows 0, 1 and 2, moving the first to row 1 opens
        // row 2; once row 0 is closed up, the moved clip is on row 1. Moving the last to row 0
        // opens row 0 and pushes the others down.
        const std::int64_t opened = target >= rowBefore ? addFrames(target, 1) : target;
        // Row −1 lies below any row that can be opened, so insertAudioRow neither counts nor
        // shifts the moving clip.
        clip.row = -1;
        insertAudioRow(opened);
        audioClips.editAt(*i).row = opened;
    }
    reconnectItems();
    compactAudioRows();
}

void Project::trimAudioStart(const UUID& id, std::int64_t frame)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return;
    AudioClip& clip = audioClips.editAt(*i);
    const double s = clip.playbackSpeed();
    const std::int64_t end = clip.end();
    // How far the start can go back before the source runs out, in project frames: a source start
    // of 30 at speed 2 gives 15.
    const std::int64_t headroom = flooredFrames(static_cast<double>(clip.sourceStart) / s);
    // One frame is kept before the end, then the source and frame 0 limit the other side. For a
    // clip from 100 to 160 with headroom 15, frame 200 becomes 159 and frame 50 becomes 85.
    const std::int64_t first
        = std::max<std::int64_t>(0, std::max(subtractFrames(clip.start, headroom), std::min(frame, subtractFrames(end, 1))));
    // Negative when the clip grows. Going from 100 to 85 gives −15: the duration rises from 60 to
    // 75, so the end stays, and at speed 2 the source start falls from 30 to 0.
    const std::int64_t delta = subtractFrames(first, clip.start);
    clip.start = first;
    clip.duration = subtractFrames(clip.duration, delta);
    clip.sourceStart = std::max<std::int64_t>(addFrames(clip.sourceStart, roundedFrames(s * static_cast<double>(delta))), 0);
    // A shorter clip may no longer hold its fades, and a longer one may run into a neighbour on
    // its row, hence both steps.
    clampAudioFades(*i);
    resolveAudioOverlaps();
    reconnectItems();
    compactAudioRows();
}

void Project::trimAudioEnd(const UUID& id, std::int64_t frame)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return;
    const AudioClip& current = audioClips[*i];
    const std::optional<MediaItem> media = mediaItem(current.mediaID);
    // Without its media the length of the source is unknown, so the source end already in use
    // becomes the limit.
    const std::int64_t available = media ? media->frameCount(frameRate) : current.sourceEnd();
    AudioClip& clip = audioClips.editAt(*i);
    const double s = clip.playbackSpeed();
    const std::int64_t longest
        = flooredFrames(static_cast<double>(subtractFrames(available, clip.sourceStart)) / s);
    const std::int64_t wanted = subtractFrames(frame, clip.start);
    // With 300 frames available, a source start of 100 and speed 2, at most 100 frames fit, so a
    // wanted 150 becomes 100. A frame at or before the clip's start leaves one frame.
    clip.duration = wanted < 1 ? 1 : std::min(wanted, std::max<std::int64_t>(longest, 1));
    clampAudioFades(*i);
    resolveAudioOverlaps();
    compactAudioRows();
}

std::optional<UUID> Project::splitAudio(const UUID& id, std::int64_t frame)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return std::nullopt;
    const AudioClip clip = audioClips[*i];
    // A cut on either edge is refused, since it would leave an empty part.
    if (!(clip.start < frame && frame < clip.end()))
        return std::nullopt;
    const std::int64_t length = subtractFrames(frame, clip.start);

    AudioClip first = clip;
    first.duration = length;
    // The fade-in stays with the first part and the fade-out with the second, so the sound does
    // not dip at the cut.
    first.fadeOut = 0;

    AudioClip second = clip;
    second.id = UUID::random();
    second.start = frame;
    second.duration = subtractFrames(clip.duration, length);
    // Source frames pass at the playback speed: cutting 20 frames into a clip at speed 2 with
    // source start 30 starts the second part at 70.
    second.sourceStart = addFrames(clip.sourceStart, roundedFrames(clip.playbackSpeed() * static_cast<double>(length)));
    second.fadeIn = 0;

    std::vector<AudioClip>& list = audioClips.edit();
    list[*i] = first;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*i) + 1, second);
    // The fade that each part keeps was measured against the whole clip and may be longer than the
    // part.
    clampAudioFades(*i);
    clampAudioFades(*i + 1);
    reconnectItems();
    return second.id;
}

std::optional<UUID> Project::duplicateAudioClip(const UUID& id)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return std::nullopt;
    AudioClip copy = audioClips[*i];
    copy.id = UUID::random();
    copy.row = addFrames(copy.row, 1);
    // The copy has the same start and length, so it needs a row of its own. The row is opened
    // before the copy is appended, otherwise the copy would be shifted too.
    insertAudioRow(copy.row);
    audioClips.append(copy);
    reconnectItems();
    compactAudioRows();
    return copy.id;
}

void Project::setAudioFades(const UUID& id, std::optional<std::int64_t> fadeIn, std::optional<std::int64_t> fadeOut)
{
    const auto i = audioClipIndex(id);
    if (!i)
        return;
    AudioClip& clip = audioClips.editAt(*i);
    if (fadeIn) {
        // A negative fade-out counts as none: left as it was, it would let the
        // fade-in grow past the clip's end.
        const std::int64_t other = std::max<std::int64_t>(fadeOut.value_or(clip.fadeOut), 0);
        // The fade-in yields to the fade-out: asking for 70 and 70 on a clip of 100 gives 30 and
        // 70.
        clip.fadeIn = std::max<std::int64_t>(0, std::min(*fadeIn, subtractFrames(clip.duration, other)));
    }
    if (fadeOut)
        clip.fadeOut = std::max<std::int64_t>(0, std::min(*fadeOut, subtractFrames(clip.duration, clip.fadeIn)));
}

// Leaves `row` empty by moving the clips from there on down by one. A caller has to fill it before
// compactAudioRows, which would close it again.
void Project::insertAudioRow(std::int64_t row)
{
    bool any = false;
    for (const AudioClip& clip : audioClips)
        any = any || clip.row >= row;
    if (!any)
        return;
    for (AudioClip& clip : audioClips.edit())
        if (clip.row >= row)
            clip.row = addFrames(clip.row, 1);
}

void Project::compactAudioRows()
{
    std::set<std::int64_t> used;
    for (const AudioClip& clip : audioClips)
        used.insert(clip.row);
    // Sorted and distinct, so a first value of 0 and a last of size − 1 are enough to prove there
    // is no gap.
    const std::vector<std::int64_t> rows(used.begin(), used.end());
    // Nothing to renumber when the rows are already 0…k−1.
    if (rows.empty() || (rows.front() == 0 && rows.back() == static_cast<std::int64_t>(rows.size()) - 1))
        return;
    // Each row becomes its position among the used ones: 0, 3 and 7 become 0, 1 and 2, and clips
    // sharing a row stay together.
    for (AudioClip& clip : audioClips.edit())
        clip.row = std::lower_bound(rows.begin(), rows.end(), clip.row) - rows.begin();
}

void Project::resolveAudioOverlaps()
{
    std::vector<RowSpan<UUID>> spans;
    spans.reserve(audioClips.size());
    for (const AudioClip& clip : audioClips)
        spans.push_back({clip.row, clip.start, clip.end(), clip.id});
    if (!anyOverlapOnARow(std::move(spans)))
        return;
    // Indices are sorted instead of the clips, so the list keeps its order.
    std::vector<std::size_t> order(audioClips.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const AudioClip& x = audioClips[a];
        const AudioClip& y = audioClips[b];
        return x.row != y.row ? x.row < y.row : x.start < y.start;
    });
    const auto taken = [&](std::size_t self, std::int64_t row) {
        const AudioClip& clip = audioClips[self];
        for (const AudioClip& other : audioClips)
            if (other.row == row && projectAudioEdits::overlaps(clip.start, clip.end(), other.start, other.end()) && other.id != clip.id)
                return true;
        return false;
    };
    // The earlier clip gives way: with 0–10 and 5–15 on one row, the first moves down and the
    // second then stays. One pass is enough, because a clip moves only to a row tested free
    // against all others and so causes no new overlap.
    for (std::size_t index : order) {
        const std::int64_t row = audioClips[index].row;
        if (!taken(index, row))
            continue;
        std::int64_t target = std::max<std::int64_t>(addFrames(row, 1), 0);
        while (taken(index, target) && target < maxFrame)
            ++target;
        audioClips.editAt(index).row = target;
    }
}

void Project::clampAudioFades(std::size_t index)
{
    if (index >= audioClips.size())
        return;
    const AudioClip& clip = audioClips[index];
    const std::int64_t fadeIn = std::max<std::int64_t>(0, std::min(clip.fadeIn, clip.duration));
    // Here the fade-in has priority and the fade-out gets what is left: 15 and 15 on a clip of 20
    // become 15 and 5.
    const std::int64_t fadeOut = std::max<std::int64_t>(0, std::min(clip.fadeOut, subtractFrames(clip.duration, fadeIn)));
    if (fadeIn == clip.fadeIn && fadeOut == clip.fadeOut)
        return;
    AudioClip& changed = audioClips.editAt(index);
    changed.fadeIn = fadeIn;
    changed.fadeOut = fadeOut;
}

} // namespace ravelmoss
