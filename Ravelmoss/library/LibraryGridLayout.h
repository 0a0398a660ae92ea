#pragma once

// Where a library grid puts its tiles and section headers: rows of tiles of
// one size, aligned on the left with 8 points between tiles and between
// rows, each titled section under a header 24 points high. A section with
// nothing shown takes no room. Positions are points in the grid's content,
// y down. Pure values; the grid view recomputes it whenever its width, its
// tile size or its shown items change.

#include "base/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace ravelmoss {

struct LibraryGridLayout {
    static constexpr double spacing = 8;
    static constexpr double headerHeight = 24;

    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
        bool operator==(const Insets&) const = default;
    };
    // A tile: its place in the shown table and its frame.
    struct Item {
        std::size_t section = 0;
        std::size_t item = 0;
        Rect frame;
        bool operator==(const Item&) const = default;
    };
    struct Header {
        std::size_t section = 0;
        Rect frame;
        bool operator==(const Header&) const = default;
    };

    std::vector<Item> items; // section by section, row by row
    std::vector<Header> headers;
    double contentHeight = 0;

    // Insets of a section: none above and below an empty one; 2 above and 14
    // below in a grid with section titles; 10 all round otherwise.
    static Insets insets(bool empty, bool titled);

    // `counts`: the number of shown items of each section.
    static LibraryGridLayout make(const std::vector<std::size_t>& counts, bool titled, Size itemSize, double width);

    // The item whose frame holds the point.
    std::optional<Item> itemAt(Point point) const;
    // The items whose frames meet the rectangle, in layout order.
    std::vector<Item> itemsIn(const Rect& rect) const;
    // The frame of an item of the shown table.
    std::optional<Rect> frameOf(std::size_t section, std::size_t item) const;
    // The item of the row above (`rows` −1) or below (+1) the item at
    // `position` of `items` whose column lies nearest, through section
    // headers; none at the first or last row. Positions of `items`.
    std::optional<std::size_t> verticalNeighbour(std::size_t position, int rows) const;
};

} // namespace ravelmoss
