// Frames per second of each particle effect and cinema look at 1080p, as a
// ratio to a pass-through render (the frame drawn with no effect) measured
// in the same run. Each figure is the median time of a frame rendered into
// an 8-bit sRGB buffer as the compositor does, over consecutive frames at 30
// frames a second from three moments, with a person matte (an upright
// ellipse) so that the wind, the air and the layers hidden behind people are
// measured too. Spell sparks follow the icons' figure (the system has no
// hand-pose model to find a real hand). An effect slower than a quarter of
// the pass-through is marked.
#include "RenderTiming.h"

#include "core/effects/EffectRenderer.h"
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

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("Particles: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image picture = bench::testFrame();
    const Image matte = bench::personMatte();
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    const auto nobody = std::make_shared<bench::NobodyHere>();

    auto timeOf = [&](const std::function<Image(double time)>& draw) {
        return bench::medianConsecutiveFramesMilliseconds(context, draw, {0.5, 7.3, 21.9}, bounds, out);
    };

    const double passThrough = timeOf([&](double) { return picture.cropped(bounds); });
    std::printf("pass-through: %.1f ms a frame (%.1f fps), the baseline\n", passThrough, 1000 / passThrough);
    std::printf("%-16s %9s %8s %s\n", "kind", "ms/frame", "fps/pt", "");
    using K = EffectKind;
    for (const EffectKind kind : {K::halation, K::threeStrip, K::scopeLetterbox, K::splitDiopter, K::confettiDrop,
                                  K::snowfall, K::cherryBlossom, K::fallingLeaves, K::bubbles, K::fireworks, K::embers,
                                  K::fireflies, K::sunlitDust, K::stageSmoke, K::voiceprint, K::spellSparks}) {
        Effect effect = Effect::make(UUID::random(), kind);
        if (kind == K::spellSparks)
            effect.parameters["enlarge"] = 1.01;
        const double ms = timeOf([&](double t) {
            EffectRenderer::Request r;
            r.image = picture;
            r.matte = matte;
            r.rect = bounds;
            r.height = 1080;
            r.time = t;
            r.detector = nobody;
            return EffectRenderer::render(effect, r).cropped(bounds);
        });
        const double ratio = passThrough / ms;
        std::printf("%-16s %9.1f %8.2f %s\n", std::string(kind.rawValue()).c_str(), ms, ratio,
                    ratio < 0.25 ? "slower than a quarter of the pass-through" : "");
    }
    return 0;
}
