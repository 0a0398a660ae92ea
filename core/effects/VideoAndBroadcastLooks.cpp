// Looks that imitate video equipment, built from the analogue video kernels
// with settings of their own plus the built-in filters: a worn tape, a
// curved television tube, scan lines, a flickering hologram, a camcorder, a
// night-vision eyepiece and a surveillance feed. Every random choice follows
// the video frame, so a frame renders the same in preview and export.

#include "core/effects/AnalogueVideoKernels.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/internal/LookBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/filters/Filters.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace ravelmoss::looks {

using image::Image;

namespace {

// Keeps the sign of its input: −0.25 stays −0.25 rather than becoming 0.75.
double frac(double x) { return x - std::trunc(x); }

// The second number separates draws within one frame, so hologram's band position (2) and opacity
// (3) don't move in step.
double u(std::int64_t n, std::uint64_t k) { return seededRandoms(static_cast<std::uint64_t>(n), k); }

// Clamping keeps the borders from fading into emptiness under the blur. It also makes the image
// unbounded, so the crop is needed even when sigma is too small to blur.
Image softened(const Image& image, double sigma, const Rect& rect)
{
    return effectBodies::gaussianBlurred(image.clampedToExtent(), sigma).cropped(rect);
}

Image bloomed(const Image& image, double radius, double intensity, const Rect& rect)
{
    return image::bloom(image.clampedToExtent(), effectBodies::blurRadius(radius), intensity).cropped(rect);
}

image::ColorMatrixVectors diagonal(double r, double g, double b, image::FilterVector bias = {0, 0, 0, 0})
{
    image::ColorMatrixVectors v;
    v.r = {r, 0, 0, 0};
    v.g = {0, g, 0, 0};
    v.b = {0, 0, b, 0};
    v.bias = bias;
    return v;
}

} // namespace

Image vhs(const LookCall& c)
{
    const double w = c.value("wear");
    const double W = c.rect.width, H = c.height;
    const Image soft = softened(c.image, 0.0012 * H, c.rect);
    AnalogSignalSettings s;
    // Seeding by the thirtieth of a second holds the noise still between steps at higher frame
    // rates, while the band and the flag below follow the continuous time.
    s.seed = double(c.frame30);
    s.lines = 480;
    s.jitter = (w + 0.5) * 0.0012 * W;
    // The band travels from 1.1 H to −0.2 H in about 16.7 seconds, passing 0.45 H halfway. Both
    // ends lie outside the frame, which hides the jump back.
    s.band1Position = H * (1.1 - 1.3 * frac(0.06 * c.time));
    s.band1Width = 0.025 * H * (w + 0.3);
    s.band1Shift = 0.015 * W * w;
    s.band1Snow = 0.6 * w;
    s.smear = 0.014 * W;
    s.delay = 0.004 * W;
    s.chroma = 0.85 - 0.1 * w;
    s.sharpen = 0.45;
    s.snow = 0.025 + 0.06 * w;
    s.headSwitch = 1;
    // The bracket swings between 0.2 and 1, so the bend breathes with a period of about 3.7
    // seconds but never changes sides; without wear it is gone.
    s.flag = 0.006 * W * w * (0.6 + 0.4 * std::sin(1.7 * c.time));
    return EffectRenderer::mixBlend(applyAnalogSignal(soft, s), c.image, float(c.value("mix")));
}

Image crtTV(const LookCall& c)
{
    const double curve = c.value("curve"), lines = c.value("lines");
    const double W = c.rect.width, Hr = c.rect.height;
    AnalogSignalSettings s;
    s.seed = double(c.frame30);
    s.lines = 480;
    s.smear = 0.006 * W;
    s.delay = 0.0015 * W;
    s.chroma = 1;
    s.sharpen = 0.25;
    s.snow = 0.015;
    // The signal faults come before the tube, so that smear and snow are curved and masked
    // together with the picture.
    const Image sig = applyAnalogSignal(c.image, s);
    PictureTubeSettings t;
    t.curve = 0.22 * curve;
    t.scan = lines;
    t.mask = 0.18;
    t.corner = 0.12 * curve + 0.05;
    t.autoLines = true;
    const Image tube = applyPictureTube(sig, t);
    const Image glow = bloomed(tube, 0.012 * c.height, 0.35, c.rect);
    // The radius is 0.95 of half the diagonal, about 1046 pixels for 1920 × 1080, and a stronger
    // curve darkens the corners more.
    return image::vignetteEffect(glow, {c.rect.midX(), c.rect.midY(), 0, 0}, 0.95 * std::sqrt(W * W + Hr * Hr) / 2,
                                 0.5 * curve + 0.3, 0.4)
        .cropped(c.rect);
}

Image scanlines(const LookCall& c)
{
    PictureTubeSettings t;
    t.scan = c.value("intensity");
    // A larger size means fewer, thicker lines: at height 1080, size 0 gives 432 lines and size 1
    // gives 94.
    t.lines = std::round(c.height / (9 * c.value("size") + 2.5));
    return applyPictureTube(c.image, t);
}

Image hologram(const LookCall& c)
{
    const double phi = c.value("flicker");
    const double W = c.rect.width, H = c.height;
    const Image mono = image::colorMonochrome(c.image, image::colorFromSRGB(0.35, 0.75, 1), 1).cropped(c.rect);
    const Image lit = ravelmoss::exposureAdjust(mono, 0.4);
    bool glitch = false;
    if (c.listening && phi > 0) {
        const double since = c.listening->seconds, until = c.listening->length - c.listening->seconds;
        // Glitches fall 0.1 to 0.45 seconds after listening starts and the same distance before it
        // ends. With a length of 3 seconds, the second one runs from just after 2.55 to 2.9.
        glitch = (since >= 0.1 && since < 0.45) || (until >= 0.1 && until < 0.45);
    }
    AnalogSignalSettings s;
    s.seed = double(c.frame30);
    s.lines = 240;
    s.jitter = 0.002 * W * phi;
    if (glitch) {
        s.band1Position = H * u(c.frame30, 2);
        s.band1Width = 0.05 * H;
        s.band1Shift = 0.04 * W;
        s.band1Snow = 0.4;
    }
    s.chroma = 1;
    s.snow = 0.04 * phi;
    const Image sig = applyAnalogSignal(lit, s);
    PictureTubeSettings t;
    t.scan = 0.9;
    t.lines = std::round(0.25 * H);
    const Image tube = applyPictureTube(sig, t);
    const Image glow = bloomed(tube, 0.015 * H, 0.8, c.rect);
    // Flicker lowers the opacity frame by frame: full flicker and a draw of 0.5 give 0.625. The
    // dark blue behind turns that into dimming instead of a see-through frame.
    const Image holo = withAlpha(glow, 0.8 - 0.35 * phi * u(c.frame30, 3))
                           .compositedOver(Image::constant(image::colorFromSRGB(0.01, 0.03, 0.06)).cropped(c.rect))
                           .cropped(c.rect);
    return EffectRenderer::mixBlend(holo, c.image, float(c.value("mix")));
}

Image camcorder(const LookCall& c)
{
    const Image soft = softened(c.image, 0.001 * c.height, c.rect);
    const Image sig = applyAnalogSignal(soft, camcorderSignalSettings(c.rect.width, 1, double(c.frame30)));
    // Mixing comes before the stamp, so the stamp keeps its own strength even when mix is 0.
    const Image mixed = EffectRenderer::mixBlend(sig, c.image, float(c.value("mix")));
    const double s = c.value("stamp");
    if (!(s > 0))
        return mixed;
    const Image stamped = cornerTimestamp(mixed, "4:37 PM", "JUN 14 1992").cropped(c.rect);
    if (s >= 1)
        return stamped;
    // Both layers hold the same picture outside the text, so a partial stamp fades just the
    // lettering.
    return withAlpha(stamped, float(s)).compositedOver(mixed);
}

Image nightVision(const LookCall& c)
{
    const double H = c.height;
    const Image grey = image::colorControls(c.image, 0);
    const Image dark = image::gammaAdjust(ravelmoss::exposureAdjust(grey, -0.35), 1.1);
    // Scaling by 0.32 and subtracting 0.16 centres the grain on zero: a noise value of 0.5 adds
    // nothing, so the picture isn't brightened overall. The grain grows with the frame, 2 pixels
    // at height 1080.
    const Image noise = image::colorMatrix(noiseImage(static_cast<std::uint64_t>(c.frame30), false,
                                                      std::max(H / 540, 1.0), 1)
                                               .cropped(c.rect),
                                           diagonal(0.32, 0.32, 0.32, {-0.16, -0.16, -0.16, 0}));
    const Image noisy = image::additionCompositing(noise, dark);
    // The addition sums alpha as well, so it is set back to one before the blur. The grain is
    // already in, and gets softened and bloomed with the picture.
    Image picture = softened(noisy.cropped(c.rect).settingAlphaOne(), 0.0012 * H, c.rect);
    picture = bloomed(picture, 0.012 * H, 0.35, c.rect);
    picture = image::colorMatrix(picture, diagonal(0.3, 0.92, 0.2, {0, 0.015, 0, 0}));
    const double e = c.value("eyepiece");
    if (e > 0) {
        // A circle about as wide as the frame is high; beyond it the picture is multiplied by 1 −
        // e, so 0.25 leaves three quarters of the light. The white fallback changes nothing.
        const auto falloff = image::radialGradient({c.rect.midX(), c.rect.midY(), 0, 0}, 0.44 * H, 0.5 * H,
                                                   image::Color{1, 1, 1, 1},
                                                   image::Color{float(1 - e), float(1 - e), float(1 - e), 1});
        picture = multiplyBlend(picture, (falloff ? *falloff : Image::constant({1, 1, 1, 1})).cropped(c.rect));
    }
    return EffectRenderer::mixBlend(picture.cropped(c.rect), c.image, float(c.value("mix")));
}

// The surveillance clock: 23:14:07 at the start of the timeline, on a date
// that never changes.
std::string securityClock(double time)
{
    // C++ division rounds toward zero, so both helpers correct for negatives: a count of −1 reads
    // 23:59:59 instead of showing minus signs.
    const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const auto wrap = [](std::int64_t v, std::int64_t m) { return ((v % m) + m) % m; };
    // 83647 is 23 × 3600 + 14 × 60 + 7; midnight therefore comes at 2753 seconds.
    const std::int64_t n = std::int64_t(std::floor(time)) + 83647;
    char text[48];
    std::snprintf(text, sizeof text, "10-26-1996  %02d:%02d:%02d", int(wrap(floorDiv(n, 3600), 24)),
                  int(wrap(floorDiv(n, 60), 60)), int(wrap(n, 60)));
    return text;
}

Image securityCamera(const LookCall& c)
{
    const double H = c.height, W = c.rect.width;
    Image mono = softMonochrome(c.image, H, c.rect);
    // With a previous frame at hand, its lines alternate with the current ones like interlaced
    // fields, so movement shows combed edges. The generated stripes stand upright and need the
    // quarter turn.
    if (c.previous) {
        const auto made = image::stripesGenerator({150, 150, 0, 0}, image::Color{1, 1, 1, 1}, image::Color{0, 0, 0, 1},
                                                  std::max(H / 480, 1.0), 1);
        const Image stripes = (made ? *made : Image::constant({0, 0, 0, 1}))
                                  .transformed(AffineTransform::rotation(std::numbers::pi / 2))
                                  .cropped(c.rect);
        mono = ravelmoss::blendWithMask(softMonochrome(*c.previous, H, c.rect), mono, stripes);
    }
    Image tinted = image::colorMatrix(mono, diagonal(0.92, 0.98, 1, {0, 0.01, 0.025, 0}));
    // Whole pixels keep the letters' dots even: 7 at height 1080, and never below 1.
    const double dot = std::max(std::round(H * 0.0065), 1.0);
    const double m = 0.05 * H;
    const image::Color ink = image::colorFromSRGB(0.96, 0.97, 0.94);
    tinted = pixelTextOverlay("CAM 03", tinted, ink, c.rect.minX() + m, c.rect.maxY() - m, dot);
    // The extra seven dots leave room for the text above the bottom margin. Both captions go in
    // before the signal and lens passes, so they jitter and bend with the picture.
    tinted = pixelTextOverlay(securityClock(c.time), tinted, ink, c.rect.minX() + m, c.rect.minY() + m + 7 * dot, dot);
    AnalogSignalSettings s;
    s.seed = double(c.frame30);
    s.lines = 480;
    s.jitter = 0.0008 * W;
    s.snow = 0.07;
    Image sig = applyAnalogSignal(tinted, s);
    const double lens = c.value("lens");
    if (lens > 0) {
        PictureTubeSettings t;
        t.curve = 0.28 * lens;
        t.corner = 0.02;
        t.autoLines = true;
        sig = applyPictureTube(sig, t);
    }
    return EffectRenderer::mixBlend(sig.cropped(c.rect), c.image, float(c.value("mix")));
}

} // namespace ravelmoss::looks
