#include "core/effects/AnalogueVideoKernels.h"

#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;

const image::Kernel analogSignalKernel(image::KernelKind::general, "analogSignal",
                                       embedded::RavelmossRenderersSources("core/effects/kernels/analogSignal.glsl"));
const image::Kernel pictureTubeKernel(image::KernelKind::general, "pictureTube",
                                      embedded::RavelmossRenderersSources("core/effects/kernels/pictureTube.glsl"));

namespace {

float f(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

double roundHalfAway(double v) { return std::round(v); }

// A raster collapsed to a line or a dot still divides by a positive number.
double atLeastSweep(double v) { return v > 0.0005 && std::isfinite(v) ? v : (v > 0.0005 ? 1.0 : 0.0005); }

} // namespace

Image applyAnalogSignal(const Image& image, const AnalogSignalSettings& s)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const Rect e = image.extent().rect();
    const Vec4 frame{f(e.x), f(e.y), f(e.width), f(e.height)};
    const double seed = std::isfinite(s.seed) ? std::fmod(s.seed, 997.0) : 0.0;
    const double margin = 0.45 * e.width + std::abs(f(s.smear)) + std::abs(f(s.delay)) + std::abs(f(s.flag));
    // The roll can bring any row to any output row, so the whole picture
    // (with the sideways reach of every read) is always asked for.
    const Rect wanted{e.x - margin, e.y - 2, e.width + 2 * margin, e.height + 4};
    auto out = analogSignalKernel.apply(
        e,
        {image.clampedToExtent(), frame, Vec4{f(seed), f(s.lines), f(s.jitter), f(s.roll)},
         Vec4{f(s.band1Position), f(s.band1Width), f(s.band1Shift), f(s.band1Snow)},
         Vec4{f(s.band2Position), f(s.band2Width), f(s.band2Shift), f(s.band2Snow)},
         Vec4{f(s.smear), f(s.delay), f(s.chroma), f(s.sharpen)}, Vec4{f(s.snow), f(s.hum), f(s.humPhase), f(s.headSwitch)},
         Vec4{f(s.flag), 0, 0, 0}},
        [wanted](int, const Rect&) { return wanted; });
    return out ? *out : image;
}

double pictureTubeLines(double extentHeight, const PictureTubeSettings& s)
{
    if (!s.autoLines)
        return s.lines;
    return std::clamp(roundHalfAway(extentHeight / 3), 120.0, 576.0);
}

Image applyPictureTube(const Image& image, const PictureTubeSettings& s)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const Rect e = image.extent().rect();
    const double lines = pictureTubeLines(e.height, s);
    const double reach = 2 + (lines > 0 ? e.height / lines : e.height);
    const Rect wanted{e.x - 2, e.y - reach, e.width + 4, e.height + 2 * reach};
    auto out = pictureTubeKernel.apply(
        e,
        {image.clampedToExtent(), Vec4{f(e.x), f(e.y), f(e.width), f(e.height)},
         Vec4{f(s.curve), f(lines), f(s.mask), f(s.corner)},
         Vec4{f(atLeastSweep(s.sweepX)), f(atLeastSweep(s.sweepY)), f(s.brightness), f(s.scan)}},
        [wanted](int, const Rect&) { return wanted; });
    return out ? *out : image;
}

AnalogSignalSettings camcorderSignalSettings(double a, double k, double t)
{
    AnalogSignalSettings s;
    s.seed = t;
    s.lines = 480;
    s.jitter = 0.001 * a * k;
    s.smear = 0.007 * a * k;
    s.delay = 0.002 * a * k;
    s.chroma = 1 + 0.08 * k;
    s.sharpen = 0.35 * k;
    s.snow = 0.025 * k;
    s.headSwitch = 0.6 * k;
    return s;
}

} // namespace ravelmoss
