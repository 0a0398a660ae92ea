// Drawn exports: the drawn projects of DrawnProjects.h (six clips joined by
// five common transitions, and by five rarer ones; two clips under a title,
// a glow layer and an overlay),
// the first with a title over the whole of it, and phone footage (three HLG
// HEVC 10-bit clips, two of them 2160p, joined by a dissolve and a wipe
// under a title) in a standard-range project, exported at 1080p30 with x264's medium preset; and a new user's first
// project, two portrait phone clips (HLG 2160 × 3840 and 8-bit 1080 × 1920) fitted into the default 886 × 1920
// canvas, dissolved under a title, and the same with the HLG clip stored 3840 × 2160 turned a quarter as
// phones store it; against melt rendering the
// same edits as near as it can express them, to the same codec, preset and
// bit rate, in this one run. Each figure is our frames per second over
// melt's (above 1: ours is faster), by wall clock and by processor time.
// Needs `melt` (Debian's melt package); without it only our figures print.
//
// Then where the time of a frame goes: some frames of each project drawn
// alone from sources decoded before (the frame's recipe rendered in full
// into what the compositor hands the writer for a drawn frame: RGB on a
// software renderer, whose writer converts it, 4:2:0 otherwise), in
// processor milliseconds a frame, for each join or with each layer alone
// and all of them; also the same frames as the compositor makes them, by
// whichever path it takes (a join or a layered frame it makes on the CPU,
// a dissolve mixed straight into the writer's frame).
//
// Arguments: "joins", "rarer", "layered", "titled" (the joins under a title), "phone", "portrait" or "turned" runs
// one project; "ours" after it skips
// melt and the frames alone (for a profiler), "parts" runs only the latter.

#include "DrawnProjects.h"

#include "base/CpuCount.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/FrameSource.h"
#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>

#include <chrono>
#include <future>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravelmoss;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

// Processor milliseconds a frame of drawing `frames` with the layers that
// `keep` picks, the quickest of three rounds.
double drawAlone(const BuiltComposition& built, const std::vector<int>& frames,
                 const std::function<bool(const ActiveLayer&)>& keep)
{
    struct Drawn {
        std::shared_ptr<const RenderInstruction> instruction;
        std::int64_t frame;
        std::unordered_map<std::int32_t, av::VideoFrame> sources;
        std::vector<ActiveLayer> layers;
    };
    std::vector<Drawn> drawn;
    av::FrameSource decoder(av::FrameSource::Use::playback);
    for (int f : frames) {
        const Time t(f, 30);
        auto instruction = std::dynamic_pointer_cast<const RenderInstruction>(built.videoComposition->instructionAt(t));
        if (!instruction) continue;
        Drawn d{instruction, f, {}, {}};
        if (instruction->requiredSourceTrackIDs())
            d.sources = decoder.frames(*built.composition, *instruction->requiredSourceTrackIDs(), t);
        for (const ActiveLayer& layer : instruction->scene().layers().activeLayers(f))
            if (keep(layer)) d.layers.push_back(layer);
        drawn.push_back(std::move(d));
    }
    if (drawn.empty()) return 0;
    const image::ImageContext& context = VideoCompositor::sharedContext();
    const int W = built.videoComposition->renderWidth, H = built.videoComposition->renderHeight;
    const gpu::Device* device = gpu::Device::shared();
    const bool software = device && (device->renderer().find("llvmpipe") != std::string::npos ||
                                     device->renderer().find("softpipe") != std::string::npos);
    const image::PixelFormat format = software ? image::PixelFormat::bgra8 : image::PixelFormat::nv12;
    auto round = [&] {
        const double start = cpuSeconds(RUSAGE_SELF);
        for (const Drawn& d : drawn) {
            const FrameRenderer::SourceFrames source = [&d](std::int32_t t) {
                auto found = d.sources.find(t);
                return found == d.sources.end() ? image::PixelBuffer() : found->second.buffer;
            };
            image::PixelBuffer out = image::PixelBuffer::allocate(W, H, format);
            image::ImageContext::FrameScope memo;
            const image::RenderHeadroomScope headroom(1.0);
            const auto previous = FrameRenderer::previousSource(*d.instruction, source);
            const image::Image picture = FrameRenderer::render(*d.instruction, d.frame, d.layers, source, previous);
            memo.seal(); // as the compositor does: the last kernel may draw the output itself
            if (!context.render(picture, {0, 0, double(W), double(H)}, out, image::OutputColorSpace::sRGB).ok())
                std::printf("a frame could not be drawn\n");
        }
        return 1000 * (cpuSeconds(RUSAGE_SELF) - start) / double(drawn.size());
    };
    round(); // compiles the programs, fills the caches
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, round());
    return best;
}

// Processor milliseconds a frame of the compositor making `frames` for the
// exporter's writer (4:2:0 of the canvas's size, which takes RGB too), by
// whichever path it takes for each, the quickest of three rounds. The
// writer's own conversion of an RGB frame is not counted.
double madeByCompositor(const BuiltComposition& built, const std::vector<int>& frames)
{
    struct Made {
        std::shared_ptr<const av::VideoCompositionInstruction> instruction;
        Time time;
        std::unordered_map<std::int32_t, image::PixelBuffer> sources;
    };
    std::vector<Made> made;
    av::FrameSource decoder(av::FrameSource::Use::playback);
    for (int f : frames) {
        const Time t(f, 30);
        auto instruction = built.videoComposition->instructionAt(t);
        if (!instruction) continue;
        Made m{instruction, t, {}};
        if (instruction->requiredSourceTrackIDs())
            for (auto& [track, frame] : decoder.frames(*built.composition, *instruction->requiredSourceTrackIDs(), t))
                m.sources.emplace(track, frame.buffer);
        made.push_back(std::move(m));
    }
    if (made.empty()) return 0;
    VideoCompositor compositor;
    const av::VideoCompositionRenderContext context{built.videoComposition->renderWidth,
                                                    built.videoComposition->renderHeight, image::PixelFormat::nv12,
                                                    image::ColorTags::bt709(), true};
    auto round = [&] {
        const double start = cpuSeconds(RUSAGE_SELF);
        for (const Made& m : made) {
            std::promise<bool> done;
            compositor.startVideoCompositionRequest(std::make_shared<av::AsynchronousVideoCompositionRequest>(
                m.instruction, m.time, m.sources, context, [&done](av::AsynchronousVideoCompositionRequest::Result r) {
                    done.set_value(r.outcome == av::AsynchronousVideoCompositionRequest::Outcome::composed);
                }));
            if (!done.get_future().get()) std::printf("a frame could not be made\n");
        }
        return 1000 * (cpuSeconds(RUSAGE_SELF) - start) / double(made.size());
    };
    round(); // compiles the programs, fills the caches
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, round());
    return best;
}

void partsOfJoins(const std::string& project, const BuiltComposition& built)
{
    const char* common[] = {"dissolve", "wipe", "slide", "cube", "page curl"};
    const char* rarer[] = {"shattered glass", "explosion", "ripple", "flash", "zoom blur"};
    const char* const* names = project == "rarer" ? rarer : common;
    auto all = [](const ActiveLayer&) { return true; };
    // Join i covers frames 60i + 60 … 60i + 89 of the movie.
    auto joinFrames = [](int i) { return std::vector<int>{60 * i + 65, 60 * i + 75, 60 * i + 85}; };
    const char* name = project.c_str();
    // The phone project's two joins are a dissolve and a wipe; the portrait one's a dissolve.
    const int joins = project == "phone" ? 2 : project == "portrait" || project == "turned" ? 1 : 5;
    std::printf("%-8s frames drawn alone, processor ms a frame:", name);
    std::printf(" a plain frame %.0f;", drawAlone(built, {30, 40, 50}, all));
    for (int i = 0; i < joins; ++i) std::printf(" %s %.0f;", names[i], drawAlone(built, joinFrames(i), all));
    std::printf("\n%-8s frames made by the compositor for the writer, processor ms a frame:", name);
    std::printf(" a plain frame %.0f;", madeByCompositor(built, {30, 40, 50}));
    for (int i = 0; i < joins; ++i) std::printf(" %s %.0f;", names[i], madeByCompositor(built, joinFrames(i)));
    std::printf("\n");
    std::fflush(stdout);
}

void partsOfLayered(const BuiltComposition& built)
{
    // Letters popping in, the title standing still, the wave.
    const std::vector<int> frames{10, 60, 90, 140, 160};
    auto only = [](int which) {
        return [which](const ActiveLayer& layer) { return which < 0 || int(layer.index()) == which; };
    };
    std::printf("layered  frames drawn alone, processor ms a frame: no layer %.0f; title %.0f (popping %.0f, still "
                "%.0f, waving %.0f); glow %.0f; overlay %.0f; all %.0f\n",
                drawAlone(built, frames, [](const ActiveLayer&) { return false; }), drawAlone(built, frames, only(0)),
                drawAlone(built, {5, 10, 15}, only(0)), drawAlone(built, {60, 70, 80}, only(0)),
                drawAlone(built, {140, 150, 160}, only(0)), drawAlone(built, frames, only(1)),
                drawAlone(built, frames, only(2)), drawAlone(built, frames, only(-1)));
    std::printf("layered  frames made by the compositor for the writer, processor ms a frame: all %.0f (popping %.0f, "
                "still %.0f, waving %.0f)\n",
                madeByCompositor(built, frames), madeByCompositor(built, {5, 10, 15}),
                madeByCompositor(built, {60, 70, 80}), madeByCompositor(built, {140, 150, 160}));
    std::fflush(stdout);
}

int measure(const std::string& name, const std::optional<bench::DrawnProject>& made, const fs::path& folder,
            bool withMelt, bool partsOnly)
{
    if (!made) {
        std::printf("%s: could not make the sources with ffmpeg\n", name.c_str());
        return 1;
    }
    const bench::DrawnProject& p = *made;
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(p.project);
    const int cores = usableCores();

    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto built = CompositionBuilder::build(p.project, p.sources);
    if (!built) {
        std::printf("%s: %s\n", name.c_str(), built.error().message().c_str());
        return 1;
    }
    auto parts = [&] { name == "layered" ? partsOfLayered(*built) : partsOfJoins(name, *built); };
    if (partsOnly) {
        parts();
        return 0;
    }
    const double frames = built->duration.seconds() * 30;
    ExportSettings settings;
    settings.videoBitRate = bitRate;
    Exporter exporter(*built, p.project, settings, (folder / (name + "-ours.mov")).string());
    auto done = exporter.exportMovie({});
    const double ours = seconds(start), oursCPU = cpuSeconds(RUSAGE_SELF) - cpuStart;
    if (!done) {
        std::printf("%s: %s\n", name.c_str(), done.error().errorDescription().c_str());
        return 1;
    }
    std::printf("%-8s ours: %.0f frames in %.2f s (%.1f fps), %.1f processor seconds; load %.1f\n", name.c_str(),
                frames, ours, frames / ours, oursCPU, loadAverage());
    std::fflush(stdout);
    if (!withMelt) return 0;
    parts();
    if (bench::quietly("command -v melt") != 0) {
        std::printf("melt is not installed: no ratio\n");
        return 0;
    }
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    const int rc = bench::quietly("melt" + p.melt + " -consumer avformat:" + (folder / (name + "-melt.mov")).string() +
                                  " vcodec=libx264 preset=medium vb=" + std::to_string(bitRate) +
                                  " g=30 pix_fmt=yuv420p acodec=aac ab=256k ar=48000 channels=2 real_time=-" +
                                  std::to_string(cores));
    const double theirs = seconds(start), theirsCPU = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    if (rc != 0) {
        std::printf("%s: melt failed\n", name.c_str());
        return 1;
    }
    const double meltFrames = p.meltFrames;
    std::printf("%-8s melt: %.0f frames in %.2f s (%.1f fps), %.1f processor seconds; load %.1f\n", name.c_str(),
                meltFrames, theirs, meltFrames / theirs, theirsCPU, loadAverage());
    std::printf("%-8s ratio of frames per second (ours / melt's): %.2f; per processor second: %.2f\n", name.c_str(),
                (frames / ours) / (meltFrames / theirs), (frames / oursCPU) / (meltFrames / theirsCPU));
    std::fflush(stdout);
    return 0;
}

// The joins project under a still title over the whole of it; for melt a
// text filter over its track, where its joins are mixed.
std::optional<bench::DrawnProject> titledJoinsProject(const fs::path& folder)
{
    auto p = bench::joinsProject(folder);
    if (!p) return p;
    p->project.texts.append(TextOverlay::make(UUID::random(), 0, p->meltFrames, "A Summer by the Sea"));
    p->melt += " -filter dynamictext argument=\"A Summer by the Sea\" size=79 halign=centre valign=middle";
    return p;
}

// Three HLG HEVC 10-bit clips of 3 s as a phone makes them (2160p, 1080p,
// 2160p; BT.2020, HLG) in a standard-range 1080p project, joined by a cross
// dissolve and a wipe (one second each) under a still title over the whole
// of it; for melt the same mixes and a text filter, on a 1080p profile.
std::optional<bench::DrawnProject> phoneProject(const fs::path& folder)
{
    constexpr int clips = 3, clipFrames = 90, joinFrames = 30;
    fs::create_directories(folder);
    bench::DrawnProject p;
    const int heights[clips] = {2160, 1080, 2160};
    static const char* patterns[] = {"testsrc2", "smptehdbars", "testsrc"};
    for (int i = 0; i < clips; ++i) {
        const int h = heights[i], w = h * 16 / 9;
        const std::string file = (folder / ("phone" + std::to_string(i) + ".mov")).string();
        const std::string d = std::to_string(clipFrames / 30.0);
        if (bench::quietly(std::string("ffmpeg -y -f lavfi -i ") + patterns[i] + "=s=" + std::to_string(w) + "x" +
                           std::to_string(h) + ":r=30:d=" + d + " -f lavfi -i sine=f=" + std::to_string(300 + 50 * i) +
                           ":r=48000:d=" + d +
                           " -ac 2 -c:v libx265 -preset ultrafast -crf 20 -pix_fmt yuv420p10le -tag:v hvc1"
                           " -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -color_range tv"
                           " -x265-params log-level=error -g 30 -c:a aac -b:a 192k -shortest " +
                           file) != 0 ||
            !bench::addMedia(p, file, clipFrames / 30.0, w, h, true))
            return std::nullopt;
        p.project.clips.append(Clip(UUID::random(), p.project.media[std::size_t(i)].id, 0, clipFrames));
    }
    p.project.setTransition(Transition{TransitionKind::crossDissolve, joinFrames, std::nullopt, std::nullopt}, 0);
    p.project.setTransition(Transition{TransitionKind::wipeLeft, joinFrames, std::nullopt, std::nullopt}, 1);
    p.meltFrames = clips * clipFrames - (clips - 1) * joinFrames;
    p.project.texts.append(TextOverlay::make(UUID::random(), 0, p.meltFrames, "A Summer by the Sea"));

    const std::string wipe = (folder / "wipe.pgm").string();
    if (bench::quietly("ffmpeg -y -f lavfi -i \"color=black:s=1920x1080,format=gray,geq=lum='X*255/W'\" -frames:v 1 " +
                       wipe) != 0)
        return std::nullopt;
    const std::string out = " out=" + std::to_string(clipFrames - 1);
    p.melt = " " + p.files[0] + out + " " + p.files[1] + out + " -mix 30 -mixer luma " + p.files[2] + out +
             " -mix 30 -mixer luma resource=" + wipe + " softness=0.1" +
             " -filter dynamictext argument=\"A Summer by the Sea\" size=79 halign=centre valign=middle"
             " -profile atsc_1080p_30";
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string how = argc > 2 ? argv[2] : "";
    const bool withMelt = how != "ours", partsOnly = how == "parts";
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-drawn-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::printf("Drawn exports: 1920x1080 (portrait, turned: 886x1920) at 30 fps, H.264 High, x264 preset medium, "
                "%d cores\n",
                usableCores());
    int failures = 0;
    if (only.empty() || only == "joins")
        failures += measure("joins", bench::joinsProject(folder / "joins"), folder, withMelt, partsOnly);
    if (only.empty() || only == "rarer")
        failures += measure("rarer", bench::rarerJoinsProject(folder / "rarer"), folder, withMelt, partsOnly);
    if (only.empty() || only == "layered")
        failures += measure("layered", bench::layeredProject(folder / "layered"), folder, withMelt, partsOnly);
    if (only.empty() || only == "titled")
        failures += measure("titled", titledJoinsProject(folder / "titled"), folder, withMelt, partsOnly);
    if (only.empty() || only == "phone")
        failures += measure("phone", phoneProject(folder / "phone"), folder, withMelt, partsOnly);
    if (only.empty() || only == "portrait")
        failures += measure("portrait", bench::portraitProject(folder / "portrait"), folder, withMelt, partsOnly);
    if (only.empty() || only == "turned")
        failures += measure("turned", bench::portraitProject(folder / "turned", true), folder, withMelt, partsOnly);
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
