#pragma once

// How the asset writer's video encoder turns a picture into a frame of its
// own format (it names FFmpeg's frame).

#include "platform/av/AssetWriter.h"
#include "platform/image/PixelBuffer.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <memory>
#include <optional>

struct AVFrame;

namespace ravelmoss::av {

// The frames a video encoder takes: its pixel format and size, and the
// file's colour tags, which say what RGB pictures are converted to.
struct EncoderPictureFormat {
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int width = 0;
    int height = 0;
    std::optional<VideoColorProperties> colorProperties;

    bool hlg() const
    {
        return colorProperties && colorProperties->transfer == image::TransferFunction::hlg;
    }
    bool operator==(const EncoderPictureFormat&) const = default;
};

// Converts pictures into frames of the encoder's format. One thread at a
// time: the video encoder's conversion queue.
class PictureConverter {
public:
    virtual ~PictureConverter() = default;

    // Whether this converter can make what the file asks for from `picture`.
    virtual bool accepts(const image::PixelBuffer& picture) const = 0;

    // Into `frame`, which has the encoder's format and size and its planes
    // allocated. False when the picture couldn't be converted.
    virtual bool convert(const image::PixelBuffer& picture, AVFrame* frame) = 0;

    // The converter of the RGB pictures the GPU could take, as `conversion`
    // asks; none for `cpu`, where `cpu` converts them with everything else.
    // `cpu` is the converter that takes every picture, and outlives this one.
    static std::unique_ptr<PictureConverter> forRGB(PictureConversion conversion, const EncoderPictureFormat& format,
                                                    PictureConverter& cpu);
};

} // namespace ravelmoss::av
