// The edits of titles, effect layers and overlays. None of them puts a layer
// where it overlaps another on its row: a row is opened for it instead.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

namespace {

// Looks before calling edit(), so a list without the identifier is left untouched. Every layer
// with the identifier goes, should it be repeated.
template <typename Layer>
void removeAll(CowList<Layer>& list, const UUID& id)
{
    if (std::none_of(list.begin(), list.end(), [&](const Layer& layer) { return layer.id == id; }))
        return;
    std::vector<Layer>& layers = list.edit();
    layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const Layer& layer) { return layer.id == id; }),
                 layers.end());
}

// The first match wins when an identifier is repeated; absent when there is none.
template <typename Layer>
std::optional<std::size_t> firstIndex(const CowList<Layer>& list, const UUID& id)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return std::nullopt;
}

// An item's fades fitted into its new length as the inspector fits them, so
// that one length made by the timeline's trim or typed into the inspector
// gives the same item: a title's each on its own, where they may overlap; an
// effect layer's sharing it, the fade-in first.
void fitTitleFades(std::int64_t& fadeIn, std::int64_t& fadeOut, std::int64_t length)
{
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs bounds in order. For a
    // length of 50, fades of 40 and 30 both stay.
    fadeIn = std::clamp<std::int64_t>(fadeIn, 0, std::max<std::int64_t>(length, 0));
    fadeOut = std::clamp<std::int64_t>(fadeOut, 0, std::max<std::int64_t>(length, 0));
}

// Here the same fades of 40 and 30 in 50 frames become 40 and 10. The fade-in must be fitted
// first, because the fade-out's limit is computed from it.
void fitSharedFades(std::int64_t& fadeIn, std::int64_t& fadeOut, std::int64_t length)
{
    fadeIn = std::clamp<std::int64_t>(fadeIn, 0, std::max<std::int64_t>(length, 0));
    fadeOut = std::clamp<std::int64_t>(fadeOut, 0, std::max<std::int64_t>(subtractFrames(length, fadeIn), 0));
}

} // namespace

void Project::addTitle(TextOverlay title)
{
    title.row = rowForNewTitle(title.start, title.end());
    texts.append(std::move(title));
}

// The row is chosen, and opened if need be, before the layer joins the list, so that both steps
// deal only with the layers already there.
void Project::addEffect(EffectLayer layer)
{
    const RowChoice choice = rowForNewLayer(layer.start, layer.end(), false);
    if (choice.mustOpen)
        insertLayerRow(choice.row);
    layer.row = choice.row;
    effects.append(std::move(layer));
    compactLayerRows();
}

// Audio is refused. An image lasts three times the frame rate, 90 frames at 30; other media lasts
// its own length, but at least one frame.
std::optional<OverlayClip> Project::addOverlay(const MediaItem& media, std::int64_t start,
                                               std::optional<std::int64_t> row)
{
    if (media.kind == MediaKind::audio)
        return std::nullopt;
    const std::int64_t length = media.kind == MediaKind::image
        ? multiplyFrames(frameRate, 3)
        : std::max<std::int64_t>(media.frameCount(frameRate), 1);
    OverlayClip overlay(UUID::random(), media.id, 0, length, std::max<std::int64_t>(start, 0), 0, OverlayFrame{});
    const auto [width, height] = canvasSize();
    overlay.resetPlacement(media.aspectRatio(), width, height);

    // A requested row is used only if it is free over the whole span; otherwise a row is searched
    // for as if none had been asked for.
    if (row && isRowFree(*row, overlay.start, overlay.end())) {
        overlay.row = *row;
    } else {
        const RowChoice choice = rowForNewLayer(overlay.start, overlay.end(), true);
        if (choice.mustOpen)
            insertLayerRow(choice.row);
        overlay.row = choice.row;
    }
    const UUID id = overlay.id;
    overlays.append(std::move(overlay));
    compactLayerRows();
    reconnectItems();
    // Read back from the list, since the local overlay was moved from and the two calls above may
    // have changed the stored one.
    return overlays[*overlayIndex(id)];
}

// The kind picks the list, so an equal identifier in another list is left alone. The removed layer
// may have been the last on its row, hence the compaction.
void Project::removeLayer(const LayerID& id)
{
    switch (id.kind) {
    case LayerID::Kind::text: removeAll(texts, id.uuid); break;
    case LayerID::Kind::effect: removeAll(effects, id.uuid); break;
    case LayerID::Kind::overlay: removeAll(overlays, id.uuid); break;
    }
    compactLayerRows();
}

void Project::removeEffectLayer(const UUID& id) { removeLayer(LayerID::effect(id)); }
void Project::removeOverlay(const UUID& id) { removeLayer(LayerID::overlay(id)); }

// The copy covers the same frames as the original, so it cannot share its row: a new row is opened
// at the next number up. The result has the original's kind with the copy's identifier.
std::optional<LayerID> Project::duplicateLayer(const LayerID& id)
{
    const std::optional<LayerItem> item = layerItem(id);
    if (!item)
        return std::nullopt;
    const std::int64_t row = addFrames(item->row, 1);
    const auto duplicate = [&](auto& list) -> UUID {
        auto copy = list[*firstIndex(list, id.uuid)];
        copy.id = UUID::random();
        insertLayerRow(row);
        copy.row = row;
        const UUID copied = copy.id;
        list.append(std::move(copy));
        return copied;
    };
    LayerID copy = id;
    switch (id.kind) {
    // Titles are copied apart from the other kinds because their text effects need new identifiers
    // too: those must be unique across all titles.
    case LayerID::Kind::text: {
        TextOverlay title = texts[*textIndex(id.uuid)];
        title.id = UUID::random();
        if (title.effects)
            for (TextEffect& effect : *title.effects)
                effect.id = UUID::random();
        insertLayerRow(row);
        title.row = row;
        copy.uuid = title.id;
        texts.append(std::move(title));
        break;
    }
    case LayerID::Kind::effect: copy.uuid = duplicate(effects); break;
    case LayerID::Kind::overlay: copy.uuid = duplicate(overlays); break;
    }
    compactLayerRows();
    if (id.kind == LayerID::Kind::overlay)
        reconnectItems();
    return copy;
}

// The cut must lie strictly inside, so each part has at least one frame. Cutting an overlay at
// 100–150 at frame 120 gives 100–120, which keeps the identifier, and 120–150 with a new one,
// which is returned. The fades at the cut are dropped, so that neither part fades there.
std::optional<UUID> Project::splitOverlay(const UUID& id, std::int64_t frame)
{
    const auto i = overlayIndex(id);
    if (!i)
        return std::nullopt;
    const OverlayClip overlay = overlays[*i];
    if (!(overlay.start < frame && frame < overlay.end()))
        return std::nullopt;
    const std::int64_t d = subtractFrames(frame, overlay.start);

    OverlayClip first = overlay;
    first.duration = d;
    first.fadeOut = 0;

    OverlayClip second = overlay;
    second.id = UUID::random();
    second.start = frame;
    second.duration = subtractFrames(overlay.duration, d);
    second.fadeIn = 0;
    // Only video has frames to skip; an image keeps its source start.
    if (overlayMediaFrames(overlay))
        second.sourceStart = addFrames(overlay.sourceStart, d);

    // The move's start counts from the overlay's start, as `d` does. Take a move over frames 10 to
    // 40: a cut at 20 leaves 10 frames of it to the first part and 20 to the second; a cut at 5
    // gives it whole to the second, now starting at 5; a cut at 50 leaves it to the first, and the
    // second rests at its end. `move` refers to the untouched `overlay`, so resetting a part's
    // move does not affect it.
    if (const std::optional<OverlayMove>& move = overlay.move) {
        const std::int64_t moveEnd = addFrames(move->start, move->duration);
        if (d < moveEnd && move->start < d) {
            // The cut falls inside the move: the first part moves to where
            // the overlay is at the cut, the second goes on from there.
            const OverlayFrame middle = overlay.frameAt(d);
            first.move = OverlayMove{middle, move->start, subtractFrames(d, move->start), move->easing};
            second.frame = middle;
            second.move = OverlayMove{move->end, 0, subtractFrames(moveEnd, d), move->easing};
        } else if (d < moveEnd) {
            first.move.reset();
            second.move->start = subtractFrames(move->start, d);
        } else {
            second.frame = move->end;
            second.move.reset();
        }
    }

    const UUID secondID = second.id;
    std::vector<OverlayClip>& list = overlays.edit();
    list[*i] = std::move(first);
    // The second part goes directly after the first, which is why the fades are fitted at *i and
    // *i + 1. Reconnecting comes last, as the second part has a new start and may lie over another
    // clip.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*i) + 1, std::move(second));
    clampOverlayFades(*i);
    clampOverlayFades(*i + 1);
    reconnectItems();
    return secondID;
}

// Absent means that the source sets no limit, as for an image or missing media. Splitting and
// trimming then leave the source start alone.
std::optional<std::int64_t> Project::overlayMediaFrames(const OverlayClip& overlay) const
{
    const std::optional<MediaItem> media = mediaItem(overlay.mediaID);
    if (!media || media->kind != MediaKind::video)
        return std::nullopt;
    return media->frameCount(frameRate);
}

// The fade-in is served first and the fade-out gets the rest. The list is opened for editing only
// if a value changes.
void Project::clampOverlayFades(std::size_t index)
{
    if (index >= overlays.size())
        return;
    const OverlayClip& overlay = overlays[index];
    const std::int64_t fadeIn = std::max<std::int64_t>(std::min(overlay.fadeIn, overlay.duration), 0);
    const std::int64_t fadeOut
        = std::max<std::int64_t>(std::min(subtractFrames(overlay.duration, fadeIn), overlay.fadeOut), 0);
    if (fadeIn == overlay.fadeIn && fadeOut == overlay.fadeOut)
        return;
    OverlayClip& changed = overlays.editAt(index);
    changed.fadeIn = fadeIn;
    changed.fadeOut = fadeOut;
}

// Writes the span as given, without looking at rows, overlaps or connections. Callers must follow
// it with placeLayerOnRow and, for an overlay whose start changed, with reconnectItems.
void Project::setLayerSpan(const LayerID& id, std::int64_t start, std::int64_t end)
{
    const std::int64_t length = subtractFrames(end, start);
    switch (id.kind) {
    case LayerID::Kind::text: {
        const auto i = textIndex(id.uuid);
        if (!i)
            return;
        TextOverlay& title = texts.editAt(*i);
        // An equal length means a plain move, where effects and words travel with the title. When
        // a trim takes the start from 100 to 110, the shift is -10: an effect at 30 becomes 20 and
        // stays on timeline frame 130. Trimming the end gives a shift of 0.
        const bool resized = length != title.duration;
        if (resized) {
            // The title's start moves under its effects and spoken words:
            // they stay on the frames of the timeline they had.
            const std::int64_t shift = subtractFrames(title.start, start);
            if (title.effects)
                for (TextEffect& effect : *title.effects)
                    effect.start = addFrames(effect.start, shift);
            if (title.wordTimes)
                for (std::int64_t& time : *title.wordTimes)
                    time = addFrames(time, shift);
        }
        title.start = start;
        title.duration = length;
        // Must come after the new duration is stored, as it takes no length of its own.
        title.clampEffects();
        if (resized)
            fitTitleFades(title.fadeIn, title.fadeOut, length);
        return;
    }
    case LayerID::Kind::effect:
        if (const auto i = effectIndex(id.uuid)) {
            EffectLayer& layer = effects.editAt(*i);
            if (length != layer.duration)
                fitSharedFades(layer.fadeIn, layer.fadeOut, length);
            layer.start = start;
            layer.duration = length;
        }
        return;
    case LayerID::Kind::overlay:
        // Fades and source start are not touched here; the trims adjust them, and a move keeps the
        // length and so needs neither.
        if (const auto i = overlayIndex(id.uuid)) {
            OverlayClip& overlay = overlays.editAt(*i);
            overlay.start = start;
            overlay.duration = length;
        }
        return;
    }
}

// If the row is taken, a layer coming from row 1 to row 3 gets a new row 4, while one coming from
// 3 to 1 gets a new row 1. Equal rows, as the trims pass them, count as moving up.
void Project::placeLayerOnRow(const LayerID& id, std::int64_t row, std::int64_t previousRow)
{
    const std::optional<LayerItem> item = layerItem(id);
    if (!item)
        return;
    std::int64_t target = row;
    if (!isRowFree(row, item->start, item->end, id)) {
        // A fresh row past the taken one, in the direction of the move.
        target = row >= previousRow ? addFrames(row, 1) : row;
        // Parked on row -1, outside the rows in use, so that opening the new row does not carry
        // this layer along.
        setLayerRow(id, -1);
        insertLayerRow(target);
    }
    setLayerRow(id, target);
    compactLayerRows();
}

// The length is kept and a negative start becomes 0; without a row the layer aims for its present
// one. The span is set first, because placeLayerOnRow reads the layer again and tests its new
// frames. `item` still holds the row from before the move.
void Project::moveLayer(const LayerID& id, std::int64_t start, std::optional<std::int64_t> row)
{
    const std::optional<LayerItem> item = layerItem(id);
    if (!item)
        return;
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    setLayerSpan(id, first, addFrames(first, subtractFrames(item->end, item->start)));
    placeLayerOnRow(id, std::max<std::int64_t>(row.value_or(item->row), 0), item->row);
    if (id.kind == LayerID::Kind::overlay)
        reconnectItems();
}

void Project::moveEffectLayer(const UUID& id, std::int64_t start, std::optional<std::int64_t> row)
{
    moveLayer(LayerID::effect(id), start, row);
}

void Project::trimLayerStart(const LayerID& id, std::int64_t frame)
{
    const std::optional<LayerItem> item = layerItem(id);
    if (!item)
        return;
    // The end stays fixed and at least one frame is left before it.
    std::int64_t first = std::max<std::int64_t>(std::min(frame, subtractFrames(item->end, 1)), 0);
    const bool isOverlay = id.kind == LayerID::Kind::overlay;
    if (isOverlay) {
        const std::size_t i = *overlayIndex(id.uuid);
        if (overlayMediaFrames(overlays[i])) {
            // The source is never read before its first frame.
            const OverlayClip& overlay = overlays[i];
            // An overlay at 100 whose source start is 20 can reach back to 80 at most. Dragged to
            // 70 it starts at 80 with source start 0; dragged to 110 it gets source start 30, so
            // the picture stays in place on the timeline.
            first = std::max(first, subtractFrames(overlay.start, overlay.sourceStart));
            const std::int64_t sourceStart = addFrames(overlay.sourceStart, subtractFrames(first, overlay.start));
            overlays.editAt(i).sourceStart = sourceStart;
        }
    }
    setLayerSpan(id, first, item->end);
    // Needs the new duration, so it follows setLayerSpan.
    if (isOverlay)
        clampOverlayFades(*overlayIndex(id.uuid));
    // A start pulled back may run into a neighbour on the row; the layer then gets a new row after
    // it.
    placeLayerOnRow(id, item->row, item->row);
    if (isOverlay)
        reconnectItems();
}

// The start stays fixed, so connections, which depend on the start alone, need no update here.
void Project::trimLayerEnd(const LayerID& id, std::int64_t frame)
{
    const std::optional<LayerItem> item = layerItem(id);
    if (!item)
        return;
    std::int64_t end = std::max(addFrames(item->start, 1), frame);
    const bool isOverlay = id.kind == LayerID::Kind::overlay;
    if (isOverlay) {
        const OverlayClip& overlay = overlays[*overlayIndex(id.uuid)];
        // With 300 source frames and a source start of 250, 50 are left: an overlay starting at
        // 100 ends at 150 at the latest.
        if (const std::optional<std::int64_t> frames = overlayMediaFrames(overlay)) {
            // Never past the end of the source, and at least one frame long.
            const std::int64_t left = std::max<std::int64_t>(subtractFrames(*frames, overlay.sourceStart), 1);
            end = std::min(addFrames(item->start, left), end);
        }
    }
    setLayerSpan(id, item->start, end);
    if (isOverlay)
        clampOverlayFades(*overlayIndex(id.uuid));
    placeLayerOnRow(id, item->row, item->row);
}

} // namespace ravelmoss
