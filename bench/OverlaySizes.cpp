// Overlay sizes: the paused frame redrawn after each change of a
// picture-in-picture photo's size, as the viewer asks for it (a 1920 × 1080
// canvas drawn at 960 × 540). The photo (4000 × 3000) is on screen from the
// start; each new size is one never drawn before in this run, so whatever
// the renderer prepares per size (programs, the software renderer's own
// shader variants) is paid as the user pays it. The baseline, timed in the
// same run, is the redraw at a size drawn just before. Ratios: the baseline
// over the new size's redraw (1.0: a new size costs nothing more).

#include "core/pipeline/VideoCompositor.h"
#include "platform/gpu/Device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

using namespace ravelmoss;

namespace {

using Request = av::AsynchronousVideoCompositionRequest;

image::Image photo(int w, int h)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgba8);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.row(0, y));
        for (int x = 0; x < w; ++x) {
            row[4 * x] = std::uint8_t(x * 255 / w);
            row[4 * x + 1] = std::uint8_t(((x ^ y) & 0x3f) * 4);
            row[4 * x + 2] = ((x / 40 + y / 40) % 2) ? 220 : 30;
            row[4 * x + 3] = 255;
        }
    }
    return image::Image::fromPixelBuffer(b);
}

image::PixelBuffer clipFrame()
{
    image::PixelBuffer b = image::PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    for (int y = 0; y < 1080; ++y) {
        auto* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            row[4 * x] = std::uint8_t(y / 5);
            row[4 * x + 1] = 90;
            row[4 * x + 2] = std::uint8_t(x / 8);
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

struct Redraw {
    double ms = 0;
    bool drawn = false;
};

// The frame with the overlay `width` of the canvas wide, as a new edit
// gives it: a new scene and instruction.
Redraw redraw(VideoCompositor& compositor, const image::Image& still, const image::PixelBuffer& clip, double width)
{
    OverlayClip overlay(UUID::random(), UUID::random(), 0, 300, 0, 0, OverlayFrame{0.7, 0.3, width});
    overlay.corners = 0.02;
    overlay.border = OverlayBorder{0.005, RGBAColor::white()};
    overlay.shadowRadius = 0.02;
    auto scene = std::make_shared<RenderScene>(30, Size{1920, 1080}, RGBAColor::black(),
                                               LayerStack({}, {}, CowList<OverlayClip>{overlay}));
    RenderLayer picture;
    picture.source = RenderLayer::ImageSource{still};
    picture.fit = FitMode::fit;
    RenderLayer track;
    track.source = RenderLayer::TrackSource{1};
    track.fit = FitMode::fill;
    auto instruction = std::make_shared<RenderInstruction>(
        TimeRange::fromStartEnd(Time(0, 30), Time(300, 30)), std::vector{track}, std::nullopt, scene,
        RenderInstruction::Overlays{{overlay.id, picture}});
    av::VideoCompositionRenderContext context{960, 540, compositor.requiredPixelBufferFormatForRenderContext(), {}};
    auto done = std::make_shared<std::promise<Request::Result>>();
    auto future = done->get_future();
    const auto start = std::chrono::steady_clock::now();
    compositor.startVideoCompositionRequest(std::make_shared<Request>(
        instruction, Time(15, 30), std::unordered_map<std::int32_t, image::PixelBuffer>{{1, clip}}, context,
        [done](Request::Result r) { done->set_value(std::move(r)); }));
    const Request::Result result = future.get();
    Redraw r;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.drawn = result.outcome == Request::Outcome::composed;
    return r;
}

} // namespace

int main()
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) {
        std::printf("no graphics device: %s\n", gpu::Device::unavailableReason().c_str());
        return 1;
    }
    const image::Image still = photo(4000, 3000);
    const image::PixelBuffer clip = clipFrame();
    VideoCompositor compositor;
    // The project as opened: the photo at its first size, twice, so that
    // the programs every size uses are made and the photo's copy is kept.
    redraw(compositor, still, clip, 0.30);
    redraw(compositor, still, clip, 0.30);

    const double widths[] = {0.35, 0.40, 0.45, 0.50, 0.33, 0.37, 0.21, 0.62, 0.27, 0.55, 0.15, 0.72};
    std::vector<double> fresh, again;
    double freshTotal = 0, againTotal = 0;
    std::size_t programs = 0;
    bool allDrawn = true;
    std::printf("OverlaySizes: paused redraws of a 4000x3000 picture in picture at a new size, 960x540 of 1920x1080\n");
    for (double width : widths) {
        const std::size_t before = device->programsCompiled();
        const Redraw a = redraw(compositor, still, clip, width);
        const std::size_t compiled = device->programsCompiled() - before;
        const Redraw b = redraw(compositor, still, clip, width);
        allDrawn = allDrawn && a.drawn && b.drawn;
        programs += compiled;
        fresh.push_back(a.ms);
        again.push_back(b.ms);
        freshTotal += a.ms;
        againTotal += b.ms;
        std::printf("  width %.2f: new size %.1f ms (%zu programs compiled), again %.1f ms\n", width, a.ms, compiled,
                    b.ms);
    }
    std::sort(fresh.begin(), fresh.end());
    std::sort(again.begin(), again.end());
    const double freshMedian = fresh[fresh.size() / 2], againMedian = again[again.size() / 2];
    std::printf("  new sizes: median %.1f ms, mean %.1f ms, %zu programs compiled in all\n", freshMedian,
                freshTotal / double(fresh.size()), programs);
    std::printf("  baseline, the same size again: median %.1f ms, mean %.1f ms\n", againMedian,
                againTotal / double(again.size()));
    std::printf("  ratio, median %.2f, mean %.2f\n", againMedian / freshMedian, againTotal / freshTotal);
    if (!allDrawn) std::printf("  some redraws failed\n");
    return allDrawn ? 0 : 1;
}
