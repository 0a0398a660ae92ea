/*
 * Does the costly or repeated work once, in the constructors, so that later reads are plain
 * lookups. The scene turns its background colour into a picture; an instruction gathers the tracks
 * its span needs. That list grows in steps: each layer gives its own tracks, the static helpers
 * join them for layers and for clones, and the instruction's constructor keeps the result. A
 * transition's progress is worked out on each call from the frame given.
 */
#include "core/pipeline/RenderInstruction.h"

#include "platform/image/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace ravelmoss {

RenderScene::RenderScene(std::int64_t frameRate, Size canvasSize, const RGBAColor& background, LayerStack layers,
                         std::unordered_map<UUID, HeardSound> heard, std::unordered_map<UUID, HandPath> hands)
    : canvasSize_(canvasSize)
    , frameRate_(frameRate)
    , backgroundColor_(background)
    , layers_(std::move(layers))
    , heard_(std::move(heard))
    , hands_(std::move(hands))
{
    // The model's colours are sRGB-encoded; the working space is linear.
    const image::Color colour{static_cast<float>(image::color::srgbToLinear(background.r)),
                              static_cast<float>(image::color::srgbToLinear(background.g)),
                              static_cast<float>(image::color::srgbToLinear(background.b)),
                              static_cast<float>(background.a)};
    // canvasRect() reads canvasSize_, which the initializer list has already set.
    background_ = image::Image::constant(colour).cropped(canvasRect());
}

bool RenderLayer::isCropped() const { return fit == FitMode::fill && (crop || cropMove); }

std::optional<std::int32_t> RenderLayer::sourceTrack() const
{
    if (const auto* track = std::get_if<TrackSource>(&source)) return track->trackID;
    return std::nullopt;
}

std::vector<std::int32_t> RenderLayer::trackIDs() const
{
    const auto track = sourceTrack();
    if (!track) return {};
    std::vector<std::int32_t> ids{*track};
    if (previousTrack) ids.push_back(*previousTrack);
    if (matteTrack) ids.push_back(*matteTrack);
    return ids;
}

double RenderTransition::progress(std::int64_t frame) const
{
    // Converted before subtracting, so distant frames can't overflow an integer. With startFrame
    // 100 and duration 4, frame 100 gives 0.2 and frame 103 gives 0.8; frame 99 gives 0 and frame
    // 104 gives 1.
    const double p = (static_cast<double>(frame) - static_cast<double>(startFrame) + 1.0) /
                     (static_cast<double>(duration) + 1.0);
    // A duration of -1 makes the divisor zero, and 0/0 is NaN, which the min and max below would
    // let through.
    if (std::isnan(p)) return 0;
    return std::max(std::min(p, 1.0), 0.0);
}

RenderInstruction::RenderInstruction(TimeRange timeRange, std::vector<RenderLayer> layers,
                                     std::optional<RenderTransition> transition,
                                     std::shared_ptr<const RenderScene> scene, Overlays overlays,
                                     std::optional<RenderDupe> dupe, Clones clones)
    : timeRange_(timeRange)
    , layers_(std::move(layers))
    , transition_(std::move(transition))
    , scene_(std::move(scene))
    , overlays_(std::move(overlays))
    , dupe_(dupe)
    , clones_(std::move(clones))
{
    // scene() dereferences the pointer unchecked, so a null one must stop here.
    if (!scene_) throw std::invalid_argument("RenderInstruction: no scene");

    // Reads the members, as the parameters have been moved from. Clip layers come first, then
    // overlays, then clones: a clip on track 1 with matte 4, an overlay on 1000 and a clone on
    // 4000 and 5000 give 1, 4, 1000, 4000, 5000. Repeated tracks stay repeated.
    std::vector<RenderLayer> sources = layers_;
    for (const auto& [id, layer] : overlays_) sources.push_back(layer);
    std::vector<std::int32_t> ids = trackIDs(sources);
    const std::vector<std::int32_t> cloneIDs = cloneTrackIDs(clones_);
    ids.insert(ids.end(), cloneIDs.begin(), cloneIDs.end());
    // The platform tells "needs no track" from "needs these" by absence.
    if (!ids.empty()) required_ = std::move(ids);
}

std::vector<std::int32_t> RenderInstruction::trackIDs(const std::vector<RenderLayer>& layers)
{
    std::vector<std::int32_t> ids;
    for (const RenderLayer& layer : layers) {
        const auto own = layer.trackIDs();
        ids.insert(ids.end(), own.begin(), own.end());
    }
    return ids;
}

std::vector<std::int32_t> RenderInstruction::cloneTrackIDs(const Clones& clones)
{
    std::vector<std::int32_t> ids;
    for (const auto& [id, lane] : clones)
        for (const RenderClone& clone : lane) {
            ids.push_back(clone.track);
            ids.push_back(clone.matteTrack);
        }
    return ids;
}

} // namespace ravelmoss
