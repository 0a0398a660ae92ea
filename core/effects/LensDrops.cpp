/*
 * Draws lens beads in two stages: small grid images hold the data of the beads, one pixel per
 * cell, and a final kernel paints them over the shot at full size. lensDropsImage drives this; it
 * gets the merged grid from lensBeadsAt, which fills the cells of lensBeadGrid and then joins
 * neighbours. Both stages must use the same cell size and rain values, or the beads would be drawn
 * where the grid does not hold them.
 */
#include "core/effects/LensDrops.h"

#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::finite;

namespace {

image::KernelOptions gridOptions(std::function<std::vector<image::KernelArgument>(const Image&)> arguments)
{
    image::KernelOptions options = lightKit::checkedWith(std::move(arguments));
    options.floatOutput = true; // centres and radii are data
    return options;
}

Rect grown(const Rect& r, double by) { return r.insetBy(-by, -by); }

} // namespace

const image::Kernel lensBeadsKernel(image::KernelKind::general, "lensBeads",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/lensBeads.glsl"),
                                    gridOptions([](const Image&) {
                                        return std::vector<image::KernelArgument>{Vec4{0.5f, 2.5f, 4.68f, 0}};
                                    }));
const image::Kernel rainMergeKernel(image::KernelKind::general, "rainMerge",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/rainMerge.glsl"),
                                    gridOptions([](const Image& p) { return std::vector<image::KernelArgument>{p}; }));
const image::Kernel lensDropsKernel(image::KernelKind::general, "lensDrops",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/lensDrops.glsl"),
                                    lightKit::checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{p, p, p, Vec4{0.1f, 1, 4.68f, 0}};
                                    }));

double lensDropCell(double width, double height) { return 0.13 * std::min(width, height); }

Rect lensBeadGrid(const Rect& e, double cell)
{
    // Rounding the origin down can move the grid back by almost a cell, so one more cell is added
    // to still reach the far edge. A 1920 × 1080 frame has cells of 140.4, hence 15 × 9 cells, and
    // 31 × 25 after growing.
    const Rect covering{std::floor(e.minX() / cell), std::floor(e.minY() / cell), std::ceil(e.width / cell) + 1,
                        std::ceil(e.height / cell) + 1};
    return grown(covering, 8);
}

Image lensBeadsAt(const Rect& extent, double amount, double time)
{
    const double cell = lensDropCell(extent.width, extent.height);
    if (!(cell > 0) || !std::isfinite(cell))
        return Image();
    const Rect grid = lensBeadGrid(extent, cell);
    const Vec4 rain{finite(0.04 + 0.08 * amount), finite(time), finite(cell), 0};
    auto beads = lensBeadsKernel.apply(grid, {rain});
    if (!beads)
        return Image();
    Image merged = *beads;
    // Each pass reads 4 cells around a cell, so after two passes a bead can be shaped by others up
    // to 8 cells away. A pass that fails leaves the grid as it was.
    for (int pass = 0; pass < 2; ++pass) {
        auto next = rainMergeKernel.apply(grid, {merged}, [](int, const Rect& r) { return grown(r, 4); });
        if (next)
            merged = *next;
    }
    return merged;
}

Image lensDropsImage(const Image& shot, const Image& blurred, double amount, double time)
{
    if (shot.isEmpty() || shot.extent().isInfinite() || !lensBeadsKernel.available() || !lensDropsKernel.available() ||
        !rainMergeKernel.available())
        return shot;
    const Rect e = shot.extent().rect();
    const double cell = lensDropCell(e.width, e.height);
    const Image beads = lensBeadsAt(e, amount, time);
    if (beads.isEmpty())
        return shot;
    // Must match the vector in lensBeadsAt.
    const Vec4 rain{finite(0.04 + 0.08 * amount), finite(time), finite(cell), 0};
    // Tells which part of each input a piece of output needs. The shot is read in place. The beads
    // (index 2) are measured in cells, so the pixel rectangle is divided by the cell side: with a
    // cell of 100, x from 250 to 350 becomes cells 2 and 3, then 4 more on each side. The blurred
    // scene needs 1.5 cells around, as beads show it displaced.
    auto out = lensDropsKernel.apply(e, {shot, blurred.clampedToExtent(), beads, rain}, [cell](int index, const Rect& r) {
        if (index == 0)
            return r;
        if (index == 2) {
            const Rect cells{std::floor(r.minX() / cell), std::floor(r.minY() / cell), std::ceil(r.width / cell) + 1,
                             std::ceil(r.height / cell) + 1};
            return grown(cells, 4);
        }
        return grown(r, 1.5 * cell);
    });
    return out ? *out : shot;
}

} // namespace ravelmoss
