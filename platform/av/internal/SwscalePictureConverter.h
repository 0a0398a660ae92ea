#pragma once

#include "platform/av/internal/PictureConverter.h"
#include "platform/av/internal/PixelConverter.h"

namespace ravelmoss::av {

// Converts any picture on the CPU with swscale, sliced across threads: RGB to
// the file's matrix (BT.709 when untagged), linear floating-point RGB encoded
// with the file's curve on the way; YCbCr keeps its own matrix and is scaled
// or repacked.
class SwscalePictureConverter final : public PictureConverter {
public:
    explicit SwscalePictureConverter(const EncoderPictureFormat& format);

    bool accepts(const image::PixelBuffer& picture) const override;
    bool convert(const image::PixelBuffer& picture, AVFrame* frame) override;

private:
    EncoderPictureFormat format_;
    pixels::PixelConverter converter_;
};

} // namespace ravelmoss::av
