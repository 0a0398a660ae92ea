/*
 * Fills the frame with puffs of smoke that rise from below it, hides the cut behind them and then
 * spreads and thins them. Each frame works out every puff afresh from progress and seeded draws,
 * so no state is carried between frames. Positions are computed at full size and stored at pass
 * scale. The puffs reach the kernel as a small table picture, and its smoke is enlarged and laid
 * over whichever shot is current. Without smoke the result is a bare cut at progress 0.5.
 */
#include "core/transitions/scripted/stage/SmokePuff.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/StagePasses.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/foundation/BoundedCache.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace SmokePuff {

using stagepasses::scaledRect;
using stagepasses::atFullSize;
using scripted::f;
using scripted::smooth;
using scripted::smoothstep;
using scripted::source;
using scripted::floatTable;
using image::Vec4;

namespace {

// One pixel per puff: centre x, centre y, radius, seed.
Image puffTable(const std::vector<RetroKernels::Puff>& puffs)
{
    // The order of the list is kept, one entry per puff, and the caller passes the same count to
    // the kernel separately.
    std::vector<std::array<float, 4>> entries;
    for (const auto& puff : puffs) entries.push_back({f(puff.centre.x), f(puff.centre.y), f(puff.radius), f(puff.seed)});
    return floatTable(entries);
}

// Sample arguments in the layout smokePuffsImage uses: the table, then two vectors. The 2 that
// ends the first vector is the number of puffs in the table.
image::KernelOptions smokeCheck()
{
    image::KernelOptions o;
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{puffTable({{{20, 10}, 14, 0}, {{40, 20}, 12, 1}}),
                                                  Vec4{0.5f, 0.1f, 36, 2}, Vec4{0.5f, 32, 0, 1}};
    };
    return o;
}

const image::Kernel smokePuffsKernel(image::KernelKind::general, "smokePuffs", source("smokePuffs.glsl"),
                                     smokeCheck());

} // namespace

} // namespace SmokePuff

namespace RetroKernels {

std::optional<Image> smokePuffsImage(const Rect& extent, const std::vector<Puff>& puffs, double time, double thin,
                                     double scale, double haze, Point fieldCentre, double spread)
{
    using namespace SmokePuff;
    // Between 1 and 20 puffs are accepted, and renderSmokePuff makes at most 18. Raising its
    // number beyond 20 would make the smoke disappear altogether.
    if (puffs.empty() || puffs.size() > 20 || extent.isEmpty() || !extent.isFinite())
        return std::nullopt;
    const Image table = puffTable(puffs);
    if (table.isEmpty())
        return std::nullopt;
    const double count = double(puffs.size());
    // The table is data, not a picture lying under the frame, so its whole row of count pixels is
    // requested whatever part of the output is drawn.
    return smokePuffsKernel.apply(
        extent,
        {table, Vec4{f(time), f(thin), f(scale), f(count)},
         Vec4{f(haze), f(fieldCentre.x), f(fieldCentre.y), f(spread)}},
        [count](int index, const Rect& r) { return index == 0 ? Rect{0, 0, count, 1} : r; });
}

} // namespace RetroKernels

namespace TransitionRenderer {

Image renderSmokePuff(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace SmokePuff;
    const double W = extent.width, H = extent.height, side = std::min(W, H);
    const double s = W > 1000 ? 0.5 : 1;
    // The larger side of a cell in a grid of 5 × 3, which sets the size of the puffs: 320 for 1600
    // × 900.
    const double unit = std::max(W / 5, H / 3);
    const double minX = extent.minX(), minY = extent.minY();
    const Image& picture = p < 0.5 ? from : to;
    auto u = [](std::uint64_t i, std::uint64_t k) { return seededRandoms(i, k); };

    std::vector<RetroKernels::Puff> puffs;
    for (std::uint64_t i = 0; i < 18; ++i) {
        double tx, ty;
        if (i < 15) {
            // Each of the first 15 puffs aims at a random point in the middle 60 % of its own
            // cell, so the grid leaves no cell without one. Puff 7 has column 2 and row 1, and tx
            // between 0.44 and 0.56 of the width.
            const double c = double(i % 5), r = double(i / 5);
            tx = minX + W * (c + 0.2 + 0.6 * u(i, 1)) / 5;
            ty = minY + H * (r + 0.2 + 0.6 * u(i, 2)) / 3;
        } else {
            // The last three line the bottom edge, starting at 0.12, 0.46 and 0.8 of the width.
            tx = minX + W * (0.12 + 0.34 * double(i - 15) + 0.1 * u(i, 1));
            ty = minY + 0.05 * H;
        }
        // Higher puffs come later.
        const double delay = 0.08 * (ty - minY) / H + 0.17 * u(i, 4);
        const double g = smooth((p - delay) / (0.12 + 0.18 * u(i, 5)));
        // Puffs that have not started are left out. At the very beginning the list can be empty,
        // and the picture then shows alone.
        if (!(g > 0))
            continue;
        const double e = 1 - (1 - g) * (1 - g);
        const double sx = tx + 0.6 * unit * (u(i, 3) - 0.5);
        // Every puff starts at least a tenth of the height below the frame, so its centre enters
        // from outside.
        const double sy = minY - 0.1 * H - 0.3 * unit * u(i, 1);
        // At least 1, because the drift below divides by this length.
        const double len = std::max(std::hypot(tx - sx, ty - sy), 1.0);
        // The puff drifts on along its path until the cut.
        const double age = std::max(std::min(p, 0.5) - delay, 0.0);
        // Travel may pass 1. With unit 320, delay 0.1 and p = 0.5 the age is 0.4, which carries
        // the puff 128 pixels past its target once e is 1.
        const double travel = e + unit * age / len;
        // After the cut the cloud spreads out from the bottom middle.
        const double ex = tx - extent.midX(), ey = ty - (minY - 0.05 * H);
        const double el = std::max(std::hypot(ex, ey), 1.0);
        // Dividing by the distance el makes the push equally long for puffs near and far, up to
        // 0.8 unit at the end; a puff less than 1 pixel from the middle moves less.
        const double spread = std::max(p - 0.5, 0.0) * 1.6 * unit / el;
        RetroKernels::Puff puff;
        // Centre and radius are multiplied by s because the kernel draws at pass scale; the last
        // term lifts the whole cloud slowly.
        puff.centre = {s * (sx + (tx - sx) * travel + ex * spread),
                       s * (sy + (ty - sy) * travel + ey * spread + 0.12 * side * p)};
        puff.radius = s * (1 + 1.4 * std::max(p - delay - 0.12, 0.0)) * unit * (0.95 + 0.3 * u(i, 2)) * (0.2 + 0.8 * e);
        puff.seed = double(i);
        puffs.push_back(puff);
    }
    // Thinning waits until 0.56, after the cut, and is complete at 0.98. The haze is full from
    // 0.35 to 0.75 and so spans the cut.
    const double thin = std::clamp((p - 0.56) / 0.42, 0.0, 1.0);
    const double haze = smoothstep(0.03, 0.35, p) * (1 - smoothstep(0.75, 1.0, p));
    auto smoke = RetroKernels::smokePuffsImage(scaledRect(extent, s), puffs, 2 * p, thin, s * side, haze,
                                               {s * extent.midX(), s * (minY - 0.05 * H)}, 1 + 0.8 * p);
    if (!smoke)
        return picture.cropped(extent);
    return atFullSize(*smoke, s, extent).compositedOver(picture).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

// No frame number is passed on: the same progress gives the same smoke.
Drawn drawSmokePuff(const TransitionCall& call)
{
    return TransitionRenderer::renderSmokePuff(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
