#pragma once

#include "base/Hash.h"
#include "base/UUID.h"
#include "core/model/EffectLayer.h"
#include "core/model/OverlayClip.h"
#include "core/model/TextOverlay.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

namespace ravelmoss {

// One layer above the main row, named by its kind and identifier. The same
// identifier under two kinds names two different layers.
struct LayerID {
    enum class Kind : std::uint8_t { text = 0, effect = 1, overlay = 2 };

    Kind kind = Kind::text;
    UUID uuid;

    static LayerID text(const UUID& uuid) { return {Kind::text, uuid}; }
    static LayerID effect(const UUID& uuid) { return {Kind::effect, uuid}; }
    static LayerID overlay(const UUID& uuid) { return {Kind::overlay, uuid}; }

    friend bool operator==(const LayerID&, const LayerID&) = default;
};

// The timeline's view of one layer: its span [start, end) and its row.
struct LayerItem {
    LayerID id;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t row = 0;

    friend bool operator==(const LayerItem&, const LayerItem&) = default;
};

// A copy of one whole layer as the renderers draw it.
using ActiveLayer = std::variant<TextOverlay, EffectLayer, OverlayClip>;

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::LayerID> {
    std::size_t operator()(const ravelmoss::LayerID& id) const noexcept
    {
        std::size_t seed = static_cast<std::size_t>(id.kind);
        ravelmoss::hashCombine(seed, std::hash<ravelmoss::UUID>{}(id.uuid));
        return seed;
    }
};
