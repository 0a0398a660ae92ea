#pragma once

#include "base/UUID.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace ravelmoss {

struct Project;

// Frames [start, end) of the timeline.
struct FrameSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool isEmpty() const { return end <= start; }
    bool contains(std::int64_t frame) const { return frame >= start && frame < end; }

    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};

// One selected item of a project, by kind and identifier. A transition has no
// identifier of its own: it is named by the clip it follows.
struct Selection {
    // The order is fixed: the case index takes part in hashing.
    enum class Kind : std::uint8_t { clip = 0, text, textEffect, transition, effect, audio, overlay };

    Kind kind = Kind::clip;
    UUID id;

    static Selection clip(const UUID& id) { return {Kind::clip, id}; }
    static Selection text(const UUID& id) { return {Kind::text, id}; }
    static Selection textEffect(const UUID& id) { return {Kind::textEffect, id}; }
    static Selection transition(const UUID& clipID) { return {Kind::transition, clipID}; }
    static Selection effect(const UUID& id) { return {Kind::effect, id}; }
    static Selection audio(const UUID& id) { return {Kind::audio, id}; }
    static Selection overlay(const UUID& id) { return {Kind::overlay, id}; }

    // The frames the item covers in `project`; absent when it isn't there. A
    // transition covers its clip's last `transitionOut` frames (none without one).
    std::optional<FrameSpan> frameSpan(const Project& project) const;
    // The item is in `project` (a transition: its clip is, with a transition).
    bool exists(const Project& project) const;

    friend bool operator==(const Selection&, const Selection&) = default;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::Selection> {
    std::size_t operator()(const ravelmoss::Selection& selection) const noexcept;
};

namespace ravelmoss {

using SelectionSet = std::unordered_set<Selection>;

// The items of `selection` still in `project`.
SelectionSet pruneSelection(const SelectionSet& selection, const Project& project);

// The set's only element when it has exactly one.
std::optional<Selection> singleSelection(const SelectionSet& selection);

} // namespace ravelmoss
