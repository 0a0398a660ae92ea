/*
 * Turns the picture beneath an effect layer into the picture with that effect on it.
 * effectLayerInputs gathers the earlier picture, matte, analysis and copies, rendering the layers
 * below again where it must; effectLayerStep moves these into one request, draws it, limits its
 * light and blends it by the layer's alpha. The state passed along is in the arguments and the
 * returned inputs, and the two functions must be given the same index and scale for their pictures
 * to line up.
 */
#include "core/pipeline/EffectLayerStep.h"

#include "core/effects/vision/PersonMask.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::FrameRenderer {

namespace {

using image::Image;

double limited(double v)
{
    // std::min and std::max would pass a NaN straight through, as comparisons with it are false.
    if (std::isnan(v)) return 0;
    return std::max(std::min(v, 1.0), 0.0);
}

// The one clip layer of a span without a transition, when there is exactly one.
const RenderLayer* singleClip(const RenderInstruction& instruction)
{
    // Null for two layers or none, which leaves the effect without a person matte and without
    // copies.
    return instruction.layers().size() == 1 ? &instruction.layers().front() : nullptr;
}

} // namespace

double effectLayerAlpha(const EffectLayer& layer, std::int64_t frame)
{
    const double f = double(frame), s = double(layer.start), d = double(layer.duration);
    // Dividing by fadeIn + 1 keeps the first frame visible: with start 10 and fadeIn 4, frame 10
    // gives 1/5 and frame 14 gives 1.
    double alpha = layer.fadeIn < 1 ? 1.0 : std::min((f - s + 1) / double(layer.fadeIn + 1), 1.0);
    // The smaller of the two fades wins where they overlap. With start 10, duration 20 and fadeOut
    // 4, frame 25 is still at 1 and frame 29 falls to 1/5.
    if (layer.fadeOut >= 1) alpha = std::min(alpha, (s + d - f) / double(layer.fadeOut + 1));
    return limited(alpha);
}

double copyAlpha(const RenderClone& copy, std::int64_t frame)
{
    if (copy.fade < 1) return 1;
    // With upperBound 50 and fade 3, frame 46 gives 1, frame 49 gives 1/4, and frame 50 onwards
    // gives 0.
    return limited(double(copy.frames.upperBound - frame) / double(copy.fade + 1));
}

EffectLayerInputs effectLayerInputs(const RenderInstruction& instruction, std::int64_t frame,
                                    std::span<const ActiveLayer> layers, const SourceFrames& source,
                                    const SourceFrames& previous, const EffectLayer& layer, std::size_t index,
                                    double scale)
{
    const RenderScene& scene = instruction.scene();
    const Rect canvas = scene.canvasRect();
    const Rect C = drawnCanvas(scene, scale);
    const EffectKind kind = layer.effect.kind;
    const double fps = double(std::max<std::int64_t>(scene.frameRate(), 1));
    // The min keeps first() within the span, since asking it for more elements than there are is
    // undefined.
    const std::span<const ActiveLayer> below = layers.first(std::min(index, layers.size()));
    const SourceFrames none;
    EffectLayerInputs inputs;

    // Nested renders pass no previous-frame function on, so this never recurses further.
    if (kind.needsPreviousFrame() && previous)
        inputs.previous = render(instruction, frame - 1, below, previous, none, scale);

    const RenderLayer* clip = singleClip(instruction);
    if (kind.needsPersonMatte() && clip) inputs.matte = clipMatte(*clip, frame, canvas, source, scale);

    // Sound and hands are looked up by layer id and stay at their defaults when not found. Times
    // are in seconds from the layer's start: frame 45 of a layer starting at 30 is 0.5 at 30
    // frames per second.
    if (kind.usesLayerAnalysis()) {
        EffectRenderer::Listening listening;
        if (auto h = scene.heard().find(layer.id); h != scene.heard().end()) listening.heard = h->second;
        if (auto h = scene.hands().find(layer.id); h != scene.hands().end()) listening.hands = h->second;
        listening.seconds = double(frame - layer.start) / fps;
        listening.length = double(layer.duration) / fps;
        inputs.listening = listening;
    }

    const auto lane = instruction.clones().find(layer.id);
    const std::optional<std::int32_t> a = clip ? clip->sourceTrack() : std::nullopt;
    // Copies need a lane for this layer and a single clip that has both a source track and a matte
    // track.
    if (lane != instruction.clones().end() && a && clip->matteTrack) {
        const std::int32_t m = *clip->matteTrack;
        for (const RenderClone& copy : lane->second) {
            const SourceFrames copySource = cloneSource(source, *a, copy, m);
            const image::PixelBuffer matteFrame = copySource(m);
            if (!matteFrame) continue;
            RenderLayer matteLayer = *clip;
            // The matte frame takes the clip's place as the source, while the rest of the clip's
            // layer settings carry over. It is read unmanaged so that colour conversion does not
            // shift its values.
            matteLayer.source =
                RenderLayer::ImageSource{Image::fromPixelBuffer(matteFrame, image::ColorHandling::unmanaged)};
            matteLayer.orientation = image::Orientation::up;
            const auto placed =
                cloneLayerImage(matteLayer, frame, canvas, source, *a, copy.track, copy.matteTrack, m, scale);
            if (!placed) continue;
            EffectRenderer::Copy made;
            // Opaque black beneath gives the mask a value across the whole of C, also where the
            // placed matte does not reach.
            made.person = PersonMask::refine(placed->compositedOver(Image::constant({0, 0, 0, 1})).cropped(C), C);
            made.picture = render(instruction, frame, below, copySource, none, scale);
            made.opacity = copyAlpha(copy, frame);
            inputs.copies.push_back(std::move(made));
        }
    }
    return inputs;
}

image::Image effectLayerStep(const RenderInstruction& instruction, std::int64_t frame,
                             std::span<const ActiveLayer> layers, const SourceFrames& source,
                             const SourceFrames& previous, const EffectLayer& layer, std::size_t index,
                             const image::Image& current, double scale)
{
    const RenderScene& scene = instruction.scene();
    const Rect C = drawnCanvas(scene, scale);
    const EffectKind kind = layer.effect.kind;
    const double fps = double(std::max<std::int64_t>(scene.frameRate(), 1));
    EffectLayerInputs inputs = effectLayerInputs(instruction, frame, layers, source, previous, layer, index, scale);

    Image out = current;
    const auto& extent = current.extent();
    // An empty or infinite picture gives no finite rectangle to draw in, so the effect is skipped
    // and current goes on unchanged.
    if (!extent.isEmpty() && !extent.isInfinite()) {
        const Rect R = extent.rect();
        EffectRenderer::Request request;
        request.image = current;
        if (inputs.previous) request.previous = inputs.previous->cropped(R);
        request.matte = std::move(inputs.matte);
        request.listening = std::move(inputs.listening);
        request.copies = std::move(inputs.copies);
        request.rect = R;
        request.height = C.height;
        request.time = double(frame) / fps;
        out = EffectRenderer::render(layer.effect, request).cropped(R);
        // On HDR frames an effect's light is held against what lies beneath;
        // the glowing kinds may rise above it by part of the headroom.
        if (const auto room = EffectRenderer::litRoom(kind, image::renderHeadroom()))
            out = applyLit(out, current, std::max(*room, 0.0001));
        // Edge pixels are stretched outwards and cut back to R, so a result that ends short of R
        // still fills it.
        out = out.clampedToExtent().cropped(R);
    }

    const double alpha = effectLayerAlpha(layer, frame);
    // At full alpha the blend is skipped; at 1/4 the effect is laid at a quarter strength over the
    // picture it was made from.
    if (alpha < 1) out = withAlpha(out, alpha).compositedOver(current);
    return out.cropped(C);
}

} // namespace ravelmoss::FrameRenderer
