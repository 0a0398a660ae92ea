// The mirror ball: a dark dance floor lit by a ball's turning spots, drawn
// by the dispatcher with one kernel.

#include "core/effects/MirrorBall.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::finite;

// The sample arguments must keep the order and types used in mirrorBall() below: two images, then
// two four-part vectors.
const image::Kernel mirrorBallKernel(image::KernelKind::general, "mirrorBall",
                                     embedded::RavelmossRenderersSources("core/effects/kernels/mirrorBall.glsl"),
                                     lightKit::checkedWith([](const Image& p) {
                                         return std::vector<image::KernelArgument>{p, p, Vec4{0, 0, 64, 36},
                                                                                   Vec4{1.5f, 4, 0.22f, 0}};
                                     }));

double mirrorBallSpotSize(double enlarge, double height, double size)
{
    // At enlarge 1, height 1080 and size 0.5 this is 1080 × 0.032 = 34.56 pixels. A result that is
    // NaN or infinite becomes 1, so the kernel gets a usable size.
    const double s = enlarge * height * (0.04 * size + 0.012);
    return std::isfinite(s) ? std::max(s, 1.0) : 1.0;
}

namespace effectBodies {

std::optional<Image> mirrorBall(const EffectCall& c)
{
    const Image& picture = c.image;
    if (picture.isEmpty() || picture.extent().isInfinite() || !mirrorBallKernel.available())
        return picture.cropped(c.rect);
    const auto mask = c.subjectMask();
    // Without a mask, black stands for nobody in the frame. The constant image has no bounds, so
    // it needs no clamping.
    const Image person = mask ? mask->clampedToExtent() : Image::constant({0, 0, 0, 1});
    const Rect e = picture.extent().rect();
    const double spot = mirrorBallSpotSize(c.effect.enlarge(), c.height, c.value("size"));
    // The kernel works over the picture's whole extent, and its frame vector is that extent;
    // c.rect is applied only afterwards, so cropping does not move the spots.
    auto out = mirrorBallKernel.apply(
        e, {picture, person, Vec4{finite(e.x), finite(e.y), finite(e.width), finite(e.height)},
            Vec4{finite(c.time), finite(spot), 0.22f, 0}});
    if (!out)
        return picture.cropped(c.rect);
    return EffectRenderer::mixBlend(out->cropped(c.rect), picture, float(c.value("mix")));
}

} // namespace effectBodies

} // namespace ravelmoss
