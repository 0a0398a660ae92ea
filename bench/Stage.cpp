// Frames per second of a 1080p shattered-glass frame drawn on the 3-D stage,
// as a ratio to a plain cross dissolve of the same two pictures measured in
// the same run. Each figure is the median time of a frame at three points of
// the transition (0.2, 0.5 and 0.8), rendered into an 8-bit sRGB buffer as
// the compositor does; the pane is made once, by the warm-up frame, as it is
// once per proportion in use. A stage frame without pieces over the same
// pictures shows what any stage frame costs before it draws anything.
#include "RenderTiming.h"
#include "base/CpuCount.h"

#include "core/render/stage/ShatteredGlass.h"
#include "core/render/stage/StageRender.h"
#include "core/transitions/TransitionRenderer.h"
#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("Stage: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    std::printf("renderer: %s, %d usable cores\n", gpu::Device::shared()->renderer().c_str(),
                ravelmoss::usableCores());
    const Rect bounds{0, 0, 1920, 1080};
    const Image from = bench::testFrame(0), to = bench::testFrame(1);
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());

    auto time = [&](const std::function<Image(double)>& draw) {
        double total = 0;
        for (double p : {0.2, 0.5, 0.8})
            total += bench::medianRenderMilliseconds(context, [&] { return draw(p); }, bounds, out);
        return total / 3;
    };

    const double dissolve = time([&](double p) {
        return TransitionRenderer::render(from, to, TransitionKind::crossDissolve, p, bounds, 30);
    });
    const double glass = time([&](double p) { return TransitionRenderer::renderShatteredGlass(from, to, p, bounds); });
    const double empty = time([&](double) {
        Stage::Scene s;
        s.first = from;
        s.extent = bounds;
        s.stageSize = {35.5f, 20};
        s.eye = {17.7f, 10, 32};
        s.target = {17.7f, 10, 0};
        s.fieldOfView = 0.6f;
        s.backdrop = to;
        return *Stage::render(s);
    });
    std::printf("cross dissolve:     %7.1f ms a frame (%5.1f fps), the baseline\n", dissolve, 1000 / dissolve);
    std::printf("shattered glass:    %7.1f ms a frame (%5.1f fps), %.2f× the dissolve's frame rate\n", glass,
                1000 / glass, dissolve / glass);
    std::printf("stage of no pieces: %7.1f ms a frame (%5.1f fps), %.2f× (what every stage frame costs)\n", empty,
                1000 / empty, dissolve / empty);
    return 0;
}
