/*
 * Sends each picture to the GPU or CPU converter and times early calls to settle which keeps the
 * job. While the GPU warms up, the CPU converts; then the GPU takes two pictures, and the second
 * decides. If the GPU fails, the CPU converts that same picture.
 */
#include "platform/av/internal/MeasuredPictureConverter.h"

#include <chrono>

namespace ravelmoss::av {

MeasuredPictureConverter::MeasuredPictureConverter(const EncoderPictureFormat& format, PictureConverter& cpu)
    : cpu_(cpu), gpu_(format)
{
}

bool MeasuredPictureConverter::accepts(const image::PixelBuffer& picture) const { return gpu_.accepts(picture); }

bool MeasuredPictureConverter::gpuForNextPicture(const image::PixelBuffer& picture)
{
    if (gpuFailed_)
        return false;
    if (gpuChosen_)
        return *gpuChosen_;
    if (gpuWarm_)
        return true;
    if (!warmUp_.valid())
        warmUp_ = gpu_.warmUp(picture);
    // The zero wait only polls: if the warm-up is slow, the CPU carries on past its trials,
    // uncounted, until the result is ready.
    if (cpuTrials_ < kCPUTrials || !warmUp_.valid() ||
        warmUp_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    if (!warmUp_.get()) {
        gpuFailed_ = true;
        gpuChosen_ = false;
        return false;
    }
    gpuWarm_ = true;
    return true;
}

bool MeasuredPictureConverter::convert(const image::PixelBuffer& picture, AVFrame* frame)
{
    const bool timed = !gpuChosen_;
    const auto began = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    if (gpuForNextPicture(picture)) {
        if (gpu_.convert(picture, frame)) {
            // The GPU's first full-size picture sets up its textures: the
            // second is timed against the CPU's.
            if (timed && gpuTrials_++ > 0)
                gpuChosen_ = elapsed() * (kCPUTrials - 1) < cpuSeconds_;
            return true;
        }
        // No device, a program that didn't compile: it stays so for this
        // write.
        gpuFailed_ = true;
        gpuChosen_ = false;
    }
    if (!cpu_.convert(picture, frame))
        return false;
    if (timed && !gpuFailed_ && cpuTrials_ < kCPUTrials) {
        // cpuSeconds_ ends up holding two pictures, hence the GPU's single time is doubled before
        // comparing: 10 ms against a sum of 30 ms gives 20 < 30, so the GPU is chosen.
        if (cpuTrials_ > 0)
            cpuSeconds_ += elapsed();
        ++cpuTrials_;
    }
    return true;
}

} // namespace ravelmoss::av
