/*
 * Splits the floor flight into a camera and a renderer. mode7Camera computes the whole pose from
 * progress and extent alone, and renderMode7Floor hands it with both pictures to one kernel. Tilt,
 * lift and block size rise and fall around the middle, while turn, travel and the mix of the two
 * pictures run one way.
 */
#include "core/transitions/scripted/game/Mode7Floor.h"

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
namespace Mode7Floor {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::vec;
using image::Vec4;
using std::numbers::pi;

namespace {

image::KernelOptions mode7Check()
{
    // Sample arguments in the order of the apply call in renderMode7Floor. The 43 matches 1.2
    // times a height of 36.
    image::KernelOptions o;
    o.testArguments = [](const Image& picture) {
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture.clampedToExtent(), vec(e),
                                                  Vec4{1.2f, 20, 43, 2}, Vec4{1, 30, 0.5f, 0}};
    };
    return o;
}

const image::Kernel mode7Kernel(image::KernelKind::general, "mode7", source("mode7.glsl"), mode7Check());

} // namespace

} // namespace Mode7Floor

namespace TransitionRenderer {

Mode7Camera mode7Camera(double p, const Rect& extent)
{
    using namespace Mode7Floor;
    const double H = extent.height;
    // Rises from 0 to 1 at the halfway point and falls back, so whatever follows it ends as it
    // began. Tilt's ramp completes at tri = 0.6 and holds there from p = 0.3 to 0.7; lift's ramp
    // starts at 0.45 and peaks at p = 0.5.
    const double tri = p < 0.5 ? 2 * p : 2 * (1 - p);
    const double travelled = smooth((p - 0.15) / 0.7);
    Mode7Camera camera;
    camera.tilt = 1.43 * smooth((tri - 0.12) / 0.48);
    camera.lift = 1.2 * H * smooth((tri - 0.45) / 0.55);
    // One full turn, so the second picture ends upright.
    camera.turn = 2 * pi * travelled;
    camera.travel = 4 * H * travelled;
    // The swap takes only p = 0.47 to 0.53, around the highest point of the flight.
    camera.mix = smooth((p - 0.47) / 0.06);
    // Blocks reach 1/224 of the shorter side, about 4.8 pixels for 1080, by p = 0.06. Values under
    // one pixel are raised to 1 when the kernel is called.
    camera.block = smooth(tri / 0.12) * std::min(extent.width, H) / 224;
    return camera;
}

Image renderMode7Floor(const Image& from, const Image& to, const Mode7Camera& camera)
{
    using namespace Mode7Floor;
    const image::Extent& e = from.extent();
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    auto out = mode7Kernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), vec(frame),
         Vec4{f(camera.tilt), f(camera.lift), f(1.2 * frame.height), f(std::max(camera.block, 1.0))},
         Vec4{f(camera.turn), f(camera.travel), f(camera.mix), 0}},
        [frame](int, const Rect&) { return frame; });
    return out.value_or(from);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawMode7Floor(const TransitionCall& call)
{
    // The crop is needed because the renderer works in the first picture's own extent and may
    // return that picture unchanged.
    return TransitionRenderer::renderMode7Floor(call.from, call.to,
                                                TransitionRenderer::mode7Camera(call.progress, call.extent))
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
