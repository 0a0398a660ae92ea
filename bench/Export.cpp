// Export: a cut-only 1080p30 project of three 10 s clips written by the
// exporter against the ffmpeg command line concatenating and encoding the
// same clips with the same settings (H.264 High through x264's "medium"
// preset at the suggested bit rate, a key frame every second, AAC stereo at
// 256 kb/s). The figure is ffmpeg's time over ours, measured in this one
// run (above 1: ours is faster).
//
// Two figures: with the movie's own compositor (which hands a plain cut's
// decoded frame on undrawn), and with a stand-in compositor that only hands
// each clip's decoded frame through, which measures what export adds around
// the compositor: decoding by composition time, the two pumps, encoding and
// muxing. Processor seconds are printed beside the wall-clock figures: on a
// machine shared with other work they move far less.

#include "core/media/MediaImporter.h"
#include "base/CpuCount.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/RenderInstruction.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravelmoss;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds (user and system) of this process, or of its finished
// children: on a shared machine these move far less than wall time does.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class PassThroughCompositor : public av::VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::yuv420p; }
    void startVideoCompositionRequest(std::shared_ptr<av::AsynchronousVideoCompositionRequest> request) override
    {
        const auto* instruction = dynamic_cast<const RenderInstruction*>(request->videoCompositionInstruction().get());
        if (instruction && !instruction->layers().empty())
            if (auto track = instruction->layers().front().sourceTrack())
                if (auto frame = request->sourceFrameByTrackID(*track))
                    return request->finishWithComposedVideoFrame(frame);
        request->finishWithError({"PassThroughCompositor", 1});
    }
    void cancelAllPendingVideoCompositionRequests() override {}
};

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-export-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Project project(1920, 1080, 30);
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(project);
    std::printf("Export: three 10 s clips of 1920x1080 at 30 fps, H.264 High at %lld b/s, x264 preset medium, %d cores\n",
                static_cast<long long>(bitRate), ravelmoss::usableCores());

    const char* patterns[] = {"testsrc2", "smptehdbars", "rgbtestsrc"};
    std::vector<std::string> clips;
    for (int i = 0; i < 3; ++i) {
        const std::string clip = (folder / ("clip" + std::to_string(i) + ".mov")).string();
        if (run(std::string("ffmpeg -y -f lavfi -i ") + patterns[i] + "=s=1920x1080:r=30:d=10 -f lavfi -i sine=f=" +
                std::to_string(300 + 100 * i) + ":r=48000:d=10 -ac 2 -c:v libx264 -preset ultrafast -crf 16 "
                "-pix_fmt yuv420p -g 30 -c:a aac -b:a 192k -shortest " + clip) != 0) {
            std::printf("Export: could not make the clips with ffmpeg\n");
            return 1;
        }
        clips.push_back(clip);
    }

    const std::string list = (folder / "list.txt").string();
    {
        std::ofstream out(list);
        for (const auto& clip : clips)
            out << "file '" << clip << "'\n";
    }
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    const int rc = run("ffmpeg -y -f concat -safe 0 -i " + list + " -c:v libx264 -preset medium -profile:v high -b:v " +
                       std::to_string(bitRate) + " -g 30 -pix_fmt yuv420p -c:a aac -b:a 256k -ar 48000 -ac 2 " +
                       (folder / "ffmpeg.mov").string());
    const double baseline = seconds(start);
    const double baselineCPU = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    if (rc != 0)
        std::printf("ffmpeg concat failed\n");
    std::printf("ffmpeg concat + encode: %.2f s (%.1f fps), %.1f processor seconds\n", baseline, 900 / baseline,
                baselineCPU);

    MediaSources sources;
    for (const auto& clip : clips) {
        MediaItem item;
        item.id = UUID::random();
        item.kind = MediaKind::video;
        item.path = clip;
        item.pixelWidth = 1920;
        item.pixelHeight = 1080;
        item.duration = 10;
        item.hasAudio = true;
        auto loaded = MediaImporter::load(clip, item.id);
        if (!loaded) {
            std::printf("Export: %s\n", errorDescription(loaded.error()).c_str());
            return 1;
        }
        sources.media.set(item.id, *loaded);
        project.media.append(item);
        project.clips.append(Clip(UUID::random(), item.id, 0, 300));
    }

    // Once with the movie's own compositor, once handing frames through.
    for (bool passThrough : {false, true}) {
        start = std::chrono::steady_clock::now();
        cpuStart = cpuSeconds(RUSAGE_SELF);
        auto built = CompositionBuilder::build(project, sources);
        if (!built) {
            std::printf("Export: %s\n", built.error().message().c_str());
            return 1;
        }
        if (passThrough) {
            auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
            video->customVideoCompositorFactory = [] { return std::make_shared<PassThroughCompositor>(); };
            built->videoComposition = video;
        }
        ExportSettings settings;
        settings.videoBitRate = bitRate;
        Exporter exporter(*built, project, settings, (folder / "ours.mov").string());
        auto done = exporter.exportMovie({});
        const double ours = seconds(start);
        const double oursCPU = cpuSeconds(RUSAGE_SELF) - cpuStart;
        if (!done) {
            std::printf("Export: %s\n", done.error().errorDescription().c_str());
            return 1;
        }
        std::printf("CompositionBuilder::build + Exporter::exportMovie, %s: %.2f s (%.1f fps), ratio %.2f; "
                    "%.1f processor seconds, ratio %.2f\n",
                    passThrough ? "frames handed through" : "the movie's compositor", ours, 900 / ours, baseline / ours,
                    oursCPU, baselineCPU / oursCPU);
    }
    fs::remove_all(folder);
    return rc == 0 ? 0 : 1;
}
