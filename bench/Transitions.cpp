// Frames per second of each transition this renderer draws itself, at 1080p,
// as a ratio to a plain cross dissolve measured in the same run. Each figure
// is the median time of a frame at three points of the transition (0.2, 0.5
// and 0.8), rendered into an 8-bit sRGB buffer as the compositor does. A
// transition slower than a quarter of the dissolve is marked.
#include "core/transitions/TransitionRenderer.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

double medianMilliseconds(const std::function<void()>& run, int repetitions)
{
    run(); // compile the programs, fill the caches and the texture pool
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Image frame(int variant)
{
    PixelBuffer b = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            row[4 * x + 0] = std::uint8_t(variant ? (x + y) / 12 : (x * 7) ^ y);
            row[4 * x + 1] = std::uint8_t(variant ? 255 - y / 5 : x / 8 + y / 4);
            row[4 * x + 2] = std::uint8_t(((x / 64 + y / 64 + variant) % 2) * 200);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromPixelBuffer(b);
}

} // namespace

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("Transitions: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image from = frame(0), to = frame(1);
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());

    auto timeKind = [&](TransitionKind kind) {
        double total = 0;
        for (double p : {0.2, 0.5, 0.8}) {
            total += medianMilliseconds(
                [&] {
                    auto done = context.render(TransitionRenderer::render(from, to, kind, p, bounds, 30), bounds, out,
                                               OutputColorSpace::sRGB);
                    if (!done.ok())
                        std::printf("render failed: %s\n", done.error().message.c_str());
                },
                5);
        }
        return total / 3;
    };

    const double dissolve = timeKind(TransitionKind::crossDissolve);
    std::printf("cross dissolve: %.1f ms a frame (%.1f fps), the baseline\n", dissolve, 1000 / dissolve);
    std::printf("%-18s %9s %8s %s\n", "kind", "ms/frame", "fps/xd", "");
    for (TransitionKind kind : TransitionKind::allCases()) {
        if (kind == TransitionKind::crossDissolve)
            continue;
        const bool built = kind <= TransitionKind::ripple || kind == TransitionKind::swipe ||
                           (kind >= TransitionKind::dreamSequence && kind <= TransitionKind::spinningHeadline) ||
                           kind == TransitionKind::flood;
        if (!built)
            continue;
        const double ms = timeKind(kind);
        const double ratio = dissolve / ms;
        std::printf("%-18s %9.1f %8.2f %s\n", std::string(kind.rawValue()).c_str(), ms, ratio,
                    ratio < 0.25 ? "slower than a quarter of the dissolve" : "");
    }
    return 0;
}
