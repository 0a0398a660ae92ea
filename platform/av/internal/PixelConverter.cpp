/*
 * Converts CPU pictures between pixel layouts, sizes and YCbCr matrices with swscale. The
 * plane-level convert widens floating-point RGBA to 16-bit codes, has prepare build or reuse the
 * context in sws_, sets matrices and ranges on it, then scales, through scaleThreaded when
 * threads_ is above one. Full-range YCbCr bound for another YCbCr layout gets a last pass in
 * limitRange. The other convert allocates a tagged buffer and hands its planes to the first. Since
 * sws_ is kept and altered between calls, one converter must not run on two threads at once.
 */
#include "platform/av/internal/PixelConverter.h"

#include "platform/image/ColorSpace.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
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

// Anything but BT.601 and BT.2020, an unspecified matrix included, gets the BT.709 coefficients.
// This agrees with the bt709 tag that the buffer-returning convert gives RGB sources when no
// matrix is named.
int swsMatrix(image::YCbCrMatrix m)
{
    switch (m) {
    case image::YCbCrMatrix::bt601: return SWS_CS_ITU601;
    case image::YCbCrMatrix::bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;
    }
}

// Rebuilds the value as the bits of a 32-bit float: the sign moves from bit 15 to 31, the
// exponent's bias goes from 15 to 127, and the mantissa shifts up from 10 bits to 23. For example
// 0x3c00 has exponent 15 and mantissa 0, which becomes 127 << 23, or 1.0.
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
            // A subnormal half is worth mantissa × 2^-24. It is shifted until its leading one
            // reaches bit 10, the place of a normal number's implied one, and the exponent drops
            // by one a step. Mantissa 1 takes ten shifts, from 113 to 103, giving 2^(103 - 127) =
            // 2^-24. A zero mantissa would never end the loop, hence the test above.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
        }
    } else if (exponent == 31) {
        // Infinity when the mantissa is zero, otherwise NaN, which widenedRGBA replaces with 0.
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Floating-point RGBA widened to 16-bit codes for swscale, which reads no
// half floats: the encoder takes at most 10 bits, so nothing is lost. Linear
// values are encoded with the output's curve on the way.
std::vector<uint16_t> widenedRGBA(const PixelBuffer& p, image::TransferFunction transfer)
{
    namespace color = image::color;
    const image::TransferFunction own = p.tags().transfer;
    // An untagged picture counts as linear; with any other tag the values go to code() without a
    // curve.
    const bool linear = own == image::TransferFunction::linear || own == image::TransferFunction::unspecified;
    const bool hlg = linear && transfer == image::TransferFunction::hlg;
    const color::Matrix3 toBT2020 = color::primariesConversion(image::ColorPrimaries::bt709, image::ColorPrimaries::bt2020);
    std::vector<uint16_t> out(size_t(p.width()) * size_t(p.height()) * 4);
    bool half = p.format() == PixelFormat::rgbaHalf;
    // NaN is tested first because clamp compares, and every comparison with NaN is false, so it
    // would slip through to lround. 0.5 gives 32767.5, rounded to 32768.
    auto code = [](double v) { return uint16_t(std::lround((std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)) * 65535.0)); };
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* row = p.row(0, y);
        uint16_t* o = out.data() + size_t(y) * size_t(p.width()) * 4;
        for (int x = 0; x < p.width(); ++x) {
            double v[4];
            for (int c = 0; c < 4; ++c) {
                float f;
                if (half) {
                    uint16_t h;
                    std::memcpy(&h, row + (x * 4 + c) * 2, 2);
                    f = halfToFloat(h);
                } else {
                    std::memcpy(&f, row + (x * 4 + c) * 4, 4);
                }
                v[c] = std::isnan(f) ? 0.0 : double(f);
            }
            // The primaries are converted before the curve, as the matrix holds only for linear
            // light, and it needs all three channels before any is overwritten. Alpha, v[3], takes
            // no curve in either branch.
            if (hlg) {
                color::Vector3 wide = color::apply(toBT2020, {v[0], v[1], v[2]});
                for (int c = 0; c < 3; ++c)
                    v[c] = color::sceneToHlg(std::clamp(wide[size_t(c)] * color::hlgReference, 0.0, 1.0));
            } else if (linear) {
                for (int c = 0; c < 3; ++c)
                    v[c] = color::linearToSrgb(v[c]);
            }
            for (int c = 0; c < 4; ++c)
                o[x * 4 + c] = code(v[c]);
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
    // A fourth component, alpha, is left alone.
    for (int c = 0; c < std::min<int>(d->nb_components, 3); ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Chroma sizes round up so that an odd last column or row is covered: a width of 1919
        // halved gives 960.
        const int w = c == 0 ? width : AV_CEIL_RSHIFT(width, d->log2_chroma_w);
        const int h = c == 0 ? height : AV_CEIL_RSHIFT(height, d->log2_chroma_h);
        const int maximum = (1 << comp.depth) - 1;
        // Luma spans 219 steps and chroma 224 at 8 bits, more at greater depths. Luma 255 becomes
        // 16 + 219 = 235, and at 10 bits 1023 becomes 64 + 876 = 940. Chroma scales about its
        // midpoint, so a neutral 128 stays 128 while 255 becomes 239.56, rounded to 240.
        const double scale = (c == 0 ? 219.0 : 224.0) * double(1 << (comp.depth - 8)) / maximum;
        const double base = c == 0 ? double(16 << (comp.depth - 8)) : double(1 << (comp.depth - 1));
        const double centre = c == 0 ? 0.0 : double(1 << (comp.depth - 1));
        // The step is the distance in bytes between samples of one component. Interleaved 8-bit
        // chroma (nv12) also has a step of 2, so the depth must be tested too.
        const bool wide = comp.step >= 2 && comp.depth > 8;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = planes[comp.plane] + ptrdiff_t(y) * strides[comp.plane] + comp.offset;
            for (int x = 0; x < w; ++x) {
                uint8_t* at = row + ptrdiff_t(x) * comp.step;
                int v;
                if (wide) {
                    uint16_t raw;
                    std::memcpy(&raw, at, 2);
                    // P010 keeps its ten bits at the top of the word (shift 6), planar 10-bit at
                    // the bottom (shift 0); the write below shifts back by the same amount.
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


// Only the frame interface of swscale slices the work across its threads.
// The frames borrow the planes: a buffer reference that frees nothing stands
// in for an owner, so that swscale references them instead of copying.
bool scaleThreaded(SwsContext* sws, AVPixelFormat source, int sourceWidth, int sourceHeight,
                   const uint8_t* const sourcePlanes[4], const int sourceStrides[4], AVPixelFormat format, int width,
                   int height, uint8_t* const planes[4], const int strides[4])
{
    auto borrow = [](AVFrame* f, AVPixelFormat pf, int w, int h, const uint8_t* const data[4], const int lines[4]) {
        f->format = pf;
        f->width = w;
        f->height = h;
        for (int i = 0; i < 4; ++i) {
            f->data[i] = const_cast<uint8_t*>(data[i]);
            f->linesize[i] = lines[i];
        }
        // The free callback does nothing, so av_frame_free below drops the frames and leaves the
        // planes to their owners.
        f->buf[0] = av_buffer_create(f->data[0], 1, [](void*, uint8_t*) {}, nullptr, 0);
        return f->buf[0] != nullptr;
    };
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    // The order of the tests keeps borrow from a null frame. Whichever step fails, both frames are
    // freed below, as av_frame_free accepts null.
    bool ok = in && out && borrow(in, source, sourceWidth, sourceHeight, sourcePlanes, sourceStrides) &&
              borrow(out, format, width, height, planes, strides) && sws_scale_frame(sws, out, in) >= 0;
    av_frame_free(&in);
    av_frame_free(&out);
    return ok;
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

// Leaves sws_ ready for this pair of sizes and formats, or null on failure. A run of like pictures
// reuses one context. Matrices and ranges are not settled here: convert sets them afterwards.
bool PixelConverter::prepare(int sourceWidth, int sourceHeight, AVPixelFormat source, int width, int height,
                             AVPixelFormat format)
{
    // The smooth spread is a cubic without negative lobes (B = 0.2, C = 0),
    // close to a bilinear one: it never goes beyond the colours on either
    // side of an edge, and unlike swscale's two-tap bilinear path it keeps
    // 4:2:0 chroma where it belongs (that path spreads each block's chroma
    // half a row low). At the picture's own size luma is left as it is.
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT;
    const bool smooth = filter_ == Filter::bilinear;
    double smoothParameters[2] = {0.2, 0};
    if (threads_ <= 1) {
        // This call frees the context it is given when that no longer fits, so its result must
        // replace sws_ each time.
        sws_ = sws_getCachedContext(sws_, sourceWidth, sourceHeight, source, width, height, format, flags, nullptr,
                                    nullptr, smooth ? smoothParameters : nullptr);
        return sws_ != nullptr;
    }
    const int key[6] = {sourceWidth, sourceHeight, int(source), width, height, int(format)};
    // The filter and thread count also shape the context but need no place in the key, as only the
    // constructor sets them.
    if (sws_ && std::equal(key, key + 6, key_))
        return true;
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (!sws_)
        return false;
    std::copy(key, key + 6, key_);
    av_opt_set_int(sws_, "srcw", sourceWidth, 0);
    av_opt_set_int(sws_, "srch", sourceHeight, 0);
    av_opt_set_int(sws_, "src_format", source, 0);
    av_opt_set_int(sws_, "dstw", width, 0);
    av_opt_set_int(sws_, "dsth", height, 0);
    av_opt_set_int(sws_, "dst_format", format, 0);
    av_opt_set_int(sws_, "sws_flags", flags, 0);
    if (smooth) {
        av_opt_set_double(sws_, "param0", smoothParameters[0], 0);
        av_opt_set_double(sws_, "param1", smoothParameters[1], 0);
    }
    av_opt_set_int(sws_, "threads", threads_, 0);
    // The options above must be in place by now, because this call builds the filters and slice
    // threads from them.
    if (sws_init_context(sws_, nullptr, nullptr) < 0) {
        sws_freeContext(sws_);
        // key_ already holds the new values, so a pointer left here would pass for a match on the
        // next call.
        sws_ = nullptr;
        return false;
    }
    return true;
}

bool PixelConverter::convert(const PixelBuffer& picture, AVPixelFormat format, int width, int height,
                             image::YCbCrMatrix matrix, std::uint8_t* const planes[4], const int strides[4],
                             image::TransferFunction transfer)
{
    const PixelFormat in = picture.format();
    AVPixelFormat source = avPixelFormat(in);
    if (source == AV_PIX_FMT_NONE || !picture)
        return false;
    // Declared outside the branch because sourcePlanes[0] points into it until scaling is done.
    std::vector<uint16_t> widened;
    const uint8_t* sourcePlanes[4] = {};
    int sourceStrides[4] = {};
    if (in == PixelFormat::rgbaHalf || in == PixelFormat::rgbaFloat) {
        widened = widenedRGBA(picture, transfer);
        sourcePlanes[0] = reinterpret_cast<const uint8_t*>(widened.data());
        // Four channels of 2 bytes without padding: 1920 pixels make 15360 bytes a row.
        sourceStrides[0] = picture.width() * 8;
    } else {
        for (int p = 0; p < picture.planeCount(); ++p) {
            sourcePlanes[p] = picture.data(p);
            sourceStrides[p] = int(picture.stride(p));
        }
    }
    if (!prepare(picture.width(), picture.height(), source, width, height, format))
        return false;
    const auto* description = av_pix_fmt_desc_get(format);
    const bool toRGB = description && (description->flags & AV_PIX_FMT_FLAG_RGB);
    // The picture's own tag wins; the caller's matrix only fills in for a missing one.
    const image::YCbCrMatrix own =
        picture.tags().matrix != image::YCbCrMatrix::unspecified ? picture.tags().matrix : matrix;
    const int sourceFull = isRGB(in) || picture.tags().range == image::ColorRange::full ? 1 : 0;
    // Set on each call, even for a reused context, since pictures of one size and format can
    // differ in matrix or range. The last three arguments are neutral: brightness 0, contrast and
    // saturation 1.0 in 16.16 fixed point.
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
    if (threads_ <= 1) {
        if (sws_scale(sws_, sourcePlanes, sourceStrides, 0, picture.height(), planes, strides) <= 0)
            return false;
    } else if (!scaleThreaded(sws_, source, picture.width(), picture.height(), sourcePlanes, sourceStrides, format,
                              width, height, planes, strides)) {
        return false;
    }
    // Runs on the finished destination planes, and only for full-range sources: limited ones would
    // be squeezed a second time.
    if (!isRGB(in) && !toRGB && sourceFull)
        limitRange(format, planes, strides, width, height);
    return true;
}

PixelBuffer PixelConverter::convert(const PixelBuffer& picture, PixelFormat format, image::YCbCrMatrix matrix)
{
    image::ColorTags tags = picture.tags();
    if (isRGB(format)) {
        tags.matrix = image::YCbCrMatrix::unspecified;
        tags.range = image::ColorRange::full;
    } else {
        // A YCbCr source keeps its matrix tag, because the conversion keeps its matrix; only RGB
        // takes on a new one.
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
