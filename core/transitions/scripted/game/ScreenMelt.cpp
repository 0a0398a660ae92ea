/*
 * Melts the first picture off the second in columns that start late by uneven amounts and then
 * fall. meltDelays holds the fixed start times, meltDrops turns them and progress into one fall
 * distance per column, and renderScreenMelt passes these to the kernel as a small lookup picture.
 * The number of drops sets the number of columns.
 */
#include "core/transitions/scripted/game/ScreenMelt.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/effects/PixelArtLooks.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace ScreenMelt {

using scripted::source;
using scripted::vec;
using scripted::floatTable;

namespace {

// One float per column in red, read exactly.
Image dropTable(const std::vector<float>& drops)
{
    std::vector<std::array<float, 4>> entries;
    for (float drop : drops) entries.push_back({drop, 0, 0, 0});
    return floatTable(entries);
}

image::KernelOptions meltCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image& picture) {
        // Sixteen drops must go with the column count of 16 passed last, as the real call passes
        // the size of its drops.
        std::vector<float> drops(16);
        for (std::size_t i = 0; i < drops.size(); ++i) drops[i] = float(2 * i);
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture, dropTable(drops), vec(e), 16};
    };
    return o;
}

const image::Kernel screenMeltKernel(image::KernelKind::general, "screenMelt", source("screenMelt.glsl"),
                                     meltCheck());

} // namespace

} // namespace ScreenMelt

namespace TransitionRenderer {

const std::array<double, 160>& meltDelays()
{
    using namespace ScreenMelt;
    // Built on first use and shared afterwards, so the returned reference stays valid and each
    // frame sees the same delays. Each step is -1, 0 or 1, which keeps neighbouring columns within
    // one tick of each other and the edge ragged without big jumps.
    static const std::array<double, 160> delays = [] {
        std::array<double, 160> d{};
        d[0] = 4;
        for (std::size_t k = 1; k < d.size(); ++k)
            d[k] = std::clamp(d[k - 1] + std::floor(3 * seededRandoms(66, k)) - 1, 0.0, 15.0);
        return d;
    }();
    return delays;
}

std::vector<float> meltDrops(double progress, double height)
{
    using namespace ScreenMelt;
    // The latest possible start is tick 15 and a full fall takes 26.125 ticks, so the last column
    // is down by 41.125 of the 42 ticks.
    const double ticks = 42 * progress;
    std::vector<float> drops;
    drops.reserve(160);
    for (double delay : meltDelays()) {
        const double t = ticks - delay;
        double v = 0;
        // The fall doubles its pace up to tick 5 and then moves a steady 8 per tick; both formulas
        // give 31 there, so there is no jump. At progress 0.5 a column with delay 4 has t = 17 and
        // v = 127, which is 0.635 of the height.
        if (t >= 5)
            v = 31 + 8 * (t - 5);
        else if (t > 0)
            v = std::exp2(t) - 1;
        drops.push_back(float(height * std::min(v, 200.0) / 200));
    }
    return drops;
}

Image renderScreenMelt(const Image& from, const Image& to, const std::vector<float>& drops)
{
    using namespace ScreenMelt;
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite() || drops.empty())
        return from;
    const Rect frame = e.rect();
    const Image table = dropTable(drops);
    if (table.isEmpty())
        return from;
    const double columns = double(drops.size());
    auto out = screenMeltKernel.apply(
        frame, {from.clampedToExtent(), to, table, vec(frame), int(drops.size())},
        [frame, columns](int index, const Rect& r) {
            switch (index) {
            case 0: return frame;
            case 2: return Rect{0, 0, columns, 1};
            default: return r;
            }
        });
    return out.value_or(from);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawScreenMelt(const TransitionCall& call)
{
    return TransitionRenderer::renderScreenMelt(call.from, call.to,
                                                TransitionRenderer::meltDrops(call.progress, call.extent.height))
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
