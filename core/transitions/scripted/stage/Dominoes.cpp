/*
 * Builds each frame as a rendered scene of dominoes and lays the flat pictures over its two ends.
 * The field is sized first, by casting the corners of the view onto the floor. Its columns and
 * rows then go to the physics module, which gives the resting tilts, the length of the fall and
 * the tilts at the current moment. One box per domino goes into the scene, and the camera is
 * shifted onto the field. If the stage, the layout, the tilts or the render is missing, the plain
 * cut chosen at the start is returned.
 */
#include "core/transitions/scripted/stage/Dominoes.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/BlockKit.h"
#include "physics/DominoField.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace Dominoes {

using scripted::smooth;
using blockkit::cutOf;

// The camera before it moves to the field: 32.09 units from the origin,
// 40° above the floor, 28° of view.
constexpr float baseEyeY = 20.624643f;
constexpr float baseEyeZ = 24.579496f;
constexpr float dominoFieldOfView = 0.48869216f;

} // namespace Dominoes

namespace TransitionRenderer {

std::optional<DominoLayout> dominoLayout(float aspect)
{
    using namespace Dominoes;
    // The floor is measured with the camera still aimed at the origin. renderDominoes must keep
    // this eye height, direction and field of view, or the field no longer covers the frame.
    const Stage::Float3 eye{0, baseEyeY, baseEyeZ}, target{0, 0, 0};
    float xmin = INFINITY, xmax = -INFINITY, zmin = INFINITY, zmax = -INFINITY;
    for (Stage::Float2 corner : {Stage::Float2{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
        const auto point = Stage::camera(corner, aspect, eye, target, dominoFieldOfView);
        if (!point || !CubePhysics::isFinite(*point))
            return std::nullopt;
        xmin = std::min(xmin, point->x), xmax = std::max(xmax, point->x);
        zmin = std::min(zmin, point->z), zmax = std::max(zmax, point->z);
    }
    // One unit is spare on the left and at least one on the right. In depth the field runs from
    // the bottom edge of the view to 2.5 units beyond the far edge, and both counts are rounded up
    // with extra columns and rows added.
    const float x0 = xmin - 1;
    const float across = std::ceil((xmax + 1 - x0) / CubePhysics::DominoField::columnSpacing) + 1;
    const float deep = std::ceil((zmax - (zmin - 2.5f)) / CubePhysics::DominoField::rowSpacing) + 2;
    // The limits are checked as floats, before the conversion to int, and in negated form so that
    // a NaN is refused too.
    if (!(across * deep <= float(CubePhysics::DominoField::largestDominoCount)) || !(across >= 1) || !(deep >= 1))
        return std::nullopt;
    return DominoLayout{int(across), int(deep), x0, zmax};
}

Image renderDominoes(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace Dominoes;
    namespace Field = CubePhysics::DominoField;
    const Image& cut = cutOf(from, to, p);
    if (!Stage::machine())
        return cut;
    const auto layout = dominoLayout(float(extent.width / extent.height));
    if (!layout)
        return cut;
    const int columns = layout->columns, rows = layout->rows;
    const Field::Fallen fallen = Field::Cache::shared().fallen(columns, rows);
    // The fall takes progress 0.05 to 0.9. At 0.475 the fraction is 0.425 / 0.85 = 0.5, half of
    // the span.
    const float t = fallen.span * float(std::clamp((p - 0.05) / 0.85, 0.0, 1.0));
    const std::vector<float> tilts = Field::tilts(columns, rows, t);
    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    // Both lists are indexed in row-major order below, so each must hold exactly one tilt per
    // domino.
    if (tilts.size() != count || fallen.tilts.size() != count)
        return cut;

    Stage::Scene scene;
    scene.pieces.reserve(count);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            const float rest = fallen.tilts[i];
            Stage::Piece piece;
            piece.mesh = Stage::Mesh::box;
            piece.pose = Field::pose(c, r, tilts[i]);
            piece.size = Field::dominoSize;
            piece.material = Stage::Material::resin;
            // The paint sticks where the view camera put it: the fronts as
            // they stand, the backs as they will lie.
            piece.front = 0;
            piece.frontPrint = Stage::Print::projected(Field::pose(c, r, 0));
            piece.back = 1;
            piece.backPrint = Stage::Print::projected(Field::pose(c, r, rest));
            // The dye follows the domino's own fall: its ramp starts at 15 % of the resting tilt
            // and ends at 85 %. A domino that rests upright has no tilt to divide by and gets
            // none.
            piece.dye = rest > 0 ? float(smooth((tilts[i] / rest - 0.15) / 0.7)) : 0.0f;
            scene.pieces.push_back(piece);
        }
    }
    // The camera moves so that the field covers the floor seen in the frame,
    // with row 0 standing 1.25 units in front of the floor at the frame's bottom.
    const float back = layout->zmax + Field::rowSpacing;
    scene.first = from;
    scene.second = to;
    scene.floor = Stage::Floor::plain(0.07f, 0.065f, 0.06f);
    scene.extent = extent;
    scene.stageSize = {1, 1};
    // Eye and target shift by the same amounts, which keeps the measured view unchanged. The floor
    // point (x0, zmax) lands at (0, −rowSpacing).
    scene.eye = {-layout->x0, baseEyeY, baseEyeZ - back};
    scene.target = {-layout->x0, 0, -back};
    scene.fieldOfView = dominoFieldOfView;
    scene.light = Stage::Float3{-0.35f, 0.85f, 0.45f};
    scene.edgeGlow = 0;
    const std::optional<Image> stage = Stage::render(scene);
    if (!stage)
        return cut;

    // Both fades fall where the dominoes stand still: time is held at 0 until progress 0.05 and at
    // the full span from 0.9 on.
    const Image standing = withAlpha(from, 1 - smooth(p / 0.05)).compositedOver(*stage);
    return withAlpha(to, smooth((p - 0.9) / 0.1)).compositedOver(standing).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDominoes(const TransitionCall& call)
{
    return TransitionRenderer::renderDominoes(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
