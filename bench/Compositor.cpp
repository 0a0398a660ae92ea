// Compositor: frames per second of the video compositor drawing a 1080p30
// project of two 4 s clips under one picture-in-picture overlay (rounded
// corners, a border and a shadow), against decoding the same source frames
// alone. The ratio (decoding over drawing) is what compositing costs on top
// of decoding: 1.0 would be free. Decoding runs one frame after another;
// drawing keeps three frames in flight, as the exporter's reader asks for
// them (the player draws four ahead), and once more one frame after
// another; the same at the viewer's 960×540 preview size. Then the same two
// clips joined by a one-second cross dissolve and by an optical dissolve,
// only the frames of the join, drawn into BGRA frames as the viewer's
// preview asks, at full and preview size.
//
// Where the processor time goes: each line splits the drawing's processor
// time a frame between the software renderer's rasterizer threads, the GPU
// device thread and the rest (decoding, building, planning), and says for
// how much of the wall time the rasterizer threads had work (running, or
// ready and waiting for a core): on a machine that others load too, that
// share, unlike frames per second, says whether the pipeline feeds the
// rasterizers or makes them wait.
//
// An argument runs only the measurements whose line contains it (for a
// profiler): "Compositor 960x540".

#include "core/media/MediaImporter.h"
#include "base/CpuCount.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/FrameSource.h"
#include "platform/av/VideoCompositionRenderer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

// Processor time of the whole process (every thread, the software
// renderer's too), in seconds: unlike the wall clock, it hardly depends on
// what else the machine runs.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// Per-thread scheduler figures of this process, from /proc: processor time
// and time spent ready to run but waiting for a core, in seconds.
struct ThreadTimes {
    std::string name;
    double running = 0, waiting = 0;
};

std::map<int, ThreadTimes> threadTimes()
{
    std::map<int, ThreadTimes> out;
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        ThreadTimes t;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, t.name);
        std::ifstream sched(entry.path() / "schedstat");
        double run = 0, wait = 0;
        if (!(sched >> run >> wait)) continue;
        t.running = run / 1e9;
        t.waiting = wait / 1e9;
        out[std::stoi(entry.path().filename().string())] = t;
    }
    return out;
}

// What the threads did between two snapshots, grouped.
struct ThreadSplit {
    double rasterizers = 0, device = 0, rest = 0; // processor seconds
    double rasterizerWork = 0;                    // share of the wall time the rasterizers had work
    int rasterizerThreads = 0;
};

ThreadSplit split(const std::map<int, ThreadTimes>& before, const std::map<int, ThreadTimes>& after, double wall)
{
    ThreadSplit s;
    double worked = 0;
    for (const auto& [tid, t] : after) {
        const auto old = before.find(tid);
        const double running = t.running - (old != before.end() ? old->second.running : 0);
        const double waiting = t.waiting - (old != before.end() ? old->second.waiting : 0);
        if (t.name.rfind("llvmpipe", 0) == 0) {
            s.rasterizers += running;
            worked += running + waiting;
            ++s.rasterizerThreads;
        } else if (t.name == "gpu-device") {
            s.device += running;
        } else {
            s.rest += running;
        }
    }
    if (s.rasterizerThreads > 0 && wall > 0) s.rasterizerWork = worked / (wall * s.rasterizerThreads);
    return s;
}

// Draws `frames` keeping up to `inFlight` requests started ahead of the one
// waited for; returns the number that failed.
int draw(av::VideoCompositionRenderer& renderer, const std::vector<std::int64_t>& frames, int inFlight)
{
    std::mutex lock;
    std::condition_variable finished;
    int pending = 0, failures = 0;
    for (const std::int64_t f : frames) {
        {
            std::unique_lock guard(lock);
            finished.wait(guard, [&] { return pending < inFlight; });
            ++pending;
        }
        renderer.render(Time(f, 30), [&](Result<image::PixelBuffer, av::VideoRenderFailure> drawn) {
            std::lock_guard guard(lock);
            if (!drawn) ++failures;
            --pending;
            finished.notify_all();
        });
    }
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return pending == 0; });
    return failures;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The measurements to run: those whose label and size contain this.
std::string only;


// The frames of the project (only those of a transition or a duplicate-print
// passage when `joinsOnly`): the source frames each span requires decoded
// alone, then decoded and composited, one after another as a preview or an
// export asks. Prints both rates and their ratio; returns the number of
// frames that failed.
int measure(const char* label, const Project& project, const MediaSources& sources, bool joinsOnly,
            std::optional<image::PixelFormat> wanted, int width = 1920)
{
    auto built = CompositionBuilder::build(project, sources);
    if (!built) {
        std::printf("Compositor: %s\n", built.error().message().c_str());
        return 1;
    }
    auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
    VideoCompositor::useCompositor(*video, VideoCompositor::Mode::sdr);
    video->renderWidth = width;
    video->renderHeight = width * 9 / 16;
    const std::string line = std::string(label) + ", " + std::to_string(video->renderWidth) + "x" +
                             std::to_string(video->renderHeight);
    if (line.find(only) == std::string::npos) return 0;
    std::vector<std::int64_t> frames;
    for (std::int64_t f = 0; f < std::int64_t(std::llround(built->duration.seconds() * 30)); ++f) {
        const auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(video->instructionAt(Time(f, 30)));
        if (!joinsOnly || (instruction && (instruction->transition() || instruction->dupe()))) frames.push_back(f);
    }
    const double count = double(frames.size());

    av::FrameSource decoder(av::FrameSource::Use::playback);
    auto start = std::chrono::steady_clock::now();
    double cpu = processorSeconds();
    for (const std::int64_t f : frames) {
        const Time t(f, 30);
        const auto instruction = video->instructionAt(t);
        if (!instruction) continue;
        if (auto required = instruction->requiredSourceTrackIDs()) decoder.frames(*built->composition, *required, t);
    }
    const double decoding = seconds(start);
    const double decodingCPU = processorSeconds() - cpu;

    int failures = 0;
    for (const int inFlight : {3, 1}) {
        av::VideoCompositionRenderer renderer(built->composition, video, av::FrameSource::Use::playback, wanted);
        const auto threadsBefore = threadTimes();
        start = std::chrono::steady_clock::now();
        cpu = processorSeconds();
        const int failed = draw(renderer, frames, inFlight);
        const double drawing = seconds(start);
        const double drawingCPU = processorSeconds() - cpu;
        const ThreadSplit threads = split(threadsBefore, threadTimes(), drawing);
        failures += failed;
        std::printf("%s, %dx%d, %.0f frames, %d in flight: decoding alone %.1f fps; decoding and compositing %.1f fps"
                    " (%d frames failed); ratio %.2f; processor time a frame %.0f ms decoding, %.0f ms decoding and"
                    " compositing (%.0f ms in %d rasterizer threads, %.0f ms on the device thread, %.0f ms elsewhere);"
                    " rasterizers had work %.0f%% of the time\n",
                    label, video->renderWidth, video->renderHeight, count, inFlight, count / decoding, count / drawing,
                    failed, decoding / drawing, 1000 * decodingCPU / count, 1000 * drawingCPU / count,
                    1000 * threads.rasterizers / count, threads.rasterizerThreads, 1000 * threads.device / count,
                    1000 * threads.rest / count, 100 * threads.rasterizerWork);
        std::fflush(stdout);
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) only = argv[1];
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-compositor-" + std::to_string(getpid()));
    fs::create_directories(folder);
    constexpr std::int64_t clipFrames = 120;
    std::printf("Compositor: two %lld-frame clips of 1920x1080 at 30 fps under one overlay, %d cores\n",
                static_cast<long long>(clipFrames), ravelmoss::usableCores());

    struct Source {
        const char* pattern;
        const char* size;
        int seconds;
    };
    const Source made[] = {{"testsrc2", "1920x1080", 4}, {"smptehdbars", "1920x1080", 4}, {"rgbtestsrc", "1280x720", 8}};
    Project project(1920, 1080, 30);
    MediaSources sources;
    std::vector<MediaItem> items;
    for (int i = 0; i < 3; ++i) {
        const std::string file = (folder / ("source" + std::to_string(i) + ".mov")).string();
        if (run(std::string("ffmpeg -y -f lavfi -i ") + made[i].pattern + "=s=" + made[i].size + ":r=30:d=" +
                std::to_string(made[i].seconds) + " -c:v libx264 -preset ultrafast -crf 16 -pix_fmt yuv420p -g 30 " +
                file) != 0) {
            std::printf("Compositor: could not make the sources with ffmpeg\n");
            return 1;
        }
        MediaItem item;
        item.id = UUID::random();
        item.kind = MediaKind::video;
        item.path = file;
        item.pixelWidth = i < 2 ? 1920 : 1280;
        item.pixelHeight = i < 2 ? 1080 : 720;
        item.duration = made[i].seconds;
        auto loaded = MediaImporter::load(file, item.id);
        if (!loaded) {
            std::printf("Compositor: %s\n", errorDescription(loaded.error()).c_str());
            return 1;
        }
        sources.media.set(item.id, *loaded);
        project.media.append(item);
        items.push_back(item);
    }
    project.clips.append(Clip(UUID::random(), items[0].id, 0, clipFrames));
    project.clips.append(Clip(UUID::random(), items[1].id, 0, clipFrames));
    OverlayClip overlay(UUID::random(), items[2].id, 0, 2 * clipFrames, 0, 0, OverlayFrame{0.75, 0.7, 0.35});
    overlay.corners = 0.03;
    overlay.border = OverlayBorder{0.006, RGBAColor::white()};
    overlay.shadowRadius = 0.03;
    project.overlays.append(overlay);

    int failures = 0;
    failures += measure("one overlay", project, sources, false, std::nullopt);
    failures += measure("one overlay, preview", project, sources, false, image::PixelFormat::bgra8, 960);

    // Previews of the joins alone, drawn into the viewer's BGRA frames: a
    // one-second cross dissolve, and the optical dissolve, whose clips are
    // duplicate prints around it.
    project.overlays.remove(0);
    for (const TransitionKind kind : {TransitionKind::crossDissolve, TransitionKind::opticalDissolve}) {
        project.clips.editAt(0).transitionOut = Transition{kind, 30, std::nullopt, std::nullopt};
        const std::string label = std::string(kind == TransitionKind::crossDissolve ? "cross" : "optical") +
                                  " dissolve, preview";
        failures += measure(label.c_str(), project, sources, true, image::PixelFormat::bgra8);
        failures += measure(label.c_str(), project, sources, true, image::PixelFormat::bgra8, 960);
    }
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
