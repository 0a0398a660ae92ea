#pragma once

#include "platform/av/internal/GPUPictureConverter.h"

#include <future>
#include <optional>

namespace ravelmoss::av {

// Converts RGB pictures the way that is faster on this machine: a GPU is far
// faster than swscale, while a software renderer (llvmpipe) is slower than
// swscale's threads, as both take the cores the encoder needs. The first
// pictures are timed both ways: the CPU's first, while a tiny picture
// compiles the GPU's programs aside, then the GPU's; the faster converts the
// rest. A GPU that fails hands over to the CPU for the rest of the write.
class MeasuredPictureConverter final : public PictureConverter {
public:
    // `cpu` outlives this converter.
    MeasuredPictureConverter(const EncoderPictureFormat& format, PictureConverter& cpu);

    bool accepts(const image::PixelBuffer& picture) const override;
    bool convert(const image::PixelBuffer& picture, AVFrame* frame) override;

private:
    // Whether the GPU converts the next picture.
    bool gpuForNextPicture(const image::PixelBuffer& picture);

    static constexpr int kCPUTrials = 3; // the first pays for setting up: not counted

    PictureConverter& cpu_;
    GPUPictureConverter gpu_;
    std::future<bool> warmUp_;
    bool gpuWarm_ = false;
    bool gpuFailed_ = false;
    std::optional<bool> gpuChosen_;
    int cpuTrials_ = 0;
    double cpuSeconds_ = 0;
    int gpuTrials_ = 0;
};

} // namespace ravelmoss::av
