// Reversed copies: the media layer's reversed-copy writer against the ffmpeg
// command line's reverse filter on the same 10 s 1080p30 clip, both encoding
// HEVC with x265's "fast" preset at the copy's bit rate (width × height × fps
// × 0.3). ffmpeg holds the whole clip in memory to reverse it; the writer
// reads half-second chunks backwards. The figure is ffmpeg's time over ours,
// measured in this one run (above 1: ours is faster).

#include "core/media/MediaImporter.h"
#include "base/CpuCount.h"
#include "core/media/ReversedMedia.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ravelmoss;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-reverse-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string clip = (folder / "clip.mov").string();
    const std::int64_t bitRate = ReversedMedia::bitRate({{1920, 1080}, {}, 30, {}});
    std::printf("Reversed copy: 10 s of 1920x1080 at 30 fps, HEVC at %lld b/s, x265 preset fast, %d cores\n",
                static_cast<long long>(bitRate), ravelmoss::usableCores());
    if (run("ffmpeg -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 -preset ultrafast -crf 16 "
            "-pix_fmt yuv420p -g 30 " + clip) != 0) {
        std::printf("Reversed copy: could not make the clip with ffmpeg\n");
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    const int rc = run("ffmpeg -y -i " + clip + " -vf reverse -an -c:v libx265 -preset fast -b:v " +
                       std::to_string(bitRate) + " -x265-params log-level=error " + (folder / "ffmpeg.mov").string());
    const double baseline = seconds(start);
    if (rc != 0)
        std::printf("ffmpeg -vf reverse failed\n");
    std::printf("ffmpeg -vf reverse: %.2f s (%.1f fps)\n", baseline, 300 / baseline);

    auto source = MediaImporter::load(clip, UUID::random());
    if (!source) {
        std::printf("Reversed copy: %s\n", errorDescription(source.error()).c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    auto copy = ReversedMedia::make(*source, folder / "Reversed");
    const double ours = seconds(start);
    if (!copy) {
        std::printf("Reversed copy: %s\n", errorDescription(copy.error()).c_str());
        return 1;
    }
    std::printf("ReversedMedia::make: %.2f s (%.1f fps), ratio %.2f\n", ours, 300 / ours, baseline / ours);
    fs::remove_all(folder);
    return rc == 0 ? 0 : 1;
}
