// Dissolve export: a 1080p30 project of two 10 s clips joined by a one-second
// cross dissolve, exported by the movie's pipeline, against MLT's `melt`
// rendering the same edit with its luma transition (a plain dissolve when
// given no wipe) to the same codec, preset and bit rate. The figure is our
// frames per second over melt's, measured in this one run (above 1: ours is
// faster). Needs `melt` (Debian's melt package); without it only our time
// is printed.
//
// Then the frames of the dissolve alone, from source frames decoded before:
// drawn as the frame renderer's recipe rendered into the writer's 4:2:0
// frames, and drawn straight into them as two clips mixed (MixedFrame). The
// ratio is the recipe's processor time a frame over the mix's. For a
// profiler, the argument "join" measures only that, "export" only our export,
// "read" only the export's reader, without encoding.

#include "core/media/MediaImporter.h"
#include "base/CpuCount.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/AssetReader.h"
#include "platform/av/FrameSource.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The dissolve's frames drawn both ways, from frames decoded beforehand:
// processor milliseconds a frame of each, and their ratio.
void measureJoin(const BuiltComposition& built, int firstFrame, int frames)
{
    struct Join {
        std::shared_ptr<const RenderInstruction> instruction;
        std::int64_t frame;
        std::unordered_map<std::int32_t, av::VideoFrame> sources;
    };
    std::vector<Join> joins;
    av::FrameSource decoder(av::FrameSource::Use::playback);
    for (int f = firstFrame; f < firstFrame + frames; ++f) {
        const Time t(f, 30);
        auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(built.videoComposition->instructionAt(t));
        if (!instruction || !instruction->requiredSourceTrackIDs()) continue;
        joins.push_back({instruction, f, decoder.frames(*built.composition, *instruction->requiredSourceTrackIDs(), t)});
    }
    const image::ImageContext& context = VideoCompositor::sharedContext();
    const Rect bounds{0, 0, 1920, 1080};
    auto draw = [&](bool mixed) {
        int failed = 0;
        const double start = cpuSeconds(RUSAGE_SELF);
        for (const Join& join : joins) {
            const FrameRenderer::SourceFrames source = [&join](std::int32_t t) {
                auto found = join.sources.find(t);
                return found == join.sources.end() ? image::PixelBuffer() : found->second.buffer;
            };
            image::PixelBuffer out = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::nv12);
            const std::vector<ActiveLayer> none;
            if (mixed) {
                const auto mix = MixedFrame::of(*join.instruction, join.frame, none, source, true);
                failed += !mix || !mix->render(out, image::OutputColorSpace::sRGB, context);
                continue;
            }
            image::ImageContext::FrameScope memo;
            const image::RenderHeadroomScope headroom(1.0);
            const auto previous = FrameRenderer::previousSource(*join.instruction, source);
            const image::Image picture = FrameRenderer::render(*join.instruction, join.frame, none, source, previous);
            failed += !context.render(picture, bounds, out, image::OutputColorSpace::sRGB).ok();
        }
        return std::pair{1000 * (cpuSeconds(RUSAGE_SELF) - start) / double(joins.size()), failed};
    };
    draw(false); // compiles the programs
    draw(true);
    // The quicker of three rounds each, taken in turns: the machine's other
    // work only ever adds time.
    std::pair<double, int> recipe{1e9, 0}, mixed{1e9, 0};
    for (int round = 0; round < 3; ++round) {
        const auto r = draw(false), m = draw(true);
        recipe = {std::min(recipe.first, r.first), recipe.second + r.second};
        mixed = {std::min(mixed.first, m.first), mixed.second + m.second};
    }
    std::printf("The dissolve's %zu frames drawn alone: the frame's recipe %.0f ms, mixed straight into the planes "
                "%.0f ms of processor time a frame (%d failed); ratio %.2f\n",
                joins.size(), recipe.first, mixed.first, recipe.second + mixed.second, recipe.first / mixed.first);
}

// The export's pictures as the exporter's reader delivers them, nothing
// encoded: how fast decoding and drawing alone could feed the encoder.
void measureReading(const BuiltComposition& built)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    std::shared_ptr<av::AssetReader> reader = av::AssetReader::make(built.composition);
    reader->setTimeRange({Time::zero(), built.duration});
    auto output = reader->addOutput(
        av::AssetReaderOutput::videoComposition(built.composition, built.videoComposition, image::PixelFormat::nv12));
    if (!output) {
        std::printf("Dissolve export: the reader could not start\n");
        return;
    }
    (*output)->setHandsOnPlanarFourTwoZero(true);
    if (!reader->startReading()) {
        std::printf("Dissolve export: the reader could not start\n");
        return;
    }
    int frames = 0;
    while ((*output)->copyNextVideoFrame())
        ++frames;
    const double wall = seconds(start);
    std::printf("The reader alone: %d frames in %.2f s (%.1f fps), %.1f processor seconds\n", frames, wall,
                frames / wall, cpuSeconds(RUSAGE_SELF) - cpuStart);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const bool joinOnly = only == "join";
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-dissolve-" + std::to_string(getpid()));
    fs::create_directories(folder);
    constexpr int clipFrames = 300, dissolveFrames = 30;
    Project project(1920, 1080, 30);
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(project);
    const int cores = ravelmoss::usableCores();
    std::printf("Dissolve export: two 10 s clips of 1920x1080 at 30 fps with a %d-frame cross dissolve, H.264 High at "
                "%lld b/s, x264 preset medium, %d cores\n",
                dissolveFrames, static_cast<long long>(bitRate), cores);

    const char* patterns[] = {"testsrc2", "smptehdbars"};
    std::string clips[2];
    for (int i = 0; i < 2; ++i) {
        clips[i] = (folder / ("clip" + std::to_string(i) + ".mov")).string();
        if (run(std::string("ffmpeg -y -f lavfi -i ") + patterns[i] + "=s=1920x1080:r=30:d=10 -f lavfi -i sine=f=" +
                std::to_string(300 + 100 * i) + ":r=48000:d=10 -ac 2 -c:v libx264 -preset ultrafast -crf 16 "
                "-pix_fmt yuv420p -g 30 -c:a aac -b:a 192k -shortest " + clips[i]) != 0) {
            std::printf("Dissolve export: could not make the clips with ffmpeg\n");
            return 1;
        }
    }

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
            std::printf("Dissolve export: %s\n", errorDescription(loaded.error()).c_str());
            return 1;
        }
        sources.media.set(item.id, *loaded);
        project.media.append(item);
        project.clips.append(Clip(UUID::random(), item.id, 0, clipFrames));
    }
    project.clips.editAt(0).transitionOut =
        Transition{TransitionKind::crossDissolve, dissolveFrames, std::nullopt, std::nullopt};

    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto built = CompositionBuilder::build(project, sources);
    if (!built) {
        std::printf("Dissolve export: %s\n", built.error().message().c_str());
        return 1;
    }
    if (joinOnly) {
        measureJoin(*built, clipFrames - dissolveFrames, dissolveFrames);
        fs::remove_all(folder);
        return 0;
    }
    if (only == "read") {
        measureReading(*built);
        fs::remove_all(folder);
        return 0;
    }
    const double frames = built->duration.seconds() * 30;
    ExportSettings settings;
    settings.videoBitRate = bitRate;
    Exporter exporter(*built, project, settings, (folder / "ours.mov").string());
    auto done = exporter.exportMovie({});
    const double ours = seconds(start);
    const double oursCPU = cpuSeconds(RUSAGE_SELF) - cpuStart;
    if (!done) {
        std::printf("Dissolve export: %s\n", done.error().errorDescription().c_str());
        return 1;
    }
    std::printf("CompositionBuilder::build + Exporter::exportMovie: %.0f frames in %.2f s (%.1f fps), %.1f processor "
                "seconds\n",
                frames, ours, frames / ours, oursCPU);
    std::fflush(stdout);
    if (only == "export") {
        fs::remove_all(folder);
        return 0;
    }
    measureJoin(*built, clipFrames - dissolveFrames, dissolveFrames);

    if (run("command -v melt") != 0) {
        std::printf("melt is not installed: no ratio\n");
        fs::remove_all(folder);
        return 0;
    }
    // melt overlaps the clips by the dissolve, as the edit does.
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    const int rc = run("melt " + clips[0] + " out=" + std::to_string(clipFrames - 1) + " " + clips[1] + " out=" +
                       std::to_string(clipFrames - 1) + " -mix " + std::to_string(dissolveFrames) +
                       " -mixer luma -mixer mix:-1 -consumer avformat:" + (folder / "melt.mov").string() +
                       " vcodec=libx264 preset=medium vb=" + std::to_string(bitRate) +
                       " g=30 pix_fmt=yuv420p acodec=aac ab=256k ar=48000 channels=2 real_time=-" +
                       std::to_string(cores));
    const double theirs = seconds(start);
    const double theirsCPU = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    const double meltFrames = 2 * clipFrames - dissolveFrames;
    if (rc != 0) {
        std::printf("melt failed\n");
        fs::remove_all(folder);
        return 1;
    }
    std::printf("melt with a luma dissolve: %.0f frames in %.2f s (%.1f fps), %.1f processor seconds\n", meltFrames,
                theirs, meltFrames / theirs, theirsCPU);
    std::printf("ratio of frames per second (ours / melt's): %.2f\n", (frames / ours) / (meltFrames / theirs));
    // The same per processor second: what the wall-clock figure tends to on
    // a machine shared with other work.
    std::printf("ratio of frames per processor second (ours / melt's): %.2f\n",
                (frames / oursCPU) / (meltFrames / theirsCPU));
    fs::remove_all(folder);
    return 0;
}
