#include "core/transitions/scripted/lens/LightLeak.h"

#include "RavelmossRenderersSources.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/lens/internal/LensKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;
using image::Vec4;

// This file's own helpers, apart from those of the files compiled beside it.
namespace LightLeak {

using std::numbers::pi;
using lenskit::vec;
using lenskit::sameRect;

namespace {

image::KernelOptions lightLeakCheck()
{
    image::KernelOptions options;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}, Vec4{2.05f, 0.5f, 1.25f, 0.7f},
                                                  Vec4{13, 1, 0, 0}};
    };
    return options;
}

// light leak(image, frame = (minX, minY, width, height), leak = (strength,
// centre across the width, half-width, drift), extra = (seed, hdr, 0, 0)).
const image::Kernel lightLeakKernel(image::KernelKind::general, "lightLeak",
                                    embedded::RavelmossRenderersSources("core/transitions/kernels/lightLeak.glsl"),
                                    lightLeakCheck());

} // namespace

} // namespace LightLeak

namespace TransitionRenderer {

Image renderLightLeak(const Image& from, const Image& to, std::int64_t frame, double progress, const Rect& extent)
{
    using namespace LightLeak;
    const double p = progress;
    const double peak = std::sin(pi * p);
    Image base = ravelmoss::exposureAdjust(p < 0.5 ? from : to, 0.7 * std::pow(peak, 6));
    // A few frames around the cut flash, the same ones every time.
    if (p >= 0.35 && p <= 0.65 && seededRandoms(std::uint64_t(frame), 3) < 0.3)
        base = ravelmoss::exposureAdjust(base, 1.4);
    const double strength = 1.8 * std::pow(peak, 4) + 0.25;
    if (base.isEmpty())
        return base.cropped(extent);
    const Rect bounds = base.extent().isInfinite() ? extent : base.extent().rect();
    const float hdr = image::renderHeadroom() > 1 ? 1.0f : 0.0f;
    auto out = lightLeakKernel.apply(bounds,
                                     {base, vec(bounds),
                                      Vec4{float(strength), float(1.25 - 1.5 * p), float(0.95 * peak * peak + 0.3),
                                           float(1.4 * p)},
                                      Vec4{13, hdr, 0, 0}},
                                     sameRect);
    return (out ? *out : base).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawLightLeak(const TransitionCall& call)
{
    return TransitionRenderer::renderLightLeak(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
