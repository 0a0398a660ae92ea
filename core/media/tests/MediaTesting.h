#pragma once

// What the media tests share: a temporary folder per test, tiny movies made
// with FFmpeg's libraries, sound files, and measurements of decoded frames.

#include "core/media/LoadedMedia.h"
#include "core/media/MediaImporter.h"
#include "platform/av/AssetReader.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace ravelmoss::mediatest {

namespace fs = std::filesystem;

class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "ravelmoss-media-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }
    // The files directly in a folder, by name.
    static std::vector<std::string> names(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code status;
        for (const auto& entry : fs::directory_iterator(folder, status))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

// Six frames of HDR: HEVC Main 10 with BT.2020 primaries and the HLG curve.
inline av::fixtures::Movie hlgMovie()
{
    av::fixtures::Movie wanted;
    wanted.encoder = "libx265";
    wanted.pixelFormat = "yuv420p10le";
    wanted.primaries = "bt2020";
    wanted.transfer = "arib-std-b67";
    wanted.matrix = "bt2020nc";
    wanted.frameCount = 6;
    return wanted;
}

inline std::string movie(const Folder& folder, const std::string& name, const av::fixtures::Movie& wanted)
{
    const std::string path = (folder / name).string();
    const std::string failure = av::fixtures::write(path, wanted);
    EXPECT_EQ(failure, "") << name;
    return path;
}

// 16-bit PCM WAV; `sample(frame)` in -1…1 on every channel.
inline std::string wav(const Folder& folder, const std::string& name, int channels, std::int64_t frames,
                       const std::function<double(std::int64_t)>& sample, std::uint32_t rate = 48000)
{
    const std::string path = (folder / name).string();
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(std::uint16_t(channels));
    put32(rate);
    put32(rate * std::uint32_t(channels) * 2u);
    put16(std::uint16_t(channels * 2));
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            put16(std::uint16_t(std::int16_t(std::lround(std::clamp(sample(f), -1.0, 1.0) * 32767.0))));
    return path;
}

inline void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A disk that fills, for as long as it lives: files of this process can't
// grow past `bytes` (the system's "file too large", which writers hear as a
// full disk), and the signal that would bring is ignored, as a full disk
// sends none. Whatever held before comes back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN))
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before_), 0);
        rlimit small = before_;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_ {};
    void (*signal_)(int);
};

inline void setModificationTime(const fs::path& path, std::int64_t seconds, long nanoseconds)
{
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline LoadedMediaRef open(const std::string& path, UUID id = UUID::random())
{
    auto loaded = MediaImporter::load(path, id);
    EXPECT_TRUE(loaded.ok()) << path << ": " << (loaded.ok() ? "" : errorDescription(loaded.error()));
    return loaded.ok() ? *loaded : nullptr;
}

struct DecodedFrame {
    double time = 0;      // presentation start, seconds
    double mean = 0;      // mean of the first plane's 8-bit codes
    int width = 0, height = 0;
};

// Every frame of a video file's first video track: its time and the mean of
// its luma (nv12) codes.
inline std::vector<DecodedFrame> decodeFrames(const LoadedMedia& media)
{
    std::vector<DecodedFrame> frames;
    auto reader = av::AssetReader::make(media.asset);
    auto output = reader->addOutput(
        av::AssetReaderOutput::track(media.asset, media.videoTrack->trackID, image::PixelFormat::nv12));
    if (!output || !reader->startReading())
        return frames;
    while (auto frame = (*output)->copyNextVideoFrame()) {
        const auto& buffer = frame->buffer;
        double sum = 0;
        for (int y = 0; y < buffer.height(); ++y)
            for (int x = 0; x < buffer.width(); ++x)
                sum += buffer.row(0, y)[x];
        frames.push_back({frame->presentation.start.seconds(), sum / (buffer.width() * buffer.height()), buffer.width(),
                          buffer.height()});
    }
    return frames;
}

} // namespace ravelmoss::mediatest
