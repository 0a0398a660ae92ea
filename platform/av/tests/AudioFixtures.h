#pragma once

// Fixtures the audio, reader and writer tests make at run time: WAV files of
// generated sound, a temporary folder, and measurements of what comes back.

#include "platform/av/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ravelmoss::av::testing {

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ravelmoss-av-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Signed 16-bit PCM WAV; `sample(frame, channel)` in -1…1.
inline void writeWav(const std::string& path, int rate, int channels, int64_t frames,
                     const std::function<double(int64_t, int)>& sample)
{
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t dataBytes = uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(uint16_t(channels));
    put32(uint32_t(rate));
    put32(uint32_t(rate) * uint32_t(channels) * 2u);
    put16(uint16_t(channels * 2));
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            double v = std::clamp(sample(f, c), -1.0, 1.0);
            put16(uint16_t(int16_t(std::lround(v * 32767.0))));
        }
}

inline std::function<double(int64_t, int)> tone(double frequency, double amplitude, int rate)
{
    return [=](int64_t f, int) { return amplitude * std::sin(2.0 * M_PI * frequency * double(f) / rate); };
}

// Frequency from rising zero crossings of one channel over [from, to) frames.
inline double measuredFrequency(const std::vector<float>& samples, int channels, int channel, int64_t from, int64_t to,
                                int rate = 48000)
{
    int64_t first = -1, crossings = 0;
    double firstAt = 0, lastAt = 0;
    for (int64_t f = from + 1; f < to; ++f) {
        float a = samples[size_t((f - 1) * channels + channel)];
        float b = samples[size_t(f * channels + channel)];
        if (a < 0 && b >= 0) {
            double at = double(f - 1) + double(-a) / double(b - a);
            if (first < 0) {
                first = f;
                firstAt = at;
            }
            lastAt = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * rate / (lastAt - firstAt);
}

inline double rms(const std::vector<float>& samples, int channels, int channel, int64_t from, int64_t to)
{
    double sum = 0;
    int64_t n = 0;
    for (int64_t f = std::max<int64_t>(from, 0); f < to && size_t(f * channels + channel) < samples.size(); ++f, ++n)
        sum += double(samples[size_t(f * channels + channel)]) * samples[size_t(f * channels + channel)];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// The largest difference between two readings of a sound over the 48 kHz
// frames [from, to) of the stream's time, on the first channel; frames that
// either lacks count as a difference of 1.
inline double largestDifference(const AudioBuffer& a, const AudioBuffer& b, int64_t from, int64_t to)
{
    const auto at = [](const AudioBuffer& buffer, int64_t frame) -> double {
        const int64_t i = frame - buffer.start;
        if (i < 0 || i >= buffer.frames())
            return NAN;
        return buffer.samples[size_t(i * buffer.channels)];
    };
    double most = 0;
    for (int64_t f = from; f < to; ++f) {
        const double d = std::fabs(at(a, f) - at(b, f));
        most = std::max(most, std::isnan(d) ? 1.0 : d);
    }
    return most;
}

} // namespace ravelmoss::av::testing
