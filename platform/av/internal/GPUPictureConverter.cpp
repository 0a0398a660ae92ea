/*
 * Renders RGB pictures into a two-plane YCbCr buffer on the GPU, then unpacks that into the
 * encoder's frame. Callers check accepts() before convert(), which doesn't repeat the checks.
 * warmUp() runs the same kind of render on a tiny picture in the background, through the same
 * context, so its result tells whether convert() can work.
 */
#include "platform/av/internal/GPUPictureConverter.h"

#include "platform/av/internal/SemiPlanar.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

namespace ravelmoss::av {
namespace {

using image::PixelBuffer;
using image::PixelFormat;

bool isRGB(PixelFormat f)
{
    return f == PixelFormat::bgra8 || f == PixelFormat::rgba8 || f == PixelFormat::rgbaHalf ||
           f == PixelFormat::rgbaFloat;
}

} // namespace

GPUPictureConverter::GPUPictureConverter(const EncoderPictureFormat& format) : format_(format) {}

GPUPictureConverter::~GPUPictureConverter() = default;

bool GPUPictureConverter::accepts(const PixelBuffer& picture) const
{
    if (!isRGB(picture.format()))
        return false;
    // A format without colour properties passes. With them, PQ is refused, and the matrix has to
    // be BT.2020 for HLG or BT.709 otherwise, because render() is given no other choice.
    const auto& tags = format_.colorProperties;
    if (tags && (tags->transfer == image::TransferFunction::pq ||
                 tags->matrix != (format_.hlg() ? image::YCbCrMatrix::bt2020 : image::YCbCrMatrix::bt709)))
        return false;
    return picture.width() == format_.width && picture.height() == format_.height;
}

bool GPUPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame)
{
    // Ten-bit frames go through p010 and all others through nv12.
    const bool ten = format_.format == AV_PIX_FMT_YUV420P10LE;
    auto rendered = context_.render(image::Image::fromPixelBuffer(picture),
                                    ravelmoss::Rect{0, 0, double(picture.width()), double(picture.height())},
                                    ten ? PixelFormat::p010 : PixelFormat::nv12,
                                    format_.hlg() ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB);
    if (!rendered)
        return false;
    unpackSemiPlanar(*rendered, frame);
    return true;
}

std::future<bool> GPUPictureConverter::warmUp(const PixelBuffer& like)
{
    // The format and tags are copied from the real picture so that the render needs the same
    // programs; 16 by 16 keeps the drawing itself cheap.
    auto tiny = PixelBuffer::allocate(16, 16, like.format(), like.tags());
    if (!tiny)
        return {};
    for (int y = 0; y < 16; ++y)
        std::memset(tiny.row(0, y), 0, size_t(tiny.bytesPerSample(0)) * 16);
    const PixelFormat format = format_.format == AV_PIX_FMT_YUV420P10LE ? PixelFormat::p010 : PixelFormat::nv12;
    const auto space = format_.hlg() ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB;
    // Held by shared pointer because a promise can't be copied, while the task that captures it
    // may have to be.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    warmUps_.async([this, tiny, format, space, done] {
        auto rendered = context_.render(image::Image::fromPixelBuffer(tiny), ravelmoss::Rect{0, 0, 16, 16}, format, space);
        done->set_value(rendered.ok());
    });
    return result;
}

} // namespace ravelmoss::av
