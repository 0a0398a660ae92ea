/*
 * Burns the outgoing picture away and then uncovers the incoming one from the lamp's light,
 * switching at p = 0.72. In the first part the picture jumps briefly, then filmBurnKernel spreads
 * a burn front from a point right of and below the middle until it has passed every corner. The
 * second part starts as a flat warm light, which hides the change of picture. Nothing depends on a
 * frame number, so equal progress gives an equal picture.
 */
#include "core/transitions/scripted/film/FilmBurn.h"

#include "RavelmossRenderersSources.h"
#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/scripted/film/FilmGrain.h"
#include "core/transitions/scripted/film/internal/FilmStock.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace FilmBurn {

using filmstock::u;
using filmstock::moved;
using filmstock::boundsOf;
using scripted::smoothstep;
using image::Vec4;
const auto flat = scripted::flatColour;

namespace {

image::KernelOptions filmBurnCheck()
{
    // The test arguments follow the order renderFilmBurn uses: the picture, the burn vector, the
    // detail vector. A change to the kernel's parameters has to be made in both places.
    image::KernelOptions options;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{38, 15, 36, 0.6f}, Vec4{7, 1.1f, 0, 0}};
    };
    return options;
}

} // namespace

} // namespace FilmBurn

const image::Kernel filmBurnKernel(image::KernelKind::general, "filmBurn",
                                   embedded::RavelmossRenderersSources("core/transitions/kernels/filmBurn.glsl"),
                                   FilmBurn::filmBurnCheck());

namespace TransitionRenderer {

Image renderFilmBurn(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace FilmBurn;
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    if (p >= 0.72) {
        // The lamp's glare fades off the incoming picture.
        const double t = (p - 0.72) / 0.28;
        // The glare is gone at t = 0.7, which is p = 0.916, but the overexposure lasts until t =
        // 0.9, p = 0.972, so the picture is still bright when it comes clear.
        const Image bright = ravelmoss::exposureAdjust(to, 2.2 * (1 - smoothstep(0.1, 0.9, t)));
        return withAlpha(flat(1.0, 0.96, 0.88, extent), 1 - smoothstep(0, 0.7, t)).compositedOver(bright).cropped(extent);
    }
    const double t = p / 0.72;
    const Point origin{extent.minX() + 0.6 * w, extent.minY() + 0.42 * h};
    double farthest = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        farthest = std::max(farthest, std::hypot(corner.x - origin.x, corner.y - origin.y) / m);
    // farthest is counted in short sides. For 1920 x 1080 it is about 1.21, so reach is about
    // 1.92; the front below then runs from -0.08 at t = 0, through 0.51 at t = 0.5, to 1.84 at t =
    // 1, well past the farthest corner.
    const double reach = 1.1 * farthest + 0.5 + 0.08;

    // The frame jumps in the gate before it catches.
    const std::int64_t step = std::int64_t(std::trunc(60 * p));
    // The jump takes a new value 60 times over the whole transition, whatever its frame count. It
    // swells by t = 0.05 and has died away at t = 0.3.
    const double jump = (u(step, 1) - 0.5) * 0.012 * m * smoothstep(0, 0.05, t) * (1 - smoothstep(0.1, 0.3, t));
    const Image jittered = moved(from.clampedToExtent(), 0, jump).cropped(extent);
    if (jittered.isEmpty())
        return jittered;
    const Rect e = boundsOf(jittered, extent);
    const double side = std::min(e.width, e.height), margin = 0.03 * side;
    // The margin equals the shimmer length passed in the detail vector, 3 % of the short side, so
    // the kernel can read displaced pixels beyond the region it fills; change the two together.
    auto burnt = filmBurnKernel.apply(
        e,
        {jittered.clampedToExtent(),
         Vec4{float(origin.x), float(origin.y), float(side), float(reach * std::pow(t, 1.7) - 0.08)},
         Vec4{7, float(0.03 * side), 0, 0}},
        [margin](int, const Rect& r) { return r.insetBy(-margin, -margin); });
    // If the kernel gives no result, the unburnt picture stands in.
    return (burnt ? *burnt : jittered).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawFilmBurn(const TransitionCall& call)
{
    return TransitionRenderer::renderFilmBurn(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
