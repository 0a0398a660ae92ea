#pragma once

// The jigsaw transition: the outgoing picture, cut into interlocking pieces
// lying on a table, is blasted off by a rigid-body simulation, then the
// pieces of the incoming picture drop one after another into their slots,
// bounce and settle. The cut of the board (outlines, thrown bodies and their
// simulation) depends only on the frame's aspect ratio: it is made once per
// board and kept in a small cache; each frame only reads poses and draws the
// pieces on the stage. Any render thread.

#include "core/render/KeyedCache.h"
#include "core/render/stage/Stage.h"
#include "core/render/stage/StageShapes.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace CubePhysics {
class RigidBodies;
}

namespace ravelmoss {

class Puzzle {
public:
    // How one piece moves.
    struct Cut {
        Stage::Pose rest;   // in the intact outgoing picture: (cx, cy, 0.05)
        Stage::Pose laid;   // where the incoming piece ends: (cx, cy, 0.5)
        float drop = 0;     // when the incoming piece starts to fall, in units of 2.5 × progress
        Stage::Float2 offset; // the sideways displacement it slides in from
        float turn = 0;     // the turn about the vertical it unwinds, radians
        bool operator==(const Cut&) const = default;
    };

    // The knob or hole of one edge between two pieces.
    struct Tab {
        float direction = 1; // +1 into the piece whose edge it is (a hole), −1 out of it (a knob)
        float offset = 0;    // along the edge, in edge lengths
        float size = 1;
        bool operator==(const Tab&) const = default;
    };

    // The board of a frame: about one unit per piece, 7 pieces along the shorter side.
    struct Board {
        int columns = 0;
        int rows = 0;
        float width = 0;
        float height = 0;
        bool operator==(const Board&) const = default;
    };

    // Pieces in order, row by row from the bottom, left to right.
    std::vector<Cut> cuts;
    // The outgoing pieces' flight, one body per piece; simulating in the background.
    std::shared_ptr<CubePhysics::RigidBodies> thrown;
    // The pieces' outlines extruded, twice over: outline i serves piece i of
    // the outgoing half and piece i of the incoming half that follows it.
    std::shared_ptr<const Stage::Shapes> shapes;

    // Nothing for an aspect ratio that is not a positive finite number, or
    // one so far from square that the board would hold more than
    // `largestPieceCount` pieces.
    static std::optional<Board> board(float aspect);
    static constexpr int largestPieceCount = 1024;

    static Tab tabDraws(std::uint64_t seed);

    // The outline of every piece around its centre, counter-clockwise, as cut
    // (neighbours share their edges exactly); shrunk(…, 0.012) of each is
    // what is drawn.
    static std::vector<Stage::Polygon> outlines(int columns, int rows, float width, float height);
    static Stage::Polygon shrunk(const Stage::Polygon& outline, float by);

    // Nothing when the outlines cannot be made into stage shapes.
    static std::shared_ptr<const Puzzle> init(int columns, int rows, float width, float height);

    // Where incoming piece `cut` lies at time τ = 2.5 × progress; nothing
    // before it starts to fall.
    static std::optional<Stage::Pose> laidPose(const Cut& cut, double tau);

    // The puzzles of the last three boards, keyed by (columns, rows, width, height).
    using Cache = KeyedCache<std::array<float, 4>, const Puzzle>;
    static Cache& cache();

    // The transition at `progress` over `extent`. Without a stage, for a
    // board beyond `largestPieceCount`, or when the stage cannot draw: a cut
    // at progress 0.5 (the incoming picture for a progress that is not a number).
    static image::Image render(const image::Image& from, const image::Image& to, double progress,
                               const Rect& extent);
};

namespace transitions {

Drawn drawJigsaw(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
