/*
 * Lays two drifting haze layers over a frame, one behind the people and one in front, lit by a
 * strongly blurred copy of the frame. Both densities come from applyHazeDensity at quarter size
 * and the ambient light is made at a sixteenth; all three are scaled up for the scene kernel. The
 * wake must be updated before the front layer is drawn, as that layer is thinned by it.
 */
#include "core/effects/GroundFog.h"

#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/ParticleState.h"
#include "core/effects/particles/Wake.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec2;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using lightKit::scaledUp;

const image::Kernel hazeDensityKernel(image::KernelKind::general, "hazeDensity",
                                      embedded::RavelmossRenderersSources("core/effects/kernels/hazeDensity.glsl"),
                                      checkedWith([](const Image& p) {
                                          return std::vector<image::KernelArgument>{p, Vec4{0, 0, 36, 2.5f},
                                                                                    Vec4{1, 0.36f, 0.45f, 0.025f}, Vec2{1, 0}};
                                      }));
const image::Kernel fogSceneKernel(image::KernelKind::general, "fogScene",
                                   embedded::RavelmossRenderersSources("core/effects/kernels/fogScene.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{p, p, p, p, p, 0.6f};
                                   }));
const image::Kernel stageSceneKernel(image::KernelKind::general, "stageScene",
                                     embedded::RavelmossRenderersSources("core/effects/kernels/stageScene.glsl"),
                                     checkedWith([](const Image& p) {
                                         // Three sample beams start at height 40, just above a
                                         // frame 36 high, and point down with roughly unit
                                         // directions.
                                         return std::vector<image::KernelArgument>{
                                             p, p, p, p, Vec4{10, 40, 0.3f, -0.95f}, Vec4{32, 40, 0, -1},
                                             Vec4{54, 40, -0.3f, -0.95f}, Vec4{1, 0.2f, 0.4f, 0}, Vec4{0.2f, 0.5f, 1, 0},
                                             Vec4{0.9f, 0.7f, 0.2f, 0}, Vec4{0.7f, 36, 1, 0}};
                                     }));

std::optional<Image> applyHazeDensity(const HazeLook& look, const std::optional<Image>& wake, const Rect& rect)
{
    if (rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    // Black stands for no wake. Clamping lets reads past the wake's border return its edge value.
    const Image w = (wake ? *wake : Image::constant({0, 0, 0, 1})).clampedToExtent();
    auto out = hazeDensityKernel.apply(rect, {w, Vec4{finite(rect.x), finite(rect.y), finite(rect.height), finite(look.time)},
                                              Vec4{look.fog ? 1.0f : 0.0f, finite(look.height), finite(look.scale), finite(look.drift)},
                                              Vec2{finite(look.seed), 0}});
    if (!out)
        return std::nullopt;
    // Clamped so that enlarging the layer does not fade its borders into transparency.
    return out->clampedToExtent();
}

Image renderGroundFog(const Image& frame, const std::optional<Image>& matte, const Rect& rect, double time, double mix,
                      double height, const UUID& layer)
{
    if (!(mix > 0) || rect.isEmpty() || !rect.isFinite() || frame.isEmpty() || !std::isfinite(time) ||
        !std::isfinite(height))
        return frame;
    const double W = rect.width, H = rect.height;
    // 1920 × 1080 becomes 480 × 270. A side under 2 pixels rounds to 0, and the frame is returned
    // as it is.
    const double qw = std::round(W * 0.25), qh = std::round(H * 0.25);
    if (qw < 1 || qh < 1)
        return frame;
    const Rect quarter{0, 0, qw, qh};

    std::optional<Image> wake;
    if (matte) {
        // The air is laid out 20 units high and as wide as the aspect ratio asks, about 35.6 for
        // 16:9, so a unit is equally long both ways.
        const float wide = float(20 * W / H), tall = 20;
        const Air air = Air::make(*matte, rect, wide, tall);
        // Looked up by the effect's id, so a caller has to pass the same id from frame to frame to
        // keep the same wake.
        wake = wakeValue(layer, Wake::Look::groundFog)->update(air, time, quarter);
    }

    // Height 0 still leaves a bank of 0.12 of the layer's height, and height 1 gives 0.72.
    const double bank = 0.6 * height + 0.12;
    auto back = applyHazeDensity({true, bank, 0.45, 0.025, 1, time}, std::nullopt, quarter);
    // The front layer is a fifth lower, with billows twice as large and a faster drift. Its
    // different seed keeps it from repeating the back layer's noise.
    auto front = applyHazeDensity({true, 0.8 * bank, 0.9, 0.06, 2, time}, wake, quarter);
    if (!back || !front)
        return frame;

    // 1920 × 1080 becomes 120 × 68, blurred by about 41 of those pixels, which leaves broad washes
    // of colour. The frame is moved to the origin first because scaling works about the origin.
    const double sw = std::max(std::round(W * 0.0625), 1.0), sh = std::max(std::round(H * 0.0625), 1.0);
    const Rect sixteenth{0, 0, sw, sh};
    const Image ambient = scaledUp(image::gaussianBlur(frame.transformed(AffineTransform::translation(-rect.x, -rect.y))
                                                           .transformed(AffineTransform::scale(sw / W, sh / H))
                                                           .clampedToExtent(),
                                                       0.6 * sh)
                                       .cropped(sixteenth),
                                   sixteenth, rect);
    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    const image::Extent over = frame.extent().isInfinite() ? image::Extent(rect) : frame.extent();
    // The two densities and the ambient light are brought back to the rectangle's size here, so
    // that they line up with the frame and the matte.
    auto out = fogSceneKernel.apply(over, {frame, person, scaledUp(*back, quarter, rect), scaledUp(*front, quarter, rect),
                                           ambient, finite(mix)});
    if (!out)
        return frame;
    return out->cropped(rect);
}

namespace effectBodies {

std::optional<Image> groundFog(const EffectCall& c)
{
    return renderGroundFog(c.image, c.subjectMask(), c.rect, c.time, c.value("mix"), c.value("height"), c.effect.id);
}

} // namespace effectBodies

} // namespace ravelmoss
