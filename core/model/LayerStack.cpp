#include "core/model/LayerStack.h"

#include "core/model/FrameMath.h"

#include <algorithm>
#include <cstddef>

namespace ravelmoss {

// The layers that can play, sorted by start, with a tree over them that
// holds the latest end of every range. A frame's layers are those among the
// first `limit` entries (start ≤ frame) whose end lies after the frame; the
// tree skips every range that ends by then, so a query visits O(k log n)
// nodes for k playing layers instead of all n.
struct LayerStack::Index {
    struct Entry {
        std::int64_t start;
        std::int64_t end;
        std::uint32_t rank; // position in drawing order
    };
    struct Source {
        LayerID::Kind kind;
        std::uint32_t index; // into the list of its kind
    };

    std::vector<Entry> entries;
    std::vector<std::int64_t> starts;   // entries' starts, for the binary search
    std::vector<std::int64_t> latestEnd; // heap-ordered tree; node 1 covers every entry
    std::vector<Source> drawingOrder;    // by rank

    void collect(std::size_t node, std::size_t low, std::size_t high, std::size_t limit, std::int64_t frame,
                 std::vector<std::uint32_t>& ranks) const
    {
        if (low >= limit || latestEnd[node] <= frame)
            return;
        if (high - low == 1) {
            ranks.push_back(entries[low].rank);
            return;
        }
        const std::size_t middle = low + (high - low) / 2;
        collect(2 * node, low, middle, limit, frame, ranks);
        collect(2 * node + 1, middle, high, limit, frame, ranks);
    }

    std::int64_t build(std::size_t node, std::size_t low, std::size_t high)
    {
        if (high - low == 1)
            return latestEnd[node] = entries[low].end;
        const std::size_t middle = low + (high - low) / 2;
        return latestEnd[node] = std::max(build(2 * node, low, middle), build(2 * node + 1, middle, high));
    }
};

LayerStack::LayerStack() : LayerStack({}, {}, {}) {}

LayerStack::LayerStack(CowList<TextOverlay> texts, CowList<EffectLayer> effects, CowList<OverlayClip> overlays)
    : texts_(std::move(texts)), effects_(std::move(effects)), overlays_(std::move(overlays))
{
    auto index = std::make_shared<Index>();
    struct Playable {
        std::int64_t start, end, row;
        Index::Source source;
    };
    std::vector<Playable> playable;
    const auto add = [&](const auto& list, LayerID::Kind kind) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& layer = list[i];
            if (layer.duration < 1)
                continue;
            playable.push_back({layer.start, addFrames(layer.start, layer.duration), layer.row,
                                {kind, static_cast<std::uint32_t>(i)}});
        }
    };
    // Concatenated titles, effect layers, overlays: the order that stands
    // among layers of one row.
    add(texts_, LayerID::Kind::text);
    add(effects_, LayerID::Kind::effect);
    add(overlays_, LayerID::Kind::overlay);
    std::stable_sort(playable.begin(), playable.end(),
                     [](const Playable& a, const Playable& b) { return a.row < b.row; });

    index->drawingOrder.reserve(playable.size());
    index->entries.reserve(playable.size());
    for (std::size_t rank = 0; rank < playable.size(); ++rank) {
        index->drawingOrder.push_back(playable[rank].source);
        index->entries.push_back({playable[rank].start, playable[rank].end, static_cast<std::uint32_t>(rank)});
    }
    std::sort(index->entries.begin(), index->entries.end(),
              [](const Index::Entry& a, const Index::Entry& b) { return a.start < b.start; });
    index->starts.reserve(index->entries.size());
    for (const Index::Entry& entry : index->entries)
        index->starts.push_back(entry.start);
    if (!index->entries.empty()) {
        index->latestEnd.assign(4 * index->entries.size(), 0);
        index->build(1, 0, index->entries.size());
    }
    index_ = std::move(index);
}

std::vector<ActiveLayer> LayerStack::activeLayers(std::int64_t frame) const
{
    const Index& index = *index_;
    std::vector<ActiveLayer> layers;
    if (index.entries.empty())
        return layers;
    const std::size_t limit
        = static_cast<std::size_t>(std::upper_bound(index.starts.begin(), index.starts.end(), frame) - index.starts.begin());
    std::vector<std::uint32_t> ranks;
    index.collect(1, 0, index.entries.size(), limit, frame, ranks);
    std::sort(ranks.begin(), ranks.end());
    layers.reserve(ranks.size());
    for (std::uint32_t rank : ranks) {
        const Index::Source source = index.drawingOrder[rank];
        switch (source.kind) {
        case LayerID::Kind::text: layers.emplace_back(texts_[source.index]); break;
        case LayerID::Kind::effect: layers.emplace_back(effects_[source.index]); break;
        case LayerID::Kind::overlay: layers.emplace_back(overlays_[source.index]); break;
        }
    }
    return layers;
}

} // namespace ravelmoss
