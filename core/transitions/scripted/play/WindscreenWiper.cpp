/*
 * Computes each frame of the rain and wiper from progress alone, with no memory of earlier frames.
 * drawWindscreenWiper turns progress into a blade angle, a rain amount and a set of runners,
 * softens the outgoing picture and passes everything to renderWindscreenRain. There a small image
 * with one pixel per grid cell is filled with beads and merged first, and the full-size glass pass
 * then reads it together with the three pictures. When a kernel is unavailable or a required pass
 * gives nothing, the outgoing picture is shown unchanged.
 */
#include "core/transitions/scripted/play/WindscreenWiper.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/LensDrops.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace WindscreenWiper {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using scripted::vec;
using image::Vec4;
using std::numbers::pi;

namespace {

// The glass draws its beads with the routine the lens drops draw theirs
// with: the part of that source before its own kernel.
std::string rainGlassSource()
{
    // If the marker is not found, find gives npos and substr keeps the whole lens source, so
    // renaming lensDrops in that source changes what is compiled here.
    const std::string_view lens = embedded::RavelmossRenderersSources("core/effects/kernels/lensDrops.glsl");
    return std::string(lens.substr(0, lens.find("vec4 lensDrops("))) + std::string(source("rainGlass.glsl"));
}
// Must stay above rainGlassKernel: objects at namespace scope are initialised in order of
// definition, and the kernel's constructor reads this text.
const std::string rainGlassText = rainGlassSource();

const image::Kernel rainBeadsKernel(image::KernelKind::general, "rainBeads", source("rainBeads.glsl"),
                                    checkedWith([](const Image&) {
                                        return std::vector<image::KernelArgument>{Vec4{0.6f, 13, 2, 0}};
                                    }));
const image::Kernel rainGlassKernel(image::KernelKind::general, "rainGlass", rainGlassText,
                                    checkedWith([](const Image& p) {
                                        const Image c = p.clampedToExtent();
                                        // Same order as the list built in renderWindscreenRain:
                                        // four images, blade, rain, frame, eight runners. Change
                                        // both together with the kernel source.
                                        std::vector<image::KernelArgument> args{
                                            c, c, c, c, Vec4{32, -4, 1.2f, 36}, Vec4{0.6f, 13, 2, 0}, Vec4{0, 0, 64, 36}};
                                        for (int i = 0; i < 8; ++i)
                                            args.push_back(i < 2 ? Vec4{10.0f + 20 * i, 15, 30, 0}
                                                                 : Vec4{0, -1000000, -1000000, 0});
                                        return args;
                                    }));

} // namespace

} // namespace WindscreenWiper

namespace TransitionRenderer {

std::vector<WiperRunner> wiperRunners(double t, const Rect& E)
{
    using namespace WindscreenWiper;
    std::vector<WiperRunner> runners;
    for (std::uint64_t i = 0; i < 8; ++i) {
        const double s0 = 0.15 + 0.5 * seededRandoms(29, i);
        // Written as a negation so that a NaN t also yields no runner.
        if (!(s0 < t))
            continue;
        WiperRunner r;
        r.x = E.minX() + (0.05 + 0.9 * seededRandoms(31, i)) * E.width;
        r.top = E.minY() + (0.6 + 0.35 * seededRandoms(37, i)) * E.height;
        double start = s0, fallen = 0;
        // Four slips, each lasting 0.035 of t. Their starts lie at least 0.08 apart, so a slip has
        // ended before the next begins and the runner rests in between. The index 4 * i + j gives
        // every slip of every runner its own draw.
        for (std::uint64_t j = 0; j < 4; ++j) {
            if (j > 0)
                start += 0.08 + 0.1 * seededRandoms(43, 4 * i + j - 1);
            const double a = std::clamp((t - start) / 0.035, 0.0, 1.0);
            fallen += smooth(a) * (0.06 + 0.14 * seededRandoms(41, 4 * i + j));
        }
        r.head = r.top - E.height * fallen;
        runners.push_back(r);
    }
    return runners;
}

Image renderWindscreenRain(const Image& outside, const Image& blurred, const Image& swept, const Wiper& wiper)
{
    using namespace WindscreenWiper;
    const image::Extent& e = outside.extent();
    if (e.isEmpty() || e.isInfinite() || !rainBeadsKernel.available() || !rainMergeKernel.available() ||
        !rainGlassKernel.available())
        return outside;
    const Rect frame = e.rect();
    const double scale = std::min(frame.width, frame.height), cell = 0.055 * scale;
    const Vec4 rain{f(wiper.rain), f(std::fmod(wiper.seed, 97.0)), f(cell), 0};
    // Converts a pixel rectangle to grid cells. The extra 1 covers a rectangle that starts partway
    // through a cell. A 1920 × 1080 frame at the origin has cells of 59.4 pixels, so a margin of 8
    // gives {-8, -8, 50, 36}.
    auto cellsOf = [cell](const Rect& r, double margin) {
        return Rect{std::floor(r.minX() / cell) - margin, std::floor(r.minY() / cell) - margin,
                    std::ceil(r.width / cell) + 1 + 2 * margin, std::ceil(r.height / cell) + 1 + 2 * margin};
    };
    const Rect cells = cellsOf(frame, 8);
    auto beads = rainBeadsKernel.apply(cells, {rain});
    if (!beads)
        return outside;
    Image merged = *beads;
    // Each pass reads four cells around the one it writes. A failed pass is skipped and the last
    // good grid is kept.
    for (int pass = 0; pass < 3; ++pass)
        if (auto next = rainMergeKernel.apply(cells, {merged}, [](int, const Rect& r) { return r.insetBy(-4, -4); }))
            merged = *next;
    std::vector<image::KernelArgument> arguments{outside.clampedToExtent(),
                                                 blurred.clampedToExtent(),
                                                 swept.clampedToExtent(),
                                                 merged,
                                                 Vec4{f(wiper.pivot.x), f(wiper.pivot.y), f(wiper.angle), f(scale)},
                                                 rain,
                                                 vec(frame)};
    // The kernel takes exactly eight runners, so unused places are filled with one parked far
    // below the picture. The head goes before the top.
    for (std::size_t i = 0; i < 8; ++i)
        arguments.push_back(i < wiper.runners.size()
                                ? Vec4{f(wiper.runners[i].x), f(wiper.runners[i].head), f(wiper.runners[i].top), 0}
                                : Vec4{0, -1000000, -1000000, 0});
    // Tells the filter how much of each input an output area needs: the first two pictures are
    // read up to 0.06 of the short side away, and index 3 is the bead grid, whose area has to be
    // given in cells, not pixels.
    auto out = rainGlassKernel.apply(frame, arguments, [scale, cellsOf](int index, const Rect& r) {
        switch (index) {
        case 0:
        case 1: return r.insetBy(-0.06 * scale, -0.06 * scale);
        case 3: return cellsOf(r, 4);
        default: return r;
        }
    });
    return out.value_or(outside);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawWindscreenWiper(const TransitionCall& call)
{
    using namespace WindscreenWiper;
    const double p = call.progress;
    const Rect& E = call.extent;
    TransitionRenderer::Wiper wiper;
    wiper.pivot = {E.midX(), E.minY() - 0.12 * E.height};
    // The sweep's argument goes from 0 at progress 0.42 to 1 at 0.80, so the blade starts once the
    // rain has stopped gathering.
    wiper.angle = (pi + 0.15) - (pi + 0.3) * smooth((p - 0.42) / 0.38);
    wiper.rain = 0.85 * std::pow(std::min(p / 0.42, 1.0), 0.6);
    // Dividing by 0.8 makes t reach 1 as the sweep ends. A runner whose start is 0.4 appears just
    // after progress 0.32.
    wiper.runners = TransitionRenderer::wiperRunners(p / 0.8, E);
    wiper.seed = 13;
    // Clamping first lets the blur read repeated edge pixels instead of transparency, which would
    // fade the borders.
    const Image blurred =
        transitions::softened(call.from.clampedToExtent(), 0.005 * std::min(E.width, E.height)).cropped(E);
    return TransitionRenderer::renderWindscreenRain(call.from, blurred, call.to, wiper).cropped(E);
}

} // namespace transitions

} // namespace ravelmoss
