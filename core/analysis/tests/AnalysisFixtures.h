#pragma once

// Sound files the tests make at run time: tones written as WAV, and speech
// spoken by espeak-ng into a WAV.

#include "base/UUID.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaImporter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace ravelmoss::testing {

// A fresh folder removed at the end of the test.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder()
    {
        path = std::filesystem::temp_directory_path() / ("ravelmoss-analysis-" + UUID::random().string());
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Mono 16-bit PCM WAV of `seconds` at `rate`, sample i = f(i / rate).
inline void writeWAV(const std::string& file, int rate, double seconds, const std::function<double(double)>& f)
{
    const auto count = static_cast<std::uint32_t>(std::llround(seconds * rate));
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(count * 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double v = std::clamp(f(double(i) / rate), -1.0, 1.0);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    }
}

inline std::function<double(double)> tone(double hertz, double amplitude)
{
    return [=](double t) { return amplitude * std::sin(2 * std::numbers::pi * hertz * t); };
}

// espeak-ng speaks `sentence` into `file`, with a pause of 120 ms between
// words; false when it isn't installed.
inline bool speak(const std::string& file, const std::string& sentence, int wordsPerMinute)
{
    const std::string command = "espeak-ng -v en-us -g 12 -s " + std::to_string(wordsPerMinute) + " -w '" + file + "' '" +
                                sentence + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

inline LoadedMediaRef load(const std::string& file)
{
    auto loaded = MediaImporter::load(file, UUID::random());
    return loaded ? *loaded : nullptr;
}

// A sine tone written as "tone.wav" in the folder and loaded; null when it
// can't be loaded.
inline LoadedMediaRef toneFile(const TemporaryFolder& folder, int rate, double seconds, double hertz, double amplitude)
{
    const auto wav = folder.file("tone.wav");
    writeWAV(wav, rate, seconds, tone(hertz, amplitude));
    return load(wav);
}

} // namespace ravelmoss::testing
