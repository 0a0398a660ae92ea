// Puffs of breath from each mouth: born every 0.12 s on the layer's clock,
// each leaving the mouth where it was at birth, swelling, rising and fading
// over 1.9 s, as strong as the breath at its birth; drawn as a curling mist
// at a quarter of the size in the brightness of the light around it.

#include "core/effects/ColdBreath.h"

#include "base/Numeric.h"
#include "base/SplitMix.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/vision/DetectionMemory.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace ravelmoss {

using image::Image;
using image::Vec2;
using lightKit::finite;
using RetroKernels::BreathPuff;

namespace {

// Both the width of the table and the limit for all faces together. Faces are served in order, so
// a first face with 16 live puffs leaves room for 8 from the next.
constexpr int mostPuffs = 24;

double u(std::int64_t n, std::uint64_t salt)
{
    return splitMixDraw(static_cast<std::uint64_t>(n) * splitMixGamma + salt);
}

// One breath every 3.5 s, blown during the first 1.2 s and still for the rest. Time 0.6 gives the
// full 1, time 2 gives 0 and time 4.1 gives 1 again. Using floor keeps the cycle going for
// negative times too.
double rhythm(double time)
{
    const double p = (time / 3.5 - std::floor(time / 3.5)) * 3.5 / 1.2;
    return p < 1 ? std::sqrt(std::max(std::sin(std::numbers::pi * p), 0.0)) : 0;
}

// Sideways turn of the head, from how far the nose sits from the midpoint of the eyes, relative to
// their distance. Eyes at x 100 and 140 on one level with the nose at 130 give 2.4 * 10 / 40 =
// 0.6. A missing landmark counts as facing forward.
double turnOf(const FaceFinder::Face& f)
{
    if (!f.leftEye || !f.rightEye || !f.nose)
        return 0;
    const double e = std::max(std::hypot(f.leftEye->x - f.rightEye->x, f.leftEye->y - f.rightEye->y), 1.0);
    return std::clamp(2.4 * (f.nose->x - (f.leftEye->x + f.rightEye->x) / 2) / e, -1.3, 1.3);
}

// Passes the puffs to the shader as a one-row float image, one pixel per puff: centre x, centre y,
// radius, thickness. Unused pixels stay zero.
Image puffTable(const std::vector<BreathPuff>& puffs)
{
    auto buffer = image::PixelBuffer::allocate(mostPuffs, 1, image::PixelFormat::rgbaFloat);
    if (buffer.isNull())
        return Image();
    float row[mostPuffs * 4] = {};
    for (std::size_t i = 0; i < puffs.size() && i < std::size_t(mostPuffs); ++i) {
        row[4 * i] = finite(puffs[i].centre.x);
        row[4 * i + 1] = finite(puffs[i].centre.y);
        row[4 * i + 2] = finite(puffs[i].radius);
        row[4 * i + 3] = finite(puffs[i].thickness);
    }
    std::memcpy(buffer.row(0, 0), row, sizeof row);
    // These pixels are numbers, not colours: colour conversion or blending between neighbours
    // would corrupt them.
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                  image::Sampling::nearest);
}

} // namespace

const image::Kernel breathDensityKernel(image::KernelKind::general, "breathDensity",
                                        embedded::RavelmossRenderersSources("core/effects/kernels/breathDensity.glsl"),
                                        lightKit::checkedWith([](const Image&) {
                                            return std::vector<image::KernelArgument>{
                                                puffTable({{{20, 10}, 6, 0.6}, {{30, 14}, 9, 0.4}}), Vec2{9, 2.5f}};
                                        }));
const image::Kernel breathOverKernel(image::KernelKind::general, "breathOver",
                                     embedded::RavelmossRenderersSources("core/effects/kernels/breathOver.glsl"));

namespace EffectRenderer {

double breathStrength(const HeardSound* heard, double time)
{
    if (!std::isfinite(time))
        return 0;
    if (!heard)
        return rhythm(time);
    float peak = 0;
    // Looks at seven moments over the last 1.5 s, so a short pause in speech stops the breath
    // instead of switching to the steady rhythm. The rhythm takes over only when all seven are
    // quiet.
    for (int j = 0; j <= 6; ++j)
        peak = std::max(peak, heard->level(time - 0.25 * j));
    if (peak <= 0.16f)
        return rhythm(time);
    return smoothstep(0.1, 0.42, double(heard->level(time)));
}

// Works out the live puffs afresh for each frame from their birth numbers, so no puff is stored
// between calls; only the face detections are remembered. Births and sound follow T, while
// remembered detections are looked up by t.
std::vector<BreathPuff> breathPuffs(const UUID& effect, const std::vector<FaceFinder::Face>& faces, bool fresh,
                                    const std::optional<Listening>& listening, double t, double breathAmount)
{
    std::vector<BreathPuff> puffs;
    const double T = listening ? listening->seconds : t;
    if (!std::isfinite(T) || !std::isfinite(t) || !std::isfinite(breathAmount))
        return puffs;
    const HeardSound* heard = listening && listening->heard ? &*listening->heard : nullptr;
    // Number of the latest birth: T = 1.0 gives 8, born at 0.96.
    const auto n = static_cast<std::int64_t>(std::floor(T / 0.12));
    for (std::size_t index = 0; index < faces.size(); ++index) {
        const FaceFinder::Face& face = faces[index];
        if (!face.mouth)
            continue;
        const double turn = turnOf(face);
        std::optional<DetectionMemory::Points> points;
        // Only a fresh detection is handed over to be remembered; otherwise the call below just
        // asks for the earlier records.
        if (fresh)
            points = DetectionMemory::Points{*face.mouth, Point{turn, face.bounds.height}, Point{t, 0}};
        const auto runs = DetectionMemory::shared().remember(
            points, "cold breath " + effect.string() + " " + std::to_string(index), t, 2.02, 0.6);
        const double Hf = face.bounds.height;
        // Sixteen births cover the 1.9 s life, since the next older one would be at least 1.92 s
        // old.
        for (int k = 0; k < 16; ++k) {
            const std::int64_t m = n - k;
            const double age = T - 0.12 * double(m);
            const double strength = breathAmount * breathStrength(heard, 0.12 * double(m));
            // The negated comparisons also drop a NaN age or strength.
            if (!(age < 1.9) || !(strength > 0.02) || puffs.size() >= std::size_t(mostPuffs))
                continue;
            Point mouth = *face.mouth;
            double turnAtBirth = turn;
            if (!runs.empty()) {
                // Takes the first record timed at or after the birth, or the last record if there
                // is none. The birth is t - age on this clock: at t = 10 an age of 1 looks for 9.
                const DetectionMemory::Points* chosen = &runs.back();
                for (const auto& record : runs) {
                    const bool timed = record.size() > 2 && record[2];
                    if ((timed && record[2]->x >= t - age) || (!timed && t - age <= 0)) {
                        chosen = &record;
                        break;
                    }
                }
                if (!chosen->empty() && (*chosen)[0])
                    mouth = *(*chosen)[0];
                if (chosen->size() > 1 && (*chosen)[1])
                    turnAtBirth = (*chosen)[1]->x;
            }
            // Tied to the birth number, so a puff keeps its random drift from frame to frame.
            // Neighbouring faces share a seed only for births 101 apart, about 12 s, far longer
            // than a puff lives.
            const std::int64_t seed = m + 101 * std::int64_t(index);
            const double r1 = (u(seed, 0x3E08D64756AEB12Bull) - 0.5) * 0.5;
            const double r2 = u(seed, 0xFD611DB4739396E4ull) - 0.5;
            const double g = 1 - std::exp(-2.4 * age);
            BreathPuff puff;
            // In face heights, leaving out the random part, y moves by about -0.17 at 0.5 s and
            // +0.60 at 1.9 s: the breath's push acts first, then the age-squared term overtakes
            // it. The 0.25 converts to the quarter-size image.
            puff.centre = {0.25 * (mouth.x + Hf * (0.2 * age * r1 + g * (0.3 * r1 + 1.05 * turnAtBirth))),
                           0.25 * (mouth.y + Hf * (0.26 * age * age - 0.34 * g + 0.14 * g * r2))};
            puff.radius = 0.25 * Hf * (0.55 * (1 - std::exp(-1.5 * age)) + 0.08);
            // Fades in over 0.08 s and reaches zero at 1.9 s, so puffs neither pop in nor vanish
            // suddenly.
            puff.thickness = strength * smoothstep(age / 0.08) * std::pow(std::max(1 - age / 1.9, 0.0), 1.3) * 0.66;
            puffs.push_back(puff);
        }
    }
    return puffs;
}

Image drawBreath(const Image& picture, const UUID& effect, const std::vector<FaceFinder::Face>& faces, bool fresh,
                 const std::optional<Listening>& listening, const Rect& rect, double t, double breathAmount)
{
    const auto puffs = breathPuffs(effect, faces, fresh, listening, t, breathAmount);
    if (puffs.empty() || rect.isEmpty() || !rect.isFinite())
        return picture;
    Rect region;
    bool any = false;
    for (const BreathPuff& p : puffs) {
        const double half = 1.9 * p.radius;
        // Bounds the drawing to squares reaching 1.9 radii from each centre, so the density kernel
        // runs only near the puffs.
        const Rect square = Rect{p.centre.x - half, p.centre.y - half, 2 * half, 2 * half}.integral();
        region = any ? region.unionWith(square) : square;
        any = true;
    }
    region = region.intersection(Rect{rect.x * 0.25, rect.y * 0.25, rect.width * 0.25, rect.height * 0.25}.integral());
    if (region.isEmpty() || !region.isFinite())
        return picture;
    const Image table = puffTable(puffs);
    const Rect tableRect = table.extent().rect();
    // Any output pixel may need any puff, so the whole table is requested for every part drawn.
    auto density = breathDensityKernel.apply(region, {table, Vec2{finite(0.25 * rect.height), finite(t)}},
                                             [tableRect](int, const Rect&) { return tableRect; });
    if (!density)
        return picture;
    // The black backdrop fills the area around the puffs' region before the mist is enlarged four
    // times to full size.
    const Image full = density->compositedOver(Image::constant({0, 0, 0, 1}))
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);
    // Blurring at an eighth of the size gives a wide blur cheaply: for a height of 1000, a radius
    // of 6 here acts like 48 at full size. Clamping first keeps the picture's edges from fading
    // out.
    const Image ambient = image::gaussianBlur(picture.clampedToExtent().transformed(AffineTransform::scale(0.125, 0.125)),
                                              0.006 * rect.height)
                              .transformed(AffineTransform::scale(8, 8));
    if (picture.isEmpty() || picture.extent().isInfinite())
        return picture;
    auto out = breathOverKernel.apply(picture.extent(), {picture, full, ambient});
    return out ? *out : picture;
}

} // namespace EffectRenderer

} // namespace ravelmoss
