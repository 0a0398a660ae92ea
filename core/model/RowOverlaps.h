#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

// One item on a row of the timeline, as the overlap rules see it.
template <typename ID>
struct RowSpan {
    std::int64_t row = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    ID id;
};

// Whether two items of different ids overlap on one row (start < other's end
// and other's start < end), in n log n. The resolving passes test every item
// against every other; after most edits nothing overlaps, and this tells so
// without that cost. Items of no length are answered conservatively (true),
// so that the full pass decides for them.
template <typename ID>
bool anyOverlapOnARow(std::vector<RowSpan<ID>> spans)
{
    std::sort(spans.begin(), spans.end(), [](const RowSpan<ID>& a, const RowSpan<ID>& b) {
        return a.row != b.row ? a.row < b.row : a.start < b.start;
    });
    // Along one row, by start: an item overlaps an earlier one of another id
    // exactly when it starts before the furthest end among those. That end is
    // the furthest of all, unless that one has the item's own id: then it is
    // the furthest among the other ids.
    const RowSpan<ID>* furthest = nullptr;
    std::optional<std::int64_t> furthestOfAnotherID;
    for (const RowSpan<ID>& span : spans) {
        if (span.end <= span.start)
            return true;
        if (furthest && furthest->row != span.row) {
            furthest = nullptr;
            furthestOfAnotherID.reset();
        }
        if (furthest) {
            const std::optional<std::int64_t> reach = furthest->id != span.id ? furthest->end : furthestOfAnotherID;
            if (reach && span.start < *reach)
                return true;
        }
        if (!furthest || span.end > furthest->end) {
            if (furthest && furthest->id != span.id)
                furthestOfAnotherID = furthest->end;
            furthest = &span;
        } else if (furthest->id != span.id && (!furthestOfAnotherID || span.end > *furthestOfAnotherID)) {
            furthestOfAnotherID = span.end;
        }
    }
    return false;
}

} // namespace ravelmoss
