#include "platform/av/PictureReduction.h"

#include "platform/image/ColorSpace.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <array>
#include <memory>

namespace ravelmoss::av {

namespace {

using image::PixelFormat;

struct ReductionFormats {
    AVPixelFormat source = AV_PIX_FMT_NONE;
    AVPixelFormat reduced = AV_PIX_FMT_NONE;
    PixelFormat output = PixelFormat::yuv420p;
};

ReductionFormats reductionFormats(PixelFormat f)
{
    switch (f) {
    case PixelFormat::yuv420p: return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, f};
    case PixelFormat::yuv422p: return {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, f};
    case PixelFormat::yuv444p: return {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, f};
    case PixelFormat::yuv420p10: return {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, f};
    case PixelFormat::yuv422p10: return {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, f};
    case PixelFormat::yuv444p10: return {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P10LE, f};
    case PixelFormat::nv12: return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, PixelFormat::yuv420p};
    case PixelFormat::p010: return {AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV420P10LE, PixelFormat::yuv420p10};
    case PixelFormat::bgra8: case PixelFormat::rgba8: case PixelFormat::grey8: case PixelFormat::rFloat:
    case PixelFormat::rgbaHalf: case PixelFormat::rgbaFloat:
        break;
    }
    return {};
}

struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

} // namespace

bool reducesOnCPU(PixelFormat format) { return reductionFormats(format).source != AV_PIX_FMT_NONE; }

namespace {

// The picture resampled by `scaler`'s thread-local slot, in `formats`.
image::PixelBuffer resampled(std::unique_ptr<SwsContext, ScalerFree>& scaler, const image::PixelBuffer& picture,
                             const ReductionFormats& formats, int width, int height)
{
    // The codes are filtered as they are: no range or matrix conversion, so
    // the scaler's colour details stay at their defaults.
    scaler.reset(sws_getCachedContext(scaler.release(), picture.width(), picture.height(), formats.source, width,
                                      height, formats.reduced, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr,
                                      nullptr));
    if (!scaler)
        return {};
    // The codes keep their meaning. An untagged picture's matrix goes by its
    // height, so the one its own height implies is written down: a 1080-row
    // picture reduced to 540 rows is still BT.709, not BT.601.
    image::ColorTags tags = picture.tags();
    tags.matrix = image::color::effectiveMatrix(tags, picture.height());
    image::PixelBuffer out = image::PixelBuffer::allocate(width, height, formats.output, tags);
    if (!out)
        return {};
    std::array<const std::uint8_t*, 4> in{};
    std::array<int, 4> inStrides{};
    for (int p = 0; p < picture.planeCount() && p < 4; ++p) {
        in[std::size_t(p)] = picture.data(p);
        inStrides[std::size_t(p)] = int(picture.stride(p));
    }
    std::array<std::uint8_t*, 4> to{};
    std::array<int, 4> toStrides{};
    for (int p = 0; p < out.planeCount() && p < 4; ++p) {
        to[std::size_t(p)] = out.data(p);
        toStrides[std::size_t(p)] = int(out.stride(p));
    }
    if (sws_scale(scaler.get(), in.data(), inStrides.data(), 0, picture.height(), to.data(), toStrides.data()) != height)
        return {};
    return out;
}

} // namespace

image::PixelBuffer reducedPicture(const image::PixelBuffer& picture, int width, int height)
{
    const ReductionFormats formats = reductionFormats(picture.format());
    if (!picture || formats.source == AV_PIX_FMT_NONE || width < 1 || height < 1 || width > picture.width() ||
        height > picture.height() || (width == picture.width() && height == picture.height()))
        return {};
    thread_local std::unique_ptr<SwsContext, ScalerFree> scaler;
    return resampled(scaler, picture, formats, width, height);
}

image::PixelBuffer stretchedPicture(const image::PixelBuffer& picture, int width, int height)
{
    ReductionFormats formats = reductionFormats(picture.format());
    if (picture.format() == PixelFormat::grey8)
        formats = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY8, PixelFormat::grey8};
    if (!picture || formats.source == AV_PIX_FMT_NONE || width < 1 || height < 1)
        return {};
    // A scaler of its own: the stretch of every frame of a clip stays built
    // beside the reductions a frame's placement asks for.
    thread_local std::unique_ptr<SwsContext, ScalerFree> scaler;
    return resampled(scaler, picture, formats, width, height);
}

} // namespace ravelmoss::av
