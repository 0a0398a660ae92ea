#pragma once

#include "platform/av/internal/PictureConverter.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"

#include <future>

namespace ravelmoss::av {

// Converts RGB pictures to YCbCr on the GPU: the image framework decodes the
// picture by its tags and encodes it for the file. Its output makes the sRGB
// curve with the BT.709 matrix (SDR) or HLG with the BT.2020 matrix, in the
// limited range, at the picture's own size: pictures that need another
// matrix, PQ or scaling are not accepted.
class GPUPictureConverter final : public PictureConverter {
public:
    explicit GPUPictureConverter(const EncoderPictureFormat& format);
    ~GPUPictureConverter() override;

    bool accepts(const image::PixelBuffer& picture) const override;
    // False when the GPU can't render (no device, a program that didn't
    // compile).
    bool convert(const image::PixelBuffer& picture, AVFrame* frame) override;

    // Compiles the programs for pictures like `like` on a queue of its own,
    // so that the caller converts some other way meanwhile; the future tells
    // whether the GPU conversion works. Invalid when it couldn't start.
    std::future<bool> warmUp(const image::PixelBuffer& like);

private:
    EncoderPictureFormat format_;
    image::ImageContext context_{image::ImageContext::Options{gpu::Lane::exporting, 8192.0 * 8192.0}};
    // Declared after the context it renders with: destroyed first, so a
    // warm-up still running ends before the context goes.
    foundation::SerialQueue warmUps_{"AssetWriter.gpuWarmUp"};
};

} // namespace ravelmoss::av
