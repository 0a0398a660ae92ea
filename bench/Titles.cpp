// Titles over a 1080p frame, against the same frame without titles, measured
// in the same run: three animated titles (a slide with a shadow, a pop in a
// box, a fade with an outline) composited over the picture and the frame
// rendered to BGRA as the compositor writes it. The first frame lays out and
// rasterises the titles; every later frame only looks their bitmaps up, so
// the per-frame cost is placing, fading and compositing them (frames 2 to 30
// animate the titles in, 31 to 60 hold them still). Each composite is a pass
// over the whole frame, which on the software renderer the tests use costs
// about as much as the bare frame itself.
#include "core/titles/TextRenderer.h"
#include "platform/image/ImageContext.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace ravelmoss;

namespace {

constexpr double W = 1920, H = 1080;

double milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

image::Image background()
{
    image::PixelBuffer b = image::PixelBuffer::allocate(int(W), int(H), image::PixelFormat::bgra8,
                                                        image::ColorTags::sRGB());
    for (int y = 0; y < int(H); ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < int(W); ++x) {
            row[4 * x] = std::uint8_t(x * 255 / int(W));
            row[4 * x + 1] = std::uint8_t(y * 255 / int(H));
            row[4 * x + 2] = std::uint8_t((x + y) % 256);
            row[4 * x + 3] = 255;
        }
    }
    return image::Image::fromPixelBuffer(b);
}

std::vector<TextOverlay> titles(int run)
{
    // A new text on every run, so the first frame finds nothing cached.
    std::string tag = " " + std::to_string(run);
    TextOverlay slide = TextOverlay::make(UUID::random(), 0, 120, "Summer in the mountains" + tag);
    slide.fadeIn = 30;
    slide.animationIn = TitleAnimation::slideUp;
    slide.centerY = 0.8;

    TextOverlay pop = TextOverlay::make(UUID::random(), 0, 120, "Day one" + tag);
    pop.fadeIn = 30;
    pop.animationIn = TitleAnimation::pop;
    pop.backgroundColor = RGBAColor{0, 0, 0, 0.6};
    pop.centerY = 0.2;
    pop.shadow = false;

    TextOverlay fade = TextOverlay::make(UUID::random(), 0, 120, "with friends, old and new" + tag);
    fade.fadeIn = 30;
    fade.fontSize = 0.05;
    fade.outlineWidth = 0.004;
    fade.outlineColor = RGBAColor{0.1, 0.1, 0.4, 1};
    fade.centerX = 0.3;
    fade.centerY = 0.5;
    return {slide, pop, fade};
}

double renderFrame(const image::ImageContext& context, const image::Image& frame)
{
    auto start = std::chrono::steady_clock::now();
    auto out = context.render(frame, {0, 0, W, H}, image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    if (!out.ok())
        std::fprintf(stderr, "render failed: %s\n", out.error().message.c_str());
    return milliseconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // fonts
    image::ImageContext context;
    image::Image picture = background();
    const int frames = 60, runs = 3;

    std::vector<double> bare, first, later, text, still;
    renderFrame(context, picture); // warm the device, programs and pools
    for (int run = 0; run < runs; ++run) {
        for (int f = 0; f < frames; ++f)
            bare.push_back(renderFrame(context, picture));
        std::vector<TextOverlay> set = titles(run);
        for (int f = 0; f < frames; ++f) {
            auto start = std::chrono::steady_clock::now();
            image::Image frame = picture;
            for (const TextOverlay& title : set)
                if (auto drawn = TextRenderer::renderOverlay(title, f, 30, W, H))
                    frame = drawn->compositedOver(frame);
            double built = milliseconds(start);
            double total = built + renderFrame(context, frame);
            (f == 0 ? first : f < 30 ? later : still).push_back(total);
            if (f == 0)
                text.push_back(built);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double b = median(bare), l = median(later), f0 = median(first);
    std::printf("1080p frame without titles:           %8.2f ms\n", b);
    std::printf("with three animated titles, frame 1:  %8.2f ms (of which laying out and rasterising %.2f ms)\n", f0,
                median(text));
    std::printf("with three titles animating, later:   %8.2f ms\n", l);
    std::printf("with three titles at rest:            %8.2f ms\n", median(still));
    std::printf("ratio, animating frames / no titles:  %8.2f\n", l / b);
    std::printf("ratio, still frames / no titles:      %8.2f\n", median(still) / b);
    std::printf("ratio, first frame / animating ones:  %8.2f\n", f0 / l);
    return 0;
}
