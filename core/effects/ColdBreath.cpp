/*
 * Makes a picture look freezing cold in stages that build on each other: the scene and person are
 * chilled, frost is laid on the heads, breath is drawn, and frosted glass goes over it all. Faces
 * steer the head mask, the frost and the breath. They are found at most once per effect and time
 * slot as long as the shared, locked store keeps the entry. One strength value drives the stages,
 * each with its own starting point. When a kernel is unavailable, the result of the stage before
 * it is returned.
 */
#include "core/effects/ColdBreath.h"

#include "base/Numeric.h"
#include "core/effects/FrostFerns.h"
#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/FaceLock.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;
using image::Vec3;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using Face = FaceFinder::Face;

namespace coldBreathLocal {
namespace {

// Lets a kernel read two pixels beyond the area it is drawing.
image::RegionOfInterest byTwo() { return image::expandROI(2); }

// The faces last found for each effect, in tenth-of-a-second slots; the
// oldest effects leave first. Never held while faces are found.
struct ColdFaces {
    std::mutex lock;
    std::vector<std::pair<UUID, std::pair<std::int64_t, std::vector<Face>>>> finds; // oldest first
};

ColdFaces& coldFaces()
{
    // Made on first use, which C++ guarantees happens once even when several threads arrive
    // together.
    static ColdFaces made;
    return made;
}

// The head's tilt in radians, taken from the line through the eyes, or 0 when either eye is
// missing. The sign of dx is kept, so it does not matter which eye lies on which side.
double eyeLine(const Face& f)
{
    if (!f.leftEye || !f.rightEye)
        return 0;
    const double dx = f.leftEye->x - f.rightEye->x;
    // Eyes less than one pixel apart sideways would make the slope explode or divide by zero, so 1
    // is used instead. Eyes 60 apart with a height difference of 6 give atan(0.1), about 0.1.
    return std::atan((f.leftEye->y - f.rightEye->y) / (std::abs(dx) >= 1 ? dx : 1));
}

// Blurs at a quarter of the size to save work, so sigma counts quarter-size pixels and acts about
// four times as wide in the result. A sigma of 12 looks like 48.
Image quarterBlurred(const Image& image, double sigma, const Rect& rect)
{
    return image::gaussianBlur(image.clampedToExtent().transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                               sigma)
        .transformed(AffineTransform::scale(4, 4))
        .cropped(rect);
}

// A mask that is full out to half of each axis and fades to black at the full axis. The scales are
// therefore the outer half-axes.
Image softEllipse(double x, double y, double scaleX, double scaleY, double angle)
{
    auto gradient = image::radialGradient({0, 0, 0, 0}, 0.5, 1.0, {1, 0, 0, 1}, {0, 0, 0, 1});
    if (!gradient)
        return Image::constant({0, 0, 0, 1});
    // The order matters: stretching comes before turning so the ellipse keeps its shape, and the
    // move comes last so it turns about its own centre.
    return gradient->transformed(AffineTransform::scale(scaleX, scaleY)
                                     .then(AffineTransform::rotation(angle))
                                     .then(AffineTransform::translation(x, y)));
}

// The ellipse is larger than the face box and sits slightly higher, to take in hair and forehead.
// A box of 100 × 120 gets half-axes of 78 and 103.2, with its centre raised by 9.6.
Image coldHeadMask(const std::vector<Face>& faces, const Rect& rect)
{
    Image mask = lightKit::blackOver(rect);
    for (const Face& f : faces) {
        const Rect& b = f.bounds;
        mask = image::additionCompositing(
            softEllipse(b.midX(), b.midY() + 0.08 * b.height, 0.78 * b.width, 0.86 * b.height, eyeLine(f)), mask);
    }
    // Adding the ellipses adds their alpha as well, so it is set back to one.
    return mask.cropped(rect).settingAlphaOne();
}

// Lays the frost sheet on each head as if on a ball turned with the face. With no faces or no
// kernel the result is plain black, which means no frost.
Image frostOnHeads(const std::vector<Face>& faces, const Image& picture, const UUID& effect, const Rect& rect, double t)
{
    Image frost = lightKit::blackOver(rect);
    if (faces.empty() || !onHeadKernel.available())
        return frost;
    const Image sheet = FrostFerns::faceSheet();
    const Rect sheetRect = sheet.extent().rect();
    for (std::size_t index = 0; index < faces.size(); ++index) {
        const Face& f = faces[index];
        FaceLock::Place place;
        place.centre = {f.bounds.midX(), f.bounds.midY()};
        place.height = f.bounds.height;
        place.tilt = eyeLine(f);
        // Turning needs both eyes and the nose. Without them yaw and pitch keep their defaults,
        // and just position, size and tilt are known.
        if (f.leftEye && f.rightEye && f.nose) {
            const double e = std::max(std::hypot(f.leftEye->x - f.rightEye->x, f.leftEye->y - f.rightEye->y), 1.0);
            // The nose's sideways offset from the middle of the eyes is measured in eye distances,
            // so the face's size cancels out. An offset of 10 with eyes 60 apart gives atan(0.37),
            // about 0.35 radians.
            place.yaw = std::atan(2.2 * (f.nose->x - (f.leftEye->x + f.rightEye->x) / 2) / e);
            // A nose 0.53 eye distances below the eyes counts as looking straight ahead. At 0.43
            // the pitch is -0.22.
            place.pitch = 2.2 * (((f.leftEye->y + f.rightEye->y) / 2 - f.nose->y) / e - 0.53);
        }
        // The index is part of the key, so the faces must keep their order between calls.
        // findColdFaces sorts them from left to right for this.
        const std::string key = "cold " + effect.string() + " " + std::to_string(index);
        const FaceLock::Place tracked = FaceLock::shared().track(key, effect.string(), t, picture, place);
        const double r = 0.88 * tracked.height;
        const double th = tracked.tilt, psi = tracked.yaw, phi = tracked.pitch;
        // The tracked centre is a point on the front of the ball, so the ball's own centre lies
        // opposite to the way the head turns. With no turn the two coincide. With a yaw of 0.35
        // and r = 100 it moves about 34 pixels to the left.
        const double x0 = tracked.centre.x - r * std::sin(psi) * std::cos(th) - r * std::cos(psi) * std::sin(phi) * std::sin(th);
        const double y0 = tracked.centre.y - r * std::sin(psi) * std::sin(th) + r * std::cos(psi) * std::sin(phi) * std::cos(th);
        // Limits the work to whole pixels around the ball that are inside the frame. A head fully
        // outside leaves nothing and is skipped.
        const Rect square = Rect{x0 - r, y0 - r, 2 * r, 2 * r}.integral().intersection(rect);
        if (square.isEmpty() || !square.isFinite())
            continue;
        // A pixel on the ball can map to any place on the sheet, so the region callback asks for
        // the whole sheet whatever tile is drawn.
        auto onHead = onHeadKernel.apply(
            square,
            {sheet, Vec4{finite(x0), finite(y0), finite(r), finite(th)},
             Vec4{finite(std::sin(psi)), finite(std::cos(psi)), finite(std::sin(phi)), finite(std::cos(phi))},
             Vec3{finite(sheetRect.midX()), finite(sheetRect.midY()), 234}},
            [sheetRect](int, const Rect&) { return sheetRect; });
        if (onHead)
            frost = onHead->compositedOver(frost);
    }
    return frost.cropped(rect);
}

} // namespace
} // namespace coldBreathLocal

const image::Kernel frozenKernel(image::KernelKind::general, "frozen",
                                 embedded::RavelmossRenderersSources("core/effects/kernels/frozen.glsl"),
                                 checkedWith([](const Image& p) {
                                     return std::vector<image::KernelArgument>{p, p, p, p, p, p, p, Vec4{0.6f, 0.5f, 0.4f, 0}};
                                 }));
const image::Kernel onHeadKernel(image::KernelKind::general, "onHead",
                                 embedded::RavelmossRenderersSources("core/effects/kernels/onHead.glsl"),
                                 checkedWith([](const Image& p) {
                                     return std::vector<image::KernelArgument>{p, Vec4{32, 18, 12, 0.1f},
                                                                               Vec4{0.2f, 0.98f, 0.1f, 0.995f},
                                                                               Vec3{32, 18, 10}};
                                 }));
const image::Kernel frostedGlassKernel(image::KernelKind::general, "frostedGlass",
                                       embedded::RavelmossRenderersSources("core/effects/kernels/frostedGlass.glsl"),
                                       checkedWith([](const Image& p) {
                                           return std::vector<image::KernelArgument>{p, p, p, p, Vec4{0, 0, 64, 36}, 0.5f};
                                       }));

namespace EffectRenderer {

// Returns at most three faces, ordered from left to right, with positions smoothed over time.
// Index and effect together name a face's smoothing history, so separate effects do not disturb
// each other.
std::vector<Face> findColdFaces(const Image& picture, const UUID& effect, double t)
{
    std::vector<Face> found = FaceFinder::faces(picture, true);
    // The cut comes before the sort, so it keeps the first three in the finder's order and not the
    // three leftmost.
    if (found.size() > 3)
        found.resize(3);
    std::stable_sort(found.begin(), found.end(),
                     [](const Face& a, const Face& b) { return a.bounds.midX() < b.bounds.midX(); });
    std::vector<Face> faces;
    for (std::size_t index = 0; index < found.size(); ++index) {
        const Face& f = found[index];
        // The order of these six points is relied on when they are read back below. The box's
        // width and height travel as a point so that they are smoothed like the rest.
        const DetectionMemory::Points points{Point{f.bounds.midX(), f.bounds.midY()},
                                             Point{f.bounds.width, f.bounds.height},
                                             f.leftEye,
                                             f.rightEye,
                                             f.nose,
                                             f.mouth};
        auto smoothed = DetectionMemory::shared().smoothed(
            points, "face cold " + effect.string() + " " + std::to_string(index), t, 0.1);
        // Centre and size are required to rebuild the box. Eyes, nose and mouth may be missing and
        // are passed on as they are.
        if (!smoothed || smoothed->size() < 6 || !(*smoothed)[0] || !(*smoothed)[1])
            continue;
        const Point p0 = *(*smoothed)[0], p1 = *(*smoothed)[1];
        Face face;
        // Back from centre and size to a corner: a centre at 200 with a width of 100 starts at
        // 150.
        face.bounds = {p0.x - 0.5 * p1.x, p0.y - 0.5 * p1.y, p1.x, p1.y};
        face.leftEye = (*smoothed)[2];
        face.rightEye = (*smoothed)[3];
        face.nose = (*smoothed)[4];
        face.mouth = (*smoothed)[5];
        faces.push_back(face);
    }
    return faces;
}

// Does the drawing once the faces are known. The fresh flag is handed on to drawBreath and tells
// whether the faces were found for this very call.
Image coldBreathWithFaces(const Image& picture, const std::optional<Image>& mask,
                          const std::optional<Listening>& listening, const UUID& effect, const Rect& rect, double t,
                          double cold, double chill, const std::vector<Face>& faces, bool fresh)
{
    // Written as a negated comparison so that a NaN strength also returns the picture unchanged.
    if (!(cold > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty() || !std::isfinite(t) ||
        !std::isfinite(chill) || (listening && !std::isfinite(listening->seconds)))
        return picture;
    cold = std::min(cold, 1.0);
    const double H = rect.height;
    // Two ramps with different starts: b runs from 0.1 to 0.85 and drives the freezing, a runs
    // from 0.35 to 1 and drives the frost's growth. At cold 0.6 they are about 0.67 and 0.38.
    const double a = std::clamp((cold - 0.35) / 0.65, 0.0, 1.0), b = std::clamp((cold - 0.1) / 0.75, 0.0, 1.0);
    const double freeze = 0.85 * smoothstep(b), sceneChill = chill * (0.25 + 0.63 * smoothstep(cold)), growth = smoothstep(a);
    // Breath is at full strength from 0.2 on, before any frost grows. The glass follows growth, so
    // it comes last and needs a chill above zero.
    const double breathAmount = std::min(cold / 0.2, 1.0), glass = chill * growth;

    // Without a mask nobody counts as the person, and the picture is treated as scene throughout.
    const Image matte = mask ? *mask : Image::constant({0, 0, 0, 1});
    const Image person = matte.clampedToExtent().cropped(rect);
    const Image inside = coldBreathLocal::quarterBlurred(person, 0.012 * H, rect);
    const Image detail = coldBreathLocal::quarterBlurred(picture, 0.0028 * H, rect);
    // Halving and doubling the size loses the finest detail, a cheap and very slight softening.
    const Image fine = picture.clampedToExtent()
                           .transformed(AffineTransform::scale(0.5, 0.5))
                           .transformed(AffineTransform::scale(2, 2))
                           .cropped(rect);
    const Image head = coldBreathLocal::coldHeadMask(faces, rect);
    const Image ferns = coldBreathLocal::frostOnHeads(faces, picture, effect, rect, t);
    if (picture.extent().isInfinite())
        return picture;
    auto frozen = frozenKernel.apply(picture.extent(),
                                     {picture, person.clampedToExtent(), inside.clampedToExtent(),
                                      detail.clampedToExtent(), fine.clampedToExtent(), head.clampedToExtent(),
                                      ferns.clampedToExtent(), Vec4{finite(freeze), finite(sceneChill), finite(growth), 0}},
                                     coldBreathLocal::byTwo());
    if (!frozen)
        return picture;
    // Breath goes on after the freezing, so it is not chilled itself, and before the glass, so the
    // frost on the pane covers it.
    const Image result = drawBreath(frozen->cropped(rect), effect, faces, fresh, listening, rect, t, breathAmount);
    if (!(glass > 0))
        return result;
    // The view through the frosted pane. The blur works at quarter size, so for a height of 1000 a
    // sigma of 8 acts like 32.
    const Image blurred = image::gaussianBlur(result.clampedToExtent().transformed(AffineTransform::scale(0.25, 0.25)),
                                              0.008 * H)
                              .transformed(AffineTransform::scale(4, 4))
                              .cropped(rect);
    const FrostFerns::Panes panes = FrostFerns::panes(rect.width / rect.height);
    const Rect e = result.extent().rect();
    // Stretches a pane over the result's extent, so its proportions may change a little. An empty
    // pane would divide by zero and is replaced by black.
    const auto fitted = [&e](const Image& pane) {
        const Rect p = pane.extent().rect();
        if (p.isEmpty())
            return Image::constant({0, 0, 0, 1});
        return pane.transformed(AffineTransform::scale(e.width / p.width, e.height / p.height)
                                    .then(AffineTransform::translation(e.x, e.y)))
            .clampedToExtent();
    };
    auto out = frostedGlassKernel.apply(e,
                                        {result, blurred.clampedToExtent(), fitted(panes.sharp), fitted(panes.soft),
                                         Vec4{finite(e.x), finite(e.y), finite(e.width), finite(e.height)}, finite(glass)},
                                        coldBreathLocal::byTwo());
    return out ? *out : result;
}

// Looks up the faces for this effect and moment, finds them if needed, then draws. Repeated calls
// within a tenth of a second share one search.
Image coldBreath(const Image& picture, const std::optional<Image>& mask, const std::optional<Listening>& listening,
                 const Effect& effect, const Rect& rect, double t, double cold, double chill)
{
    if (!(cold > 0) || rect.isEmpty() || !rect.isFinite() || !std::isfinite(t))
        return picture;
    // Time 2.37 falls in slot 23. The clamp keeps the product within the 64-bit range, since
    // converting a larger double would be undefined.
    const auto slot = static_cast<std::int64_t>(std::floor(10 * std::clamp(t, -1e15, 1e15)));
    coldBreathLocal::ColdFaces& store = coldBreathLocal::coldFaces();
    std::optional<std::vector<Face>> kept;
    {
        std::lock_guard guard(store.lock);
        for (const auto& [id, entry] : store.finds)
            if (id == effect.id && entry.first == slot)
                kept = entry.second;
    }
    // An empty list still counts as kept, so a picture without faces is not searched again within
    // the same slot.
    const bool fresh = !kept;
    std::vector<Face> faces = kept ? *kept : findColdFaces(picture, effect.id, t);
    if (fresh) {
        std::lock_guard guard(store.lock);
        // The old entry goes first, so an effect has one entry and moves to the back. It also
        // settles the case of two threads that both found nothing kept: the later one replaces the
        // earlier.
        std::erase_if(store.finds, [&](const auto& entry) { return entry.first == effect.id; });
        store.finds.emplace_back(effect.id, std::make_pair(slot, faces));
        // The front entry belongs to the effect whose faces were stored longest ago, so that one
        // is dropped.
        if (store.finds.size() > std::size_t(coldFacesKept))
            store.finds.erase(store.finds.begin());
    }
    return coldBreathWithFaces(picture, mask, listening, effect.id, rect, t, cold, chill, faces, fresh);
}

} // namespace EffectRenderer

namespace effectBodies {

std::optional<Image> coldBreath(const EffectCall& c)
{
    return EffectRenderer::coldBreath(c.image, c.subjectMask(), c.request.listening, c.effect, c.rect, c.time,
                                      c.value("cold"), c.value("chill"));
}

} // namespace effectBodies

} // namespace ravelmoss
