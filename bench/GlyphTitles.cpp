// A 1080p frame with a 40-character title animated glyph by glyph (a pop by
// letter: every glyph its own sprite, scaled about its own centre), against
// the same title drawn as one bitmap, measured in the same run. The first
// frame builds the title's sprite atlas (or rasterises its bitmap); every
// later frame only looks it up, so the per-frame cost is working out the
// glyph states, one sprite pass and its decode, against placing the bitmap.
// Each frame is composited over a 1080p picture and rendered to BGRA as the
// compositor writes it; frames 1 to 20 animate the letters in, 21 to 40 hold
// them still. Figures are medians over the frames of three runs.
#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "platform/image/ImageContext.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace ravelmoss;

namespace {

constexpr double W = 1920, H = 1080;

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

TextOverlay title(int run, bool perGlyph)
{
    // 40 characters, a new text on every run so the first frame finds nothing cached.
    std::string text = "Forty characters of title text, run " + std::to_string(100 + run);
    text.resize(40, '.');
    TextOverlay t = TextOverlay::make(UUID::random(), 0, 120, text);
    t.fontSize = 0.06;
    if (perGlyph) {
        TextEffect pop = TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 20, 10);
        pop.parameters["by"] = double(TitleUnit::letter);
        t.effects = std::vector{pop};
    }
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of each frame 1 … 40 (the first, which builds the caches, apart).
std::pair<double, double> measure(bool perGlyph, const image::Image& picture, int runs)
{
    image::ImageContext context;
    std::vector<double> first, rest;
    for (int run = 0; run < runs; ++run) {
        const TextOverlay t = title(run, perGlyph);
        for (std::int64_t frame = 0; frame <= 40; ++frame) {
            auto start = std::chrono::steady_clock::now();
            std::optional<image::Image> drawn = TextRenderer::renderOverlay(t, frame, 30, W, H);
            image::Image out = drawn ? drawn->compositedOver(picture) : picture;
            auto rendered = context.render(out, {0, 0, W, H}, image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
            if (!rendered.ok()) std::fprintf(stderr, "render failed: %s\n", rendered.error().message.c_str());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (frame == 0 ? first : rest).push_back(ms);
        }
    }
    return {median(first), median(rest)};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (!image::imageRenderingAvailable()) {
        std::printf("GlyphTitles: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const image::Image picture = background();
    measure(false, picture, 1); // compile the programs and kernels
    measure(true, picture, 1);
    const auto [bitmapFirst, bitmapFrame] = measure(false, picture, 3);
    const auto [glyphFirst, glyphFrame] = measure(true, picture, 3);
    std::printf("40-character title, 1080p, per frame: one bitmap %.2f ms, per glyph %.2f ms: %.2fx the bitmap's time\n",
                bitmapFrame, glyphFrame, glyphFrame / bitmapFrame);
    std::printf("first frame (bitmap rasterised / atlas built): %.2f ms against %.2f ms: %.2fx\n", bitmapFirst,
                glyphFirst, glyphFirst / bitmapFirst);
    return 0;
}
