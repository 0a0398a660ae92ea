// Frames per second of the light, weather and vision effects at 1080p, as a ratio to
// a pass-through render (the frame drawn with no effect) measured in the same
// run: the median time of a frame rendered into an 8-bit sRGB buffer as the
// compositor does, each effect at three moments. Then the glow generator with
// 300 points, on the GPU and on the CPU. An effect slower than a quarter of
// the pass-through is marked.
#include "RenderTiming.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/GlowGenerator.h"
#include "platform/image/ImageContext.h"
#include "platform/vision/PersonMask.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

// A scene with a bright window and a lamp, so that flares have light to find.
Image frame()
{
    PixelBuffer b = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            const bool window = x > 1300 && x < 1500 && y > 150 && y < 400;
            const bool lamp = (x - 500) * (x - 500) + (y - 300) * (y - 300) < 400;
            const std::uint8_t v = std::uint8_t(window || lamp ? 255 : ((x / 8) ^ (y / 8)) % 160);
            row[4 * x + 0] = std::uint8_t(v / 2 + y / 12);
            row[4 * x + 1] = v;
            row[4 * x + 2] = std::uint8_t(std::min(255, v + x / 30));
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromPixelBuffer(b);
}


std::vector<RetroKernels::Glow> sparks(bool soft)
{
    std::vector<RetroKernels::Glow> glows;
    for (int i = 0; i < 300; ++i) {
        RetroKernels::Glow g;
        g.centre = {std::fmod(i * 613.7, 1920.0), std::fmod(i * 337.1, 1080.0)};
        g.streak = {std::fmod(i * 7.3, 30.0) - 15, std::fmod(i * 3.1, 20.0)};
        g.radius = 1.5 + std::fmod(i * 0.37, 2.0);
        g.blur = soft && i % 3 == 0 ? 12 : 0;
        g.colour = {1, 0.6, 0.25};
        g.brightness = 0.8;
        glows.push_back(g);
    }
    return glows;
}

} // namespace

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("LightAndWeather: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image picture = frame();
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    const auto nobody = std::make_shared<bench::NobodyHere>();

    auto timeOf = [&](const std::function<Image(double time)>& draw) {
        double total = 0;
        for (double t : {0.5, 7.3, 21.9})
            total += bench::medianRenderMilliseconds(context, [&] { return draw(t); }, bounds, out);
        return total / 3;
    };

    const double passThrough = timeOf([&](double) { return picture.cropped(bounds); });
    std::printf("pass-through: %.1f ms a frame (%.1f fps), the baseline\n", passThrough, 1000 / passThrough);
    std::printf("%-18s %9s %8s %s\n", "kind", "ms/frame", "fps/pt", "");
    using K = EffectKind;
    // The previous frame, for motion blur: the picture moved 12 pixels right.
    const Image before = picture.clampedToExtent().transformed(AffineTransform::translation(-12, 0)).cropped(bounds);
    for (EffectKind kind : {K::lensFlare, K::spectralStar, K::lightShafts, K::prismFilter, K::goldenHour, K::mirrorBall,
                            K::rainfall, K::sandstorm, K::groundFog, K::kineticWall, K::coldBreath, K::thermal,
                            K::holoprojector, K::spotlight, K::motionBlur}) {
        const Effect effect = Effect::make(UUID::random(), kind);
        const double ms = timeOf([&](double t) {
            EffectRenderer::Request r;
            r.image = picture;
            r.rect = bounds;
            r.height = 1080;
            r.time = t;
            r.detector = nobody;
            if (kind == K::motionBlur)
                r.previous = before;
            return EffectRenderer::render(effect, r).cropped(bounds);
        });
        const double ratio = passThrough / ms;
        std::printf("%-18s %9.1f %8.2f %s\n", std::string(kind.rawValue()).c_str(), ms, ratio,
                    ratio < 0.25 ? "slower than a quarter of the pass-through" : "");
    }

    std::printf("\nglow generator, 300 points over the frame\n");
    const std::pair<const char*, std::function<Image()>> glows[] = {
        {"glowScene sharp", [&] { return glowScene(sparks(false), bounds)->compositedOver(picture).cropped(bounds); }},
        {"glowScene a third soft", [&] { return glowScene(sparks(true), bounds)->compositedOver(picture).cropped(bounds); }},
        {"glowImage (CPU)", [&] { return glowImage(sparks(false), bounds)->compositedOver(picture).cropped(bounds); }},
    };
    for (const auto& [name, draw] : glows) {
        const double ms = bench::medianRenderMilliseconds(context, draw, bounds, out);
        std::printf("%-24s %9.1f %8.2f\n", name, ms, passThrough / ms);
    }
    return 0;
}
