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
// Then the same two clips joined by a one-second zoom blur, at the viewer's
// size (1012 × 570), on 2 cores, on 2 cores one of which a loop keeps busy,
// and on 4: how long the longest frame held stayed on screen while playing
// across the join, and how many distinct frames a second came on screen
// over the join and elsewhere. Its first play meets the join's programs not
// yet built in the process, as a user's first play does.
//
// Without arguments the benchmark runs the six configurations and prints
// one line each, then the photo slideshow on 2 and 4 cores, then the
// zoom-blur join; with
// "--cores N --width W [layered|hlg|hlgproject|portrait|photos|zoomblur|zoomblur-busy]"
// it runs one ("hlg": one HLG HEVC clip in a standard-range project;
// "hlgproject": the same in an HLG project, previewed tone-mapped;
// "portrait": DrawnProjects.h's portrait project, previewed within a
// W × 9/16 W box, or at its own 886 × 1920 from W = 1920; "photos": a
// slideshow of 4032 × 3024 JPEG phone photos, one second each, every one
// read from its file the first time it is drawn: each play also says how
// late each photo it reached came on screen after its first frame's time,
// and after the plays the preview is moved onto photos nothing has read
// yet, by clicks and by a skim, timing each until it shows), and with
// "--cores N --width W parts" it prints where the processor time of a frame
// of the layered project goes at that size (decoding, then each layer).

#include "CorePinning.h"
#include "PhonePhotos.h"
#include "ProcessTime.h"
#include "DrawnProjects.h"

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "base/CpuCount.h"
#include "core/model/Timecode.h"
#include "core/media/MediaImporter.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/FrameSource.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/av/Player.h"
#include "platform/av/StillImage.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/av/VideoCompositionRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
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
// The slideshow's photos, a second each.
constexpr int kPhotos = 24;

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

// Tells the slideshow's photos apart on screen: each distinct photo's mean
// colours over a grid of cells of the picture, as shown fitted in the frame.
class PhotoSigns {
public:
    static constexpr int kCells = 4;

    bool add(const std::string& path)
    {
        // An eighth is plenty for cell means.
        auto read = av::readStillImage(path, 3);
        if (!read) return false;
        const image::PixelBuffer& b = *read;
        Sign sign{b.width(), b.height(), {}};
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx) {
                double sum[3] = {0, 0, 0};
                int n = 0;
                for (int y = cy * b.height() / kCells; y < (cy + 1) * b.height() / kCells; ++y)
                    for (int x = cx * b.width() / kCells; x < (cx + 1) * b.width() / kCells; ++x, ++n)
                        for (int c = 0; c < 3; ++c) sum[c] += b.row(0, y)[4 * x + c];
                for (int c = 0; c < 3; ++c) sign.cells[std::size_t((cy * kCells + cx) * 3 + c)] = sum[c] / std::max(n, 1);
            }
        signs_.push_back(sign);
        return true;
    }

    int count() const { return int(signs_.size()); }

    // Which distinct photo `frame` shows, or -1 when none does.
    int shown(const QImage& frame) const
    {
        if (frame.isNull()) return -1;
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        int best = -1;
        double bestDistance = 1e9;
        for (std::size_t i = 0; i < signs_.size(); ++i) {
            const Sign& sign = signs_[i];
            const double s = std::min(double(rgb.width()) / sign.width, double(rgb.height()) / sign.height);
            const int w = int(sign.width * s), h = int(sign.height * s);
            const int x0 = (rgb.width() - w) / 2, y0 = (rgb.height() - h) / 2;
            double distance = 0;
            for (int cy = 0; cy < kCells; ++cy)
                for (int cx = 0; cx < kCells; ++cx) {
                    double sum[3] = {0, 0, 0};
                    int n = 0;
                    for (int y = y0 + cy * h / kCells; y < y0 + (cy + 1) * h / kCells; y += 2)
                        for (int x = x0 + cx * w / kCells; x < x0 + (cx + 1) * w / kCells; x += 2, ++n) {
                            const QRgb p = rgb.pixel(x, y);
                            sum[0] += qRed(p);
                            sum[1] += qGreen(p);
                            sum[2] += qBlue(p);
                        }
                    for (int c = 0; c < 3; ++c)
                        distance += std::abs(sum[c] / std::max(n, 1) - sign.cells[std::size_t((cy * kCells + cx) * 3 + c)]);
                }
            distance /= kCells * kCells * 3;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = int(i);
            }
        }
        return bestDistance < 12 ? best : -1;
    }

private:
    struct Sign {
        int width = 0, height = 0;
        std::array<double, kCells * kCells * 3> cells{};
    };
    std::vector<Sign> signs_;
};

// How late the photos a play reached came on screen: for each photo whose
// time came while playing, the play's time when it was first shown less the
// time of its first frame (a photo never shown in its second counts as a
// second late). `shown` holds (play time, distinct photo shown) for every
// frame shown; the photo of second i is distinct photo i mod `distinct`.
void printLateness(const char* pass, const std::vector<std::pair<double, int>>& shown, int distinct, double played)
{
    std::vector<double> late;
    for (int i = 1; i + 1 <= int(played); ++i) {
        double at = -1;
        for (const auto& [t, photo] : shown)
            if (t >= i - 0.02 && t < i + 1 && photo == i % distinct) {
                at = std::max(0.0, t - i);
                break;
            }
        late.push_back(at < 0 ? 1.0 : at);
    }
    if (late.empty()) return;
    const double worst = *std::max_element(late.begin(), late.end());
    double total = 0;
    int prompt = 0;
    for (double l : late) {
        total += l;
        prompt += l <= 0.2;
    }
    std::printf("photos: %-10s: photos reached %zu, shown within 0.2 s of their first frame %d, late by %.2f s at worst"
                " (mean %.2f s)\n",
                pass, late.size(), prompt, worst, total / double(late.size()));
    std::fflush(stdout);
}

struct Shown {
    double at = 0;          // seconds, by the wall clock
    std::int64_t frame = 0; // of the movie
};

// How long each frame shown while playing stayed on screen, until the next
// came: the longest in and around the join (from the frame before it to its
// last) and elsewhere, and how many distinct frames a second came on screen
// over the join's frames and over the rest. The first frame shown (the
// play's own seek, on screen while play waits for the frames ahead) and the
// last (whose time on screen the pause ends) are left out.
void printHolds(const char* pass, int cores, bool oneBusy, const std::vector<Shown>& shown,
                const std::pair<std::int64_t, std::int64_t>& join)
{
    double inJoin = 0, elsewhere = 0;
    std::int64_t heldInJoin = -1, heldElsewhere = -1;
    int joinShown = 0, otherShown = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool within = shown[i].frame >= join.first && shown[i].frame < join.second;
        (within ? joinShown : otherShown) += 1;
        if (i == 0) continue;
        if (i + 1 == shown.size()) break;
        const double held = shown[i + 1].at - shown[i].at;
        if (shown[i].frame >= join.first - 1 && shown[i].frame < join.second) {
            if (held > inJoin) inJoin = held, heldInJoin = shown[i].frame;
        } else if (held > elsewhere) {
            elsewhere = held, heldElsewhere = shown[i].frame;
        }
    }
    const std::int64_t first = shown.empty() ? 0 : shown.front().frame, last = shown.empty() ? 0 : shown.back().frame;
    const std::int64_t joinFrames = std::max<std::int64_t>(
        0, std::min(join.second, last + 1) - std::max(join.first, first));
    const std::int64_t otherFrames = std::max<std::int64_t>(1, last + 1 - first - joinFrames);
    std::printf("zoomblur: %d cores%s, %-10s: longest hold %.3f s in the join (frame %lld), %.3f s elsewhere (frame %lld);"
                " shown %d of the join's %lld frames (%.1f a second), %.1f a second elsewhere; load %.1f\n",
                cores, oneBusy ? " (one busy)" : "", pass, inJoin, static_cast<long long>(heldInJoin), elsewhere,
                static_cast<long long>(heldElsewhere), joinShown, static_cast<long long>(joinFrames),
                joinFrames > 0 ? 30.0 * joinShown / double(joinFrames) : 0.0, 30.0 * otherShown / double(otherFrames),
                loadAverage());
    std::fflush(stdout);
}

int one(int argc, char** argv, int cores, int width, const std::string& scenario)
{
    const bool layered = scenario == "layered" || scenario == "parts", partsOnly = scenario == "parts";
    const bool hlg = scenario == "hlg" || scenario == "hlgproject";
    const bool portrait = scenario == "portrait";
    const bool photos = scenario == "photos";
    const bool zoom = scenario == "zoomblur" || scenario == "zoomblur-busy";
    const bool oneBusy = scenario == "zoomblur-busy";
    // Before anything starts a thread or the GPU device: the heap as the
    // application sets it up, and the cores.
    foundation::ProcessMemory::configureHeap();
    const int taken = bench::pinToFirstCores(cores);
    if (taken < cores)
        std::printf("Playback: only %d processors may be used, not %d\n", taken, cores);
    cores = taken;
    // A loop that keeps the last of the cores busy, as another program
    // would: the process's threads share that core with it.
    std::atomic<bool> spinning{oneBusy};
    std::thread spinner;
    if (oneBusy) {
        spinner = std::thread([&spinning] {
            bench::pinToLastCore();
            while (spinning.load(std::memory_order_relaxed)) {
            }
        });
    }
    struct StopSpinning {
        std::atomic<bool>& spinning;
        std::thread& spinner;
        ~StopSpinning()
        {
            spinning = false;
            if (spinner.joinable()) spinner.join();
        }
    } stopSpinning{spinning, spinner};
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
    PhotoSigns signs;
    if (photos) {
        // Four distinct photos copied under 24 names: each copy is a
        // medium of its own, read from its own file. The first twelve are
        // played; the rest, which nothing reads before, are clicked and
        // skimmed onto.
        const std::vector<std::string> made = bench::makePhonePhotos(folder.string(), 4);
        if (made.empty()) {
            std::printf("Playback: could not write the photos\n");
            return 1;
        }
        for (const std::string& file : made)
            if (!signs.add(file)) {
                std::printf("Playback: could not read a photo back\n");
                return 1;
            }
        for (int i = 0; i < kPhotos; ++i) {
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
    if (!layered && !hlg && !portrait && !photos)
        project.setTransition(Transition{zoom ? TransitionKind::zoomBlur : TransitionKind::crossDissolve, 30,
                                         std::nullopt, std::nullopt},
                              0);

    // The engine as the application makes it, on the null audio output.
    PreviewEngine::Options options;
    options.systemAudio = false;
    options.preparesDrawing = true;
    PreviewEngine engine(options);
    // Rounded up: the viewer 1012 pixels wide is 570 high.
    if (width < 1920) engine.setMaximumRenderSize(std::pair{width, (width * 9 + 15) / 16});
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
    // The zoom-blur join's frames, [start, end).
    std::pair<std::int64_t, std::int64_t> join{0, 0};
    for (const auto& instruction : item->videoComposition()->instructions)
        if (auto drawn = std::dynamic_pointer_cast<const RenderInstruction>(instruction); drawn && drawn->transition())
            join = {Timecode::frameIndex(drawn->timeRange().start, 30), Timecode::frameIndex(drawn->timeRange().end(), 30)};
    int drawnFrames = 90;
    if (zoom) {
        firstDrawn = int(join.first);
        drawnFrames = int(join.second - join.first);
    }
    double drawnPerSecond = 0, processorPerFrame = 0, rgbProcessorPerFrame = 0;
    auto drawAlone = [&] {
        // The same frames drawn straight into RGB, as a preview smaller than
        // the movie asked for them before the processor made them.
        av::VideoCompositionRenderer renderer(item->composition(), item->videoComposition());
        const double cpu = bench::processorSeconds();
        for (int f = firstDrawn; f < firstDrawn + drawnFrames; ++f) (void)renderer.renderFrame(Time(f, 30));
        rgbProcessorPerFrame = (bench::processorSeconds() - cpu) / drawnFrames;
        // Asked for as the player asks: in the preview's pixel format, with
        // drawn frames taken in RGB.
        av::VideoCompositionRenderer asked(item->composition(), item->videoComposition(),
                                           av::FrameSource::Use::playback, item->preferredPixelFormat());
        asked.setConsumerConvertsRGB(true);
        const int frames = drawnFrames;
        const auto start = std::chrono::steady_clock::now();
        const double askedCpu = bench::processorSeconds();
        int failed = 0;
        for (int f = firstDrawn; f < firstDrawn + frames; ++f)
            failed += !asked.renderFrame(Time(f, 30)).ok();
        if (failed) std::printf("Playback: %d frames could not be drawn\n", failed);
        drawnPerSecond = frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processorPerFrame = (bench::processorSeconds() - askedCpu) / frames;
    };
    // The zoom-blur join's first play starts once the engine has made its
    // looks ready for play, as it does a few seconds after a project opens
    // (or an edit adds a join); its frames are drawn alone after the plays.
    // The other configurations are measured once that is done too.
    QElapsedTimer warming;
    warming.start();
    while (!engine.drawingWarmup() && warming.elapsed() < 10000) pump(10);
    if (const DrawingWarmup* warmup = engine.drawingWarmup()) {
        while (!warmup->isDone()) pump(10);
        if (zoom)
            std::printf("zoomblur: %d cores%s: the looks were made ready for play in %.2f s, %d frames drawn\n",
                        cores, oneBusy ? " (one busy)" : "", warming.elapsed() / 1000.0, warmup->framesDrawn());
    }
    if (!zoom) drawAlone();

    // Which photo each frame shown while playing shows, and when.
    std::vector<std::pair<double, int>> shownPhotos;
    bool watching = false;
    if (photos)
        engine.player().addVideoOutput([&](const QImage& frame) {
            if (watching) shownPhotos.emplace_back(engine.player().currentTime().seconds(), signs.shown(frame));
        });
    // When each frame came on screen, by the wall clock, and which frame of
    // the movie it was.
    std::vector<Shown> shownFrames;
    const auto watchStart = std::chrono::steady_clock::now();
    if (zoom)
        engine.player().addVideoOutput([&](const QImage&) {
            if (watching)
                shownFrames.push_back(
                    {std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStart).count(),
                     Timecode::frameIndex(engine.player().currentImageSource().time, 30)});
        });

    // Played twice from the start: the first time as a user's first play
    // finds the decoders, the second with decoders that have run before.
    for (const char* pass : {"first play", "again"}) {
        if (std::string(pass) == "again") {
            engine.seekToFrame(0);
            waited.restart();
            while (engine.isSeeking() && waited.elapsed() < 60000) pump(10);
        }
        engine.player().resetStatistics();
        shownPhotos.clear();
        shownFrames.clear();
        watching = true;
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
        const double playedTo = engine.player().currentTime().seconds();
        engine.pause();
        watching = false;
        const double busy = (bench::processorSeconds() - cpu) / playedSeconds;
        const auto stats = engine.player().statistics();
        // The slots that passed without a frame of their own. Not the
        // player's count of dropped frames, which takes in the frames it
        // skipped ahead of time, and of a slow project counts frames whose
        // time never came before the pause.
        const long long dropped = std::max(0LL, frameSlots - static_cast<long long>(stats.shownFrames));
        // The processor time of one frame says how fast the cores could draw
        // if nothing else ran on them: the limit that load does not move.
        if (zoom) {
            printHolds(pass, cores, oneBusy, shownFrames, join);
            continue;
        }
        std::printf("%s%d cores, %4dx%-4d, %-10s: dropped %3lld of %d frames (%.1f %%; %lld frames drawn too late), shown %3lld; drawing alone %.1f"
                    " fps (ratio to 30 fps: %.2f), %.1f ms of processor time a frame (at best %.1f fps on %d idle"
                    " cores; %.0f ms drawn in RGB); playing kept %.2f cores busy (%.1f ms of processor time a frame shown); load %.1f\n",
                    layered ? "layered: " : hlg || portrait || photos ? (scenario + ": ").c_str() : "", cores,
                    item->videoComposition()->renderWidth, item->videoComposition()->renderHeight, pass,
                    dropped, frameSlots,
                    100.0 * double(dropped) / frameSlots, static_cast<long long>(stats.lateFrames),
                    static_cast<long long>(stats.shownFrames),
                    drawnPerSecond, drawnPerSecond / 30, 1000 * processorPerFrame,
                    processorPerFrame > 0 ? cores / processorPerFrame : 0.0, cores, 1000 * rgbProcessorPerFrame, busy,
                    stats.shownFrames > 0 ? 1000 * busy * playedSeconds / double(stats.shownFrames) : 0.0, loadAverage());
        std::fflush(stdout);
        if (photos) printLateness(pass, shownPhotos, signs.count(), playedTo);
    }
    if (zoom) {
        drawAlone();
        // (With a core kept busy, the loop's processor time would be taken
        // for the drawing's.)
        std::printf("zoomblur: %d cores%s, %4dx%-4d: the join's frames drawn alone, one after another, %.1f fps",
                    cores, oneBusy ? " (one busy)" : "", item->videoComposition()->renderWidth,
                    item->videoComposition()->renderHeight, drawnPerSecond);
        if (!oneBusy) std::printf(", %.1f ms of processor time a frame", 1000 * processorPerFrame);
        std::printf("; load %.1f\n", loadAverage());
        std::fflush(stdout);
    }
    if (photos) {
        // Onto photos nothing has read: a click in the middle of one (the
        // timeline's), then another three photos on (what is shown reads
        // the two after it ahead), then a skim from three photos on across
        // four more that stops in the middle of the last.
        auto shownAfter = [&](std::int64_t frame) {
            const int wanted = int(frame / 30) % signs.count();
            QElapsedTimer taken;
            taken.start();
            while (taken.elapsed() < 30000) {
                if (!engine.isSeeking() && signs.shown(engine.player().currentImage()) == wanted) break;
                pump(5);
            }
            return taken.elapsed() / 1000.0;
        };
        std::vector<double> clicks;
        for (const int photo : {13, 16}) {
            const std::int64_t frame = photo * 30 + 15;
            engine.seekToFrame(frame);
            clicks.push_back(shownAfter(frame));
            // A user looks before the next click.
            pump(1000);
        }
        // The pointer moves a photo every 0.15 s or so, a step at a time.
        const std::int64_t from = 19 * 30 + 5, to = 23 * 30 + 15;
        for (std::int64_t frame = from; frame < to; frame += 5) {
            engine.seekToFrame(frame);
            pump(25);
        }
        engine.seekToFrame(to);
        const double skim = shownAfter(to);
        std::printf("photos: onto photos not read yet, shown %.2f s and %.2f s after a click, %.2f s after a skim"
                    " stopped; load %.1f\n",
                    clicks[0], clicks[1], skim, loadAverage());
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
    for (const char* run : {"--cores 2 --width 1012 zoomblur", "--cores 2 --width 1012 zoomblur-busy",
                            "--cores 4 --width 1012 zoomblur"})
        failures += std::system((self + " " + run).c_str()) != 0;
    return failures == 0 ? 0 : 1;
}
