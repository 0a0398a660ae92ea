// Playback: frames dropped while the preview plays a 1080p30 project of two
// clips joined by a one-second cross dissolve for 10 s, at a 960×540 preview
// size and at full size, with 2 and 8 cores (each run in its own process,
// pinned to that many cores, with llvmpipe given as many threads). Each
// plays twice from the start: first with decoders that have not run yet,
// then again. The
// baseline, measured in the same run, is the compositor making the same
// frames one after another as fast as it can, asked for as the player asks
// for them; its frame rate says how far a configuration is from keeping up
// with 30 fps.
//
// Then the same for the layered project of DrawnProjects.h (two clips under
// a title with two text effects, a glow layer and an overlay) at 960×540.
// Each line also gives the processor time of the same frames drawn straight
// into RGB, as a preview smaller than the movie asked for them before the
// processor could make them at that size.
//
// Without arguments the benchmark runs the six configurations and prints
// one line each, then the photo slideshow on 2 and 4 cores; with
// "--cores N --width W [layered|hlg|hlgproject|portrait|photos]"
// it runs one ("hlg": one HLG HEVC clip in a standard-range project;
// "hlgproject": the same in an HLG project, previewed tone-mapped;
// "portrait": DrawnProjects.h's portrait project, previewed within a
// W × 9/16 W box, or at its own 886 × 1920 from W = 1920; "photos": a
// slideshow of twelve 4032 × 3024 JPEG phone photos, one second each, every
// one read from its file the first time it is drawn), and with
// "--cores N --width W parts" it prints where the processor time of a frame
// of the layered project goes at that size (decoding, then each layer).

#include "CorePinning.h"
#include "PhonePhotos.h"
#include "ProcessTime.h"
#include "DrawnProjects.h"

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "base/CpuCount.h"
#include "core/media/MediaImporter.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/FrameSource.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/av/Player.h"
#include "platform/av/VideoCompositionRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ravelmoss;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kClipFrames = 180;
constexpr int kPlaySeconds = 10;

// The machine's load over the last minute, to read the figures by.
double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

// Runs the event loop as the application does: asleep until something
// happens. Polling it in a loop would keep a core busy that the drawing needs.
void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processor milliseconds a frame of the layered project at the preview's
// size: decoding its sources alone, then drawing from decoded sources with
// the layers `keep` picks, the quickest of three rounds. Says which part of
// a frame the preview pays most for.
double decodeAlone(const av::MutableComposition& composition, const av::MutableVideoComposition& video,
                   const std::vector<int>& frames)
{
    av::FrameSource decoder(av::FrameSource::Use::playback);
    const double start = bench::processorSeconds();
    for (int f : frames) {
        const Time t(f, 30);
        auto instruction = video.instructionAt(t);
        if (instruction && instruction->requiredSourceTrackIDs())
            (void)decoder.frames(composition, *instruction->requiredSourceTrackIDs(), t);
    }
    return 1000 * (bench::processorSeconds() - start) / double(frames.size());
}

double drawAlone(const av::MutableComposition& composition, const av::MutableVideoComposition& video,
                 const std::vector<int>& frames, const std::function<bool(const ActiveLayer&)>& keep)
{
    struct Drawn {
        std::shared_ptr<const RenderInstruction> instruction;
        std::int64_t frame;
        std::unordered_map<std::int32_t, av::VideoFrame> sources;
        std::vector<ActiveLayer> layers;
    };
    av::FrameSource decoder(av::FrameSource::Use::playback);
    auto decoded = [&](const std::vector<int>& which) {
        std::vector<Drawn> drawn;
        for (int f : which) {
            const Time t(f, 30);
            auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(video.instructionAt(t));
            if (!instruction) continue;
            Drawn d{instruction, f, {}, {}};
            if (instruction->requiredSourceTrackIDs())
                d.sources = decoder.frames(composition, *instruction->requiredSourceTrackIDs(), t);
            for (const ActiveLayer& layer : instruction->scene().layers().activeLayers(f))
                if (keep(layer)) d.layers.push_back(layer);
            drawn.push_back(std::move(d));
        }
        return drawn;
    };
    const int width = video.renderWidth, height = video.renderHeight;
    const image::ImageContext& context = VideoCompositor::sharedContext();
    auto round = [&](const std::vector<Drawn>& drawn) {
        if (drawn.empty()) return 0.0;
        const double start = bench::processorSeconds();
        for (const Drawn& d : drawn) {
            const FrameRenderer::SourceFrames source = [&d](std::int32_t t) {
                auto found = d.sources.find(t);
                return found == d.sources.end() ? image::PixelBuffer() : found->second.buffer;
            };
            const double scale = VideoCompositor::drawingScale(d.instruction->scene().canvasSize(), width, height);
            image::PixelBuffer out = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8);
            image::ImageContext::FrameScope memo;
            const image::RenderHeadroomScope headroom(1.0);
            const auto previous = FrameRenderer::previousSource(*d.instruction, source);
            const image::Image picture = FrameRenderer::render(*d.instruction, d.frame, d.layers, source, previous, scale);
            memo.seal();
            if (!context.render(picture, {0, 0, double(width), double(height)}, out, image::OutputColorSpace::sRGB).ok())
                std::printf("a frame could not be drawn\n");
        }
        return 1000 * (bench::processorSeconds() - start) / double(drawn.size());
    };
    // Other frames first, which compile the programs; then each frame once,
    // as playing draws it: a title's drawing kept for a frame drawn before
    // would make it look cheaper than it is.
    std::vector<int> others;
    for (int f : frames) others.push_back(f + 3);
    round(decoded(others));
    return round(decoded(frames));
}

void partsOfLayered(const av::MutableComposition& composition, const av::MutableVideoComposition& video)
{
    const std::vector<int> frames{10, 11, 12, 60, 61, 62, 90, 91, 140, 141, 142, 160, 161, 162};
    auto only = [](int which) {
        return [which](const ActiveLayer& layer) { return which < 0 || int(layer.index()) == which; };
    };
    std::vector<int> run;
    for (int f = 0; f < 60; ++f) run.push_back(f);
    std::printf("layered at %dx%d, processor ms a frame: decoding %.0f; drawn from decoded sources: no layer %.0f;"
                " title %.0f; glow %.0f; overlay %.0f; all %.0f\n",
                video.renderWidth, video.renderHeight, decodeAlone(composition, video, run),
                drawAlone(composition, video, frames, [](const ActiveLayer&) { return false; }),
                drawAlone(composition, video, frames, only(0)), drawAlone(composition, video, frames, only(1)),
                drawAlone(composition, video, frames, only(2)), drawAlone(composition, video, frames, only(-1)));
    std::fflush(stdout);
}

int one(int argc, char** argv, int cores, int width, const std::string& scenario)
{
    const bool layered = scenario == "layered" || scenario == "parts", partsOnly = scenario == "parts";
    const bool hlg = scenario == "hlg" || scenario == "hlgproject";
    const bool portrait = scenario == "portrait";
    const bool photos = scenario == "photos";
    // Before anything starts a thread or the GPU device.
    const int taken = bench::pinToFirstCores(cores);
    if (taken < cores)
        std::printf("Playback: only %d processors may be used, not %d\n", taken, cores);
    cores = taken;
    QCoreApplication app(argc, argv);

    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-playback-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Project project(1920, 1080, 30);
    MediaSources sources;
    const char* patterns[] = {"testsrc2", "smptehdbars"};
    // The frames the baseline draws: across the dissolve, or the title's
    // pop, still and wave.
    int firstDrawn = 135;
    if (layered) {
        auto made = bench::layeredProject(folder);
        if (!made) {
            std::printf("Playback: could not make the sources with ffmpeg\n");
            return 1;
        }
        project = made->project;
        sources = made->sources;
        firstDrawn = 0;
    }
    if (portrait) {
        auto made = bench::portraitProject(folder);
        if (!made) {
            std::printf("Playback: could not make the sources with ffmpeg\n");
            return 1;
        }
        project = made->project;
        sources = made->sources;
        // The first clip alone, then across the dissolve.
        firstDrawn = 30;
    }
    if (hlg) {
        // One HLG HEVC clip, in a standard-range project or an HLG one
        // (whose preview is tone-mapped).
        const std::string file = (folder / "hlg.mov").string();
        if (bench::runQuietly("ffmpeg -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=6 -c:v libx265 -preset ultrafast"
                " -b:v 12M -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc"
                " -x265-params log-level=error -tag:v hvc1 " + file) != 0) {
            std::printf("Playback: could not make the source with ffmpeg\n");
            return 1;
        }
        bench::DrawnProject made;
        if (!bench::addMedia(made, file, 6, 1920, 1080, true)) return 1;
        project = made.project;
        if (scenario == "hlgproject") project.dynamicRange = DynamicRange::hdr;
        project.clips.append(Clip(UUID::random(), project.media[0].id, 0, kClipFrames));
        sources = made.sources;
        firstDrawn = 0;
    }
    if (photos) {
        // Four distinct photos copied under twelve names: each copy is a
        // medium of its own, read from its own file.
        const std::vector<std::string> made = bench::makePhonePhotos(folder.string(), 4);
        if (made.empty()) {
            std::printf("Playback: could not write the photos\n");
            return 1;
        }
        for (int i = 0; i < 12; ++i) {
            const std::string file = (folder / ("photo-" + std::to_string(i + 1) + ".jpg")).string();
            std::error_code failed;
            fs::copy_file(made[std::size_t(i) % made.size()], file, fs::copy_options::overwrite_existing, failed);
            if (failed) {
                std::printf("Playback: could not copy a photo: %s\n", failed.message().c_str());
                return 1;
            }
            auto loaded = MediaImporter::load(file, UUID::random());
            if (!loaded) {
                std::printf("Playback: %s\n", errorDescription(loaded.error()).c_str());
                return 1;
            }
            const MediaItem item = MediaImporter::makeItem(**loaded);
            sources.media.set(item.id, *loaded);
            project.media.append(item);
            project.clips.append(Clip(UUID::random(), item.id, 0, 30));
        }
        firstDrawn = 0;
    }
    for (int i = 0; i < 2 && !layered && !hlg && !portrait && !photos; ++i) {
        const std::string file = (folder / ("source" + std::to_string(i) + ".mov")).string();
        if (bench::runQuietly(std::string("ffmpeg -y -f lavfi -i ") + patterns[i] + "=s=1920x1080:r=30:d=6 -c:v libx264 -preset ultrafast"
                " -crf 18 -pix_fmt yuv420p -g 30 " + file) != 0) {
            std::printf("Playback: could not make the sources with ffmpeg\n");
            return 1;
        }
        MediaItem item;
        item.id = UUID::random();
        item.kind = MediaKind::video;
        item.path = file;
        item.pixelWidth = 1920;
        item.pixelHeight = 1080;
        item.duration = 6;
        auto loaded = MediaImporter::load(file, item.id);
        if (!loaded) {
            std::printf("Playback: %s\n", errorDescription(loaded.error()).c_str());
            return 1;
        }
        sources.media.set(item.id, *loaded);
        project.media.append(item);
        project.clips.append(Clip(UUID::random(), item.id, 0, kClipFrames));
    }
    if (!layered && !hlg && !portrait && !photos) project.setTransition(Transition{TransitionKind::crossDissolve, 30, std::nullopt, std::nullopt}, 0);

    // The engine as the application makes it, on the null audio output.
    PreviewEngine::Options options;
    options.systemAudio = false;
    PreviewEngine engine(options);
    if (width < 1920) engine.setMaximumRenderSize(std::pair{width, width * 9 / 16});
    engine.update(project, sources);
    QElapsedTimer waited;
    waited.start();
    while ((engine.isBuilding() || engine.isSeeking() || engine.player().currentImage().isNull()) && waited.elapsed() < 60000)
        pump(10);

    // Baseline: the same frames drawn back to back at the same size.
    auto item = engine.player().currentItem();
    if (!item) {
        std::printf("Playback: the project did not build\n");
        return 1;
    }
    if (partsOnly) {
        partsOfLayered(*item->composition(), *item->videoComposition());
        fs::remove_all(folder);
        return 0;
    }
    double drawnPerSecond = 0, processorPerFrame = 0, rgbProcessorPerFrame = 0;
    {
        // The same frames drawn straight into RGB, as a preview smaller than
        // the movie asked for them before the processor made them.
        av::VideoCompositionRenderer renderer(item->composition(), item->videoComposition());
        const double cpu = bench::processorSeconds();
        for (int f = firstDrawn; f < firstDrawn + 90; ++f) (void)renderer.renderFrame(Time(f, 30));
        rgbProcessorPerFrame = (bench::processorSeconds() - cpu) / 90;
    }
    {
        // Asked for as the player asks: in the preview's pixel format, with
        // drawn frames taken in RGB.
        av::VideoCompositionRenderer renderer(item->composition(), item->videoComposition(),
                                              av::FrameSource::Use::playback, item->preferredPixelFormat());
        renderer.setConsumerConvertsRGB(true);
        const int frames = 90;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = bench::processorSeconds();
        int failed = 0;
        for (int f = firstDrawn; f < firstDrawn + frames; ++f)
            failed += !renderer.renderFrame(Time(f, 30)).ok();
        if (failed) std::printf("Playback: %d frames could not be drawn\n", failed);
        drawnPerSecond = frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processorPerFrame = (bench::processorSeconds() - cpu) / frames;
    }

    // Played twice from the start: the first time as a user's first play
    // finds the decoders, the second with decoders that have run before.
    for (const char* pass : {"first play", "again"}) {
        if (std::string(pass) == "again") {
            engine.seekToFrame(0);
            waited.restart();
            while (engine.isSeeking() && waited.elapsed() < 60000) pump(10);
        }
        engine.player().resetStatistics();
        const double cpu = bench::processorSeconds();
        engine.togglePlay();
        // Until the end of a project shorter than that: the cores kept busy
        // are the processor time over the time it played.
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < kPlaySeconds * 1000 && engine.player().rate() != 0)
            pump(std::min<int>(50, int(kPlaySeconds * 1000 - played.elapsed()) + 1));
        const double playedSeconds = std::max(1e-3, played.elapsed() / 1000.0);
        // The frames whose time came while playing, after the first (which
        // the seek shows): fewer than 10 s holds while play waits for its
        // first frames, more when a busy machine wakes the loop late.
        const int frameSlots = int(std::floor(engine.player().currentTime().seconds() * 30 + 1e-6));
        engine.pause();
        const double busy = (bench::processorSeconds() - cpu) / playedSeconds;
        const auto stats = engine.player().statistics();
        // The slots that passed without a frame of their own. Not the
        // player's count of dropped frames, which takes in the frames it
        // skipped ahead of time, and of a slow project counts frames whose
        // time never came before the pause.
        const long long dropped = std::max(0LL, frameSlots - static_cast<long long>(stats.shownFrames));
        // The processor time of one frame says how fast the cores could draw
        // if nothing else ran on them: the limit that load does not move.
        std::printf("%s%d cores, %4dx%-4d, %-10s: dropped %3lld of %d frames (%.1f %%; %lld frames drawn too late), shown %3lld; drawing alone %.1f"
                    " fps (ratio to 30 fps: %.2f), %.0f ms of processor time a frame (at best %.1f fps on %d idle"
                    " cores; %.0f ms drawn in RGB); playing kept %.1f cores busy; load %.1f\n",
                    layered ? "layered: " : hlg || portrait || photos ? (scenario + ": ").c_str() : "", cores,
                    item->videoComposition()->renderWidth, item->videoComposition()->renderHeight, pass,
                    dropped, frameSlots,
                    100.0 * double(dropped) / frameSlots, static_cast<long long>(stats.lateFrames),
                    static_cast<long long>(stats.shownFrames),
                    drawnPerSecond, drawnPerSecond / 30, 1000 * processorPerFrame,
                    processorPerFrame > 0 ? cores / processorPerFrame : 0.0, cores, 1000 * rgbProcessorPerFrame, busy,
                    loadAverage());
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--cores")
        return one(argc, argv, std::atoi(argv[2]), std::atoi(argv[4]), argc == 6 ? argv[5] : "");
    std::printf("Playback: 10 s of a 1080p30 two-clip project with a cross dissolve, %d usable cores\n",
                ravelmoss::usableCores());
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    int failures = 0;
    for (int cores : {2, 8})
        for (int width : {960, 1920})
            failures += std::system((self + " --cores " + std::to_string(cores) + " --width " + std::to_string(width))
                                        .c_str()) != 0;
    for (int cores : {2, 8})
        failures += std::system((self + " --cores " + std::to_string(cores) + " --width 960 layered").c_str()) != 0;
    for (int cores : {2, 4})
        failures += std::system((self + " --cores " + std::to_string(cores) + " --width 960 photos").c_str()) != 0;
    return failures == 0 ? 0 : 1;
}
