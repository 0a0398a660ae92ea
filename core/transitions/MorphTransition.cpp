// The morph: the outgoing picture warped along the optical flow towards the
// incoming one while the two cross-fade; a plain dissolve when there is no
// flow.

#include "core/effects/vision/MotionFlow.h"
#include "core/render/CompositingPrimitives.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Kernel.h"

#include "RavelmossRenderersSources.h"
#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

image::KernelOptions morphCheck()
{
    image::KernelOptions options;
    // These follow the order of inputs drawMorph passes, three images and then one vector of four,
    // so a change to the kernel's inputs has to be made in both places.
    options.testArguments = [](const image::Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, image::Vec4{0.4f, 0.3f, 16, 1.8f}};
    };
    return options;
}

double S(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

} // namespace

const image::Kernel morphKernel(image::KernelKind::general, "morph",
                                embedded::RavelmossRenderersSources("core/transitions/kernels/morph.glsl"), morphCheck());

namespace transitions {

Drawn drawMorph(const TransitionCall& call)
{
    const double p = call.progress;
    const Rect& e = call.extent;
    // The cross-fade is confined to the middle: S clamps, so mix is 0 up to progress 0.38 and 1
    // from 0.62. At 0.44 it is S(0.25), about 0.156.
    const double mix = S((p - 0.38) / 0.24);
    auto flow = morphFlowImage(call.from, call.to, 48, 0.06);
    if (!flow)
        return withAlpha(call.to, mix).compositedOver(call.from).cropped(e);
    const double warp = S(p), reach = 0.45 * std::min(e.width, e.height);
    if (!morphKernel.available() || call.from.isEmpty() || call.from.extent().isInfinite())
        return call.from.cropped(e);
    // The callback gives the region needed of each input: for the flow, index 2, the output
    // rectangle itself; for the two pictures, that rectangle grown by reach on each side. The
    // kernel receives the same reach, so the two must change together.
    auto out = morphKernel.apply(
        call.from.extent(),
        {call.from.clampedToExtent(), call.to.clampedToExtent(), *flow,
         image::Vec4{float(warp), float(mix), float(reach), 1.8f}},
        [reach](int index, const Rect& r) { return index == 2 ? r : r.insetBy(-reach, -reach); });
    return (out ? *out : call.from).cropped(e);
}

} // namespace transitions

} // namespace ravelmoss
