#include "Ravelmoss/viewer/PictureLight.h"

#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ColorSpace.h"

#include <QtCore/qfloat16.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ravelmoss {

namespace pictureLight {
namespace {

// The largest half-float code the HLG output writes: its signal is limited
// to 0…1.
constexpr std::uint16_t halfOne = 0x3c00;

// Each HLG signal the output can hold, by its half-float code, as working
// light in BT.2020 primaries: the same light whichever of the frame's
// channels and pixels holds it, worked out once for all of them.
const std::vector<float>& workingLightOfSignal()
{
    static const std::vector<float> table = [] {
        std::vector<float> made(std::size_t(halfOne) + 1);
        for (std::uint16_t code = 0; code <= halfOne; ++code) {
            const auto signal = std::bit_cast<qfloat16>(code);
            made[code] = float(image::color::hlgToScene(float(signal)) / image::color::hlgReference);
        }
        return made;
    }();
    return table;
}

// A frame the HLG compositor drew (RGBA half float, alpha 1) as linear
// light with sRGB primaries; null for any other frame.
QImage workingLight(const image::PixelBuffer& frame)
{
    if (!frame || frame.format() != image::PixelFormat::rgbaHalf ||
        frame.tags().transfer != image::TransferFunction::hlg)
        return {};
    QImage light(frame.width(), frame.height(), QImage::Format_RGBA32FPx4);
    if (light.isNull())
        return {};
    const std::vector<float>& linear = workingLightOfSignal();
    const image::color::Matrix3 m =
        image::color::primariesConversion(image::ColorPrimaries::bt2020, image::ColorPrimaries::bt709);
    const float m0 = float(m[0]), m1 = float(m[1]), m2 = float(m[2]), m3 = float(m[3]), m4 = float(m[4]),
                m5 = float(m[5]), m6 = float(m[6]), m7 = float(m[7]), m8 = float(m[8]);
    // Negative codes (none is written) read as no light, those past the
    // top (none either) as the peak.
    const auto read = [&](std::uint16_t code) {
        return linear[code & 0x8000u ? 0 : std::min(code, halfOne)];
    };
    for (int y = 0; y < frame.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(frame.row(0, y));
        auto* out = reinterpret_cast<float*>(light.scanLine(y));
        for (int x = 0; x < frame.width(); ++x, in += 4, out += 4) {
            const float r = read(in[0]), g = read(in[1]), b = read(in[2]);
            out[0] = m0 * r + m1 * g + m2 * b;
            out[1] = m3 * r + m4 * g + m5 * b;
            out[2] = m6 * r + m7 * g + m8 * b;
            out[3] = 1;
        }
    }
    return light;
}

} // namespace
} // namespace pictureLight

struct PictureLight::State {
    struct Ask {
        std::shared_ptr<const av::MutableComposition> composition;
        std::shared_ptr<const av::MutableVideoComposition> video;
        Time time;
        int width = 0, height = 0;
        std::function<void(QImage)> done;
    };

    std::mutex lock;
    std::optional<Ask> waiting; // guarded by lock
    bool drawing = false;       // guarded by lock: a job on the queue takes what waits
    bool gone = false;          // guarded by lock: the PictureLight was destroyed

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
    auto sized = std::make_shared<av::MutableVideoComposition>(*ask.video);
    sized->renderWidth = ask.width;
    sized->renderHeight = ask.height;
    // The decoders are opened for this one frame and let go with it: a
    // typing begins now and then, and a movie's decoders are not kept for
    // it in between.
    av::VideoCompositionRenderer renderer(ask.composition, sized, av::FrameSource::Use::scrubbing,
                                          image::PixelFormat::rgbaHalf);
    auto frame = renderer.renderFrame(ask.time);
    if (!frame.ok())
        return {};
    return pictureLight::workingLight(*frame);
}

void PictureLight::State::drawWaiting(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::optional<Ask> ask;
        {
            std::lock_guard guard(state->lock);
            if (state->gone || !state->waiting) {
                state->drawing = false;
                return;
            }
            ask.swap(state->waiting);
        }
        QImage light = drawn(*ask);
        foundation::runOnMainQueue([state, light = std::move(light), done = std::move(ask->done)] {
            if (!state->isGone())
                done(light);
        });
    }
}

PictureLight::PictureLight() : state_(std::make_shared<State>()) {}

PictureLight::~PictureLight()
{
    std::lock_guard guard(state_->lock);
    state_->gone = true;
    state_->waiting.reset();
}

void PictureLight::draw(std::shared_ptr<const av::MutableComposition> composition,
                        std::shared_ptr<const av::MutableVideoComposition> video, Time time, int width, int height,
                        std::function<void(QImage)> done)
{
    if (!composition || !video || video->colorTransferFunction != image::TransferFunction::hlg)
        throw std::logic_error("the light before the roll-off is drawn from an HDR movie's own composition");
    if (width <= 0 || height <= 0)
        throw std::logic_error("the light is drawn at a size of at least a pixel");
    {
        std::lock_guard guard(state_->lock);
        state_->waiting = State::Ask{std::move(composition), std::move(video), time, width, height, std::move(done)};
        if (state_->drawing)
            return;
        state_->drawing = true;
    }
    state_->queue.async([state = state_] { State::drawWaiting(state); });
}

} // namespace ravelmoss
