#pragma once

#include "base/Hash.h"
#include "base/UUID.h"

#include <cstdint>
#include <functional>
#include <unordered_set>

namespace ravelmoss {

// One selected item of the project, by kind and identifier. A transition is
// named by the clip it leaves (the clip whose transitionOut it is).
struct Selection {
    enum class Kind : std::uint8_t { clip, text, textEffect, transition, effect, audio, overlay };

    Kind kind = Kind::clip;
    UUID id;

    static Selection clip(const UUID& id) { return {Kind::clip, id}; }
    static Selection text(const UUID& id) { return {Kind::text, id}; }
    static Selection textEffect(const UUID& id) { return {Kind::textEffect, id}; }
    static Selection transition(const UUID& id) { return {Kind::transition, id}; }
    static Selection effect(const UUID& id) { return {Kind::effect, id}; }
    static Selection audio(const UUID& id) { return {Kind::audio, id}; }
    static Selection overlay(const UUID& id) { return {Kind::overlay, id}; }

    friend bool operator==(const Selection&, const Selection&) = default;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::Selection> {
    std::size_t operator()(const ravelmoss::Selection& s) const noexcept
    {
        std::size_t seed = static_cast<std::size_t>(s.kind);
        ravelmoss::hashCombine(seed, std::hash<ravelmoss::UUID>{}(s.id));
        return seed;
    }
};

namespace ravelmoss {
using SelectionSet = std::unordered_set<Selection>;
}
