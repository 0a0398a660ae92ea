/*
 * Packs plain settings into the arguments of two GPU kernels, one for a video signal and one for a
 * picture tube. Each apply function turns away empty or infinite pictures, passes its settings as
 * groups of four floats, and names one fixed source rectangle for whatever part of the output is
 * drawn. If the kernel gives no result, the input picture comes back unchanged. The camcorder
 * function draws nothing: it only fills settings for the signal function.
 */
#include "core/effects/AnalogueVideoKernels.h"

#include "base/Numeric.h"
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

// A raster collapsed to a line or a dot still divides by a positive number.
double atLeastSweep(double v) { return v > 0.0005 && std::isfinite(v) ? v : (v > 0.0005 ? 1.0 : 0.0005); }

} // namespace

Image applyAnalogSignal(const Image& image, const AnalogSignalSettings& s)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const Rect e = image.extent().rect();
    const Vec4 frame{finiteFloat(e.x), finiteFloat(e.y), finiteFloat(e.width), finiteFloat(e.height)};
    // The remainder keeps the seed small enough for a float to hold its fraction: 1000.5 becomes
    // 3.5. An infinite or NaN seed becomes 0.
    const double seed = std::isfinite(s.seed) ? std::fmod(s.seed, 997.0) : 0.0;
    // For a width of 1000, a smear of 7 and a delay of 2, the margin is 459 pixels on each side.
    const double margin = 0.45 * e.width + std::abs(finiteFloat(s.smear)) + std::abs(finiteFloat(s.delay)) + std::abs(finiteFloat(s.flag));
    // The roll can bring any row to any output row, so the whole picture
    // (with the sideways reach of every read) is always asked for.
    const Rect wanted{e.x - margin, e.y - 2, e.width + 2 * margin, e.height + 4};
    // The kernel takes these groups by position, so their order must match the shader's
    // parameters. Clamping repeats the edge pixels for reads that fall outside the picture.
    auto out = analogSignalKernel.apply(
        e,
        {image.clampedToExtent(), frame, Vec4{finiteFloat(seed), finiteFloat(s.lines), finiteFloat(s.jitter), finiteFloat(s.roll)},
         Vec4{finiteFloat(s.band1Position), finiteFloat(s.band1Width), finiteFloat(s.band1Shift), finiteFloat(s.band1Snow)},
         Vec4{finiteFloat(s.band2Position), finiteFloat(s.band2Width), finiteFloat(s.band2Shift), finiteFloat(s.band2Snow)},
         Vec4{finiteFloat(s.smear), finiteFloat(s.delay), finiteFloat(s.chroma), finiteFloat(s.sharpen)}, Vec4{finiteFloat(s.snow), finiteFloat(s.hum), finiteFloat(s.humPhase), finiteFloat(s.headSwitch)},
         Vec4{finiteFloat(s.flag), 0, 0, 0}},
        [wanted](int, const Rect&) { return wanted; });
    return out ? *out : image;
}

double pictureTubeLines(double extentHeight, const PictureTubeSettings& s)
{
    if (!s.autoLines)
        return s.lines;
    // A height of 1080 gives 360 lines; 240 would give 80 and is raised to 120; 2160 would give
    // 720 and is lowered to 576.
    return std::clamp(roundHalfAway(extentHeight / 3), 120.0, 576.0);
}

Image applyPictureTube(const Image& image, const PictureTubeSettings& s)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const Rect e = image.extent().rect();
    const double lines = pictureTubeLines(e.height, s);
    // One line's height plus 2 pixels: 1080 high with 360 lines reaches 5. Without lines the whole
    // height is used, which also avoids dividing by zero.
    const double reach = 2 + (lines > 0 ? e.height / lines : e.height);
    const Rect wanted{e.x - 2, e.y - reach, e.width + 4, e.height + 2 * reach};
    auto out = pictureTubeKernel.apply(
        e,
        {image.clampedToExtent(), Vec4{finiteFloat(e.x), finiteFloat(e.y), finiteFloat(e.width), finiteFloat(e.height)},
         Vec4{finiteFloat(s.curve), finiteFloat(lines), finiteFloat(s.mask), finiteFloat(s.corner)},
         Vec4{finiteFloat(atLeastSweep(s.sweepX)), finiteFloat(atLeastSweep(s.sweepY)), finiteFloat(s.brightness), finiteFloat(s.scan)}},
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
    // Starts from 1 because the default of 0 would remove the colour, even at strength 0.
    s.chroma = 1 + 0.08 * k;
    s.sharpen = 0.35 * k;
    s.snow = 0.025 * k;
    s.headSwitch = 0.6 * k;
    return s;
}

} // namespace ravelmoss
