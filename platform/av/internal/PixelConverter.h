#pragma once

// Picture conversion on the CPU for the asset writer and reader (it holds
// FFmpeg types). The image framework converts on the GPU; this is for
// pictures that stay on the CPU on their way to an encoder or out of a
// decoder.

#include "platform/image/PixelBuffer.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace ravelmoss::av::pixels {

// FFmpeg's name for a pixel format; half and float RGBA map to the 16-bit
// RGBA they are widened to first.
AVPixelFormat avPixelFormat(image::PixelFormat format);

// Scales and converts pictures with swscale, always with an explicit matrix:
// swscale's default is BT.601, which would tint HD and UHD pictures. RGB to
// YCbCr and back use `matrix` (BT.709 when unspecified) and limited range;
// YCbCr to YCbCr keeps the source's own matrix and only repacks.
//
// Floating-point RGB that is linear (tagged linear, or untagged, as the image
// framework renders it) is encoded on the way with the curve of `transfer`:
// HLG with BT.2020 primaries, or the sRGB curve for every SDR output, as the
// image framework's own output does. Floating-point RGB tagged with a curve
// is taken as already encoded.
class PixelConverter {
public:
    // More than one thread: swscale cuts each picture into slices converted
    // side by side.
    // How a picture's chroma is spread over its pixels (and a picture
    // resampled): bicubic, or smoothly, much as the GPU's texture reads
    // spread it, with no overshoot beside a coloured edge.
    enum class Filter { bicubic, bilinear };
    explicit PixelConverter(int threads = 1, Filter filter = Filter::bicubic) : threads_(threads), filter_(filter) {}
    ~PixelConverter();
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;

    bool convert(const image::PixelBuffer& picture, AVPixelFormat format, int width, int height,
                 image::YCbCrMatrix matrix, std::uint8_t* const planes[4], const int strides[4],
                 image::TransferFunction transfer = image::TransferFunction::unspecified);

    // Into a new buffer of `format` from the pool, tagged like the source
    // (an RGB result loses the matrix tag).
    image::PixelBuffer convert(const image::PixelBuffer& picture, image::PixelFormat format, image::YCbCrMatrix matrix);

private:
    bool prepare(int sourceWidth, int sourceHeight, AVPixelFormat source, int width, int height, AVPixelFormat format);

    int threads_ = 1;
    Filter filter_ = Filter::bicubic;
    SwsContext* sws_ = nullptr;
    // What sws_ was made for, when threaded (the cached-context call makes
    // only single-threaded contexts).
    int key_[6] = {};
};

} // namespace ravelmoss::av::pixels
