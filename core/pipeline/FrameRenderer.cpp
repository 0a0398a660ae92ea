#include "core/pipeline/FrameRenderer.h"

#include "core/effects/vision/PersonMask.h"
#include "core/pipeline/EffectLayerStep.h"
#include "core/pipeline/OverlayRenderer.h"
#include "core/pipeline/PreviewSize.h"
#include "core/pipeline/ReducedStill.h"
#include "core/pipeline/ScaledDrawing.h"
#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/DupeLook.h"

#include <stdexcept>
#include <type_traits>
#include <variant>

namespace ravelmoss::FrameRenderer {

namespace {

using image::Image;

Image titleStep(const RenderInstruction& instruction, std::int64_t frame, const TextOverlay& title,
                const SourceFrames& source, const Image& current, double scale)
{
    const RenderScene& scene = instruction.scene();
    const Rect C = drawnCanvas(scene, scale);
    std::optional<Image> matte;
    // Only a title that sits behind people needs to know where they are.
    // Without a matte track the people are looked for in the picture itself,
    // which is slow, so only for such a title.
    if (title.behindSubjectLevel(frame - title.start) > 0 && instruction.layers().size() == 1) {
        matte = clipMatte(instruction.layers().front(), frame, scene.canvasRect(), source, scale);
        if (!matte) matte = PersonMask::mask(current);
    }
    // The effects that follow the sound under the title find it by their own identifier.
    const HeardSoundsScope heard(scene.heard());
    const Image drawn = TextRenderer::composite(title, current, frame, scene.frameRate(), matte, C.width, C.height);
    return drawn.cropped(C);
}

} // namespace

std::optional<image::Image> overlayLayer(const RenderInstruction& instruction, std::int64_t frame,
                                         const OverlayClip& overlay, const SourceFrames& source, double scale)
{
    const auto found = instruction.overlays().find(overlay.id);
    if (found == instruction.overlays().end()) return std::nullopt;
    const RenderLayer& layer = found->second;

    Image picture;
    image::PixelBuffer buffer;
    if (const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source)) {
        buffer = source(track->trackID);
        if (!buffer) return std::nullopt;
        picture = sourcePicture(buffer).oriented(layer.orientation);
    } else if (const auto* still = std::get_if<RenderLayer::ImageSource>(&layer.source)) {
        // A large still is reduced once, to the power-of-two step just above
        // the size the overlay shows it at, rather than all the way every frame.
        picture = still->image;
        const double shown = picture.extent().width() * (overlay.crop ? overlay.crop->width : 1.0);
        const double wanted = instruction.scene().canvasRect().width * overlay.frameAt(frame - overlay.start).width;
        // A preview's copy of a photo read from its file comes from a read
        // reduced as it is decoded; an export's from the whole photo.
        const auto read = scale < 1 && picture.isReadWhenDrawn() ? image::SuppliedRead::atTwiceTheSize
                                                                  : image::SuppliedRead::whole;
        if (shown > 0 && wanted > 0) picture = ReducedStill::atLeast(picture, wanted / shown, read).first;
    } else {
        return std::nullopt;
    }
    const auto& e = picture.extent();
    if (picture.isEmpty() || e.isInfinite()) return std::nullopt;
    if (e.minX() != 0 || e.minY() != 0)
        picture = picture.transformed(AffineTransform::translation(-e.minX(), -e.minY()));

    const Rect C = drawnCanvas(instruction.scene(), scale);
    // A decoded frame shown smaller than it is gets reduced on the
    // processor rather than decoded whole and reduced by a drawn Lanczos.
    OverlayRenderer::Reduction reduced;
    if (buffer)
        reduced = [&buffer, &layer, scale](double t) {
            return reducedTrackFrame(buffer, layer.orientation, t, PreviewSize::reductionFilter(scale));
        };
    return OverlayRenderer::render(overlay, picture, frame, C.width, C.height, scale, reduced);
}

namespace {

Image overlayStep(const RenderInstruction& instruction, std::int64_t frame, const OverlayClip& overlay,
                  const SourceFrames& source, const Image& current, double scale)
{
    const auto drawn = overlayLayer(instruction, frame, overlay, source, scale);
    if (!drawn) return current;
    return drawn->compositedOver(current).cropped(drawnCanvas(instruction.scene(), scale));
}

} // namespace

Rect drawnCanvas(const RenderScene& scene, double scale)
{
    const Size& size = scene.canvasSize();
    return {0, 0, size.width * scale, size.height * scale};
}

std::optional<image::Image> clipMatte(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                      const SourceFrames& source, double scale)
{
    if (!layer.matteTrack) return std::nullopt;
    const image::PixelBuffer buffer = source(*layer.matteTrack);
    if (!buffer) return std::nullopt;
    // Matte values are coverage, not colour: they enter unchanged.
    RenderLayer placed = layer;
    placed.source = RenderLayer::ImageSource{Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged)};
    placed.orientation = image::Orientation::up;
    const auto q = layerImage(placed, frame, rect, source, scale);
    if (!q) return std::nullopt;
    // Matte movies are small: the refinement cuts a clean edge at the size drawn.
    const Rect drawn{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
    return PersonMask::refine(q->compositedOver(Image::constant({0, 0, 0, 1})).cropped(drawn), drawn);
}

SourceFrames previousSource(const RenderInstruction& instruction, const SourceFrames& source)
{
    return [&instruction, &source](std::int32_t t) -> image::PixelBuffer {
        auto previousOf = [t](const RenderLayer& layer) -> std::optional<std::int32_t> {
            if (layer.sourceTrack() == t && layer.previousTrack) return layer.previousTrack;
            return std::nullopt;
        };
        std::optional<std::int32_t> p;
        for (const RenderLayer& layer : instruction.layers())
            if ((p = previousOf(layer))) break;
        if (!p)
            for (const auto& [id, layer] : instruction.overlays())
                if ((p = previousOf(layer))) break;
        if (p)
            if (image::PixelBuffer earlier = source(*p)) return earlier;
        return source(t);
    };
}

SourceFrames cloneSource(const SourceFrames& source, std::int32_t a, const RenderClone& copy, std::int32_t m)
{
    return [&source, a, copy, m](std::int32_t t) {
        if (t == a) return source(copy.track);
        if (t == m) return source(copy.matteTrack);
        return source(t);
    };
}

image::Image render(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> layers,
                    const SourceFrames& source, const SourceFrames& previous, double scale)
{
    if (!(scale > 0 && scale <= 1)) throw std::invalid_argument("FrameRenderer::render: scale outside (0, 1]");
    const RenderScene& scene = instruction.scene();
    const Rect canvas = scene.canvasRect();
    const Rect C = drawnCanvas(scene, scale);
    const Image background = scale == 1 ? scene.background() : scene.background().cropped(C);

    std::vector<Image> clips;
    clips.reserve(instruction.layers().size());
    for (const RenderLayer& layer : instruction.layers()) {
        // Footage that covers the canvas opaquely is not laid over the
        // background: that full-frame pass would change nothing.
        const auto placed = placedLayer(layer, frame, canvas, source, scale);
        if (!placed)
            clips.push_back(background);
        else if (placed->opaqueCover)
            clips.push_back(placed->picture);
        else
            clips.push_back(placed->picture.compositedOver(background));
    }
    // Around an optical dissolve the clips are shown as duplicate prints,
    // which jump where the duplicate section is spliced in and out.
    if (const auto& dupe = instruction.dupe()) {
        const bool jump = frame == dupe->startFrame || frame == dupe->endFrame - 1;
        for (Image& clip : clips)
            clip = atCanvasSize(clip, canvas, scale, [&](const Image& up) { return dupeLook(up, frame, jump, canvas); });
    }

    Image base = clips.empty() ? background : clips.back();
    if (const auto& t = instruction.transition(); t && clips.size() == 2) {
        std::optional<std::vector<std::string>> script;
        if (t->script) script = t->script->lines;
        const int duration = static_cast<int>(t->duration);
        if (scale == 1 || scalesWithCanvas(t->kind)) {
            // The soft edge is given in pixels of the canvas.
            std::optional<double> softness = t->softness;
            if (scale != 1) softness = softness.value_or(defaultTransitionSoftness) * scale;
            std::optional<Image> matte;
            if (t->kind == TransitionKind::rearProjection)
                matte = clipMatte(instruction.layers().front(), frame, canvas, source, scale);
            base = TransitionRenderer::renderLit(clips[0], clips[1], t->kind, t->progress(frame), C, duration, softness,
                                                 t->setting, script, matte);
        } else {
            const Image up = clips[1].transformed(AffineTransform::scale(1 / scale, 1 / scale));
            base = atCanvasSize(clips[0], canvas, scale, [&](const Image& from) {
                std::optional<Image> matte;
                if (t->kind == TransitionKind::rearProjection)
                    matte = clipMatte(instruction.layers().front(), frame, canvas, source);
                return TransitionRenderer::renderLit(from, up, t->kind, t->progress(frame), canvas, duration,
                                                     t->softness, t->setting, script, matte);
            });
        }
    }
    Image current = base.cropped(C);

    for (std::size_t i = 0; i < layers.size(); ++i) {
        current = std::visit(
            [&](const auto& layer) -> Image {
                using T = std::decay_t<decltype(layer)>;
                if constexpr (std::is_same_v<T, EffectLayer>) {
                    if (scale == 1 || scalesWithCanvas(layer.effect.kind))
                        return effectLayerStep(instruction, frame, layers, source, previous, layer, i, current, scale);
                    // Drawn at the canvas's size, with the renders beneath it
                    // that it asks for.
                    return atCanvasSize(current, canvas, scale, [&](const Image& up) {
                        return effectLayerStep(instruction, frame, layers, source, previous, layer, i, up, 1);
                    });
                } else if constexpr (std::is_same_v<T, TextOverlay>) {
                    return titleStep(instruction, frame, layer, source, current, scale);
                } else {
                    return overlayStep(instruction, frame, layer, source, current, scale);
                }
            },
            layers[i]);
    }
    return current.cropped(C);
}

image::Image renderInstruction(const RenderInstruction& instruction, std::int64_t frame, const SourceFrames& source)
{
    const std::vector<ActiveLayer> active = instruction.scene().layers().activeLayers(frame);
    const SourceFrames previous = previousSource(instruction, source);
    return render(instruction, frame, active, source, previous);
}

} // namespace ravelmoss::FrameRenderer
