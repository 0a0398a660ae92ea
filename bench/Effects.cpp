// Frames per second of each look the effect renderer draws itself, at 1080p,
// as a ratio to a pass-through render (the frame drawn with no effect)
// measured in the same run. Each figure is the median time of a frame
// rendered into an 8-bit sRGB buffer as the compositor does; the looks that
// change with time are measured at three moments. A look slower than a
// quarter of the pass-through is marked.
#include "RenderTiming.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/effects/EffectRenderer.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SevenSegmentReadout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/ImageContext.h"
#include "platform/vision/PersonMask.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

bool drawnHere(EffectKind kind)
{
    using K = EffectKind;
    if (kind >= K::thermal && kind <= K::voiceprint)
        return false; // vision and particle effects
    if (kind == K::motionBlur || kind == K::mirrorBall)
        return false;
    if (kind >= K::halation && kind <= K::inTheCinema)
        return false; // the cinema looks of the particle effects
    if (kind >= K::holoprojector && kind != K::clones)
        return false; // vision, particles, light and weather
    return true;
}

} // namespace

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("Effects: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image picture = bench::testFrame(0);
    const Image before = bench::testFrame(1);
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
    for (EffectKind kind : EffectKind::allCases()) {
        if (!drawnHere(kind))
            continue;
        const Effect effect = Effect::make(UUID(), kind);
        const double ms = timeOf([&](double t) {
            EffectRenderer::Request r;
            r.image = picture;
            r.previous = before;
            r.rect = bounds;
            r.height = 1080;
            r.time = t;
            r.detector = nobody;
            if (kind == EffectKind::clones)
                r.copies = EffectRenderer::previewCopies(picture, picture, 3);
            return EffectRenderer::render(effect, r).cropped(bounds);
        });
        const double ratio = passThrough / ms;
        std::printf("%-18s %9.1f %8.2f %s\n", std::string(kind.rawValue()).c_str(), ms, ratio,
                    ratio < 0.25 ? "slower than a quarter of the pass-through" : "");
    }

    // Where the time of the slow looks goes: their building blocks alone, on
    // the same frame, as the same ratio.
    std::printf("\nbuilding blocks\n");
    const Image clamped = picture.clampedToExtent();
    AnalogSignalSettings signal = camcorderSignalSettings(1920, 1, 12);
    PictureTubeSettings tube;
    tube.curve = 0.1;
    tube.scan = 0.5;
    tube.mask = 0.18;
    tube.autoLines = true;
    const std::pair<const char*, std::function<Image()>> blocks[] = {
        {"analogSignal", [&] { return applyAnalogSignal(picture, signal); }},
        {"pictureTube", [&] { return applyPictureTube(picture, tube); }},
        {"gaussian 1.3", [&] { return gaussianBlur(clamped, 1.3).cropped(bounds); }},
        {"gaussian 13", [&] { return gaussianBlur(clamped, 13).cropped(bounds); }},
        {"bloom 13", [&] { return bloom(clamped, 13, 0.35).cropped(bounds); }},
        {"motion blur 90", [&] { return motionBlur(clamped, 90, 0.8).cropped(bounds); }},
        {"edges", [&] { return *applyFilter("Edges", {{"inputImage", clamped}}); }},
        {"film grain", [&] { return *filmGrainKernel.apply(picture.extent(), {picture, Vec4{37.1f, 2, 0.2f, 0}}); }},
        {"bright pass", [&] { return brightPass(picture, bounds, 0.86); }},
        {"screen blend", [&] { return screenBlend(before, picture, 1); }},
        {"film dirt mask", [&] {
             return drawnMask(bounds, [&](draw::BitmapContext& c) { drawFilmDirt(c, 12, 0.5, bounds, 1080, 2); });
         }},
        {"corner timestamp", [&] { return cornerTimestamp(picture, "4:37 PM", "JUN 14 1992"); }},
        {"pixel text", [&] {
             return pixelTextOverlay("10-26-1996  23:14:07", picture, Color{1, 1, 1, 1}, 50, 100, 7);
         }},
        {"seven segments", [&] { return sevenSegmentText("'96 10 26", picture); }},
        {"soft monochrome", [&] { return softMonochrome(picture, 1080, bounds); }},
    };
    for (const auto& [name, draw] : blocks) {
        const double ms = bench::medianRenderMilliseconds(context, draw, bounds, out);
        std::printf("%-18s %9.1f %8.2f\n", name, ms, passThrough / ms);
    }
    return 0;
}
