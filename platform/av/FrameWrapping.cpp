/*
 * Turns a decoded FFmpeg frame into a pixel buffer with colour tags. The tags are read from the
 * frame first, since both ways on need them. A frame whose layout has a counterpart in PixelFormat
 * is wrapped around its own planes, without a copy; one in another layout goes through libswscale
 * into a newly allocated planar 4:4:4 buffer. Nothing is kept between calls.
 */
#include "platform/av/internal/TrackDecoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace ravelmoss::av {
namespace {

using image::PixelFormat;

// Matches memory layout only. The YUVJ formats are laid out like their plain twins, so their full
// range has to travel in the colour tags. An empty result sends the frame to converted().
std::optional<PixelFormat> nativeFormat(int format)
{
    switch (AVPixelFormat(format)) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: return PixelFormat::yuv420p;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: return PixelFormat::yuv422p;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: return PixelFormat::yuv444p;
    case AV_PIX_FMT_YUV420P10LE: return PixelFormat::yuv420p10;
    case AV_PIX_FMT_YUV422P10LE: return PixelFormat::yuv422p10;
    case AV_PIX_FMT_YUV444P10LE: return PixelFormat::yuv444p10;
    case AV_PIX_FMT_NV12: return PixelFormat::nv12;
    case AV_PIX_FMT_P010LE: return PixelFormat::p010;
    case AV_PIX_FMT_GRAY8: return PixelFormat::grey8;
    default: return std::nullopt;
    }
}

// Gives an empty buffer when allocation fails or no scaler can be had. The target has no alpha
// plane, so transparency in the source is dropped.
image::PixelBuffer converted(const AVFrame* frame, const image::ColorTags& tags)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // The first component's depth decides: a 12-bit source becomes 10-bit, an 8-bit one stays
    // 8-bit.
    const bool deep = desc && desc->comp[0].depth > 8;
    const PixelFormat format = deep ? PixelFormat::yuv444p10 : PixelFormat::yuv444p;
    const AVPixelFormat target = deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    image::PixelBuffer buffer = image::PixelBuffer::allocate(frame->width, frame->height, format, tags);
    if (!buffer)
        return {};
    // Width and height stay the same, so point sampling only repeats chroma where the source has
    // less of it than 4:4:4.
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                        frame->height, target, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    // RGB sources become YCbCr with the matrix their tags name.
    const int* coefficients = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                                                  : frame->colorspace == AVCOL_SPC_BT470BG ? SWS_CS_ITU601
                                                                                            : SWS_CS_ITU709);
    // The same coefficients on both sides leave a YCbCr source in its own matrix. The 0 after them
    // asks for limited-range output; 1 << 16 is 1.0 in 16.16 fixed point, so contrast and
    // saturation are unchanged.
    sws_setColorspaceDetails(scaler, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 0, 0,
                             1 << 16, 1 << 16);
    uint8_t* planes[4] = {buffer.data(0), buffer.data(1), buffer.data(2), nullptr};
    int strides[4] = {int(buffer.stride(0)), int(buffer.stride(1)), int(buffer.stride(2)), 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    // The samples are limited range now, even if the source was full, so the tag taken from the
    // frame must not survive.
    image::ColorTags limited = tags;
    limited.range = image::ColorRange::limited;
    buffer.setTags(limited);
    return buffer;
}

} // namespace

// Values without a case here, unspecified ones included, leave that tag at the default of
// ColorTags.
image::ColorTags colorTagsOf(const AVFrame* frame)
{
    image::ColorTags tags;
    switch (frame->color_primaries) {
    case AVCOL_PRI_BT709: tags.primaries = image::ColorPrimaries::bt709; break;
    case AVCOL_PRI_BT470BG:
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: tags.primaries = image::ColorPrimaries::bt601; break;
    case AVCOL_PRI_BT2020: tags.primaries = image::ColorPrimaries::bt2020; break;
    case AVCOL_PRI_SMPTE432: tags.primaries = image::ColorPrimaries::displayP3; break;
    default: break;
    }
    switch (frame->color_trc) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: tags.transfer = image::TransferFunction::bt709; break;
    case AVCOL_TRC_IEC61966_2_1: tags.transfer = image::TransferFunction::srgb; break;
    case AVCOL_TRC_LINEAR: tags.transfer = image::TransferFunction::linear; break;
    case AVCOL_TRC_ARIB_STD_B67: tags.transfer = image::TransferFunction::hlg; break;
    case AVCOL_TRC_SMPTE2084: tags.transfer = image::TransferFunction::pq; break;
    default: break;
    }
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: tags.matrix = image::YCbCrMatrix::bt709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M: tags.matrix = image::YCbCrMatrix::bt601; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: tags.matrix = image::YCbCrMatrix::bt2020; break;
    default: break;
    }
    // A YUVJ format means full range by itself and wins over color_range: YUVJ420P marked
    // AVCOL_RANGE_MPEG is still tagged full.
    const bool fullFormat = frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUVJ422P
        || frame->format == AV_PIX_FMT_YUVJ444P;
    if (frame->color_range == AVCOL_RANGE_JPEG || fullFormat)
        tags.range = image::ColorRange::full;
    else if (frame->color_range == AVCOL_RANGE_MPEG)
        tags.range = image::ColorRange::limited;
    return tags;
}

image::PixelBuffer wrapFrame(const std::shared_ptr<const AVFrame>& frame)
{
    const image::ColorTags tags = colorTagsOf(frame.get());
    const std::optional<PixelFormat> format = nativeFormat(frame->format);
    if (!format)
        return converted(frame.get(), tags);
    std::array<image::Plane, 3> planes{};
    for (int plane = 0; plane < image::planeCount(*format); ++plane)
        planes[std::size_t(plane)] = {frame->data[plane], frame->linesize[plane]};
    // The planes point into memory the frame owns, so the shared frame is handed over along with
    // them.
    return image::PixelBuffer::wrap(frame->width, frame->height, *format, planes, frame, tags);
}

} // namespace ravelmoss::av
