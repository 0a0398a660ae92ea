#include "core/transitions/scripted/stage/Digitized.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/BlockKit.h"
#include "physics/CubeCollapse.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace Digitized {

using scripted::smooth;
using blockkit::cutOf;

constexpr int wallRows = 20;

// A cube's face cut out of the picture: column c, row r of a wall `width` ×
// `height` cubes, in fractions of the picture from its lower-left corner.
Stage::Print cellOf(int c, int r, float width, float height)
{
    return Stage::Print::part({float(c) / width, float(r) / height, 1 / width, 1 / height});
}

Stage::Piece cube(const Stage::Pose& pose, int picture, Stage::Print print)
{
    Stage::Piece piece;
    piece.mesh = Stage::Mesh::box;
    piece.pose = pose;
    piece.size = {1, 1, 1};
    piece.material = Stage::Material::glowing;
    piece.front = picture;
    piece.frontPrint = print;
    piece.back = std::nullopt;
    piece.backPrint = Stage::Print::part({0, 0, 1, 1});
    return piece;
}

// What is brighter than 0.55 ÷ 1.4 of the rendered stage, blurred at a
// quarter of the size by `sigma` quarter-size pixels and put back.
Image glowOf(const Image& stage, double sigma, const Rect& extent)
{
    image::ColorMatrixVectors lift;
    lift.r = {1.4, 0, 0, 0};
    lift.g = {0, 1.4, 0, 0};
    lift.b = {0, 0, 1.4, 0};
    lift.bias = {-0.55, -0.55, -0.55, 0};
    const Image bright = image::colorClamp(image::colorMatrix(stage, lift));
    const Image small = image::lanczosScaleTransform(bright, 0.25).clampedToExtent();
    return transitions::softened(small, sigma).transformed(AffineTransform::scale(4, 4)).cropped(extent);
}

} // namespace Digitized

namespace TransitionRenderer {

std::vector<Stage::Piece> fallingCubes(int columns, int rows, double time, float width, float height)
{
    using namespace Digitized;
    std::vector<Stage::Piece> pieces;
    if (rows <= 0 || columns <= 0)
        return pieces;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t k = std::uint64_t(r) * std::uint64_t(columns) + std::uint64_t(c);
            auto d = [k](std::uint64_t n) { return seededRandoms(k, n); };
            // Each cube starts with its centre at rows + 2, just above the view.
            const double h = double(rows) + 1.5 - double(r);
            const double T = std::sqrt(2 * h / 98);
            const double land = double(r) * 1.05 / double(rows) + 0.12 + 0.035 * d(21);
            const double start = land - T;
            if (!(time > start))
                continue;
            double lift = 0, s = 0;
            if (time < land) {
                const double tau = time - start;
                lift = h - 49 * tau * tau;
                s = 1 - tau / T;
            } else {
                const double tau = time - land;
                lift = 0.3 * std::exp(-14 * tau) * std::abs(std::sin(28 * tau));
            }
            // Tilted by 1.5 to 3.5 radians about its own axis, righting itself as it lands.
            const double a = (2 * d(25) + 1.5) * s * s;
            double ax = d(22) - 0.5, ay = d(23) - 0.5, az = d(24) - 0.5 + 0.001;
            const double l = std::sqrt(ax * ax + ay * ay + az * az);
            ax /= l, ay /= l, az /= l;
            const double sine = std::sin(a / 2);
            Stage::Pose pose;
            pose.position = {float(c) + 0.5f, float(r) + 0.5f + float(lift), -0.5f};
            pose.orientation = {float(ax * sine), float(ay * sine), float(az * sine), float(std::cos(a / 2))};
            pieces.push_back(cube(pose, 1, cellOf(c, r, width, height)));
        }
    }
    return pieces;
}

Image renderDigitized(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace Digitized;
    const Image& cut = cutOf(from, to, p);
    if (!Stage::machine())
        return cut;
    // A frame without height has no cubes to speak of; the cut stands in.
    const double cell = extent.height / wallRows;
    if (!(cell > 0) || !std::isfinite(cell) || !std::isfinite(extent.width) || !(extent.width > 0))
        return cut;
    const double across = std::ceil(extent.width / cell);
    if (!(across * wallRows <= double(CubePhysics::RigidBodies::largestBodyCount)))
        return cut;
    const int columns = int(across);
    const float W = float(extent.width / cell);

    const bool firstHalf = p < 0.5;
    const double u = firstHalf ? 2 * p : 2 * p - 1;
    // The wall stands still for the first 12 % of the first half, then the
    // collapse runs on without a jump through the second.
    const double t = firstHalf ? 1.4 * std::max(u - 0.12, 0.0) / 0.88 : 1.4 * (1 + u);
    const std::vector<Stage::Pose> poses = CubePhysics::CubeCollapse::simulation(columns, wallRows)->poses(t);
    if (poses.size() != std::size_t(columns) * wallRows)
        return cut;

    Stage::Scene scene;
    scene.pieces.reserve(poses.size() * (firstHalf ? 1 : 2));
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const int c = int(i % std::size_t(columns)), r = int(i / std::size_t(columns));
        scene.pieces.push_back(cube(poses[i], 0, cellOf(c, r, W, float(wallRows))));
    }
    if (!firstHalf) {
        auto falling = fallingCubes(columns, wallRows, u / 0.85 * 1.4, W, float(wallRows));
        scene.pieces.insert(scene.pieces.end(), falling.begin(), falling.end());
    }
    const double grid = firstHalf ? smooth((u - 0.1) / 0.3) : 1;
    const double edge = firstHalf ? smooth(u / 0.12) : 1 - smooth((u - 0.85) / 0.12);

    scene.first = from;
    if (!firstHalf)
        scene.second = to;
    scene.floor = Stage::Floor::grid(grid);
    scene.extent = extent;
    scene.stageSize = {W, float(wallRows)};
    // From 32 units in front, 2·atan(10 ÷ 32) of view: the resting wall fills the frame exactly.
    scene.eye = {W / 2, 10, 32};
    scene.target = {W / 2, 10, 0};
    scene.fieldOfView = 0.6057697f;
    scene.edgeGlow = edge;
    const std::optional<Image> stage = Stage::render(scene);
    if (!stage)
        return cut;

    const Image result = screenBlend(glowOf(*stage, 0.12 * cell, extent), *stage, 0.8 * std::max(edge, grid));
    // The flat pictures hide the switch to the stage and replace the finished wall.
    const Image overlay = firstHalf ? withAlpha(from, 1 - smooth(u / 0.04)) : withAlpha(to, smooth((u - 0.9) / 0.1));
    return overlay.compositedOver(result).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDigitized(const TransitionCall& call)
{
    return TransitionRenderer::renderDigitized(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
