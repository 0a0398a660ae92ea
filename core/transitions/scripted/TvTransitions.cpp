/*
 * Renders television and video-tape transitions. The draw functions at the end unpack a
 * TransitionCall for a render function, which divides progress or the frame number into stages,
 * chooses `from`, `to` or a card for each, and works out settings for applyAnalogSignal or
 * applyPictureTube. On-screen text is laid over the result of the signal, so the distortion does
 * not touch it. Random values are seeded from progress or the frame number, so a repeated call
 * gives the same picture. What outlives a call here is the degauss kernel and the cache of test
 * cards.
 */
#include "core/transitions/scripted/TvTransitions.h"

#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/KeyedCache.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::embedded {
// Called while degaussKernel below is being initialised at namespace scope, so it must not depend
// on objects that another source file initialises dynamically.
std::string_view RavelmossRenderersSources(std::string_view path);
}

namespace ravelmoss {

using image::Image;
using image::Vec4;

namespace {

using std::numbers::pi;

using scripted::smoothstep;

// Rounds down rather than towards zero, so negative input also wraps into 0 to 1: fract(-0.75) is
// 0.25. renderVhsRewind needs this before progress 0.3.
double fract(double x) { return x - std::floor(x); }

Image opaqueBlack(const Rect& extent) { return Image::constant({0, 0, 0, 1}).cropped(extent); }

// The settings every signal of these transitions starts from: 480 lines,
// everything else off and the colour at full strength.
AnalogSignalSettings plainSignal(double seed)
{
    AnalogSignalSettings s;
    s.seed = seed;
    s.lines = 480;
    s.chroma = 1;
    return s;
}

// The recorders' on-screen lettering: warm white in the pixel font, a cell
// of 0.0085 of the short side, from the top-left corner inset by 0.07 of it.
Image onScreenText(std::string_view text, const Image& picture, const Rect& extent)
{
    const double side = std::min(extent.width, extent.height);
    // Whole cells keep the pixel font even, and the floor of 1 keeps small pictures from losing
    // it: a short side of 1080 gives 9.18, so 9, while 50 gives 0.425, which would round to 0.
    const double cell = std::max(std::round(0.0085 * side), 1.0);
    return pixelTextOverlay(text, picture, image::colorFromSRGB(0.96, 0.97, 0.94), extent.minX() + 0.07 * side,
                            extent.maxY() - 0.07 * side, cell);
}

// The signal seed that changes 900 times over a transition, whatever its
// length.
double progressSeed(double p) { return std::trunc(p * 900); }

const char* const rewindText = "\u25C0\u25C0 REW";
const char* const playText = "\u25B6 PLAY";
const char* const stopText = "\u25A0 STOP";

} // namespace

// Built once and shared by all calls. The argument list in renderDegauss has to match the order in
// which the kernel source declares its parameters.
const image::Kernel degaussKernel(image::KernelKind::general, "degauss",
                                  embedded::RavelmossRenderersSources("core/transitions/kernels/degauss.glsl"));

namespace TransitionRenderer {

// Both halves share one collapse, driven by t: it runs from 0 to 1 on `from`, then back from 1 to
// 0 on `to`. Progress 0.25 and 0.75 both give t = 0.5. At t = 1 the brightness and the afterglow
// are both zero, so the pictures change places in black.
Image renderTvOff(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double side = std::min(extent.width, extent.height);
    const bool off = progress < 0.5;
    const Image& picture = off ? from : to;
    const double t = off ? 2 * progress : 2 * (1 - progress);

    const double s = smoothstep(0, 0.42, t);
    // The height collapses by t = 0.42 and then stays at 0.0025. The floor also keeps the division
    // in boost away from zero.
    double vertical = std::max(std::pow(1 - s, 2.2), 0.0025);
    // Switching on, the picture overshoots its height a little.
    if (!off)
        vertical *= 1 + 0.04 * std::sin(pi * s);
    // The width starts to shrink only at t = 0.42, when the height has reached its floor, so the
    // picture becomes a line first and a dot afterwards.
    const double horizontal = std::max(std::pow(1 - smoothstep(0.42, 0.68, t), 1.4), 0.003);
    // The smaller the lit area, the brighter it gets, up to a limit. Full size gives 1; a
    // full-width line gives (1 / 0.0025)^0.3, about 6, which is cut to 3.5.
    const double boost = std::min(std::pow(1 / (vertical * horizontal), 0.3), 3.5);
    // Zero from t = 0.74 onwards, leaving just the afterglow drawn below.
    const double brightness = (1 - smoothstep(0.66, 0.74, t)) * boost;

    PictureTubeSettings tube;
    tube.curve = 0.04 * smoothstep(0, 0.2, t);
    tube.scan = 0.55 * smoothstep(0, 0.25, t);
    tube.mask = 0;
    tube.corner = 0;
    tube.sweepX = horizontal;
    tube.sweepY = vertical;
    tube.brightness = brightness;
    tube.autoLines = true;
    Image lit = applyPictureTube(picture, tube);
    // Clamping extends the edge pixels so the bloom does not mix in transparency at the border,
    // and the crop then removes the extension. The bloom stays at zero until the height has fallen
    // below a quarter.
    lit = image::bloom(lit.clampedToExtent(), float(0.02 * side), float(1.4 * smoothstep(0.75, 1.0, 1 - vertical)))
              .cropped(extent);

    // Rises between t = 0.6 and 0.7 while the dot is fading, and is back to zero at t = 1.
    const double glow = smoothstep(0.6, 0.7, t) * (1 - smoothstep(0.75, 1.0, t));
    if (glow > 0) {
        // Both radii shrink as t grows: for a short side of 1080 they are about 3 and 29 at t =
        // 0.7. If no gradient can be made, the picture is kept without the glow.
        if (auto afterglow = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float((1.4 - t) * 0.004 * side),
                                                   float((1.3 - t) * 0.045 * side),
                                                   image::colorFromSRGB(0.92, 0.96, 1.0, glow),
                                                   image::colorFromSRGB(0.6, 0.75, 1.0, 0)))
            lit = afterglow->compositedOver(lit); // the generator premultiplies its colours itself
    }
    // The shrunken picture leaves the rest of the extent uncovered, so black goes underneath to
    // make the result opaque.
    return lit.compositedOver(opaqueBlack(extent)).cropped(extent);
}

// Runs in three stages: `from` breaks up until 0.4, `to` is buried in snow until 0.56, then `to`
// rolls in and locks. The signal's result is returned uncropped; drawChannelChange crops it.
Image renderChannelChange(const Image& from, const Image& to, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height;
    AnalogSignalSettings s = plainSignal(progressSeed(p));
    s.humPhase = 3 * p;
    if (p < 0.4) {
        // The old channel rolls, tears and drowns in snow.
        const double a = p / 0.4;
        s.jitter = 0.012 * w * a * a;
        // The power makes the roll start slowly and then run away: halfway through the stage it is
        // about 0.39 of the height, at the end about 2.35.
        s.roll = 2.2 * 1.07 * h * std::pow(a, 2.6);
        s.band1Position = (0.3 + 0.5 * a) * h;
        s.band1Width = 0.08 * h * a;
        s.band1Shift = 0.06 * w * a;
        s.band1Snow = 0.6 * a;
        s.smear = 0.008 * w;
        s.delay = 0.002 * w;
        s.chroma = 1 - 0.8 * a;
        s.sharpen = 0.3;
        // Snow begins at a = 0.35, which is progress 0.14, and reaches 0.9 just before the next
        // stage sets it to 1.0, so the change of picture at 0.4 is hidden.
        s.snow = 0.9 * smoothstep(0.35, 1.0, a);
        s.hum = 0.25 * a;
        return applyAnalogSignal(from, s);
    }
    s.smear = 0.008 * w;
    s.delay = 0.002 * w;
    s.sharpen = 0.3;
    if (p < 0.56) {
        s.snow = 1.0;
        s.hum = 0.2;
        return applyAnalogSignal(to, s);
    }
    // The new channel rolls in, bounces and locks as its colour returns.
    const double b = (p - 0.56) / 0.44;
    // Takes smear, delay and sharpening to zero by the end. At b = 1 the jitter, roll, band
    // strength, snow and hum are zero too and chroma is 1, so the transition ends on plain
    // settings.
    const double settle = 1 - smoothstep(0.8, 1.0, b);
    const double rolling = 1 - smoothstep(0, 0.7, b);
    s.jitter = 0.01 * w * (1 - b) * (1 - b);
    // The first term rolls the picture in and is zero from b = 0.7. The second is the bounce,
    // which fades with the cube of the time left and vanishes at b = 1.
    s.roll = 1.6 * 1.07 * h * rolling * rolling + 0.02 * h * std::sin(26 * b) * std::pow(1 - b, 3);
    s.band1Position = (1.1 - 0.9 * (1 - b)) * h;
    s.band1Width = 0.06 * h * (1 - b);
    s.band1Shift = 0.04 * w * (1 - b);
    s.band1Snow = 0.5 * (1 - b);
    s.smear = 0.008 * w * settle;
    s.delay = 0.002 * w * settle;
    s.chroma = smoothstep(0.55, 0.85, b);
    s.sharpen = 0.3 * settle;
    s.snow = 0.95 * (1 - smoothstep(0, 0.4, b));
    s.hum = 0.18 * (1 - smoothstep(0.2, 0.8, b));
    return applyAnalogSignal(to, s);
}

// Two envelopes drive the settings: `signal` for general tape wear and `rewind` for the fast-wind
// damage. `rewind` lies inside `signal`, so wear shows before and after the winding. Both are zero
// at progress 0 and 1.
Image renderVhsRewind(const Image& from, const Image& to, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height;
    const double n = progressSeed(p);
    const double rewind = smoothstep(0.03, 0.09, p) * (1 - smoothstep(0.86, 0.93, p));
    const double signal = smoothstep(0, 0.04, p) * (1 - smoothstep(0.9, 0.99, p));
    // A pass takes 0.4 of progress and runs from -0.15 to 1.15 of the height, so the band enters
    // and leaves out of sight. At progress 0.5 it stands at half the height. The second band is
    // half a pass apart.
    const double band1 = fract((p - 0.3) * 2.5) * 1.3 * h - 0.15 * h;
    const double band2 = fract((p - 0.3) * 2.5 + 0.5) * 1.3 * h - 0.15 * h;

    // The incoming picture is wiped in from the top by the first band's
    // sweep after 0.3.
    Image base = from;
    // At 0.7 the first band wraps round to begin another pass, so it can no longer mark the wipe's
    // edge. It passed the full height at about 0.65, so switching to `to` here causes no jump.
    if (p >= 0.7)
        base = to;
    else if (p >= 0.3 && band1 > 0)
        base = to.cropped({extent.minX(), extent.maxY() - band1, w, band1}).compositedOver(from).cropped(extent);

    const std::int64_t seed = std::int64_t(n);
    // Integer division holds a value over several seeds, so the colour and roll flicker more
    // slowly than the noise: seeds 6 and 7 share u1, and seeds 6, 7 and 8 share u2.
    const double u1 = seededRandoms(std::uint64_t(seed / 2), 11);
    const double u2 = seededRandoms(std::uint64_t(seed / 3), 21);
    double roll = u2 * 0.012 * h * rewind;
    // The tape drops into play with a small damped bounce.
    if (p > 0.88)
        roll += 0.05 * h * std::exp(-28 * (p - 0.88)) * std::cos(90 * (p - 0.88));

    AnalogSignalSettings s = plainSignal(n);
    s.jitter = (0.0015 * signal + 0.004 * rewind) * w;
    // The bounce's cosine swings below zero, to about -0.019 of the height near progress 0.915, so
    // the negative part is cut off.
    s.roll = std::max(roll, 0.0);
    s.band1Position = band1;
    s.band1Width = 0.05 * h * rewind;
    s.band1Shift = 0.05 * w * rewind;
    s.band1Snow = 0.95 * rewind;
    s.band2Position = band2;
    s.band2Width = 0.05 * h * rewind;
    s.band2Shift = 0.05 * w * rewind;
    s.band2Snow = 0.95 * rewind;
    s.smear = 0.013 * w * signal;
    s.delay = 0.004 * w * signal;
    // At full rewind the colour strength is 0.2 + 0.35 * u1, so it flickers at a low level and
    // returns to 1 as `rewind` fades.
    s.chroma = 1 - (0.8 - 0.35 * u1) * rewind;
    s.sharpen = 0.45 * signal;
    s.snow = 0.03 * signal + 0.05 * rewind;
    s.headSwitch = (0.5 + 0.5 * rewind) * signal;
    // The bracket stays between 0.4 and 1, so the bend varies in strength but keeps its direction.
    s.flag = (0.7 + 0.3 * std::sin(37 * p)) * 0.035 * w * rewind;
    // Replaces the first band's settings made above, so it must come after them. The band now
    // leaves once, from 0.55 to 1.15 of the height, and has faded out by progress 0.96.
    if (p > 0.86) {
        const double c = smoothstep(0.86, 0.96, p);
        s.band1Position = (0.55 + 0.6 * c) * h;
        s.band1Width = 0.06 * h * (1 - c);
        s.band1Shift = 0.03 * w * (1 - c);
        s.band1Snow = 0.7 * (1 - c);
    }
    Image shown = applyAnalogSignal(base, s);
    if (p > 0.02 && p < 0.86)
        shown = onScreenText(rewindText, shown, extent);
    else if (p >= 0.86 && p < 0.985)
        shown = onScreenText(playText, shown, extent);
    return shown.cropped(extent);
}

// Plays `from`, then a glitch of a few frames with the swap inside it, then `to` as it finds
// focus. The glitch is counted in frames, so it stays short however long the transition is.
Image renderCamcorder(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                      const Rect& extent)
{
    const double w = extent.width, h = extent.height, side = std::min(w, h);
    const std::int64_t cut = std::int64_t(std::trunc(0.38 * double(frames)));
    // Between 2 and 4 frames, so half of it is at least one frame and the swap below falls inside
    // the glitch. With 24 frames the cut is at 9, the glitch covers 9 to 11 and the swap comes at
    // 10.
    const std::int64_t length = frames < 16 ? 2 : frames < 32 ? frames / 8 : 4;
    const bool glitch = frame >= cut && frame < cut + length;

    Image picture = from;
    if (frame >= cut + length / 2) {
        // The camera hunts for focus on the new shot.
        const double r = std::max((p - 0.42) / 0.58, 0.0);
        // The absolute cosine brings the shot into focus and loses it again with less blur each
        // time; the first sharp moment is at r = 0.21, progress 0.54. The last factor forces full
        // sharpness from r = 0.95.
        const double focus = std::exp(-3.2 * r) * std::abs(std::cos(2.4 * pi * r)) * (1 - smoothstep(0.75, 0.95, r));
        picture = focus < 0.01 ? to : image::gaussianBlur(to.clampedToExtent(), focus * 0.014 * side).cropped(extent);
    }
    const double k = smoothstep(0, 0.06, p) * (1 - smoothstep(0.94, 1.0, p));
    AnalogSignalSettings s = camcorderSignalSettings(w, k, double(7 * frame + 3));
    if (glitch) {
        // A record-pause glitch: torn, rolled, hue-turned and snowy, the
        // same for the same frame.
        const double u17 = seededRandoms(std::uint64_t(frame), 17);
        const double u18 = seededRandoms(std::uint64_t(frame), 18);
        const double u19 = seededRandoms(std::uint64_t(frame), 19);
        // u17 sets both the hue turn and the roll below, so the two vary together from frame to
        // frame.
        picture = image::hueAdjust(picture, u17 * 6.28);
        // Overrides just these fields; the others keep what camcorderSignalSettings gave them.
        s.jitter = 0.012 * w;
        s.roll = (0.15 + 0.5 * u17) * h;
        s.band1Position = u19 * h;
        s.band1Width = 0.08 * h;
        s.band1Shift = 0.06 * w;
        s.band1Snow = 0.8;
        s.smear = 0.02 * w;
        s.delay = 0.025 * w;
        s.chroma = 2.6;
        s.snow = 0.35 + 0.3 * u18;
    }
    Image shown = applyAnalogSignal(picture, s);
    // The stamp is added after the signal, so the glitch leaves it steady. It goes at 0.9, before
    // k starts to fade at 0.94.
    if (k > 0 && p < 0.9)
        shown = cornerTimestamp(shown, "4:37 PM", "JUN 14 1992");
    return shown.cropped(extent);
}

// `from` breaks up until 0.16, a flat blue screen stands until 0.62, and then `to` rolls in. The
// change of picture falls in the blue stage, which shows neither. The first and last stages may
// return an uncropped picture, which drawVcrBlueScreen crops.
Image renderVcrBlueScreen(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height;
    AnalogSignalSettings s = plainSignal(double(frame));
    if (p < 0.16) {
        // The tape stops: the picture breaks up.
        const double a = p / 0.16;
        s.jitter = 0.012 * w * a;
        s.roll = 0.8 * 1.07 * h * std::pow(a, 2.2);
        s.band1Position = (0.2 + 0.6 * a) * h;
        s.band1Width = 0.07 * h * a;
        s.band1Shift = 0.05 * w * a;
        s.band1Snow = 0.7 * a;
        s.smear = 0.01 * w;
        s.delay = 0.003 * w;
        s.chroma = 1 - 0.6 * a;
        s.sharpen = 0.4;
        s.snow = 0.03 + 0.35 * a;
        s.headSwitch = 0.6;
        const Image shown = applyAnalogSignal(from, s);
        // The lettering appears shortly after the break-up starts, at progress 0.024.
        return a > 0.15 ? onScreenText(stopText, shown, extent) : shown;
    }
    if (p < 0.62) {
        const Image blue = scripted::flatColour(0.06, 0.12, 0.82, extent);
        // The text turns to PLAY at 0.52, ahead of the picture, and the last stage keeps it until
        // b = 0.5, which is progress 0.81.
        return onScreenText(p < 0.52 ? stopText : playText, blue, extent);
    }
    // The next tape rolls in and locks.
    const double b = (p - 0.62) / 0.38;
    const double fade = 1 - smoothstep(0.75, 1.0, b);
    // The roll starts at about 1.28 heights and stops at b = 0.55, just as the colour begins to
    // return.
    const double rolling = 1 - smoothstep(0, 0.55, b);
    s.jitter = 0.008 * w * (1 - b) * (1 - b);
    s.roll = 1.2 * 1.07 * h * rolling * rolling;
    s.band1Position = (0.25 + 0.95 * smoothstep(0.2, 0.85, b)) * h;
    s.band1Width = 0.07 * h * (1 - b);
    s.band1Shift = 0.04 * w * (1 - b);
    s.band1Snow = 0.75 * (1 - b);
    s.smear = 0.01 * w * fade;
    s.delay = 0.003 * w * fade;
    s.chroma = smoothstep(0.55, 0.8, b);
    s.sharpen = 0.4 * fade;
    // Two parts: heavy snow that is gone by b = 0.3, and a faint 0.03 that stays until `fade`
    // removes it at the end.
    s.snow = 0.55 * (1 - smoothstep(0, 0.3, b)) + 0.03 * fade;
    s.headSwitch = 0.6 * fade;
    const Image shown = applyAnalogSignal(to, s);
    return b < 0.5 ? onScreenText(playText, shown, extent) : shown;
}

// The thump falls on frame `kick` and starts a wobble that dies away; the change to `to` comes
// while it is still going. With 24 frames the thump is at frame 2 and the change at frame 7. The
// tube look is applied last, over both.
Image renderDegauss(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                    const Rect& extent)
{
    const double side = std::min(extent.width, extent.height);
    const std::int64_t kick = std::int64_t(std::trunc(0.12 * double(frames)));
    const std::int64_t swap = std::int64_t(std::trunc(0.3 * double(frames)));
    Image picture = frame < swap ? from : to;
    if (frame == kick) {
        // The thump: a jump larger and darker.
        const double cx = extent.midX(), cy = extent.midY();
        // Moving the centre to the origin and back makes the picture grow about its middle. This
        // lasts one frame, and the crop removes the overhang.
        picture = ravelmoss::exposureAdjust(
                      picture.transformed(AffineTransform::translation(-cx, -cy)
                                              .then(AffineTransform::scale(1.015, 1.015))
                                              .then(AffineTransform::translation(cx, cy))),
                      -0.35)
                      .cropped(extent);
    }
    if (frame >= kick && !picture.isEmpty()) {
        // Time since the thump as a share of the whole length, so the wobble decays alike in short
        // and long transitions. The minimum of 1 prevents a division by zero.
        const double k = double(frame - kick), n = double(std::max<std::int64_t>(frames, 1));
        const double e5 = std::exp(-5 * k / n), e4 = std::exp(-4 * k / n);
        const Rect bounds = picture.extent().isInfinite() ? extent : picture.extent().rect();
        // How far outside a requested area the kernel may need to read. It is built from the same
        // 0.014, 0.035 and 0.25 strengths passed below, plus 2, so a change to one needs the other
        // changed too. At the thump on a 1080 by 1080 picture it is about 325.
        const double margin = 0.014 * side * e5 + (0.035 * e5 + 0.25 * e5) * bounds.height + 2;
        auto field = degaussKernel.apply(
            bounds,
            {picture.clampedToExtent(), Vec4{float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)},
             Vec4{float(0.035 * e5), float(0.25 * e5), float(0.55 * e4), float(p * double(frames + 1))},
             Vec4{float(0.014 * side * e5), 0, 0, 0}},
            [margin](int, const Rect& r) { return r.insetBy(-margin, -margin); });
        // Without a result from the kernel, the picture goes on unwobbled.
        if (field)
            picture = field->cropped(extent);
    }
    const double strength = smoothstep(0, 0.08, p) * (1 - smoothstep(0.88, 1.0, p));
    PictureTubeSettings tube;
    tube.curve = 0.06 * strength;
    tube.scan = 0.3 * strength;
    tube.mask = 0.1 * strength;
    tube.corner = 0.03 * strength;
    tube.autoLines = true;
    return applyPictureTube(picture, tube).cropped(extent);
}

// Paints from back to front: grey ground, grid, the patterns clipped to a circle, and the circle's
// outline. Later fills cover earlier ones, so the order matters.
void drawTestCard(draw::BitmapContext& context, const Rect& rect, double side, Point centre)
{
    using draw::Color;
    const double cx = centre.x, cy = centre.y, r = 0.44 * side;
    context.setFillColor(Color::grey(0.42));
    context.fillRect(rect);

    const double cell = rect.height / 12;
    // With a cell of zero the loops below would never advance.
    if (cell > 0) {
        draw::Path grid;
        // Starting at the remainder puts a line exactly on the centre. For 1920 by 1080 the cell
        // is 90 and the lines start at 60, so one lands on 960.
        for (double x = std::fmod(cx, cell); x < rect.maxX(); x += cell) {
            grid.moveTo({x, rect.minY()});
            grid.lineTo({x, rect.maxY()});
        }
        for (double y = std::fmod(cy, cell); y < rect.maxY(); y += cell) {
            grid.moveTo({rect.minX(), y});
            grid.lineTo({rect.maxX(), y});
        }
        context.setStrokeColor(Color::grey(0.92));
        context.setLineWidth(std::max(0.004 * side, 1.0));
        context.strokePath(grid);
    }

    // The circle's bounding square. Four bands of 0.45 r fill its height except for a gap of 0.2 r
    // in the middle, where the cross goes.
    const Rect square{cx - r, cy - r, 2 * r, 2 * r};
    draw::Path circle;
    circle.addEllipse(square);
    context.saveState();
    context.clip(circle);
    context.setFillColor(Color::grey(0.05));
    context.fillRect(square);
    // Equal shares of a band, each one point wider so no seam shows.
    auto band = [&](double y, int count, auto colourOf) {
        const double share = square.width / count;
        for (int i = 0; i < count; ++i) {
            context.setFillColor(colourOf(i));
            // The next share paints over the extra point; after the last one, the circle's clip
            // cuts it off.
            context.fillRect({square.minX() + i * share, y, share + 1, 0.45 * r});
        }
    };
    band(cy + 0.55 * r, 6, [](int i) { return Color::grey(0.2 * i); });
    static constexpr double bars[8][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                          {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75},    {0, 0, 0}};
    band(cy + 0.1 * r, 8, [](int i) { return Color{bars[i][0], bars[i][1], bars[i][2], 1}; });
    context.setFillColor(Color::grey(0.95));
    context.fillRect({square.minX(), cy - 0.003 * side, square.width, 0.006 * side});
    context.fillRect({cx - 0.003 * side, cy - 0.1 * r, 0.006 * side, 0.2 * r});
    // Five gratings, finer to the right.
    const double group = square.width / 5;
    context.setFillColor(Color::grey(0.92));
    for (int g = 0; g < 5; ++g) {
        // Each grating is a fraction of the first: for a side of 1080 the periods run 21.6, 10.8,
        // 7.2, 5.4 and 4.32. Half of each period is painted light.
        const double period = 0.02 * side / (g + 1);
        const double left = square.minX() + g * group;
        // A period of zero would keep the loop below from ending.
        if (!(period > 0))
            break;
        for (double x = left; x < left + group; x += period)
            context.fillRect({x, cy - 0.55 * r, period / 2, 0.45 * r});
    }
    context.setFillColor(Color::grey(0.02));
    context.fillRect({square.minX(), cy - r, r + 1, 0.45 * r});
    context.setFillColor(Color::grey(0.95));
    context.fillRect({cx, cy - r, r + 1, 0.45 * r});
    // Lifts the clip first, since it would cut away the outer half of the outline's stroke.
    context.restoreState();
    context.setStrokeColor(Color::grey(0.95));
    context.setLineWidth(std::max(0.006 * side, 1.0));
    context.strokePath(circle);
}

// The card depends on nothing but the extent, so the extent is enough as a key. Anything else that
// came to affect the drawing would have to join it. If the cache yields no card, black stands in.
Image cachedTestCard(const Rect& extent)
{
    static KeyedCache<Rect, Image> cards(4);
    auto card = cards.value(extent, [&] {
        const double side = std::min(extent.width, extent.height);
        const Point centre{extent.midX(), extent.midY()};
        return std::make_shared<Image>(
            drawnImage(extent, [&](draw::BitmapContext& context) { drawTestCard(context, extent, side, centre); }));
    });
    return card ? *card : opaqueBlack(extent);
}

// `from` breaks up, the card shows until 0.6, snow covers the arrival of `to` until 0.72, and then
// `to` locks. The first stage is chosen by frame and the others by progress; with 8 frames or
// fewer `kick` is 0 and the break-up is skipped.
Image renderTestCard(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                     const Rect& extent)
{
    const double w = extent.width, h = extent.height;
    const std::int64_t kick = std::int64_t(std::trunc(0.12 * double(frames)));
    AnalogSignalSettings s = plainSignal(double(1 + 13 * frame));
    s.smear = 0.005 * w;
    s.delay = 0.0015 * w;
    s.sharpen = 0.3;
    if (frame < kick) {
        const double a = p / 0.12;
        s.jitter = 0.006 * w * a;
        s.band1Position = (0.3 + 0.4 * a) * h;
        s.band1Width = 0.06 * h * a;
        s.band1Shift = 0.04 * w * a;
        s.band1Snow = 0.6 * a;
        s.snow = 0.02 + 0.25 * a;
        return applyAnalogSignal(from, s);
    }
    if (p < 0.6) {
        s.snow = 0.02;
        return applyAnalogSignal(cachedTestCard(extent), s);
    }
    if (p < 0.72) {
        s.snow = 1.0;
        s.hum = 0.2;
        s.humPhase = 3 * p;
        return applyAnalogSignal(to, s);
    }
    const double b = (p - 0.72) / 0.28;
    const double fade = 1 - smoothstep(0.8, 1.0, b);
    const double rolling = 1 - smoothstep(0, 0.6, b);
    s.jitter = 0.008 * w * (1 - b) * (1 - b);
    // The roll ends at b = 0.6, progress 0.89. Colour starts returning at b = 0.5, so the picture
    // rolls mostly without colour.
    s.roll = 1.2 * 1.07 * h * rolling * rolling;
    s.smear = 0.005 * w * fade;
    s.delay = 0.0015 * w * fade;
    s.chroma = smoothstep(0.5, 0.8, b);
    s.sharpen = 0.3 * fade;
    s.snow = 0.9 * (1 - smoothstep(0, 0.35, b)) * fade;
    return applyAnalogSignal(to, s);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawTvOff(const TransitionCall& call)
{
    return TransitionRenderer::renderTvOff(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawChannelChange(const TransitionCall& call)
{
    // The renderer returns the signal's picture as it comes, so the crop to the extent is made
    // here. drawVcrBlueScreen and drawTestCard do the same.
    return TransitionRenderer::renderChannelChange(call.from, call.to, call.progress, call.extent).cropped(call.extent);
}

std::optional<Image> drawVhsRewind(const TransitionCall& call)
{
    return TransitionRenderer::renderVhsRewind(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawCamcorder(const TransitionCall& call)
{
    // Takes the frame index and length as well as progress, because the cut and the glitch are
    // placed on whole frames.
    return TransitionRenderer::renderCamcorder(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                               call.extent);
}

std::optional<Image> drawVcrBlueScreen(const TransitionCall& call)
{
    return TransitionRenderer::renderVcrBlueScreen(call.from, call.to, call.frameIndex(), call.progress, call.extent)
        .cropped(call.extent);
}

std::optional<Image> drawDegauss(const TransitionCall& call)
{
    return TransitionRenderer::renderDegauss(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                             call.extent);
}

std::optional<Image> drawTestCard(const TransitionCall& call)
{
    return TransitionRenderer::renderTestCard(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent)
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
