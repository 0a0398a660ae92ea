#include "platform/av/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss::av {

std::vector<int16_t> toInt16(std::span<const float> samples)
{
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        float v = samples[i];
        if (std::isnan(v))
            v = 0;
        long scaled = std::lround(double(v) * 32767.0);
        out[i] = int16_t(std::clamp<long>(scaled, -32768, 32767));
    }
    return out;
}

std::vector<float> toFloat(std::span<const int16_t> samples)
{
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = float(samples[i]) / 32768.0f;
    return out;
}

std::vector<float> convertChannels(std::span<const float> samples, int fromChannels, int toChannels)
{
    if (fromChannels == toChannels || fromChannels <= 0 || toChannels <= 0)
        return {samples.begin(), samples.end()};
    size_t frames = samples.size() / size_t(fromChannels);
    std::vector<float> out(frames * size_t(toChannels));
    for (size_t f = 0; f < frames; ++f) {
        const float* in = samples.data() + f * size_t(fromChannels);
        float* o = out.data() + f * size_t(toChannels);
        if (fromChannels == 1) {
            for (int c = 0; c < toChannels; ++c)
                o[c] = in[0];
        } else if (toChannels == 1) {
            float sum = 0;
            for (int c = 0; c < fromChannels; ++c)
                sum += in[c];
            o[0] = sum / float(fromChannels);
        } else {
            for (int c = 0; c < toChannels; ++c)
                o[c] = c < fromChannels ? in[c] : 0.0f;
        }
    }
    return out;
}

std::vector<uint8_t> encodePCM(std::span<const float> samples, SampleFormat format)
{
    std::vector<uint8_t> bytes;
    if (format == SampleFormat::int16) {
        auto ints = toInt16(samples);
        bytes.resize(ints.size() * 2);
        for (size_t i = 0; i < ints.size(); ++i) {
            auto u = uint16_t(ints[i]);
            bytes[2 * i] = uint8_t(u & 0xff);
            bytes[2 * i + 1] = uint8_t(u >> 8);
        }
        return bytes;
    }
    bytes.resize(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size()); // x86-64 and arm64 are little-endian
    return bytes;
}

} // namespace ravelmoss::av
