/*
 * Cuts a fixed length of silence into successive buffers, with position_ carrying the progress
 * between calls.
 */
#include "core/pipeline/SilenceGenerator.h"

#include <algorithm>

namespace ravelmoss {

std::optional<av::AudioSampleBuffer> SilenceGenerator::next()
{
    if (position_ >= totalFrames_)
        return std::nullopt;
    // With 10000 frames in all, successive counts are 4800, 4800 and 400.
    const std::int64_t count = std::min(totalFrames_ - position_, framesPerBuffer);
    av::AudioSampleBuffer buffer;
    buffer.format = {sampleRate_, 2, av::SampleFormat::int16};
    buffer.start = position_;
    buffer.int16Samples.assign(std::size_t(count * 2), 0);
    position_ += count;
    return buffer;
}

} // namespace ravelmoss
