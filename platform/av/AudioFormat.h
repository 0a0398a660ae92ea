#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ravelmoss::av {

// Every audio path of the framework runs at one rate: decoders resample to it,
// the mix sums at it and the writer encodes from it.
inline constexpr int kAudioSampleRate = 48000;

enum class SampleFormat {
    float32, // 32-bit float, nominal range -1…1
    int16,   // signed 16-bit
};

// The shape of interleaved PCM: rate, channel count (1 or 2) and sample type.
// (An asset track's coded format is AudioFormat, with the track.)
struct PCMFormat {
    int sampleRate = kAudioSampleRate;
    int channels = 2;
    SampleFormat sampleFormat = SampleFormat::float32;

    int bytesPerFrame() const { return channels * (sampleFormat == SampleFormat::int16 ? 2 : 4); }

    bool operator==(const PCMFormat&) const = default;
};

// Interleaved float samples at 48 kHz: what decoders, effects and the mix hand
// each other. `start` is the position of the first frame in 48 kHz frames of
// whatever timeline the buffer belongs to.
struct AudioBuffer {
    int channels = 2;
    int64_t start = 0;
    std::vector<float> samples;

    int64_t frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }

    bool operator==(const AudioBuffer&) const = default;
};

// Float to signed 16-bit with rounding and clipping: values beyond ±1 clip
// instead of wrapping around.
std::vector<int16_t> toInt16(std::span<const float> samples);
std::vector<float> toFloat(std::span<const int16_t> samples);

// Interleaved channel conversion: mono → stereo copies the channel; stereo →
// mono averages the two (so that a centred voice keeps its level).
std::vector<float> convertChannels(std::span<const float> samples, int fromChannels, int toChannels);

// Raw bytes of interleaved PCM in the given format, little-endian.
std::vector<uint8_t> encodePCM(std::span<const float> stereoOrMono, SampleFormat format);

} // namespace ravelmoss::av
