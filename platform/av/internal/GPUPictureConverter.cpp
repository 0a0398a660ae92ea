#include "platform/av/internal/GPUPictureConverter.h"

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

// Semi-planar GPU output (one interleaved Cb, Cr plane) to the planar layout
// the encoders take; 10-bit samples move from the high bits to the low ones.
void unpackSemiPlanar(const PixelBuffer& in, AVFrame* out)
{
    const bool ten = in.format() == PixelFormat::p010;
    const int w = in.width(), h = in.height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in.row(0, y);
        uint8_t* o = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        if (!ten) {
            std::memcpy(o, row, size_t(w));
            continue;
        }
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        auto* o16 = reinterpret_cast<uint16_t*>(o);
        for (int x = 0; x < w; ++x)
            o16[x] = uint16_t(r16[x] >> 6);
    }
    const int cw = in.planeWidth(1), ch = in.planeHeight(1);
    for (int y = 0; y < ch; ++y) {
        const uint8_t* row = in.row(1, y);
        uint8_t* cb = out->data[1] + ptrdiff_t(y) * out->linesize[1];
        uint8_t* cr = out->data[2] + ptrdiff_t(y) * out->linesize[2];
        if (!ten) {
            for (int x = 0; x < cw; ++x) {
                cb[x] = row[2 * x];
                cr[x] = row[2 * x + 1];
            }
            continue;
        }
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        auto* cb16 = reinterpret_cast<uint16_t*>(cb);
        auto* cr16 = reinterpret_cast<uint16_t*>(cr);
        for (int x = 0; x < cw; ++x) {
            cb16[x] = uint16_t(r16[2 * x] >> 6);
            cr16[x] = uint16_t(r16[2 * x + 1] >> 6);
        }
    }
}

} // namespace

GPUPictureConverter::GPUPictureConverter(const EncoderPictureFormat& format) : format_(format) {}

GPUPictureConverter::~GPUPictureConverter() = default;

bool GPUPictureConverter::accepts(const PixelBuffer& picture) const
{
    if (!isRGB(picture.format()))
        return false;
    const auto& tags = format_.colorProperties;
    if (tags && (tags->transfer == image::TransferFunction::pq ||
                 tags->matrix != (format_.hlg() ? image::YCbCrMatrix::bt2020 : image::YCbCrMatrix::bt709)))
        return false;
    return picture.width() == format_.width && picture.height() == format_.height;
}

bool GPUPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame)
{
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
    auto tiny = PixelBuffer::allocate(16, 16, like.format(), like.tags());
    if (!tiny)
        return {};
    for (int y = 0; y < 16; ++y)
        std::memset(tiny.row(0, y), 0, size_t(tiny.bytesPerSample(0)) * 16);
    const PixelFormat format = format_.format == AV_PIX_FMT_YUV420P10LE ? PixelFormat::p010 : PixelFormat::nv12;
    const auto space = format_.hlg() ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB;
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    warmUps_.async([this, tiny, format, space, done] {
        auto rendered = context_.render(image::Image::fromPixelBuffer(tiny), ravelmoss::Rect{0, 0, 16, 16}, format, space);
        done->set_value(rendered.ok());
    });
    return result;
}

} // namespace ravelmoss::av
