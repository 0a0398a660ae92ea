// The layer rows above the main row: listing the layers, free rows, the row
// a new layer takes, opening and renumbering rows, repairing overlaps.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"
#include "core/model/RowOverlaps.h"

#include <algorithm>
#include <set>

namespace ravelmoss {

namespace {

// Ranges are half-open, so layers that merely touch don't collide: 0–10 and 10–20 give 10 < 10,
// which is false.
bool overlaps(std::int64_t start, std::int64_t end, const LayerItem& item)
{
    return item.start < end && start < item.end;
}

// `make` tags each bare UUID with its kind, so entries from the three lists stay distinguishable
// once they are mixed.
template <typename Layer>
void appendItems(std::vector<LayerItem>& items, const CowList<Layer>& list, LayerID (*make)(const UUID&))
{
    for (const Layer& layer : list)
        items.push_back({make(layer.id), layer.start, layer.end(), layer.row});
}

// Raises every row at or above `row` by one; leaves the list's storage
// shared when no layer is that high.
template <typename Layer>
void raiseRows(CowList<Layer>& list, std::int64_t row)
{
    if (std::none_of(list.begin(), list.end(), [&](const Layer& layer) { return layer.row >= row; }))
        return;
    for (Layer& layer : list.edit())
        if (layer.row >= row)
            layer.row = addFrames(layer.row, 1);
}

// Replaces each row by its index in `rows`, which must be sorted, free of duplicates and contain
// each row in use. With rows {0, 3, 7}, a layer on row 3 goes to 1 and one on row 7 to 2.
template <typename Layer>
void renumberRows(CowList<Layer>& list, const std::vector<std::int64_t>& rows)
{
    const auto position = [&](std::int64_t row) {
        return static_cast<std::int64_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
    };
    if (std::all_of(list.begin(), list.end(), [&](const Layer& layer) { return layer.row == position(layer.row); }))
        return;
    for (Layer& layer : list.edit())
        layer.row = position(layer.row);
}

template <typename Layer>
void setRow(CowList<Layer>& list, const UUID& id, std::int64_t row)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id != id)
            continue;
        if (list[i].row != row)
            list.editAt(i).row = row;
        return;
    }
}

} // namespace

// Titles come first, then effects, then overlays; the stable sort in resolveLayerOverlaps falls
// back on this order when row and start are equal.
std::vector<LayerItem> Project::layerItems() const
{
    std::vector<LayerItem> items;
    items.reserve(texts.size() + effects.size() + overlays.size());
    appendItems(items, texts, &LayerID::text);
    appendItems(items, effects, &LayerID::effect);
    appendItems(items, overlays, &LayerID::overlay);
    return items;
}

std::optional<LayerItem> Project::layerItem(const LayerID& id) const
{
    const auto item = [&](const auto& list) -> std::optional<LayerItem> {
        for (const auto& layer : list)
            if (layer.id == id.uuid)
                return LayerItem{id, layer.start, layer.end(), layer.row};
        return std::nullopt;
    };
    switch (id.kind) {
    case LayerID::Kind::text: return item(texts);
    case LayerID::Kind::effect: return item(effects);
    case LayerID::Kind::overlay: return item(overlays);
    }
    return std::nullopt;
}

// The highest row plus one, so gaps count too: layers on rows 0 and 4 give 5. A project without
// layers still has one row.
std::int64_t Project::layerRowCount() const
{
    std::int64_t count = 1;
    for (const LayerItem& item : layerItems())
        count = std::max(count, addFrames(item.row, 1));
    return count;
}

// `leaveOut` lets a layer already on the row be tested without colliding with itself.
bool Project::isRowFree(std::int64_t row, std::int64_t start, std::int64_t end, std::optional<LayerID> leaveOut) const
{
    for (const LayerItem& item : layerItems()) {
        if (item.row != row || (leaveOut && item.id == *leaveOut))
            continue;
        if (overlaps(start, end, item))
            return false;
    }
    return true;
}

// Starts just above the highest effect that shares time with the title, then climbs to the first
// free row. With such an effect on row 1 and an overlapping overlay on row 2, the search begins at
// 2 and ends at 3.
std::int64_t Project::rowForNewTitle(std::int64_t start, std::int64_t end) const
{
    std::int64_t row = 0;
    for (const LayerItem& item : layerItems())
        if (item.id.kind == LayerID::Kind::effect && overlaps(start, end, item))
            row = std::max(row, addFrames(item.row, 1));
    // Every taken row holds a layer, so the search ends within that many rows.
    while (!isRowFree(row, start, end) && row < maxFrame)
        ++row;
    return row;
}

// Unlike rowForNewTitle, this doesn't climb past a taken row but reports it in the second value.
// Titles never raise the row, yet they can occupy it: an overlapping effect on row 0 and title on
// row 1 give row 1, taken.
Project::RowChoice Project::rowForNewLayer(std::int64_t start, std::int64_t end, bool overlaysCount) const
{
    std::int64_t row = 0;
    for (const LayerItem& item : layerItems()) {
        const bool counts = item.id.kind == LayerID::Kind::effect
            || (overlaysCount && item.id.kind == LayerID::Kind::overlay);
        if (counts && overlaps(start, end, item))
            row = std::max(row, addFrames(item.row, 1));
    }
    return {row, !isRowFree(row, start, end)};
}

// The three lists share one row numbering, so all of them must be raised together to keep the
// stacking order.
void Project::insertLayerRow(std::int64_t row)
{
    raiseRows(texts, row);
    raiseRows(effects, row);
    raiseRows(overlays, row);
}

void Project::compactLayerRows()
{
    // The rows of all three lists are gathered before anything is renumbered, so each list is
    // mapped through the same table and layers that shared a row still do.
    std::set<std::int64_t> used;
    for (const LayerItem& item : layerItems())
        used.insert(item.row);
    const std::vector<std::int64_t> rows(used.begin(), used.end());
    renumberRows(texts, rows);
    renumberRows(effects, rows);
    renumberRows(overlays, rows);
}

void Project::setLayerRow(const LayerID& id, std::int64_t row)
{
    switch (id.kind) {
    case LayerID::Kind::text: setRow(texts, id.uuid, row); break;
    case LayerID::Kind::effect: setRow(effects, id.uuid, row); break;
    case LayerID::Kind::overlay: setRow(overlays, id.uuid, row); break;
    }
}

// Walks the layers by row and start, moving each one that still collides to a fresh row. With A at
// 0–10 and B at 5–15 on row 0, and C on row 1, A goes to row 1, C is pushed to 2, and B then has
// row 0 to itself.
void Project::resolveLayerOverlaps()
{
    std::vector<LayerItem> order = layerItems();
    std::vector<RowSpan<LayerID>> spans;
    spans.reserve(order.size());
    for (const LayerItem& item : order)
        spans.push_back({item.row, item.start, item.end, item.id});
    if (!anyOverlapOnARow(std::move(spans))) {
        compactLayerRows();
        return;
    }
    std::stable_sort(order.begin(), order.end(), [](const LayerItem& a, const LayerItem& b) {
        return a.row != b.row ? a.row < b.row : a.start < b.start;
    });
    for (const LayerItem& listed : order) {
        // `order` keeps the rows from before the repair, while each inserted row shifts the layers
        // above it, so the current row is looked up again by id.
        const std::optional<LayerItem> item = layerItem(listed.id);
        if (!item || isRowFree(item->row, item->start, item->end, item->id))
            continue;
        // The earlier of two colliding layers goes alone onto a new row just
        // above its old one.
        const std::int64_t above = addFrames(item->row, 1);
        setLayerRow(item->id, -1);
        // The row is opened before the layer takes it; the other way round, the layer would be
        // raised along with the rest and `above` left empty.
        insertLayerRow(above);
        setLayerRow(item->id, above);
    }
    compactLayerRows();
}

LayerStack Project::layerStack() const
{
    return LayerStack(texts, effects, overlays);
}

std::vector<ActiveLayer> Project::activeLayers(std::int64_t frame) const
{
    return layerStack().activeLayers(frame);
}

} // namespace ravelmoss
