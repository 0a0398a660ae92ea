#pragma once

// Dominoes: rows of standing dominoes carry the outgoing picture on their
// fronts and topple towards the viewer, column by column, showing the
// incoming picture on their backs. A pure function of its arguments; the
// fallen field is simulated once per size and cached by the physics module.
// Any render thread.

#include "core/render/stage/Stage.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

namespace TransitionRenderer {

// The domino field that covers what the camera sees of the floor for a frame
// of width ÷ height `aspect`, and where the camera moves to look at it.
struct DominoLayout {
    int columns = 0;
    int rows = 0;
    float x0 = 0;   // the field starts one unit left of the view: the camera looks along x = −x0
    float zmax = 0; // the floor point at the bottom of the view, before the camera moves
    bool operator==(const DominoLayout&) const = default;
};
// Nothing when a corner of the view does not see the floor.
std::optional<DominoLayout> dominoLayout(float aspect);

// Dominoes at `progress` (0…1) over `extent`. Without a stage, for a field
// the physics refuses or when the stage cannot draw: a cut at progress 0.5.
image::Image renderDominoes(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDominoes(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
