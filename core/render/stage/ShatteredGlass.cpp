/*
 * Draws one frame of the transition as a stage scene in which the cached pane's shards carry the
 * outgoing picture in front of the incoming one. Checks for unusable input, a missing machine and
 * a missing pane come first and end in a plain cut, except that NaN gives the outgoing picture.
 * Progress then becomes the pane's clock, the shards are posed by it, and the rendered stage is
 * cropped to the extent.
 */
#include "core/render/stage/ShatteredGlass.h"

#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/stage/GlassPane.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::TransitionRenderer {

namespace {

} // namespace

image::Image renderShatteredGlass(const image::Image& from, const image::Image& to, double progress,
                                  const Rect& extent)
{
    using namespace Stage;
    if (std::isnan(progress)) return from;
    const image::Image cut = progress < 0.5 ? from : to;
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.width)
        || !std::isfinite(extent.height) || extent.width < 0.5 || extent.height < 0.5)
        return cut;
    if (!Stage::machine()) return cut;
    const float W = 20.0f * float(extent.width / extent.height);
    const std::shared_ptr<Pane> pane = Pane::paneValue(Pane::cache(), {W, 20.0f}, W, 20.0f);
    if (!pane) return cut;

    // The transition's clock: the blow lands after the first 4 per cent.
    const double T = std::max((progress - 0.04) / 0.92, 0.0);
    // The clock stays at 0 until progress 0.04, so the pane is still while the flat picture fades.
    // Progress 0.5 gives T = 0.5 and t = 0.95; t reaches 1.9 at 0.96.
    const float t = float(1.9 * T);
    const double late = std::clamp((progress - 0.9) / (1 - 0.9), 0.0, 1.0);

    Scene scene;
    scene.pieces.reserve(pane->shards.size());
    // Pieces keep the order of the shards, because outline k of the pane's shapes belongs to shard
    // k.
    for (const Pane::Shard& shard : pane->shards) {
        Piece p;
        p.mesh = Mesh::shape;
        p.pose = shard.pose(t);
        p.size = {1, 1, 1};
        p.material = Material::glass;
        p.front = 0;
        p.back = 0;
        // At rest each shard shows exactly the part of the picture it covers.
        p.frontPrint = Print::projected(shard.rest);
        p.backPrint = Print::projected(shard.rest);
        const double crack = std::clamp((double(t) - shard.cracks) / 0.03, 0.0, 1.0);
        // The line brightens over 0.03 of the clock once the crack arrives and dims over the last
        // tenth of progress.
        p.outline = float(shard.catching * smoothstep(0, 1, crack) * (1 - smoothstep(0, 1, late)));
        scene.pieces.push_back(p);
    }
    scene.first = from;
    scene.floor = Floor::none();
    scene.extent = extent;
    scene.stageSize = {W, 20};
    scene.eye = {W / 2, 10, 32};
    scene.target = {W / 2, 10, 0};
    // Half the pane's height over the eye's distance, 10 / 32, makes the resting pane fill the
    // picture exactly.
    scene.fieldOfView = 2 * std::atan(10.0f / 32.0f);
    scene.shapes = pane->shapes;
    scene.backdrop = to;
    scene.edgeGlow = 0;
    const std::optional<image::Image> stage = Stage::render(scene);
    if (!stage) return cut;

    // For the first 4 per cent the flat picture fades into its glass copy.
    const double cover = 1 - smoothstep(0, 1, std::clamp(progress / 0.04, 0.0, 1.0));
    if (cover <= 0) return stage->cropped(extent); // a fully faded cover changes nothing
    return withAlpha(from, cover).compositedOver(*stage).cropped(extent);
}

} // namespace ravelmoss::TransitionRenderer
