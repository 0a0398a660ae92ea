/*
 * Recognises nv12 and p010 pictures of a given size and splits their interleaved chroma into
 * separate Cb and Cr planes, copying luma unless told not to. The check comes first: the unpacking
 * takes anything but p010 for 8-bit and writes into planes the frame must already have.
 */
#include "platform/av/internal/SemiPlanar.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>

namespace ravelmoss::av {

bool isSemiPlanarOfSize(const image::PixelBuffer& picture, int width, int height)
{
    const auto f = picture.format();
    return (f == image::PixelFormat::nv12 || f == image::PixelFormat::p010) && picture.width() == width &&
           picture.height() == height && picture.stride(0) > 0 && picture.stride(1) > 0;
}

void unpackSemiPlanar(const image::PixelBuffer& in, AVFrame* out, bool chromaOnly)
{
    const bool ten = in.format() == image::PixelFormat::p010;
    const int w = in.width(), h = in.height();
    // Copied row by row, as the strides of picture and frame may differ.
    for (int y = 0; y < h && !chromaOnly; ++y) {
        const uint8_t* row = in.row(0, y);
        uint8_t* o = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        if (!ten) {
            std::memcpy(o, row, size_t(w));
            continue;
        }
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        auto* o16 = reinterpret_cast<uint16_t*>(o);
        // p010 holds ten bits at the top of each word: 60160 >> 6 gives 940.
        for (int x = 0; x < w; ++x)
            o16[x] = uint16_t(r16[x] >> 6);
    }
    // The loops below read two samples for each step of cw, so it counts Cb, Cr pairs.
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

} // namespace ravelmoss::av
