// Decoding speed of the audiovisual framework, as ratios against baselines
// measured in the same run:
//  - sequential frame fetch through FrameSource against FFmpeg's own command
//    line decoding the same clip with the same thread count (throughput ratio;
//    the target is at least 0.8);
//  - random access to 50 scattered frames: the median time of one access
//    against the time to decode one GOP from its key frame.
// The clip (1080p30 H.264, 10 s, a key frame every second) is made with the
// ffmpeg command line in a temporary folder.

#include "platform/av/FrameSource.h"
#include "platform/foundation/MediaBudget.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::av;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main()
{
    const auto folder = std::filesystem::temp_directory_path() / ("ravelmoss-bench-av-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string clip = (folder / "clip.mp4").string();
    if (run("ffmpeg -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 -c:v libx264 -preset veryfast -g 30 -bf 2 "
            "-pix_fmt yuv420p " + clip) != 0) {
        std::fprintf(stderr, "AV: could not make the clip with ffmpeg\n");
        return 1;
    }
    const int threads = foundation::MediaBudget::shared().decodeThreads(false);
    const int frames = 300;


    auto opened = Asset::open(clip);
    if (!opened) {
        std::fprintf(stderr, "AV: %s\n", opened.error().message().c_str());
        return 1;
    }
    const std::shared_ptr<const Asset> asset = *opened;
    const std::int32_t track = asset->tracks(MediaType::video).at(0)->trackID;

    // Sequential fetch with fresh decoders against FFmpeg decoding the whole
    // clip, alternating so that both see the same load; best of five each.
    double sequential = 1e9, baseline = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto ffmpegStart = Clock::now();
        run("ffmpeg -threads " + std::to_string(threads) + " -i " + clip + " -f null -");
        baseline = std::min(baseline, secondsSince(ffmpegStart));
        FrameSource source(FrameSource::Use::playback);
        const auto start = Clock::now();
        for (int f = 0; f < frames; ++f) {
            if (!source.frame(asset, track, Time(f, 30))) {
                std::fprintf(stderr, "AV: frame %d failed\n", f);
                return 1;
            }
        }
        sequential = std::min(sequential, secondsSince(start));
    }

    // One GOP: frames 150..179 from a fresh scrubbing decoder.
    double gop = 1e9;
    for (int i = 0; i < 3; ++i) {
        FrameSource source(FrameSource::Use::scrubbing);
        (void)source.frame(asset, track, Time(0, 30)); // opens the decoder and reads the index
        const auto start = Clock::now();
        for (int f = 150; f < 180; ++f)
            (void)source.frame(asset, track, Time(f, 30));
        gop = std::min(gop, secondsSince(start));
    }

    // 50 scattered frames through one scrubbing source.
    std::mt19937 random(11);
    std::vector<double> accesses;
    {
        FrameSource source(FrameSource::Use::scrubbing);
        (void)source.frame(asset, track, Time(0, 30));
        for (int i = 0; i < 50; ++i) {
            const int f = int(random() % frames);
            const auto start = Clock::now();
            (void)source.frame(asset, track, Time(f, 30));
            accesses.push_back(secondsSince(start));
        }
    }
    std::sort(accesses.begin(), accesses.end());
    const double median = (accesses[24] + accesses[25]) / 2;

    std::printf("cores %d, decoder threads %d\n", foundation::MediaBudget::shared().cores, threads);
    std::printf("sequential 1080p30 fetch: %.1f fps, ffmpeg -threads %d: %.1f fps, throughput ratio %.2f (target >= 0.8)\n",
                frames / sequential, threads, frames / baseline, baseline / sequential);
    std::printf("random access: median %.1f ms, one GOP decode %.1f ms, ratio %.2f\n", median * 1e3, gop * 1e3,
                median / gop);
    std::filesystem::remove_all(folder);
    return 0;
}
