/*
 * Works out a state for each monitor on the CPU, packs the states into a small table image and
 * lets one kernel draw the wall from it and both pictures. Monitors switch one after another from
 * p = 0.16 to 0.58, then all together at 0.68. The states depend only on the arguments, so a frame
 * can be drawn again or out of order with the same result. The table, the layout and the kernel's
 * grid must agree on the number of monitors.
 */
#include "core/transitions/scripted/play/VideoWall.h"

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
namespace VideoWall {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using scripted::vec;
using scripted::floatTable;
using image::Vec4;

namespace {

// The sample arguments keep the order and types used in renderVideoWall. Their 12 monitors match
// the 4 by 3 grid, whose cells are 16 by 12 in a 64 by 36 picture.
const image::Kernel videoWallKernel(image::KernelKind::general, "videoWall", source("videoWall.glsl"),
                                    checkedWith([](const Image& p) {
                                        std::vector<TransitionRenderer::WallMonitor> monitors(12);
                                        for (std::size_t i = 0; i < monitors.size(); ++i)
                                            monitors[i] = {double(i % 3), 0.1 * double(i % 2), 0.3 * double(i % 4 == 0)};
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, TransitionRenderer::wallMonitorTable(monitors), Vec4{0, 0, 64, 36},
                                            Vec4{4, 3, 16, 12}, Vec4{0.8f, 7, 1, 0}};
                                    }));

} // namespace

} // namespace VideoWall

namespace TransitionRenderer {

Image wallMonitorTable(const std::vector<WallMonitor>& monitors)
{
    using namespace VideoWall;
    // One entry for each monitor, in the order of the vector: content, roll and snow, with the
    // fourth value fixed at 1.
    std::vector<std::array<float, 4>> entries;
    for (const auto& m : monitors) entries.push_back({f(m.content), f(m.roll), f(m.snow), 1});
    return floatTable(entries);
}

WallLayout videoWallLayout(const Rect& extent)
{
    // The factor 0.75 aims at monitors of 4:3. A 16:9 picture gets 3 rows and 4 columns; an
    // upright 9:16 one gets 5 rows and 2 columns. The height must not be 0.
    const double aspect = extent.width / extent.height;
    WallLayout layout;
    layout.rows = aspect >= 1 ? 3 : 5;
    layout.columns = std::max(int(std::round(aspect * layout.rows * 0.75)), 2);
    return layout;
}

std::vector<WallMonitor> videoWallStates(std::int64_t frame, std::int64_t frames, double p, const WallLayout& layout)
{
    using namespace VideoWall;
    const int count = layout.rows * layout.columns;
    // A switch lasts at least 2.5 frame steps, and no less than 0.04 of the transition.
    const double dur = std::max(2.5 / double(frames + 1), 0.04);
    std::vector<WallMonitor> monitors(static_cast<std::size_t>(count));
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            // `s` is the place in the switching order, which snakes: odd rows run from right to
            // left. With 4 columns the first monitor of row 1 has s = 7, though its state is
            // stored at index 4.
            const int s = r * layout.columns + (r % 2 == 0 ? c : layout.columns - 1 - c);
            WallMonitor& m = monitors[std::size_t(r * layout.columns + c)];
            // With 12 monitors, s = 7 starts at 0.16 + 0.42 * 7 / 11, about 0.427. The inner floor
            // avoids dividing by 0 on a wall of one.
            const double start = p < 0.68 ? 0.16 + 0.42 * s / double(std::max(count - 1, 1)) : 0.68;
            // A monitor whose turn has not come keeps its default state.
            if (p < start)
                continue;
            m.content = p < 0.68 ? 1 : 2;
            // x runs from 0 to 1 over the switch. Halfway through the first round, roll is 0.175
            // plus jitter and snow 0.255; snow is gone by x = 0.72. The jitter is seeded by frame
            // and place, so it changes between frames but repeats when a frame is redrawn.
            const double x = (p - start) / dur;
            if (x < 1) {
                const double u = seededRandoms(std::uint64_t(frame), std::uint64_t(s));
                m.roll = 0.7 * (1 - x) * (1 - x) + 0.05 * u;
                m.snow = (p < 0.68 ? 0.85 : 0.25) * std::max(1 - 1.4 * x, 0.0);
            }
        }
    }
    return monitors;
}

Image renderVideoWall(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                      const Rect& extent)
{
    using namespace VideoWall;
    const image::Extent& e = from.extent();
    // An empty `extent` must leave here, before videoWallLayout divides by its height.
    if (e.isEmpty() || e.isInfinite() || extent.isEmpty())
        return from.cropped(extent);
    const WallLayout layout = videoWallLayout(extent);
    const auto monitors = videoWallStates(frame, frames, p, layout);
    const Image table = wallMonitorTable(monitors);
    const Rect r = e.rect();
    // The wall effect eases in over the first tenth and out from 0.86.
    const double wall = smooth(p / 0.1) * (1 - smooth((p - 0.86) / 0.14));
    const double tableWidth = double(monitors.size());
    // Input 2 is the state table, so its whole row is requested whatever part is being drawn. If
    // the kernel gives nothing, the outgoing picture is used.
    auto out = videoWallKernel.apply(
        r,
        {from.clampedToExtent(), to.clampedToExtent(), table, vec(r),
         Vec4{f(layout.columns), f(layout.rows), f(r.width / layout.columns), f(r.height / layout.rows)},
         Vec4{f(wall), f(double(frame)), p > 0.5 ? 1.0f : 0.0f, 0}},
        [r, tableWidth](int index, const Rect&) { return index == 2 ? Rect{0, 0, tableWidth, 1} : r; });
    return out.value_or(from).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawVideoWall(const TransitionCall& call)
{
    return TransitionRenderer::renderVideoWall(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                               call.extent);
}

} // namespace transitions

} // namespace ravelmoss
