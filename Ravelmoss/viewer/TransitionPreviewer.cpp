/*
 * Makes the stills for trying out a transition or an effect. For a transition with a boundary,
 * update renders the two frames on either side of the cut on a serial queue, then hands them to
 * `frames` on the main queue; without a boundary it tints a sample picture and finishes before
 * returning. A load is shared by the object and its queued work, so a newer request or the
 * destructor can cancel it, and its result is kept only while `key` still equals the key it was
 * started for. Effect samples take a separate, synchronous path over a cached landscape.
 */
#include "Ravelmoss/viewer/TransitionPreviewer.h"

#include "Ravelmoss/library/SamplePictures.h"
#include "core/effects/EffectRenderer.h"
#include "core/media/MediaSources.h"
#include "core/model/Effect.h"
#include "core/pipeline/CompositionBuilder.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/foundation/SerialQueue.h"

#include <cmath>
#include <cstdlib>

namespace ravelmoss {

const RGBAColor TransitionPreviewer::fromTint{0.25, 0.45, 0.85, 1};
const RGBAColor TransitionPreviewer::toTint{0.95, 0.6, 0.2, 1};

namespace {

constexpr double kLongestSide = 1280;

// A drawn frame as a recipe of exactly w × h at the origin.
std::optional<image::Image> fitted(image::PixelBuffer buffer, int w, int h)
{
    // A frame without pixels gives no recipe, and update then drops the whole pair.
    if (!buffer)
        return std::nullopt;
    // A BGRA frame that names no transfer function is read as sRGB. The tag has to be set before
    // the recipe is made from the buffer.
    if (buffer.format() == image::PixelFormat::bgra8 && buffer.tags().transfer == image::TransferFunction::unspecified)
        buffer.setTags(image::ColorTags::sRGB());
    // The two axes are scaled separately, so a frame whose size is a pixel off still fills w × h
    // exactly; the crop then fixes the extent.
    const double sx = double(w) / buffer.width(), sy = double(h) / buffer.height();
    return image::Image::fromPixelBuffer(buffer)
        .transformed(AffineTransform::scale(sx, sy))
        .cropped({0, 0, double(w), double(h)});
}

} // namespace

// The object and its queued work each hold this through a shared_ptr. The flag is atomic because
// the main thread sets it while the queue reads it, and the pointer itself tells one load from the
// next.
struct TransitionPreviewer::Load {
    std::atomic<bool> cancelled{false};
};

TransitionPreviewer::TransitionPreviewer()
    : queue_(std::make_unique<foundation::SerialQueue>("TransitionPreviewer")),
      self_(std::make_shared<TransitionPreviewer*>(this))
{
}

TransitionPreviewer::~TransitionPreviewer()
{
    // Work already on its way to the main queue holds a weak reference to self_, so emptying it
    // here makes that work return before it touches this object.
    self_.reset();
    if (loading_)
        loading_->cancelled = true;
}

std::pair<int, int> TransitionPreviewer::previewCanvasSize(std::int64_t width, std::int64_t height)
{
    // The 1 keeps the division below defined for an empty project. 3840 × 2160 gives s = 1/3 and
    // so 1280 × 720, while 640 × 360 gives s = 1 and stays as it is.
    const double longest = double(std::max<std::int64_t>({width, height, 1}));
    const double s = std::min(kLongestSide / longest, 1.0);
    return {int(std::round(s * double(width))), int(std::round(s * double(height)))};
}

std::optional<std::int64_t> TransitionPreviewer::previewBoundary(const Project& project,
                                                                 const std::optional<Selection>& selection,
                                                                 std::int64_t frame)
{
    const auto placements = project.clipPlacements();
    const auto n = std::int64_t(placements.size());
    if (n < 2)
        return std::nullopt;
    // A selected transition counts only when its clip still exists and has a clip after it;
    // otherwise the search by distance below decides.
    if (selection && selection->kind == Selection::Kind::transition)
        if (auto index = project.clipIndex(selection->id); index && std::int64_t(*index) + 1 < n)
            return std::int64_t(*index);
    std::int64_t best = 0;
    std::int64_t bestDistance = -1;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        const ClipPlacement& p = placements[std::size_t(i)];
        // The cut is measured where the transition out begins: a clip that ends at 100 with 20
        // frames of transition counts as a cut at 80. The strict comparison below keeps the
        // earlier of two equally near cuts.
        const std::int64_t distance = std::llabs(p.end - p.transitionOut - frame);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

bool TransitionPreviewer::isLoading() const
{
    return loading_ != nullptr;
}

void TransitionPreviewer::update(const Key& wanted, const std::unordered_map<UUID, LoadedMediaRef>& media,
                                 std::function<void()> onLoad)
{
    // The earlier load is cancelled even when the new key needs no rendering, so its stills can't
    // replace the samples set below.
    if (loading_) {
        loading_->cancelled = true;
        loading_.reset();
    }
    const auto [w, h] = previewCanvasSize(wanted.project.width, wanted.project.height);
    if (!wanted.boundary) {
        const image::Image sample = SamplePictures::sampleLandscape(w, h);
        frames = Frames{SamplePictures::monochrome(fromTint, sample), SamplePictures::monochrome(toTint, sample),
                        Rect{0, 0, double(w), double(h)}, std::nullopt};
        if (onLoad)
            onLoad();
        return;
    }
    auto load = std::make_shared<Load>();
    loading_ = load;
    std::weak_ptr<TransitionPreviewer*> weak = self_;
    // The key and the media table are captured by value, so the queue works on its own copies
    // while the caller goes on changing the project.
    queue_->async([weak, load, wanted, media, onLoad = std::move(onLoad), w = w, h = h] {
        if (load->cancelled)
            return;
        Project project = wanted.project;
        const std::int64_t boundary = *wanted.boundary;
        // The transition is taken out before the placements are read, so that `start` below is the
        // incoming clip's place in the same project that is rendered.
        project.setTransition(std::nullopt, boundary);
        const auto placements = project.clipPlacements();
        const std::int64_t next = boundary + 1;
        if (next < 0 || next >= std::int64_t(placements.size()))
            return;
        MediaTable table;
        for (const auto& [id, loaded] : media)
            table.set(id, loaded);
        auto built = CompositionBuilder::buildWithMedia(project, table, {});
        if (!built.ok())
            return;
        // The built composition is copied so that the preview's smaller size can be set on it
        // without touching the built one.
        auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
        video->renderWidth = w;
        video->renderHeight = h;
        av::VideoCompositionRenderer renderer(built->composition, video, av::FrameSource::Use::scrubbing);
        const std::int64_t start = placements[std::size_t(next)].start;
        const auto fps = std::int32_t(project.frameRate);
        // With the incoming clip at frame 48, frames 47 and 48 are drawn. The lower limit keeps a
        // clip that starts at 0 from asking for frame -1.
        auto from = renderer.renderFrame(Time(std::max<std::int64_t>(start - 1, 0), fps));
        // Tested again between the two renders, so that a superseded load is spared the second
        // one.
        if (!from.ok() || load->cancelled)
            return;
        auto to = renderer.renderFrame(Time(start, fps));
        if (!to.ok())
            return;
        auto fromImage = fitted(*from, w, h);
        auto toImage = fitted(*to, w, h);
        if (!fromImage || !toImage)
            return;
        foundation::runOnMainQueue([weak, load, wanted, onLoad, from = *fromImage, to = *toImage, w, h] {
            auto alive = weak.lock();
            if (!alive || load->cancelled)
                return;
            TransitionPreviewer& previewer = **alive;
            // By now loading_ may belong to a newer load, which must stay registered.
            if (previewer.loading_ == load)
                previewer.loading_.reset();
            // `key` is public and may have changed without a call to update, so the cancel flag
            // alone does not show that these stills are still wanted.
            if (!previewer.key || !(*previewer.key == wanted))
                return;
            previewer.frames = Frames{from, to, Rect{0, 0, double(w), double(h)}, std::nullopt};
            if (onLoad)
                onLoad();
        });
    });
}

std::optional<QImage> TransitionPreviewer::renderEffectSample(EffectKind kind, double progress, const Project& project)
{
    const auto [w, h] = previewCanvasSize(project.width, project.height);
    const Rect canvas{0, 0, double(w), double(h)};
    // The landscape is drawn again only when the preview size differs from the cached one;
    // successive effects at one size share it.
    if (!effectSample_ || !(effectSample_->extent().rect() == canvas))
        effectSample_ = SamplePictures::sampleLandscape(w, h);
    const image::Image& sample = *effectSample_;

    EffectRenderer::Request request;
    request.rect = canvas;
    request.height = h;
    const Effect effect = Effect::withStrength(kind, progress);
    if (!kind.needsPersonMatte()) {
        // These kinds are given an earlier frame as well: the sample moved left by 6 % of the
        // width, 76.8 pixels at 1280. Clamping first extends the edge pixels, so the move leaves
        // no empty strip on the right.
        if (kind == EffectKind::motionBlur || kind == EffectKind::securityCamera || kind == EffectKind::gameBoy)
            request.previous = sample.clampedToExtent().transformed(AffineTransform::translation(-0.06 * w, 0));
        request.image = sample;
        request.time = kind == EffectKind::voiceprint ? 2.0 : 0.0;
    } else {
        auto [person, matte] = SamplePictures::personSample(sample);
        if (kind == EffectKind::clones)
            request.copies = EffectRenderer::previewCopies(person, matte, int(effect.value("count")));
        request.image = person;
        request.matte = matte;
        // Kinds that need a person are given a time that runs with the progress: 0.5 becomes 1
        // second.
        request.time = 2 * progress;
    }
    request.listening = EffectRenderer::Listening{};
    return SamplePictures::renderPicture(EffectRenderer::apply({effect}, request), w, h);
}

} // namespace ravelmoss
