// The fixed cost of a frame and the source path, on whatever device draws
// (on a machine without a GPU, Mesa's llvmpipe on the processor).
//
// Three exports of 1080p30 projects, each against melt (and the cuts also
// against ffmpeg) doing the same edit to the same codec, preset and bit rate
// in this one run; the figure is our frames per second over theirs (above
// 1: ours is faster), and the same per processor second:
//   cuts  N clips cut from two 1080p30 sources (N = 8 and 32)
//   uhd   a 2160p30 source shown in a 1080p project (both tools only resize)
//   hlg   an HLG HEVC clip in a standard-range project
// Then costs of one frame, in processor milliseconds against swscale's:
//   convert  a drawn 1080p frame made into the writer's 4:2:0 frame: the
//            writer's own conversion of the RGB frame; and the frame drawn
//            straight into 4:2:0, and drawn as RGB then converted by swscale
//   reduce   a 2160p decoded frame placed on a 1080p canvas (drawn, and placed
//            only: the reduction's own cost), against swscale's Lanczos
//            reduction of the same frame
//   hlgframe a 1080p HLG frame made into a standard-range frame: drawn, made
//            on the CPU, against swscale's plain repacking to 8 bits (what
//            a peer that does not tone-map does)
//
// Arguments: the scenarios to run (all when none), and "media=<folder>" to
// keep the generated sources between runs. Needs ffmpeg to make the
// sources; without melt only our figures are printed.

#include "base/CpuCount.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/LayerImage.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"
#if __has_include("platform/image/StandardRange.h")
#include "platform/image/StandardRange.h"
#define HAS_STANDARD_RANGE 1
#endif

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravelmoss;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds of this process, or of its finished children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Our export of `project`, from building the composition to the finished file.
std::optional<Timing> exportOurs(const Project& project, const MediaSources& sources, const fs::path& output)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto built = CompositionBuilder::build(project, sources);
    if (!built) {
        std::printf("  build failed: %s\n", built.error().message().c_str());
        return std::nullopt;
    }
    ExportSettings settings;
    settings.videoBitRate = ExportSettings::suggestedBitRate(project);
    Exporter exporter(*built, project, settings, output.string());
    auto done = exporter.exportMovie({});
    if (!done) {
        std::printf("  export failed: %s\n", done.error().errorDescription().c_str());
        return std::nullopt;
    }
    return Timing{seconds(start), cpuSeconds(RUSAGE_SELF) - cpuStart};
}

std::optional<Timing> runPeer(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    if (run(command) != 0)
        return std::nullopt;
    return Timing{seconds(start), cpuSeconds(RUSAGE_CHILDREN) - cpuStart};
}

void report(const char* peer, double frames, const Timing& ours, const std::optional<Timing>& theirs)
{
    if (!theirs) {
        std::printf("  %s: not run\n", peer);
        return;
    }
    std::printf("  %s: %.2f s (%.1f fps), %.1f processor s; ours / %s: %.2f (per processor second %.2f)\n", peer,
                theirs->wall, frames / theirs->wall, theirs->cpu, peer, theirs->wall / ours.wall,
                theirs->cpu / ours.cpu);
}

// A source made with ffmpeg once (kept when the media folder is kept).
bool makeSource(const fs::path& path, const std::string& arguments)
{
    if (fs::exists(path))
        return true;
    const fs::path partial = path.string() + ".partial.mov";
    if (run("ffmpeg -y " + arguments + " " + partial.string()) != 0)
        return false;
    fs::rename(partial, path);
    return true;
}

std::optional<MediaItem> imported(const fs::path& path, int width, int height, double duration, bool hdr,
                                  MediaSources& sources)
{
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.path = path.string();
    item.pixelWidth = width;
    item.pixelHeight = height;
    item.duration = duration;
    item.hasAudio = true;
    if (hdr)
        item.isHDR = true;
    auto loaded = MediaImporter::load(item.path, item.id);
    if (!loaded) {
        std::printf("  %s: %s\n", item.path.c_str(), errorDescription(loaded.error()).c_str());
        return std::nullopt;
    }
    sources.media.set(item.id, *loaded);
    return item;
}

std::string meltConsumer(const fs::path& output, std::int64_t bitRate, int cores)
{
    return " -profile atsc_1080p_30 -consumer avformat:" + output.string() +
           " vcodec=libx264 preset=medium vb=" + std::to_string(bitRate) +
           " g=30 pix_fmt=yuv420p acodec=aac ab=256k ar=48000 channels=2 real_time=-" + std::to_string(cores);
}

std::string ffmpegEncoder(std::int64_t bitRate)
{
    return " -c:v libx264 -preset medium -b:v " + std::to_string(bitRate) +
           " -g 30 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a aac -b:a 256k "
           "-ar 48000 -ac 2 ";
}

// 1080p30 x264 medium sources, ten seconds each, with sound.
bool cutSources(const fs::path& media, fs::path (&paths)[2])
{
    const char* patterns[] = {"testsrc2", "smptehdbars"};
    for (int i = 0; i < 2; ++i) {
        paths[i] = media / ("cut" + std::to_string(i) + ".mov");
        if (!makeSource(paths[i], std::string("-f lavfi -i ") + patterns[i] + "=s=1920x1080:r=30:d=10 -f lavfi -i sine=f=" +
                                      std::to_string(300 + 100 * i) +
                                      ":r=48000:d=10 -ac 2 -c:v libx264 -preset medium -b:v 12M -pix_fmt yuv420p "
                                      "-g 30 -c:a aac -b:a 192k -shortest"))
            return false;
    }
    return true;
}

// `count` clips of 300 / count frames, alternating between the two
// sources, each starting at a different point of its source.
void cuts(const fs::path& media, const fs::path& work, int count, int cores)
{
    fs::path paths[2];
    if (!cutSources(media, paths)) {
        std::printf("cuts: could not make the sources with ffmpeg\n");
        return;
    }
    Project project(1920, 1080, 30);
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(project);
    MediaSources sources;
    std::optional<MediaItem> items[2];
    for (int i = 0; i < 2; ++i) {
        items[i] = imported(paths[i], 1920, 1080, 10, false, sources);
        if (!items[i])
            return;
        project.media.append(*items[i]);
    }
    const int length = 300 / count;
    struct Cut {
        int source;
        int start;
    };
    std::vector<Cut> list;
    for (int n = 0; n < count; ++n) {
        const Cut cut{n % 2, (n * 37) % (300 - length)};
        list.push_back(cut);
        project.clips.append(Clip(UUID::random(), items[cut.source]->id, cut.start, length));
    }
    const double frames = double(count * length);
    std::printf("cuts only: %d clips of %d frames from two 1080p30 sources, H.264 at %lld b/s, %d cores\n", count,
                length, static_cast<long long>(bitRate), cores);
    auto ours = exportOurs(project, sources, work / "cuts-ours.mov");
    if (!ours)
        return;
    std::printf("  ours: %.2f s (%.1f fps), %.1f processor s\n", ours->wall, frames / ours->wall, ours->cpu);

    std::string melt = "melt";
    std::string ffmpeg = "ffmpeg -y";
    std::string graph;
    for (std::size_t n = 0; n < list.size(); ++n) {
        const Cut& cut = list[n];
        melt += " " + paths[cut.source].string() + " in=" + std::to_string(cut.start) +
                " out=" + std::to_string(cut.start + length - 1);
        char at[64];
        std::snprintf(at, sizeof at, " -ss %.6f -t %.6f -i ", cut.start / 30.0, length / 30.0);
        ffmpeg += at + paths[cut.source].string();
        graph += "[" + std::to_string(n) + ":v][" + std::to_string(n) + ":a]";
    }
    graph += "concat=n=" + std::to_string(list.size()) + ":v=1:a=1[v][a]";
    std::optional<Timing> theirs;
    if (run("command -v melt") == 0)
        theirs = runPeer(melt + meltConsumer(work / "cuts-melt.mov", bitRate, cores));
    report("melt", frames, *ours, theirs);
    theirs = runPeer(ffmpeg + " -filter_complex \"" + graph + "\" -map [v] -map [a]" + ffmpegEncoder(bitRate) +
                     (work / "cuts-ffmpeg.mov").string());
    report("ffmpeg", frames, *ours, theirs);
}

// One clip, the whole of a source, in a 1080p30 standard-range project.
void oneClip(const char* title, const fs::path& source, int width, int height, bool hdr, const fs::path& work,
             int cores)
{
    Project project(1920, 1080, 30);
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(project);
    MediaSources sources;
    auto item = imported(source, width, height, 5, hdr, sources);
    if (!item)
        return;
    project.media.append(*item);
    project.clips.append(Clip(UUID::random(), item->id, 0, 150));
    std::printf("%s: 150 frames, H.264 at %lld b/s, %d cores\n", title, static_cast<long long>(bitRate), cores);
    auto ours = exportOurs(project, sources, work / "one-ours.mov");
    if (!ours)
        return;
    std::printf("  ours: %.2f s (%.1f fps), %.1f processor s\n", ours->wall, 150 / ours->wall, ours->cpu);
    std::optional<Timing> theirs;
    if (run("command -v melt") == 0)
        theirs = runPeer("melt " + source.string() + meltConsumer(work / "one-melt.mov", bitRate, cores));
    report("melt", 150, *ours, theirs);
}

// A picture with detail everywhere, so that no pass can skip work.
image::PixelBuffer pattern(int width, int height, image::PixelFormat format, const image::ColorTags& tags)
{
    auto buffer = image::PixelBuffer::allocate(width, height, format, tags);
    for (int p = 0; p < buffer.planeCount(); ++p) {
        const int w = buffer.planeWidth(p) * buffer.bytesPerSample(p), h = buffer.planeHeight(p);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = buffer.row(p, y);
            for (int x = 0; x < w; ++x)
                row[x] = std::uint8_t((x * 7 + y * 3 + ((x * y) >> 6)) & 0xff);
        }
    }
    return buffer;
}

// Processor milliseconds of one call of `work`, the quickest of five after
// a first that warms up: the machine's other work only ever adds time.
template <typename F>
double cpuMilliseconds(F&& work)
{
    work();
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double start = cpuSeconds(RUSAGE_SELF);
        work();
        best = std::min(best, 1000 * (cpuSeconds(RUSAGE_SELF) - start));
    }
    return best;
}

// swscale, BT.709 limited range, as a peer would call it: on one thread,
// or cut into slices converted side by side.
double swscaleMilliseconds(const image::PixelBuffer& in, AVPixelFormat from, int width, int height, AVPixelFormat to,
                           int flags, int threads = 1)
{
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", in.width(), 0);
    av_opt_set_int(sws, "srch", in.height(), 0);
    av_opt_set_int(sws, "src_format", from, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", to, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return 0;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    auto out = image::PixelBuffer::allocate(width, height,
                                            to == AV_PIX_FMT_YUV420P10LE ? image::PixelFormat::yuv420p10
                                                                         : image::PixelFormat::yuv420p);
    const std::uint8_t* src[4] = {in.data(0), in.planeCount() > 1 ? in.data(1) : nullptr,
                                  in.planeCount() > 2 ? in.data(2) : nullptr, nullptr};
    int srcStride[4] = {int(in.stride(0)), in.planeCount() > 1 ? int(in.stride(1)) : 0,
                        in.planeCount() > 2 ? int(in.stride(2)) : 0, 0};
    std::uint8_t* dst[4] = {out.data(0), out.data(1), out.data(2), nullptr};
    int dstStride[4] = {int(out.stride(0)), int(out.stride(1)), int(out.stride(2)), 0};
    double ms = 0;
    if (threads == 1) {
        ms = cpuMilliseconds([&] { sws_scale(sws, src, srcStride, 0, in.height(), dst, dstStride); });
    } else {
        // Slices are cut only through the frame interface; the frames borrow
        // the buffers' planes.
        AVFrame* source = av_frame_alloc();
        AVFrame* target = av_frame_alloc();
        auto borrow = [](AVFrame* f, AVPixelFormat format, int w, int h, const std::uint8_t* const* planes,
                         const int* strides) {
            f->format = format;
            f->width = w;
            f->height = h;
            for (int i = 0; i < 4; ++i) {
                f->data[i] = const_cast<std::uint8_t*>(planes[i]);
                f->linesize[i] = strides[i];
            }
            f->buf[0] = av_buffer_create(f->data[0], 1, [](void*, std::uint8_t*) {}, nullptr, 0);
        };
        borrow(source, from, in.width(), in.height(), src, srcStride);
        borrow(target, to, width, height, dst, dstStride);
        ms = cpuMilliseconds([&] { sws_scale_frame(sws, target, source); });
        av_frame_free(&source);
        av_frame_free(&target);
    }
    sws_freeContext(sws);
    return ms;
}

void convert()
{
    const image::ImageContext context;
    const Rect bounds{0, 0, 1920, 1080};
    // A drawn frame: a picture moved by half a pixel, so that the output
    // samples between its pixels.
    const auto rgb = pattern(1920, 1080, image::PixelFormat::bgra8, image::ColorTags::sRGB());
    const image::Image frame = image::Image::fromPixelBuffer(rgb).transformed(AffineTransform::translation(0.5, 0));
    auto nv12 = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::nv12);
    auto bgra = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    const double straight = cpuMilliseconds([&] { (void)context.render(frame, bounds, nv12, image::OutputColorSpace::sRGB); });
    const double drawn = cpuMilliseconds([&] { (void)context.render(frame, bounds, bgra, image::OutputColorSpace::sRGB); });
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT;
    const double sws = swscaleMilliseconds(bgra, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUV420P, flags);
    // The writer's conversion of the drawn RGB frame (its choice on a
    // machine without a GPU): the same swscale call, sliced across half the
    // cores as the writer does it.
    const double written = swscaleMilliseconds(bgra, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUV420P, flags,
                                               std::clamp(ravelmoss::usableCores() / 2, 2, 8));
    std::printf("convert: the writer's conversion of a drawn 1080p RGB frame into its 4:2:0, %.1f processor ms; "
                "swscale's on one thread %.1f; the writer's over swscale's: %.2f\n",
                written, sws, written / sws);
    std::printf("convert: a drawn 1080p frame into 4:2:0, in processor ms a frame: drawn straight into 4:2:0 %.1f; "
                "drawn as RGB %.1f + swscale %.1f = %.1f; swscale alone %.1f\n",
                straight, drawn, sws, drawn + sws, sws);
    std::printf("  over swscale's: straight into 4:2:0 %.2f, RGB then swscale %.2f (the RGB drawing itself is the "
                "frame's, whichever way it ends)\n",
                straight / sws, (drawn + sws) / sws);
}

void reduce()
{
    const image::ImageContext context;
    const Rect canvas{0, 0, 1920, 1080};
    const auto uhd = pattern(3840, 2160, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    const auto hd = pattern(1920, 1080, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    RenderLayer layer;
    layer.source = RenderLayer::TrackSource{1};
    layer.fit = FitMode::fit;
    auto bgra = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    auto placedAndDrawn = [&](const image::PixelBuffer& frame) {
        return cpuMilliseconds([&] {
            const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
            auto placed = FrameRenderer::layerImage(layer, 0, canvas, source);
            if (placed)
                (void)context.render(*placed, canvas, bgra, image::OutputColorSpace::sRGB);
        });
    };
    // Placed only: the reduction is made as the picture is placed, while
    // the 1080p frame's placement is a recipe. Their difference is the
    // reduction's own cost, without the noise of two drawings.
    auto placed = [&](const image::PixelBuffer& frame) {
        return cpuMilliseconds([&] {
            const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
            (void)FrameRenderer::layerImage(layer, 0, canvas, source);
        });
    };
    const double large = placedAndDrawn(uhd);
    const double same = placedAndDrawn(hd);
    const double reduction = placed(uhd) - placed(hd);
    const double sws = swscaleMilliseconds(uhd, AV_PIX_FMT_YUV420P, 1920, 1080, AV_PIX_FMT_YUV420P,
                                           SWS_LANCZOS | SWS_ACCURATE_RND);
    std::printf("reduce: a 2160p frame placed on a 1080p canvas and drawn %.1f processor ms; a 1080p frame placed and "
                "drawn %.1f (difference %.1f); the reduction's own, placed without drawing, %.1f; swscale's Lanczos "
                "2160p to 1080p %.1f\n",
                large, same, large - same, reduction, sws);
    std::printf("  the reduction over swscale's Lanczos: %.2f\n", reduction / sws);
}

void hlgFrame()
{
    const image::ImageContext context;
    const Rect canvas{0, 0, 1920, 1080};
    const auto hlg = pattern(1920, 1080, image::PixelFormat::yuv420p10, image::ColorTags::hlg());
    // Keep the 10-bit codes in range: the pattern wrote bytes.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < hlg.planeHeight(p); ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(hlg.row(p, y));
            for (int x = 0; x < hlg.planeWidth(p); ++x) row[x] = std::uint16_t(64 + (row[x] % 877));
        }
    auto bgra = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    RenderLayer layer;
    layer.source = RenderLayer::TrackSource{1};
    const FrameRenderer::SourceFrames source = [&hlg](std::int32_t) { return hlg; };
    const double drawn = cpuMilliseconds([&] {
        const image::RenderHeadroomScope headroom(1.0);
        if (auto placed = FrameRenderer::layerImage(layer, 0, canvas, source))
            (void)context.render(*placed, canvas, bgra, image::OutputColorSpace::sRGB);
    });
    const double sws = swscaleMilliseconds(hlg, AV_PIX_FMT_YUV420P10LE, 1920, 1080, AV_PIX_FMT_YUV420P,
                                           SWS_BICUBIC | SWS_ACCURATE_RND);
#ifdef HAS_STANDARD_RANGE
    const double made = cpuMilliseconds([&] { (void)image::StandardRange::converted(hlg); });
    std::printf("hlgframe: a 1080p HLG frame for a standard-range movie, processor ms: drawn as RGB %.1f, made on the "
                "CPU into 4:2:0 %.1f; swscale repacking to 8 bits %.1f; made over swscale's %.2f\n",
                drawn, made, sws, made / sws);
#else
    std::printf("hlgframe: a 1080p HLG frame for a standard-range movie, processor ms: drawn as RGB %.1f; swscale "
                "repacking to 8 bits %.1f\n",
                drawn, sws);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> wanted;
    fs::path media;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("media=", 0) == 0)
            media = a.substr(6);
        else
            wanted.push_back(a);
    }
    auto runs = [&](const char* name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    const fs::path work = fs::temp_directory_path() / ("ravelmoss-bench-source-" + std::to_string(getpid()));
    fs::create_directories(work);
    const bool keep = !media.empty();
    if (!keep)
        media = work;
    fs::create_directories(media);
    const int cores = ravelmoss::usableCores();

    if (runs("convert"))
        convert();
    if (runs("reduce"))
        reduce();
    if (runs("hlgframe"))
        hlgFrame();
    if (runs("cuts")) {
        cuts(media, work, 8, cores);
        cuts(media, work, 32, cores);
    }
    if (runs("uhd")) {
        const fs::path uhd = media / "uhd.mov";
        if (makeSource(uhd, "-f lavfi -i testsrc2=s=3840x2160:r=30:d=5 -f lavfi -i sine=f=440:r=48000:d=5 -ac 2 "
                            "-c:v libx264 -preset medium -b:v 40M -pix_fmt yuv420p -g 30 -c:a aac -b:a 192k -shortest"))
            oneClip("a 2160p30 source in a 1080p project", uhd, 3840, 2160, false, work, cores);
        else
            std::printf("uhd: could not make the source with ffmpeg\n");
    }
    if (runs("hlg")) {
        const fs::path hlg = media / "hlg.mov";
        if (makeSource(hlg, "-f lavfi -i testsrc2=s=1920x1080:r=30:d=5 -f lavfi -i sine=f=440:r=48000:d=5 -ac 2 "
                            "-c:v libx265 -preset fast -b:v 12M -pix_fmt yuv420p10le -color_primaries bt2020 "
                            "-color_trc arib-std-b67 -colorspace bt2020nc -x265-params log-level=error "
                            "-tag:v hvc1 -c:a aac -b:a 192k -shortest"))
            oneClip("an HLG HEVC clip in a standard-range 1080p project", hlg, 1920, 1080, true, work, cores);
        else
            std::printf("hlg: could not make the source with ffmpeg\n");
    }
    fs::remove_all(work);
    return 0;
}
