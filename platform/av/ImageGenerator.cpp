#include "platform/av/ImageGenerator.h"

#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/FrameSource.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/Image.h"
#include "platform/image/StandardRange.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ravelmoss::av {
namespace {

AVPixelFormat avFormatOf(image::PixelFormat format)
{
    switch (format) {
    case image::PixelFormat::yuv420p: return AV_PIX_FMT_YUV420P;
    case image::PixelFormat::yuv422p: return AV_PIX_FMT_YUV422P;
    case image::PixelFormat::yuv444p: return AV_PIX_FMT_YUV444P;
    case image::PixelFormat::yuv420p10: return AV_PIX_FMT_YUV420P10LE;
    case image::PixelFormat::yuv422p10: return AV_PIX_FMT_YUV422P10LE;
    case image::PixelFormat::yuv444p10: return AV_PIX_FMT_YUV444P10LE;
    case image::PixelFormat::nv12: return AV_PIX_FMT_NV12;
    case image::PixelFormat::p010: return AV_PIX_FMT_P010LE;
    case image::PixelFormat::grey8: return AV_PIX_FMT_GRAY8;
    case image::PixelFormat::bgra8: return AV_PIX_FMT_BGRA;
    case image::PixelFormat::rgba8: return AV_PIX_FMT_RGBA;
    default: return AV_PIX_FMT_NONE;
    }
}

int swsMatrix(image::YCbCrMatrix matrix)
{
    switch (matrix) {
    case image::YCbCrMatrix::bt601: return SWS_CS_ITU601;
    case image::YCbCrMatrix::bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;
    }
}

// The stored picture scaled to width × height as BGRA.
image::PixelBuffer scaledBGRA(const image::PixelBuffer& source, int width, int height)
{
    const AVPixelFormat from = avFormatOf(source.format());
    if (from == AV_PIX_FMT_NONE)
        return {};
    image::PixelBuffer out = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8, image::ColorTags::sRGB());
    if (!out)
        return {};
    SwsContext* scaler = sws_getContext(source.width(), source.height(), from, width, height, AV_PIX_FMT_BGRA,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    // swscale assumes BT.601 unless told: give it the matrix and range the frame carries.
    const int* coefficients = sws_getCoefficients(swsMatrix(source.tags().matrix));
    sws_setColorspaceDetails(scaler, coefficients, source.tags().range == image::ColorRange::full, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    const uint8_t* planes[4] = {source.data(0), source.planeCount() > 1 ? source.data(1) : nullptr,
                                source.planeCount() > 2 ? source.data(2) : nullptr, nullptr};
    int strides[4] = {int(source.stride(0)), source.planeCount() > 1 ? int(source.stride(1)) : 0,
                      source.planeCount() > 2 ? int(source.stride(2)) : 0, 0};
    uint8_t* outPlanes[4] = {out.data(0), nullptr, nullptr, nullptr};
    int outStrides[4] = {int(out.stride(0)), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, source.height(), outPlanes, outStrides);
    sws_freeContext(scaler);
    return out;
}

// HDR footage (HLG, PQ) as a standard-range screen shows it, and as a
// standard-range movie of it shows it: resampled to width × height on its
// Y′CbCr codes (as a preview reduces a clip), as planar 10-bit 4:2:0, then
// brought to standard range by the colour mapping (StandardRange), which the
// compositor's frames come through too. A null buffer when swscale fails or
// the picture is not one StandardRange takes.
image::PixelBuffer standardRangeYCbCr(const image::PixelBuffer& source, int width, int height)
{
    const AVPixelFormat from = avFormatOf(source.format());
    if (from == AV_PIX_FMT_NONE || !image::isYCbCr(source.format()))
        return {};
    // The codes keep their meaning, and the matrix the source's height
    // implies is written down for the new height.
    image::ColorTags tags = source.tags();
    tags.matrix = image::color::effectiveMatrix(tags, source.height());
    image::PixelBuffer sized = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p10, tags);
    if (!sized)
        return {};
    SwsContext* scaler = sws_getContext(source.width(), source.height(), from, width, height, AV_PIX_FMT_YUV420P10LE,
                                        SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    const uint8_t* planes[4] = {source.data(0), source.planeCount() > 1 ? source.data(1) : nullptr,
                                source.planeCount() > 2 ? source.data(2) : nullptr, nullptr};
    int strides[4] = {int(source.stride(0)), source.planeCount() > 1 ? int(source.stride(1)) : 0,
                      source.planeCount() > 2 ? int(source.stride(2)) : 0, 0};
    uint8_t* outPlanes[4] = {sized.data(0), sized.data(1), sized.data(2), nullptr};
    int outStrides[4] = {int(sized.stride(0)), int(sized.stride(1)), int(sized.stride(2)), 0};
    const int rows = sws_scale(scaler, planes, strides, 0, source.height(), outPlanes, outStrides);
    sws_freeContext(scaler);
    if (rows != height)
        return {};
    return image::StandardRange::converted(sized);
}

// Turns a BGRA picture by one of the eight orientations' matrices: each
// output pixel centre is mapped back through the inverse (nearest sample).
image::PixelBuffer transformed(const image::PixelBuffer& stored, const AffineTransform& t)
{
    const double xs[4] = {0, t.a * stored.width(), t.c * stored.height(), t.a * stored.width() + t.c * stored.height()};
    const double ys[4] = {0, t.b * stored.width(), t.d * stored.height(), t.b * stored.width() + t.d * stored.height()};
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    const int width = std::max(1, int(std::lround(maxX - minX)));
    const int height = std::max(1, int(std::lround(maxY - minY)));
    const double det = t.a * t.d - t.b * t.c;
    if (std::abs(det) < 1e-9 || !std::isfinite(det))
        return stored;
    image::PixelBuffer out = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8, stored.tags());
    if (!out)
        return {};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double X = x + 0.5 + minX, Y = y + 0.5 + minY;
            const int sx = std::clamp(int(std::floor((t.d * X - t.c * Y) / det)), 0, stored.width() - 1);
            const int sy = std::clamp(int(std::floor((-t.b * X + t.a * Y) / det)), 0, stored.height() - 1);
            std::copy_n(stored.row(0, sy) + 4 * sx, 4, out.row(0, y) + 4 * x);
        }
    }
    return out;
}

} // namespace

struct ImageGenerator::State {
    std::shared_ptr<const Asset> asset;
    const AssetTrack* track = nullptr;
    FrameSource source{FrameSource::Use::scrubbing};
    std::atomic<std::uint64_t> generation{0};
    foundation::SerialQueue queue{"ImageGenerator"};
};

ImageGenerator::ImageGenerator(std::shared_ptr<const Asset> asset) : state_(std::make_shared<State>())
{
    state_->asset = std::move(asset);
    if (state_->asset) {
        auto videos = state_->asset->tracks(MediaType::video);
        state_->track = videos.empty() ? nullptr : videos.front();
    }
}

ImageGenerator::~ImageGenerator()
{
    cancelAllImageGeneration();
}

namespace {

struct Settings {
    bool appliesPreferredTrackTransform;
    Size maximumSize;
    Time requestedTimeToleranceBefore;
    Time requestedTimeToleranceAfter;
};

} // namespace

static Result<GeneratedImage, ImageGeneratorError> generate(ImageGenerator::State& state, const Settings& settings,
                                                            const Time& requestedTime)
{
    const bool appliesPreferredTrackTransform = settings.appliesPreferredTrackTransform;
    const Size& maximumSize = settings.maximumSize;
    const Time& requestedTimeToleranceBefore = settings.requestedTimeToleranceBefore;
    const Time& requestedTimeToleranceAfter = settings.requestedTimeToleranceAfter;
    auto* state_ = &state;
    if (!state_->track)
        return fail(ImageGeneratorError::noVideo);
    const AssetTrack& track = *state_->track;
    Time target = requestedTime;
    // Within tolerance, the nearest key frame: one frame to decode.
    const int stream = state_->asset->streamIndex(track.trackID);
    if (auto index = state_->asset->privateState()->index(stream); index && !index->keys.empty()) {
        const std::int64_t ticks = ffmpeg::ticksAtOrBefore(requestedTime, index->timeBase);
        const std::ptrdiff_t before = index->keyAtOrBefore(ticks);
        const Time keyBefore = ffmpeg::timeOfTicks(index->keys[std::size_t(before)].pts, index->timeBase);
        const bool hasAfter = std::size_t(before) + 1 < index->keys.size();
        const Time keyAfter = hasAfter ? ffmpeg::timeOfTicks(index->keys[std::size_t(before) + 1].pts, index->timeBase)
                                       : Time::positiveInfinity();
        if (keyBefore <= requestedTime && requestedTime - keyBefore <= requestedTimeToleranceBefore)
            target = keyBefore;
        else if (hasAfter && keyAfter - requestedTime <= requestedTimeToleranceAfter)
            target = keyAfter;
    }
    auto frame = state_->source.frame(state_->asset, track.trackID, target);
    if (!frame)
        return fail(ImageGeneratorError::unreadable);

    const image::PixelBuffer& stored = frame->buffer;
    // Turned as the frames drawn are turned: by the track's matrix as
    // orientationOf reads it, never by its raw coefficients (a matrix the
    // reading takes as upright would otherwise ask for a picture thousands
    // of times the size, or at a slant the drawn frames don't have).
    const image::Orientation turn =
        appliesPreferredTrackTransform ? orientationOf(track.preferredTransform) : image::Orientation::up;
    // The picture's shown size: the natural size (pixel aspect applied),
    // turned when the transform is applied.
    const bool quarterTurn = image::swapsAxes(turn);
    double shownWidth = quarterTurn ? track.naturalSize.height : track.naturalSize.width;
    double shownHeight = quarterTurn ? track.naturalSize.width : track.naturalSize.height;
    double scale = 1;
    if (maximumSize.width > 0 && maximumSize.height > 0)
        scale = std::min({1.0, maximumSize.width / shownWidth, maximumSize.height / shownHeight});
    shownWidth *= scale;
    shownHeight *= scale;
    const int storedWidth = std::max(1, int(std::lround(quarterTurn ? shownHeight : shownWidth)));
    const int storedHeight = std::max(1, int(std::lround(quarterTurn ? shownWidth : shownHeight)));
    // HDR is brought to standard range at the size it is shown; then only
    // its coding changes.
    const image::PixelBuffer standard =
        stored.tags().isHDR() ? standardRangeYCbCr(stored, storedWidth, storedHeight) : image::PixelBuffer();
    image::PixelBuffer picture = scaledBGRA(standard ? standard : stored, storedWidth, storedHeight);
    if (!picture)
        return fail(ImageGeneratorError::unreadable);
    if (turn != image::Orientation::up)
        picture = transformed(picture, storedTransformOf(turn));
    if (!picture)
        return fail(ImageGeneratorError::unreadable);
    return GeneratedImage{std::move(picture), frame->presentation.start};
}

Result<GeneratedImage, ImageGeneratorError> ImageGenerator::copyImage(const Time& requestedTime)
{
    return generate(*state_, {appliesPreferredTrackTransform, maximumSize, requestedTimeToleranceBefore,
                              requestedTimeToleranceAfter}, requestedTime);
}

void ImageGenerator::generateImagesAsynchronously(std::vector<Time> requestedTimes, Handler handler)
{
    const std::uint64_t generation = state_->generation;
    // The settings as they are now: the generator itself may be gone when a job runs.
    const Settings settings{appliesPreferredTrackTransform, maximumSize, requestedTimeToleranceBefore,
                            requestedTimeToleranceAfter};
    // The state outlives the generator while jobs run: they hold it.
    std::weak_ptr<State> weak = state_;
    for (const Time& time : requestedTimes) {
        state_->queue.async([weak, settings, generation, time, handler] {
            auto state = weak.lock();
            if (!state || state->generation != generation)
                return handler(time, fail(ImageGeneratorError::cancelled));
            handler(time, generate(*state, settings, time));
        });
    }
}

void ImageGenerator::cancelAllImageGeneration()
{
    ++state_->generation;
}

} // namespace ravelmoss::av
