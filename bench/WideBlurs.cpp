// Wide blurs at 1080p, the way they were drawn before and the way they are
// drawn now, in one run: the new pictures' PSNR against the old ones (8-bit
// sRGB, red, green and blue over the whole frame; 40 dB and more is beyond
// what a person can tell) and the processor milliseconds of a frame of
// each, with a cross dissolve timed in turn with them as the baseline.
//   zoom:  the zoom blur filter (before: one pass of up to 49 reads in a
//          loop as long as each pixel's streak; now two passes of up to
//          seven) at the amounts its callers ask for at 1080p: a title's
//          (at most 0.02 of the height, 21.6), the look's (0.06 of the
//          height times its amount: 26 by default, 65 at most), the
//          hyperspace tunnel's and the zoom-blur join's (up to 0.12 of the
//          short side, 130); on pictures repeated beyond their edges, as
//          the look and the join give it, and on a picture that is
//          transparent beyond them, as a title is.
//          Beside the new against the old, both against a dense zoom
//          blur, the same streak read twice a pixel of its length, so
//          that where the new pictures differ from the old ones it says
//          which of the two is nearer the true blur (the old reads a
//          streak longer than 48 pixels at points more than a pixel apart,
//          and shows beads of its own); over the whole frame and over its
//          centre, 200 x 200 pixels, where the streaks converge and a
//          difference shows as rings.
//   join:  the zoom-blur join at 0.2, 0.3, 0.35, 0.5 and 0.8, the same
//          three ways (up to 0.3 the outgoing picture shows alone, its
//          blur already most of the widest).
//   flash: the flash at points through the join (before: its light, three
//          glows and the rays, worked out at full size and laid together by
//          the shared blends; now at half and a quarter of the size, and
//          laid together in one pass).
// Pictures: the benchmarks' two test frames and ffmpeg's testsrc2,
// smptehdbars and mandelbrot (made in the temporary folder, removed after).
// Arguments: "zoom", "join" or "flash" runs one part; "--cores N" draws on
// the first N usable cores.

#include "CorePinning.h"
#include "ProcessTime.h"
#include "RenderTiming.h"

#include "base/CpuCount.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/wipe/Flash.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1920, H = 1080;
const Rect frame{0, 0, W, H};

// The zoom blur read in one loop along each pixel's streak, `reads.x`
// times a pixel of its length and at most `reads.y` + 1 times, its ends
// included: as it was drawn before, ceil(length) + 1 reads and at most 49,
// or densely, twice a pixel and at most 1,025.
const Kernel zoomBlurLoop(KernelKind::general, "zoomBlurLoop", R"(
vec4 zoomBlurLoop(Sampler image, vec2 centre, float amount, vec2 reads)
{
    vec2 p = destCoord();
    vec2 toCentre = centre - p;
    float d = length(toCentre);
    if (d <= 0.0 || amount <= 0.0)
        return sampleAt(image, p);
    float len = amount * (1.0 - exp(-d / amount));
    vec2 stride = toCentre / d * len;
    int n = int(clamp(ceil(reads.x * len), 1.0, reads.y));
    vec4 sum = vec4(0.0);
    for (int i = 0; i <= n; ++i)
        sum += sampleAt(image, p + stride * (float(i) / float(n)));
    return sum / float(n + 1);
}
)",
                                {.prelude = false, .readsManyTimes = true});

constexpr Vec2 readsBefore{1, 48}, readsDense{2, 1024};

Image zoomWith(Vec2 reads, const Image& image, double cx, double cy, double amount)
{
    const double reach = amount + 1;
    auto out = zoomBlurLoop.apply(image.extent(), {image, Vec2{float(cx), float(cy)}, float(amount), reads},
                                  [reach](int, const Rect& r) {
                                      return Rect{r.x - reach, r.y - reach, r.width + 2 * reach, r.height + 2 * reach};
                                  });
    return out ? *out : image;
}

Image zoomBefore(const Image& image, double cx, double cy, double amount)
{
    return zoomWith(readsBefore, image, cx, cy, amount);
}

Image zoomDense(const Image& image, double cx, double cy, double amount)
{
    return zoomWith(readsDense, image, cx, cy, amount);
}

double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The zoom-blur join drawn by the loop above: as it was drawn before, or
// densely.
Image zoomJoinWith(Vec2 reads, const Image& from, const Image& to, double p)
{
    const double amount = float(std::sin(M_PI * p) * std::min(W, H) * 0.12);
    auto blur = [&](const Image& picture) {
        return zoomWith(reads, picture.clampedToExtent(), W / 2.0, H / 2.0, amount).cropped(frame);
    };
    return withAlpha(blur(to), smoothstep(0.3, 0.7, p)).compositedOver(blur(from));
}

Image zoomJoinBefore(const Image& from, const Image& to, double p)
{
    return zoomJoinWith(readsBefore, from, to, p);
}

Image zoomJoinDense(const Image& from, const Image& to, double p)
{
    return zoomJoinWith(readsDense, from, to, p);
}

Image scaledColour(const Image& picture, double r, double g, double b)
{
    ColorMatrixVectors m;
    m.r = {r, 0, 0, 0};
    m.g = {0, g, 0, 0};
    m.b = {0, 0, b, 0};
    return colorMatrix(picture, m);
}

// The flash as it was drawn before: every layer at full size, laid
// together by the shared blends.
Image flashBefore(const Image& from, const Image& to, double progress)
{
    const Rect& extent = frame;
    const double m = std::min(extent.width, extent.height);
    const double e = progress < 0.5 ? 2 * progress : std::pow(2 * (1 - progress), 1.4);
    const Image& picture = progress < 0.5 ? from : to;
    ColorMatrixVectors cooler;
    cooler.b = {0, 0, 1 - 0.12 * e, 0};
    const Image base = colorMatrix(ravelmoss::exposureAdjust(picture, 2.6 * e * e * e), cooler).cropped(extent);
    const Image bright = brightPass(ravelmoss::exposureAdjust(picture, 1.2 * e * e), extent, 0.85 - 0.3 * e);
    struct GlowRow {
        double spread, r, g, b;
    };
    constexpr GlowRow rows[] = {{0.008, 1.0, 0.98, 0.94}, {0.035, 1.0, 0.78, 0.5}, {0.11, 0.9, 0.5, 0.25}};
    Image glow = Image::constant({0, 0, 0, 1}).cropped(extent);
    for (const GlowRow& row : rows) {
        const Image blurred = gaussianBlur(bright.clampedToExtent(), (0.4 + 0.6 * e) * m * row.spread).cropped(extent);
        glow = screenBlend(scaledColour(blurred, 1.6 * row.r, 1.6 * row.g, 1.6 * row.b), glow, 1);
    }
    ColorMatrixVectors warm;
    warm.g = {0, 0.9, 0, 0};
    warm.b = {0, 0, 0.75, 0};
    const Image tinted = colorMatrix(bright, warm);
    const double reach = 0.15 + 0.6 * e;
    Image rays = Image::constant({0, 0, 0, 1}).cropped(extent);
    if (reach > 0) {
        const Rect r = tinted.extent().rect();
        auto out = raysKernel.apply(
            r, {tinted.clampedToExtent(), Vec4{float(extent.midX()), float(extent.midY()), float(reach), float(6 * progress)}},
            [r](int, const Rect&) { return r; });
        rays = out ? *out : tinted;
    }
    Image lit = screenBlend(rays, screenBlend(glow, base, 0.3 + 0.7 * e), 3 * e);
    if (e > 0.05)
        lit = rgbSplit(lit, 0.004 * m * e, 0);
    const Image veil = Image::constant(colorFromSRGB(1.0, 0.95, 0.85)).cropped(extent);
    return withAlpha(veil, smoothstep(0.8, 0.94, e)).compositedOver(lit).cropped(extent);
}

Image transition(TransitionKind kind, const Image& from, const Image& to, double p)
{
    return TransitionRenderer::render(from, to, kind, p, frame, 30, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt);
}

// A 1080p picture from one of ffmpeg's sources, or nothing.
std::optional<Image> ffmpegPicture(const fs::path& folder, const std::string& source)
{
    const fs::path file = folder / (source + ".bgra");
    if (bench::runQuietly("ffmpeg -y -f lavfi -i " + source + "=s=1920x1080 -frames:v 1 -pix_fmt bgra -f rawvideo " +
                          file.string()) != 0)
        return std::nullopt;
    PixelBuffer b = PixelBuffer::allocate(W, H, PixelFormat::bgra8, ColorTags::sRGB());
    std::ifstream in(file, std::ios::binary);
    for (int y = 0; y < H && in; ++y) // top row first, as pictures are stored
        in.read(reinterpret_cast<char*>(b.row(0, y)), W * 4);
    if (!in) return std::nullopt;
    return Image::fromPixelBuffer(b);
}

// The same as a decoded video frame: 8-bit Y'CbCr 4:2:0 (nv12), BT.709,
// which the renderer decodes on its way in.
std::optional<Image> ffmpegVideoFrame(const fs::path& folder, const std::string& source)
{
    const fs::path file = folder / (source + ".nv12");
    if (bench::runQuietly("ffmpeg -y -f lavfi -i " + source + "=s=1920x1080 -frames:v 1 -vf scale=out_color_matrix=bt709 "
                          "-pix_fmt nv12 -f rawvideo " + file.string()) != 0)
        return std::nullopt;
    PixelBuffer b = PixelBuffer::allocate(W, H, PixelFormat::nv12, ColorTags::bt709());
    std::ifstream in(file, std::ios::binary);
    for (int y = 0; y < H && in; ++y) in.read(reinterpret_cast<char*>(b.row(0, y)), W);
    for (int y = 0; y < H / 2 && in; ++y) in.read(reinterpret_cast<char*>(b.row(1, y)), W);
    if (!in) return std::nullopt;
    return Image::fromPixelBuffer(b);
}

struct Drawn {
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(W, H, PixelFormat::bgra8, ColorTags::sRGB());

    void render(const Image& picture)
    {
        if (!context.render(picture, frame, out, OutputColorSpace::sRGB).ok())
            std::printf("a frame could not be drawn\n");
    }
    std::vector<std::uint8_t> pixels(const Image& picture)
    {
        render(picture);
        std::vector<std::uint8_t> v(std::size_t(W) * H * 4);
        for (int y = 0; y < H; ++y) std::memcpy(v.data() + std::size_t(y) * W * 4, out.row(0, y), std::size_t(W) * 4);
        return v;
    }
};

// Over the whole frame, or over the `side` x `side` pixels about its
// centre, where the streaks converge and are shortest.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int side = 0)
{
    const int x0 = side ? (W - side) / 2 : 0, y0 = side ? (H - side) / 2 : 0;
    const int x1 = side ? x0 + side : W, y1 = side ? y0 + side : H;
    double squares = 0;
    std::size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) { // not alpha
                const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(c);
                const double d = double(a[i]) - double(b[i]);
                squares += d * d;
                ++n;
            }
    const double mse = squares / double(n);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

constexpr int centreSide = 200;

// Processor milliseconds of one frame of each of `runs`, timed in turn
// (after one warm-up of each) over five rounds, the median of each.
std::vector<double> processorMilliseconds(Drawn& drawn, const std::vector<std::function<Image()>>& runs)
{
    for (const auto& run : runs) drawn.render(run());
    std::vector<std::vector<double>> times(runs.size());
    for (int round = 0; round < 5; ++round)
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double start = bench::processorSeconds();
            drawn.render(runs[i]());
            times[i].push_back(1000 * (bench::processorSeconds() - start));
        }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

} // namespace

int main(int argc, char** argv)
{
    std::string only;
    int cores = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cores" && i + 1 < argc) cores = std::atoi(argv[++i]);
        else only = a;
    }
    if (cores > 0) bench::pinToFirstCores(cores);
    if (!imageRenderingAvailable()) {
        std::printf("WideBlurs: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-blurs-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::pair<std::string, Image>> pictures = {{"test frame", bench::testFrame(0)},
                                                           {"second frame", bench::testFrame(1)}};
    for (const char* source : {"testsrc2", "smptehdbars", "mandelbrot"})
        if (auto p = ffmpegPicture(folder, source)) pictures.push_back({source, *p});
    std::vector<Image> videoFrames;
    for (const char* source : {"testsrc2", "mandelbrot"})
        if (auto p = ffmpegVideoFrame(folder, source)) videoFrames.push_back(*p);
    fs::remove_all(folder);
    std::printf("Wide blurs at 1920x1080 on %d cores; PSNR of the new pictures against the old (dB, the least over "
                "%zu pictures), and of both against a dense zoom blur; processor ms a frame, old and new, and of a cross dissolve timed in turn\n",
                usableCores(), pictures.size());

    Drawn drawn;
    const Image& a = pictures[0].second;
    const Image& b = pictures[1].second;
    auto dissolve = [&] { return transition(TransitionKind::crossDissolve, a, b, 0.5); };
    auto least = [&](const std::function<Image(const Image&)>& before, const std::function<Image(const Image&)>& now) {
        double worst = 99;
        for (const auto& [name, picture] : pictures)
            worst = std::min(worst, psnr(drawn.pixels(before(picture)), drawn.pixels(now(picture))));
        return worst;
    };
    // The least PSNR over the pictures of the new against the old, of the
    // old against the dense and of the new against the dense.
    // Over the whole frame and over its centre.
    struct ThreeWays {
        double newOld = 99, oldDense = 99, newDense = 99;
        double centreNewOld = 99, centreOldDense = 99, centreNewDense = 99;
    };
    auto threeWays = [&](ThreeWays& worst, const Image& before, const Image& now, const Image& dense) {
        const auto o = drawn.pixels(before), n = drawn.pixels(now), d = drawn.pixels(dense);
        worst.newOld = std::min(worst.newOld, psnr(n, o));
        worst.oldDense = std::min(worst.oldDense, psnr(o, d));
        worst.newDense = std::min(worst.newDense, psnr(n, d));
        worst.centreNewOld = std::min(worst.centreNewOld, psnr(n, o, centreSide));
        worst.centreOldDense = std::min(worst.centreOldDense, psnr(o, d, centreSide));
        worst.centreNewDense = std::min(worst.centreNewDense, psnr(n, d, centreSide));
    };
    auto leastThreeWays = [&](const std::function<Image(const Image&)>& before,
                              const std::function<Image(const Image&)>& now,
                              const std::function<Image(const Image&)>& dense) {
        ThreeWays worst;
        for (const auto& [name, picture] : pictures) threeWays(worst, before(picture), now(picture), dense(picture));
        return worst;
    };
    auto denseRow = [](const ThreeWays& w) {
        std::printf("  %-34s against a dense blur: old %5.1f dB, new %5.1f dB; centre %dx%d: new against old %5.1f dB, "
                    "against the dense: old %5.1f dB, new %5.1f dB\n",
                    "", w.oldDense, w.newDense, centreSide, centreSide, w.centreNewOld, w.centreOldDense,
                    w.centreNewDense);
        std::fflush(stdout);
    };
    auto row = [](const std::string& what, double dB, const std::vector<double>& ms) {
        std::printf("  %-34s %6.1f dB   old %7.1f ms  new %7.1f ms  (%.1fx faster)   dissolve %6.1f ms: old %5.2fx, new "
                    "%5.2fx a dissolve\n",
                    what.c_str(), dB, ms[0], ms[1], ms[0] / ms[1], ms[2], ms[0] / ms[2], ms[1] / ms[2]);
        std::fflush(stdout);
    };

    if (only.empty() || only == "zoom") {
        std::printf("zoom blur filter, about the frame's centre\n");
        const Rect title{560, 340, 800, 400};
        for (double amount : {6.0, 21.6, 26.0, 65.0, 76.0, 130.0}) {
            auto before = [&](const Image& p) { return zoomBefore(p.clampedToExtent(), 960, 540, amount).cropped(frame); };
            auto now = [&](const Image& p) { return zoomBlur(p.clampedToExtent(), {960, 540, 0, 0}, amount).cropped(frame); };
            auto dense = [&](const Image& p) { return zoomDense(p.clampedToExtent(), 960, 540, amount).cropped(frame); };
            char what[64];
            std::snprintf(what, sizeof what, "amount %.1f, edges repeated", amount);
            const ThreeWays w = leastThreeWays(before, now, dense);
            row(what, w.newOld, processorMilliseconds(drawn, {[&] { return before(a); }, [&] { return now(a); }, dissolve}));
            denseRow(w);
            if (amount > 25) continue;
            auto beforeTitle = [&](const Image& p) { return zoomBefore(p.cropped(title), 960, 540, amount); };
            auto nowTitle = [&](const Image& p) { return zoomBlur(p.cropped(title), {960, 540, 0, 0}, amount); };
            auto denseTitle = [&](const Image& p) { return zoomDense(p.cropped(title), 960, 540, amount); };
            std::snprintf(what, sizeof what, "amount %.1f, clear beyond a title", amount);
            const ThreeWays t = leastThreeWays(beforeTitle, nowTitle, denseTitle);
            row(what, t.newOld,
                processorMilliseconds(drawn, {[&] { return beforeTitle(a); }, [&] { return nowTitle(a); }, dissolve}));
            denseRow(t);
        }
    }
    if (only.empty() || only == "join") {
        std::printf("zoom-blur join\n");
        for (double p : {0.2, 0.3, 0.35, 0.5, 0.8}) {
            auto before = [&](const Image& x) { return zoomJoinBefore(x, b, p); };
            auto now = [&](const Image& x) { return transition(TransitionKind::zoomBlur, x, b, p); };
            auto dense = [&](const Image& x) { return zoomJoinDense(x, b, p); };
            char what[64];
            std::snprintf(what, sizeof what, "at %.2f", p);
            const ThreeWays w = leastThreeWays(before, now, dense);
            row(what, w.newOld, processorMilliseconds(drawn, {[&] { return before(a); }, [&] { return now(a); }, dissolve}));
            denseRow(w);
        }
        // Between two decoded video frames, which every pass that reads
        // them many times decodes first, against a dissolve between the same.
        if (videoFrames.size() == 2) {
            const Image& x = videoFrames[0];
            const Image& y = videoFrames[1];
            auto videoDissolve = [&] { return transition(TransitionKind::crossDissolve, x, y, 0.5); };
            for (double p : {0.2, 0.3, 0.35, 0.5, 0.8}) {
                auto before = [&] { return zoomJoinBefore(x, y, p); };
                auto now = [&] { return transition(TransitionKind::zoomBlur, x, y, p); };
                char what[64];
                std::snprintf(what, sizeof what, "at %.2f, decoded video", p);
                ThreeWays w;
                threeWays(w, before(), now(), zoomJoinDense(x, y, p));
                row(what, w.newOld, processorMilliseconds(drawn, {before, now, videoDissolve}));
                denseRow(w);
            }
        }
    }
    if (only.empty() || only == "flash") {
        std::printf("flash\n");
        for (double p : {0.05, 0.2, 0.35, 0.45, 0.5, 0.6, 0.8, 0.95}) {
            auto before = [&](const Image& x) { return flashBefore(x, x, p); };
            auto now = [&](const Image& x) { return transition(TransitionKind::flash, x, x, p); };
            char what[64];
            std::snprintf(what, sizeof what, "at %.2f", p);
            row(what, least(before, now), processorMilliseconds(drawn, {[&] { return before(a); }, [&] { return now(a); }, dissolve}));
        }
    }
    return 0;
}
