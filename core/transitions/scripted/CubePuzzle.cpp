/*
 * Breaks the outgoing picture into jigsaw pieces that are thrown across a table, while the pieces
 * of the incoming picture drop in and slide into place. Rendering picks a board for the frame's
 * aspect, fetches or builds the puzzle for it, asks the simulation and the drop formula for poses
 * at one moment, and hands the scene to the stage renderer. Seeds come from piece positions alone,
 * so one board size gives the same puzzle each time, which lets a shared cache hold it. Outlines,
 * shapes, cuts and bodies share one row-by-row order that must stay in step. When a step fails,
 * the frame is a plain cut.
 */
#include "core/transitions/scripted/CubePuzzle.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "core/transitions/scripted/PlayKit.h"
#include "physics/RigidBodies.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using scripted::smooth;
using Stage::Float2;
using Stage::Polygon;

namespace cubePuzzle {
namespace {

// The second number keeps the draws of one seed apart: 1 to 3 serve the edges, 40 to 50 the
// pieces. Using one twice for the same seed would tie two quantities together.
double u(std::uint64_t seed, std::uint64_t k) { return seededRandoms(seed, k); }

Float2 operator+(Float2 a, Float2 b) { return {a.x + b.x, a.y + b.y}; }
Float2 operator-(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
Float2 operator*(Float2 a, float s) { return {a.x * s, a.y * s}; }
float length(Float2 a) { return std::hypot(a.x, a.y); }
// A zero vector comes back as zero instead of being divided by its length, which covers two equal
// neighbouring points.
Float2 unit(Float2 a)
{
    const float l = length(a);
    return l > 0 ? a * (1 / l) : Float2{};
}
// A quarter turn anticlockwise: (1, 0) becomes (0, 1). On an outline that runs anticlockwise this
// points into the piece.
Float2 leftNormal(Float2 e) { return {-e.y, e.x}; }

// The knob's profile: along the edge (u) and across it (v), before smoothing.
constexpr std::array<Float2, 15> tabTemplate{{{0, 0},
                                              {0.34f, 0},
                                              {0.39f, 0.03f},
                                              {0.37f, 0.09f},
                                              {0.33f, 0.15f},
                                              {0.34f, 0.22f},
                                              {0.4f, 0.27f},
                                              {0.5f, 0.29f},
                                              {0.6f, 0.27f},
                                              {0.66f, 0.22f},
                                              {0.67f, 0.15f},
                                              {0.63f, 0.09f},
                                              {0.61f, 0.03f},
                                              {0.66f, 0},
                                              {1, 0}}};

// Corner cutting: the first point, then a quarter and three quarters of the
// way along each segment.
std::vector<Float2> cornersCut(const std::vector<Float2>& points)
{
    // Needs at least one point. From n points it makes 2n - 1, so 15 become 29 and then 57. The
    // last input point is not reached: the curve stops three quarters along the final segment.
    std::vector<Float2> out{points.front()};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        out.push_back(points[i] * 0.75f + points[i + 1] * 0.25f);
        out.push_back(points[i] * 0.25f + points[i + 1] * 0.75f);
    }
    return out;
}

// The smoothed profile, 57 points; its end point is the next edge's start.
const std::vector<Float2>& smoothTab()
{
    // Built on first use and then shared; the language makes this initialisation happen once even
    // when threads race to it.
    static const std::vector<Float2> points =
        cornersCut(cornersCut(std::vector<Float2>(tabTemplate.begin(), tabTemplate.end())));
    return points;
}

// The points an edge from corner a to corner b adds to an outline: its start
// corner alone when straight, else the profile laid along it.
void addEdge(Polygon& outline, Float2 a, Float2 b, const std::optional<Puzzle::Tab>& tab)
{
    if (!tab) {
        outline.push_back(a);
        return;
    }
    // The normal is left as long as the edge, so the knob's depth scales with the edge just as its
    // width does.
    const Float2 d = b - a, across = leftNormal(d);
    for (Float2 p : smoothTab()) {
        // Points near the corners keep their place so that the edge still starts where the last
        // one ended. The middle is scaled about 0.5 and shifted: with size 1.1 and offset 0.05, a
        // point at 0.4 moves to 0.44.
        const float along = p.x < 0.3f || p.x > 0.7f ? p.x : (p.x - 0.5f) * tab->size + 0.5f + tab->offset;
        const float out = tab->size * p.y;
        outline.push_back(a + d * along + across * (tab->direction * out));
    }
}

// The neighbour walks the shared edge the other way, which swaps its left and right and its start
// and end. Direction and offset therefore change sign, while the size stays; without this the two
// sides would not fit.
Puzzle::Tab mirrored(Puzzle::Tab tab) { return {-tab.direction, -tab.offset, tab.size}; }

const Image& cutOf(const Image& from, const Image& to, double p) { return p < 0.5 ? from : to; }

// The print is projected from the pose where the piece lies in the board, not from its present
// pose, so each piece carries its own part of the picture as it moves. Picture 0 is the outgoing
// one and 1 the incoming one.
Stage::Piece cardPiece(const Stage::Pose& pose, float size, int picture, const Stage::Pose& printedAt)
{
    Stage::Piece piece;
    piece.mesh = Stage::Mesh::shape;
    piece.pose = pose;
    piece.size = {size, size, size};
    piece.material = Stage::Material::card;
    piece.front = picture;
    piece.frontPrint = Stage::Print::projected(printedAt);
    piece.back = std::nullopt;
    piece.backPrint = Stage::Print::part({0, 0, 1, 1});
    return piece;
}

} // namespace
} // namespace cubePuzzle

// The shorter side is 7 units and cells are about one unit each. An aspect of 16:9 gives a height
// of 7 and a width of 12.44, so 12 columns and 7 rows; an aspect of 0.5 gives 7 columns and 14
// rows.
std::optional<Puzzle::Board> Puzzle::board(float aspect)
{
    // The negated test turns away NaN along with zero and negative aspects.
    if (!(aspect > 0) || !std::isfinite(aspect))
        return std::nullopt;
    const float H = 7 * std::max(1 / aspect, 1.0f);
    const float W = H * aspect;
    // The counts stay doubles until the limit has been tested, so an extreme aspect cannot
    // overflow an int.
    const double columns = std::max(std::round(double(W)), 2.0), rows = std::max(std::round(double(H)), 2.0);
    if (!(columns * rows <= largestPieceCount))
        return std::nullopt;
    return Board{int(columns), int(rows), W, H};
}

// A pure function of the seed, which is how two neighbours agree on their shared edge. The
// direction is -1 or 1, the offset within 0.05 of zero and the size between 0.9 and 1.1.
Puzzle::Tab Puzzle::tabDraws(std::uint64_t seed)
{
    using namespace cubePuzzle;
    return {u(seed, 1) < 0.5 ? -1.0f : 1.0f, float((u(seed, 2) - 0.5) * 0.1), float(u(seed, 3) * 0.2 + 0.9)};
}

// Each outline is centred on the origin and runs anticlockwise; row 0 is the bottom row. With 12
// columns, piece (1, 2) has seed 28 for its top edge and 29 for its right one, and its bottom edge
// reuses seed 4, the top of piece (0, 2). Edges on the border are straight.
std::vector<Polygon> Puzzle::outlines(int C, int R, float W, float H)
{
    using namespace cubePuzzle;
    std::vector<Polygon> result;
    if (C <= 0 || R <= 0)
        return result;
    const float w = W / float(C), h = H / float(R);
    const Float2 lowerLeft{-w / 2, -h / 2}, lowerRight{w / 2, -h / 2}, upperRight{w / 2, h / 2},
        upperLeft{-w / 2, h / 2};
    // The edge above piece (r, c) has seed 2 (r C + c), the one to its right 2 (r C + c) + 1.
    auto seed = [C](int r, int c) { return 2 * (std::uint64_t(r) * std::uint64_t(C) + std::uint64_t(c)); };
    result.reserve(std::size_t(C) * std::size_t(R));
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            Polygon outline;
            // Bottom, right, top, left: each edge adds its start but not its end, so no corner
            // appears twice.
            addEdge(outline, lowerLeft, lowerRight,
                    r > 0 ? std::optional(mirrored(tabDraws(seed(r - 1, c)))) : std::nullopt);
            addEdge(outline, lowerRight, upperRight,
                    c < C - 1 ? std::optional(tabDraws(seed(r, c) + 1)) : std::nullopt);
            addEdge(outline, upperRight, upperLeft, r < R - 1 ? std::optional(tabDraws(seed(r, c))) : std::nullopt);
            addEdge(outline, upperLeft, lowerLeft,
                    c > 0 ? std::optional(mirrored(tabDraws(seed(r, c - 1) + 1))) : std::nullopt);
            result.push_back(std::move(outline));
        }
    }
    return result;
}

// Moves each corner inwards along the bisector of its two edges, far enough that the edges
// themselves move by the given distance. At a right angle the divisor is 0.707, so 0.012 becomes a
// diagonal step of 0.017. The floor of 0.3 stops sharp corners from shooting away. An outline that
// ran clockwise would grow instead.
Polygon Puzzle::shrunk(const Polygon& outline, float by)
{
    using namespace cubePuzzle;
    const std::size_t n = outline.size();
    Polygon result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before taking one away keeps the unsigned index from wrapping at the first
        // corner.
        const Float2 P = outline[(i + n - 1) % n], V = outline[i], Q = outline[(i + 1) % n];
        const Float2 n1 = leftNormal(unit(V - P)), n2 = leftNormal(unit(Q - V));
        const Float2 m = n1 + n2;
        const float l = length(m);
        if (l > 0.001f) {
            const Float2 mHat = m * (1 / l);
            const float along = mHat.x * n1.x + mHat.y * n1.y;
            result.push_back(V + mHat * (by / std::max(along, 0.3f)));
        } else {
            // The edges double back and their normals cancel, so there is no bisector to follow;
            // the first normal serves.
            result.push_back(V + n1 * by);
        }
    }
    return result;
}

std::shared_ptr<const Puzzle> Puzzle::init(int C, int R, float W, float H)
{
    using namespace cubePuzzle;
    if (C <= 0 || R <= 0 || !(W > 0) || !(H > 0))
        return nullptr;
    const float w = W / float(C), h = H / float(R);
    auto puzzle = std::make_shared<Puzzle>();

    std::vector<Polygon> drawn;
    // Both neighbours give up 0.012, which leaves a slit of 0.024 along a shared edge.
    for (const Polygon& outline : outlines(C, R, W, H)) drawn.push_back(shrunk(outline, 0.012f));
    // Piece i of the incoming half, which follows the outgoing one, is drawn
    // with the same outline: the list goes in twice.
    const std::size_t count = drawn.size();
    drawn.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) drawn.push_back(drawn[i]);
    puzzle->shapes = Stage::Shapes::init(drawn, 0.1f);
    if (!puzzle->shapes)
        return nullptr;

    // The throw spreads from this point, right of centre and low: pieces near it leave sooner and
    // tend to rise faster.
    const Float2 blast{0.7f * W, 0.3f * H};
    std::vector<CubePhysics::RigidBodies::Body> bodies;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            const std::uint64_t i = std::uint64_t(r) * std::uint64_t(C) + std::uint64_t(c);
            const Float2 centre{w * float(c) + w / 2, h * float(r) + h / 2};
            // Drop times lie from 0.8 to below 1.75. The fall and the slide take 0.34 more, so the
            // last piece is in place before 2.09, or progress 0.84, ahead of the closing fade at
            // 0.92.
            Cut cut;
            cut.rest.position = {centre.x, centre.y, 0.05f};
            // Laid higher than the resting outgoing pieces at 0.05, so the new board covers what
            // is left lying on the table.
            cut.laid.position = {centre.x, centre.y, 0.5f};
            // The top-left piece drops first, the bottom-right last.
            cut.drop = float(0.8 + 0.95 * (0.35 * (double(R - 1 - r) / R + double(c) / C) + 0.3 * u(i, 40)));
            cut.offset = {float((u(i, 41) - 0.5) * 0.5), float((u(i, 42) - 0.5) * 0.5)};
            cut.turn = float((u(i, 43) - 0.5) * 0.5);
            puzzle->cuts.push_back(cut);

            const float delta = length(centre - blast);
            CubePhysics::RigidBodies::Body body;
            // Narrower than the cell, so neighbouring boxes start without overlapping.
            body.shape = CubePhysics::RigidBodies::Box{{0.36f * w, 0.36f * h, 0.05f}};
            body.position = cut.rest.position;
            body.orientation = CubePhysics::Quaternion::identity();
            body.release = 0.01f * delta / W;
            body.velocity = {float((u(i, 47) - 0.5) * 2.5), float((u(i, 48) - 0.5) * 2.5),
                             float(11 + 6 * u(i, 49) - 4 * delta / W)};
            // The third part is kept small, so most axes lie near the table's plane and the pieces
            // tumble more than they twirl.
            const CubePhysics::Float3 axis{float(u(i, 44) - 0.5), float(u(i, 45) - 0.5), float((u(i, 46) - 0.5) * 0.2)};
            const float l = CubePhysics::length(axis);
            body.spin = (l > 0 ? axis / l : axis) * float(4 + 14 * u(i, 50));
            body.mass = 1;
            bodies.push_back(body);
        }
    }
    auto settings = CubePhysics::RigidBodies::Settings::defaults();
    // Strong gravity keeps the throw short: a piece leaving upwards at 12 climbs 0.6 and is back
    // after 0.2.
    settings.gravity = 120;
    settings.down = {0, 0, -1};
    settings.end = 2;
    settings.planes = [](float) { return std::vector<CubePhysics::RigidBodies::Plane>{{{0, 0, 1}, 0}}; };
    settings.friction = 0.4f;
    puzzle->thrown = CubePhysics::RigidBodies::make(std::move(bodies), std::move(settings));
    puzzle->thrown->startSimulating();
    return puzzle;
}

// Computed from the time alone, with no simulation, so frames can be asked for in any order. No
// value means the piece has not started to fall.
std::optional<Stage::Pose> Puzzle::laidPose(const Cut& cut, double tau)
{
    const double e = tau - cut.drop;
    if (!(e > 0))
        return std::nullopt;
    double z = 0, f = 1, tilt = 0;
    // Halfway down, at 0.08, the height is 3 and the tilt 0.15. Both reach 0 at 0.16, where the
    // bounce also starts from 0, so the parts join without a jump.
    if (e < 0.16) {
        // Falling, tilted towards where it slides from.
        z = 4 * (1 - (e / 0.16) * (e / 0.16));
        tilt = 0.3 * (1 - e / 0.16);
    } else {
        // Small bounces dying away while it slides into its slot.
        const double e2 = e - 0.16;
        z = 0.12 * std::exp(-30 * e2) * std::abs(std::sin(40 * e2));
        // The piece stays at its landing offset for the first 0.04 and is home at 0.18, since the
        // same factor scales both offset and turn.
        f = 1 - smooth((e2 - 0.04) / 0.14);
    }
    Stage::Pose pose;
    pose.position = {cut.laid.position.x + cut.offset.x * float(f), cut.laid.position.y + cut.offset.y * float(f),
                     cut.laid.position.z + float(z)};
    const double turn = cut.turn * f;
    const CubePhysics::Quaternion turned{0, 0, float(std::sin(turn / 2)), float(std::cos(turn / 2))};
    CubePhysics::Quaternion tilted = CubePhysics::Quaternion::identity();
    if (tilt != 0) {
        // A level axis at right angles to the offset. The tiny terms keep its length above zero
        // when the offset is zero, so the division below holds.
        CubePhysics::Float3 axis{cut.offset.y + 0.0001f, 0.0001f - cut.offset.x, 0.0001f};
        axis = axis / CubePhysics::length(axis);
        const float s = float(std::sin(tilt / 2));
        tilted = {axis.x * s, axis.y * s, axis.z * s, float(std::cos(tilt / 2))};
    }
    // The turn is applied before the tilt, so the tilt axis keeps its direction on the table
    // whatever the turn.
    pose.orientation = tilted * turned;
    return pose;
}

// One cache for the process, made with a size of 3. Puzzles are shared pointers, so one in use
// stays alive even if the cache lets it go.
Puzzle::Cache& Puzzle::cache()
{
    static Cache puzzles(3);
    return puzzles;
}

Image Puzzle::render(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace cubePuzzle;
    const Image& cut = cubePuzzle::cutOf(from, to, p);
    if (std::isnan(p) || !Stage::machine())
        return cut;
    const auto b = board(float(extent.width / extent.height));
    if (!b)
        return cut;
    const int C = b->columns, R = b->rows;
    const float W = b->width, H = b->height;
    // The four numbers of the board are all that a puzzle depends on, so they make the whole key;
    // anything new that init reads must join it.
    const std::shared_ptr<const Puzzle> puzzle =
        cache().value(std::array<float, 4>{float(C), float(R), W, H}, [&] { return init(C, R, W, H); });
    if (!puzzle)
        return cut;

    const std::size_t count = puzzle->cuts.size();
    // Progress runs over 2.5 units of time, and the throw waits for the first 0.15. The pieces
    // rest until progress 0.06, just after the opening fade has ended at 0.05.
    const std::vector<Stage::Pose> flying = puzzle->thrown->poses(std::max(2.5 * p - 0.15, 0.0));
    // The loop below reads one pose per cut, so a different count must not reach it.
    if (flying.size() != count)
        return cut;
    Stage::Scene scene;
    scene.pieces.reserve(2 * count);
    // Outgoing pieces go first and incoming ones second, the order in which the shapes were
    // listed.
    for (std::size_t i = 0; i < count; ++i) scene.pieces.push_back(cardPiece(flying[i], 1, 0, puzzle->cuts[i].rest));
    for (std::size_t i = 0; i < count; ++i) {
        const Cut& c = puzzle->cuts[i];
        const auto laid = laidPose(c, 2.5 * p);
        // A piece yet to fall waits in its slot, too small to see.
        scene.pieces.push_back(cardPiece(laid ? *laid : c.laid, laid ? 1.0f : 0.0f, 1, c.laid));
    }
    scene.first = from;
    scene.second = to;
    scene.floor = Stage::Floor::table();
    scene.extent = extent;
    scene.stageSize = {W, H};
    // The board's height fills the picture.
    scene.eye = {W / 2, 0.5f * H, 1.6f * H};
    scene.target = {W / 2, 0.5f * H, 0};
    // From a height of 1.6 H this angle takes in 2 x 1.6 H x 0.3125 = H at table level, so the
    // board fits the frame from top to bottom.
    scene.fieldOfView = 2 * std::atan(0.5f / 1.6f);
    scene.light = Stage::Float3{-0.45f, 0.55f, 0.9f};
    scene.shapes = puzzle->shapes;
    scene.edgeGlow = 0;
    const std::optional<Image> stage = Stage::render(scene);
    if (!stage)
        return cut;

    // The plain outgoing picture fades off the stage at the start, and the plain incoming one
    // fades on from 0.92, so neither end jumps between a flat picture and the lit board.
    const Image board = withAlpha(from, 1 - smooth(p / 0.05)).compositedOver(*stage);
    return withAlpha(to, smooth((p - 0.92) / 0.08)).compositedOver(board).cropped(extent);
}

namespace transitions {

// Hands back a value every time: the failures are already turned into a cut inside, by the same
// 0.5 rule that the dispatch uses.
Drawn drawJigsaw(const TransitionCall& call)
{
    return Puzzle::render(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
