#pragma once

#include "base/UUID.h"

#include <algorithm>
#include <vector>

namespace ravelmoss {

// What the editor leaves out of the project it asks the preview to show,
// for the canvas over the picture to draw in its place: titles left out,
// and overlays shown transparent. Each picture the preview shows carries
// the one it was drawn with, so that the canvas draws an item exactly while
// the picture on screen lacks it.
struct LeftOut {
    std::vector<UUID> titles;
    std::vector<UUID> overlays;

    bool hasTitle(const UUID& id) const { return holds(titles, id); }
    bool hasOverlay(const UUID& id) const { return holds(overlays, id); }
    bool operator==(const LeftOut&) const = default;

private:
    static bool holds(const std::vector<UUID>& ids, const UUID& id)
    {
        for (const UUID& each : ids)
            if (each == id)
                return true;
        return false;
    }
};

// The titles of the project a picture was drawn from, by identifier. A
// picture lacks every other title: one left out for the canvas, and one the
// project did not hold yet when the picture was drawn (a title just added).
struct TitlesDrawn {
    // Sorted.
    std::vector<UUID> ids;

    template <class Titles>
    static TitlesDrawn of(const Titles& titles)
    {
        TitlesDrawn drawn;
        for (const auto& title : titles)
            drawn.ids.push_back(title.id);
        std::sort(drawn.ids.begin(), drawn.ids.end());
        return drawn;
    }
    bool has(const UUID& id) const { return std::binary_search(ids.begin(), ids.end(), id); }
    bool operator==(const TitlesDrawn&) const = default;
};

} // namespace ravelmoss
