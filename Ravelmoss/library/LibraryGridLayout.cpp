/*
 * Turns the number of shown items in each section, a tile size and a width into frames for tiles
 * and headers, and answers questions about the result. make runs one y down the content, so
 * `items` comes out in reading order, with tops that never go back up. The queries rest on that
 * order: itemsIn searches by halves, itemAt narrows its answer, and verticalNeighbour steps from
 * row to row.
 */
#include "Ravelmoss/library/LibraryGridLayout.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

LibraryGridLayout::Insets LibraryGridLayout::insets(bool empty, bool titled)
{
    if (empty)
        return {0, 10, 0, 0};
    if (titled)
        return {2, 10, 14, 10};
    return {10, 10, 10, 10};
}

LibraryGridLayout LibraryGridLayout::make(const std::vector<std::size_t>& counts, bool titled, Size itemSize,
                                          double width)
{
    LibraryGridLayout layout;
    double y = 0;
    for (std::size_t section = 0; section < counts.size(); ++section) {
        const std::size_t count = counts[section];
        const Insets inset = insets(count == 0, titled);
        // An empty section gets no header, so a place in `headers` is not a section number: counts
        // of 3, 0 and 2 give two headers, the second for section 2.
        if (titled && count > 0) {
            layout.headers.push_back({section, Rect{0, y, width, headerHeight}});
            y += headerHeight;
        }
        y += inset.top;
        // As many tiles a row as fit between the insets, at least one.
        const double room = width - inset.left - inset.right;
        // The last tile of a row needs no gap after it, hence the added spacing: at width 288 with
        // side insets of 10 and tiles 130 wide, (268 + 8) / 138 gives 2, where 268 / 138 would
        // give 1.
        const std::size_t perRow = std::max<std::size_t>(
            1, std::size_t(std::floor((room + spacing) / std::max(itemSize.width + spacing, 1.0))));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t column = i % perRow;
            if (i > 0 && column == 0)
                y += itemSize.height + spacing;
            layout.items.push_back(
                {section, i, Rect{inset.left + double(column) * (itemSize.width + spacing), y, itemSize.width,
                                  itemSize.height}});
        }
        // The loop moves y only when a new row starts, so the last row's height is added here,
        // without a gap. Three tiles 100 high in two columns, untitled: tops at 10 and 118, then
        // 218, and 228 with the bottom inset.
        if (count > 0)
            y += itemSize.height;
        y += inset.bottom;
    }
    layout.contentHeight = y;
    return layout;
}

std::optional<LibraryGridLayout::Item> LibraryGridLayout::itemAt(Point point) const
{
    for (const Item& item : itemsIn(Rect{point.x, point.y, 0, 0}))
        if (item.frame.contains(point))
            return item;
    return std::nullopt;
}

std::vector<LibraryGridLayout::Item> LibraryGridLayout::itemsIn(const Rect& rect) const
{
    // Rows go down the content: find the first item that may reach the
    // rectangle's top, then walk until items start below its bottom.
    auto first = std::lower_bound(items.begin(), items.end(), rect.y,
                                  [](const Item& item, double top) { return item.frame.maxY() < top; });
    std::vector<Item> found;
    for (auto it = first; it != items.end() && it->frame.y <= rect.maxY(); ++it) {
        const Rect& f = it->frame;
        // The search settled only the rows; tiles beside the rectangle are dropped here. Touching
        // edges count, which lets itemAt ask with a rectangle of no size.
        if (f.maxX() >= rect.x && f.x <= rect.maxX() && f.maxY() >= rect.y && f.y <= rect.maxY())
            found.push_back(*it);
    }
    return found;
}

std::optional<Rect> LibraryGridLayout::frameOf(std::size_t section, std::size_t item) const
{
    for (const Item& candidate : items)
        if (candidate.section == section && candidate.item == item)
            return candidate.frame;
    return std::nullopt;
}

std::optional<std::size_t> LibraryGridLayout::verticalNeighbour(std::size_t position, int rows) const
{
    if (position >= items.size() || rows == 0)
        return std::nullopt;
    const Rect& from = items[position].frame;
    // Items of a row share their top; rows follow each other in `items`.
    const auto step = [&](std::size_t i) -> std::optional<std::size_t> {
        if (rows > 0)
            return i + 1 < items.size() ? std::optional(i + 1) : std::nullopt;
        return i > 0 ? std::optional(i - 1) : std::nullopt;
    };
    std::optional<std::size_t> i = step(position);
    // Comparing doubles exactly works because make gives every tile of a row the same y, not one
    // computed anew.
    while (i && items[*i].frame.y == from.y)
        i = step(*i);
    if (!i)
        return std::nullopt;
    const double rowTop = items[*i].frame.y;
    std::optional<std::size_t> nearest;
    // Only a strictly nearer tile replaces the one found, so on a tie the first one met wins: the
    // left one going down, the right one going up.
    for (; i && items[*i].frame.y == rowTop; i = step(*i))
        if (!nearest || std::abs(items[*i].frame.x - from.x) < std::abs(items[*nearest].frame.x - from.x))
            nearest = i;
    return nearest;
}

} // namespace ravelmoss
