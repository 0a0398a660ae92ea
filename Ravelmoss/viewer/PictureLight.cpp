#include "Ravelmoss/viewer/PictureLight.h"

#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/Composition.h"
#include "platform/av/FrameSource.h"
#include "platform/av/VideoComposition.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ravelmoss {

struct PictureLight::State {
    struct Waiting {
        Ask ask;
        std::function<void(Part)> done;
    };

    std::mutex lock;
    std::optional<Waiting> waiting; // guarded by lock
    bool drawing = false;           // guarded by lock: a job on the queue takes what waits
    bool gone = false;              // guarded by lock: the PictureLight was destroyed

    // Held by the jobs through the state, so that a frame being drawn as
    // the PictureLight goes finishes on its own thread instead of holding
    // up the main thread's.
    foundation::SerialQueue queue{"PictureLight.draw"};

    bool isGone()
    {
        std::lock_guard guard(lock);
        return gone;
    }

    // The queue: draws what waits until nothing does.
    static void drawWaiting(const std::shared_ptr<State>& state);
    static QImage drawn(const Ask& ask);
};

QImage PictureLight::State::drawn(const Ask& ask)
{
    QImage light(ask.region.size(), QImage::Format_RGBA32FPx4);
    if (light.isNull())
        return {};
    // What was drawn before is copied; the rest, at most four bands around
    // it, is drawn from one recipe of the frame, each band alone.
    const QRect kept = ask.held.light.isNull() ? QRect() : (ask.held.rect & ask.region);
    constexpr std::size_t pixelBytes = 4 * sizeof(float);
    for (int y = kept.top(); !kept.isEmpty() && y <= kept.bottom(); ++y)
        std::memcpy(light.scanLine(y - ask.region.y()) + std::size_t(kept.x() - ask.region.x()) * pixelBytes,
                    ask.held.light.constScanLine(y - ask.held.rect.y()) +
                        std::size_t(kept.x() - ask.held.rect.x()) * pixelBytes,
                    std::size_t(kept.width()) * pixelBytes);
    const QRegion missing = QRegion(ask.region) - QRegion(kept);
    if (missing.isEmpty())
        return light;

    const auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(ask.video->instructionAt(ask.time));
    if (!instruction)
        return {};
    // The frame shown was decoded by the player, which has it still (a 4K
    // frame decoded again costs more than all the rest). Without one, the
    // decoders are opened for this one frame and let go with it: a typing
    // begins now and then, and a movie's decoders are not kept for it in
    // between.
    std::unordered_map<std::int32_t, image::PixelBuffer> sources;
    if (const auto required = instruction->requiredSourceTrackIDs()) {
        const std::shared_ptr<av::FrameSource> frames =
            ask.frames ? ask.frames : std::make_shared<av::FrameSource>(av::FrameSource::Use::scrubbing);
        std::vector<av::SourceFrameFailure> failures;
        for (auto& [track, frame] : frames->frames(*ask.composition, *required, ask.time, &failures))
            sources.emplace(track, std::move(frame.buffer));
        // A clip the file can't give now would leave a hole where the
        // picture shows it: no light is better than a wrong one.
        for (const av::SourceFrameFailure& failure : failures)
            if (failure.error != av::FrameSourceError::noFrame)
                return {};
    }
    const auto source = [&sources](std::int32_t track) {
        const auto found = sources.find(track);
        return found == sources.end() ? image::PixelBuffer() : found->second;
    };

    // The frame as the HDR movie draws it, before its output curve: the
    // light the preview rolls off.
    image::ImageContext::FrameScope memo;
    const image::Image picture =
        VideoCompositor::drawnFrame(*instruction, ask.time, source, ask.size.width(), ask.size.height(), false);
    memo.seal();
    for (const QRect& band : missing) {
        // The recipe's y runs up from the frame's bottom edge.
        const Rect bounds{double(band.x()), double(ask.size.height() - band.y() - band.height()),
                          double(band.width()), double(band.height())};
        auto made = VideoCompositor::sharedContext().render(picture, bounds, image::PixelFormat::rgbaFloat,
                                                             image::OutputColorSpace::extendedLinearSRGB);
        if (!made.ok())
            return {};
        const image::PixelBuffer& buffer = made.value();
        for (int y = 0; y < band.height(); ++y) {
            const auto* in = reinterpret_cast<const float*>(buffer.row(0, y));
            auto* out = reinterpret_cast<float*>(light.scanLine(band.y() - ask.region.y() + y)) +
                        4 * (band.x() - ask.region.x());
            for (int x = 0; x < band.width(); ++x, in += 4, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 1;
            }
        }
    }
    return light;
}

void PictureLight::State::drawWaiting(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::optional<Waiting> ask;
        {
            std::lock_guard guard(state->lock);
            if (state->gone || !state->waiting) {
                state->drawing = false;
                return;
            }
            ask.swap(state->waiting);
        }
        Part part{drawn(ask->ask), ask->ask.region};
        foundation::runOnMainQueue([state, part = std::move(part), done = std::move(ask->done)] {
            if (!state->isGone())
                done(part);
        });
    }
}

QSize PictureLight::sizeFor(int width, int height, double shownWidth)
{
    if (width <= 0 || height <= 0)
        return {};
    const double scale = std::min({1.0, std::max(shownWidth, 1.0) / width,
                                   std::sqrt(mostPixels / (double(width) * double(height)))});
    return QSize(std::max(1, int(std::floor(width * scale + 0.5))), std::max(1, int(std::floor(height * scale + 0.5))));
}

PictureLight::PictureLight() : state_(std::make_shared<State>()) {}

PictureLight::~PictureLight()
{
    std::lock_guard guard(state_->lock);
    state_->gone = true;
    state_->waiting.reset();
}

void PictureLight::draw(Ask ask, std::function<void(Part)> done)
{
    if (!ask.composition || !ask.video || ask.video->colorTransferFunction != image::TransferFunction::hlg)
        throw std::logic_error("the light before the roll-off is drawn from an HDR movie's own composition");
    if (ask.size.isEmpty() || ask.region.isEmpty() || !QRect(QPoint(0, 0), ask.size).contains(ask.region))
        throw std::logic_error("the light is drawn for a part of the frame of at least a pixel");
    if (!ask.held.light.isNull() &&
        (ask.held.light.format() != QImage::Format_RGBA32FPx4 || ask.held.light.size() != ask.held.rect.size()))
        throw std::logic_error("a part of the light drawn before is in linear floats, of its part's size");
    {
        std::lock_guard guard(state_->lock);
        state_->waiting = State::Waiting{std::move(ask), std::move(done)};
        if (state_->drawing)
            return;
        state_->drawing = true;
    }
    state_->queue.async([state = state_] { State::drawWaiting(state); });
}

} // namespace ravelmoss
