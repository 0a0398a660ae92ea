/*
 * Turns a picture of one pixel format into another, for encoder planes or for a new buffer, by
 * setting up swscale and correcting what it doesn't handle. The core conversion maps the format,
 * widens floating-point RGBA to 16-bit codes, gets the cached scaler, sets its matrices and
 * ranges, scales into the caller's planes and, for full-range YCbCr, squeezes the result. The
 * overload that returns a buffer works out the colour tags, allocates the buffer and runs the same
 * conversion into it. The scaler context is kept between calls and changed by each, so one
 * converter can't serve two threads at once.
 */
#include "platform/av/AssetWriterPixels.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ravelmoss::av::pixels {

using image::PixelBuffer;
using image::PixelFormat;

namespace {

// An unspecified matrix falls to BT.709, the same fallback the allocating overload writes into its
// tags; change both together, or the tag would no longer match the codes.
int swsMatrix(image::YCbCrMatrix m)
{
    switch (m) {
    case image::YCbCrMatrix::bt601: return SWS_CS_ITU601;
    case image::YCbCrMatrix::bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;
    }
}

// Rebiases the exponent from 15 to 127 and moves the 10 mantissa bits to the top of the float's
// 23. For example, 0x3c00 has exponent 15, which becomes 127, giving 1.0. Infinities and NaNs keep
// their kind.
float halfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half has no implicit leading bit, so its mantissa is shifted up until
            // one appears, the exponent dropping by one each time. The smallest, 0x0001, takes ten
            // shifts: 113 becomes 103, which is 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Floating-point RGBA widened to 16-bit codes for swscale, which reads no
// half floats: the encoder takes at most 10 bits, so nothing is lost.
std::vector<uint16_t> widenedRGBA(const PixelBuffer& p)
{
    // Rows are packed without padding, which the caller relies on when it states a stride of 8
    // bytes a pixel.
    std::vector<uint16_t> out(size_t(p.width()) * size_t(p.height()) * 4);
    bool half = p.format() == PixelFormat::rgbaHalf;
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* row = p.row(0, y);
        uint16_t* o = out.data() + size_t(y) * size_t(p.width()) * 4;
        for (int i = 0; i < p.width() * 4; ++i) {
            float v;
            if (half) {
                uint16_t h;
                std::memcpy(&h, row + i * 2, 2);
                v = halfToFloat(h);
            } else {
                std::memcpy(&v, row + i * 4, 4);
            }
            // NaN is tested first because clamp would pass it through to lround, whose result is
            // then unspecified. Values above 1, infinity included, are clipped to white, and
            // negative ones to 0.
            v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
            o[i] = uint16_t(std::lround(v * 65535.0f));
        }
    }
    return out;
}

// Full-range YCbCr codes squeezed into the limited range, in place:
// swscale only repacks between YCbCr layouts and leaves the range as it is.
void limitRange(AVPixelFormat format, uint8_t* const planes[4], const int strides[4], int width, int height)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB))
        return;
    // At most three components are squeezed, so that alpha stays as it is; grey has only the
    // first.
    for (int c = 0; c < std::min<int>(d->nb_components, 3); ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Chroma sizes round up, so that the last column of an odd width is covered: 5 luma
        // samples have 3 chroma samples in 4:2:0.
        const int w = c == 0 ? width : AV_CEIL_RSHIFT(width, d->log2_chroma_w);
        const int h = c == 0 ? height : AV_CEIL_RSHIFT(height, d->log2_chroma_h);
        const int maximum = (1 << comp.depth) - 1;
        // At 8 bits luma 255 becomes 16 + 219 = 235, and at 10 bits 1023 becomes 64 + 876 = 940.
        // Chroma is scaled about its centre, so neutral 128 stays 128 while 0 and 255 become 16
        // and 240.
        const double scale = (c == 0 ? 219.0 : 224.0) * double(1 << (comp.depth - 8)) / maximum;
        const double base = c == 0 ? double(16 << (comp.depth - 8)) : double(1 << (comp.depth - 1));
        const double centre = c == 0 ? 0.0 : double(1 << (comp.depth - 1));
        // The step alone can't tell the sample size: NV12 chroma has a step of 2 because Cb and Cr
        // alternate, yet each is one byte.
        const bool wide = comp.step >= 2 && comp.depth > 8;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = planes[comp.plane] + ptrdiff_t(y) * strides[comp.plane] + comp.offset;
            for (int x = 0; x < w; ++x) {
                uint8_t* at = row + ptrdiff_t(x) * comp.step;
                int v;
                if (wide) {
                    uint16_t raw;
                    std::memcpy(&raw, at, 2);
                    // P010 keeps its 10 bits at the top of the word, so codes are shifted down for
                    // the arithmetic and back up when stored.
                    v = raw >> comp.shift;
                } else {
                    v = *at;
                }
                int limited = int(std::lround(base + (double(v) - centre) * scale));
                if (wide) {
                    auto raw = uint16_t(limited << comp.shift);
                    std::memcpy(at, &raw, 2);
                } else {
                    *at = uint8_t(limited);
                }
            }
        }
    }
}

bool isRGB(PixelFormat f)
{
    return f == PixelFormat::bgra8 || f == PixelFormat::rgba8 || f == PixelFormat::rgbaHalf ||
           f == PixelFormat::rgbaFloat;
}


} // namespace

AVPixelFormat avPixelFormat(PixelFormat f)
{
    switch (f) {
    case PixelFormat::bgra8: return AV_PIX_FMT_BGRA;
    case PixelFormat::rgba8: return AV_PIX_FMT_RGBA;
    case PixelFormat::grey8: return AV_PIX_FMT_GRAY8;
    case PixelFormat::yuv420p: return AV_PIX_FMT_YUV420P;
    case PixelFormat::yuv422p: return AV_PIX_FMT_YUV422P;
    case PixelFormat::yuv444p: return AV_PIX_FMT_YUV444P;
    case PixelFormat::yuv420p10: return AV_PIX_FMT_YUV420P10LE;
    case PixelFormat::yuv422p10: return AV_PIX_FMT_YUV422P10LE;
    case PixelFormat::yuv444p10: return AV_PIX_FMT_YUV444P10LE;
    case PixelFormat::nv12: return AV_PIX_FMT_NV12;
    case PixelFormat::p010: return AV_PIX_FMT_P010LE;
    case PixelFormat::rFloat: return AV_PIX_FMT_GRAYF32LE;
    case PixelFormat::rgbaHalf:
    case PixelFormat::rgbaFloat: return AV_PIX_FMT_RGBA64LE; // widened here first
    }
    return AV_PIX_FMT_NONE;
}

PixelConverter::~PixelConverter() { sws_freeContext(sws_); }

bool PixelConverter::convert(const PixelBuffer& picture, AVPixelFormat format, int width, int height,
                             image::YCbCrMatrix matrix, std::uint8_t* const planes[4], const int strides[4])
{
    const PixelFormat in = picture.format();
    AVPixelFormat source = avPixelFormat(in);
    if (source == AV_PIX_FMT_NONE || !picture)
        return false;
    // Declared out here because the plane pointer set below points into it until sws_scale has
    // run.
    std::vector<uint16_t> widened;
    const uint8_t* sourcePlanes[4] = {};
    int sourceStrides[4] = {};
    if (in == PixelFormat::rgbaHalf || in == PixelFormat::rgbaFloat) {
        widened = widenedRGBA(picture);
        sourcePlanes[0] = reinterpret_cast<const uint8_t*>(widened.data());
        sourceStrides[0] = picture.width() * 8;
    } else {
        for (int p = 0; p < picture.planeCount(); ++p) {
            sourcePlanes[p] = picture.data(p);
            sourceStrides[p] = int(picture.stride(p));
        }
    }
    // The context is reused while sizes, formats and flags stay the same; otherwise the old one is
    // freed and replaced, so the result must go back into the member even when it is null.
    sws_ = sws_getCachedContext(sws_, picture.width(), picture.height(), source, width, height, format,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT, nullptr,
                                nullptr, nullptr);
    if (!sws_)
        return false;
    const auto* description = av_pix_fmt_desc_get(format);
    const bool toRGB = description && (description->flags & AV_PIX_FMT_FLAG_RGB);
    const image::YCbCrMatrix own =
        picture.tags().matrix != image::YCbCrMatrix::unspecified ? picture.tags().matrix : matrix;
    // YCbCr or grey without a range tag counts as limited; RGB counts as full whatever its tag
    // says.
    const int sourceFull = isRGB(in) || picture.tags().range == image::ColorRange::full ? 1 : 0;
    // Set on every call, since the cached context isn't chosen by matrix or range, and two
    // pictures of one size may differ in both. Brightness 0 with contrast and saturation of 1 <<
    // 16 (1.0 in 16.16 fixed point) leaves the levels alone.
    if (isRGB(in)) {
        sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(swsMatrix(matrix)),
                                 toRGB ? 1 : 0, 0, 1 << 16, 1 << 16);
    } else {
        // YCbCr in: decoded with its own matrix; to RGB full range, to
        // YCbCr limited range with the same matrix (a repack).
        // Between YCbCr layouts swscale converts the range in some paths
        // and not in others: it is told the range is unchanged, and the
        // range is squeezed below, always the same way.
        sws_setColorspaceDetails(sws_, sws_getCoefficients(swsMatrix(own)), toRGB ? sourceFull : 0,
                                 sws_getCoefficients(swsMatrix(toRGB ? matrix : own)), toRGB ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
    if (sws_scale(sws_, sourcePlanes, sourceStrides, 0, picture.height(), planes, strides) <= 0)
        return false;
    // Runs once, after scaling, on the destination's codes; a second pass would squeeze them
    // again, taking white from 235 to 218.
    if (!isRGB(in) && !toRGB && sourceFull)
        limitRange(format, planes, strides, width, height);
    return true;
}

// Keeps the picture's size, primaries and transfer function, and returns an empty buffer when
// allocation or conversion fails.
PixelBuffer PixelConverter::convert(const PixelBuffer& picture, PixelFormat format, image::YCbCrMatrix matrix)
{
    image::ColorTags tags = picture.tags();
    if (isRGB(format)) {
        tags.matrix = image::YCbCrMatrix::unspecified;
        tags.range = image::ColorRange::full;
    } else {
        // Only RGB input takes the requested matrix; YCbCr input keeps its own tag, as its codes
        // are repacked rather than converted to another matrix.
        if (isRGB(picture.format()))
            tags.matrix = matrix != image::YCbCrMatrix::unspecified ? matrix : image::YCbCrMatrix::bt709;
        tags.range = image::ColorRange::limited;
    }
    PixelBuffer out = PixelBuffer::allocate(picture.width(), picture.height(), format, tags);
    if (!out)
        return {};
    uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < out.planeCount(); ++p) {
        planes[p] = out.data(p);
        strides[p] = int(out.stride(p));
    }
    if (!convert(picture, avPixelFormat(format), picture.width(), picture.height(), matrix, planes, strides))
        return {};
    return out;
}

} // namespace ravelmoss::av::pixels
