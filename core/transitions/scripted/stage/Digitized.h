#pragma once

// Digitized: the outgoing picture becomes a wall of glowing cubes that
// collapses backwards onto a grid floor, then the cubes of the incoming
// picture drop in row by row and settle into the new picture. A pure
// function of its arguments; the collapsing wall is simulated once per size
// and cached by the physics module. Any render thread.

#include "core/render/stage/Stage.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <vector>

namespace ravelmoss {

namespace TransitionRenderer {

// Digitized at `progress` (0…1) over `extent`. Without a stage, for a wall
// the physics refuses (a frame more than about 40 times as wide as it is
// tall) or when the stage cannot draw: a cut at progress 0.5.
image::Image renderDigitized(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

// The incoming cubes of a wall `columns` × `rows` that have started to fall
// by `time` seconds, row by row from the bottom, in row-major order. Each
// drops from just above the view, tumbling, lands, bounces and rights
// itself; `width` and `height` are the wall's size in cubes, which cut the
// incoming picture into the cubes' faces.
std::vector<Stage::Piece> fallingCubes(int columns, int rows, double time, float width, float height);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDigitized(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
