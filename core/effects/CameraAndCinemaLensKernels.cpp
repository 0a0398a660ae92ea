/*
 * Builds the lens, shutter, curtain, film and split-focus kernels from embedded source, each
 * paired with a sample call that checks it. The kernels are constants shared across files, so
 * callers apply them directly. The curtain is the exception: it goes through a function that packs
 * its settings into vectors and falls back to the plain picture.
 */
#include "core/effects/CameraAndCinemaLensKernels.h"

#include "base/Numeric.h"
#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::checkedWith;

// The check renders each at 64 × 36 with arguments its callers could pass.
const image::Kernel lensBokehKernel(
    image::KernelKind::general, "lensBokeh", embedded::RavelmossRenderersSources("core/effects/kernels/lensBokeh.glsl"),
    checkedWith([](const Image& p) {
        // The last vector describes the 64 × 36 check frame: its centre is 32, 18 and 36.7 is half
        // its diagonal.
        return std::vector<image::KernelArgument>{p, Vec4{3, 0.55f, 2, 0}, Vec4{32, 18, 36.7f, 0}};
    }));
const image::Kernel leafShutterKernel(
    image::KernelKind::general, "leafShutter",
    embedded::RavelmossRenderersSources("core/effects/kernels/leafShutter.glsl"), checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{12, 0.7f, 0.32f, 1}, Vec4{32, 18, 36, 2.3f}};
    }));
const image::Kernel cinemaCurtainKernel(
    image::KernelKind::general, "cinemaCurtain",
    embedded::RavelmossRenderersSources("core/effects/kernels/cinemaCurtain.glsl"), checkedWith([](const Image& p) {
        // The vectors follow the order in applyCinemaCurtain, so a change to one must be made in
        // both. The fold width of 4 is about 0.11 × 36.
        return std::vector<image::KernelArgument>{p, Vec4{20, 44, 4, 3}, Vec4{0.5f, 0.9f, 3, 0}, Vec4{0, 0, 64, 36}};
    }));
const image::Kernel threeStripKernel(
    image::KernelKind::general, "threeStrip",
    embedded::RavelmossRenderersSources("core/effects/kernels/threeStrip.glsl"), checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{1.5f, 2, 36, 0.8f}, image::Vec2{0.1f, -0.1f}};
    }));
const image::Kernel scopeTransferKernel(
    image::KernelKind::general, "scopeTransfer",
    embedded::RavelmossRenderersSources("core/effects/kernels/scopeTransfer.glsl"), checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, Vec4{5, 31, 0.5f, 0.1f}, Vec4{0.5f, 12, 0, 0}};
    }));
const image::Kernel splitDiopterKernel(
    image::KernelKind::general, "splitDiopter",
    embedded::RavelmossRenderersSources("core/effects/kernels/splitDiopter.glsl"), checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, Vec4{30, 0.06f, 1.2f, 1.025f}, image::Vec2{32, 18}};
    }));

Image applyCinemaCurtain(const Image& picture, const CinemaCurtainSettings& s)
{
    // An infinite extent has no width or height to size the folds from.
    if (picture.isEmpty() || picture.extent().isInfinite())
        return picture;
    const Rect e = picture.extent().rect();
    // Taken from the shorter side, so folds look alike in portrait and landscape: 1920 × 1080
    // gives 118.8 pixels.
    const double fold = 0.11 * std::min(e.width, e.height);
    // The region callback widens each tile by one fold to the left and right, so the kernel can
    // read that far sideways. Clamping the picture gives those reads edge colour at the frame's
    // border.
    auto out = cinemaCurtainKernel.apply(
        e,
        {picture.clampedToExtent(), Vec4{finiteFloat(s.leftEdge), finiteFloat(s.rightEdge), finiteFloat(fold), finiteFloat(s.trail)},
         Vec4{finiteFloat(s.projection), finiteFloat(s.brightness), finiteFloat(s.seed), 0}, Vec4{finiteFloat(e.x), finiteFloat(e.y), finiteFloat(e.width), finiteFloat(e.height)}},
        [fold](int, const Rect& r) { return r.insetBy(-fold, 0); });
    return out ? *out : picture;
}

} // namespace ravelmoss
