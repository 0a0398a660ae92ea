/*
 * Shared drawing and image steps, without state of their own beyond two constant kernels. The glow
 * and the cold grade each try their one-pass kernel first and fall back to a chain of stock
 * filters, so a change to the numbers or order of one route has to be made in the other. Text is
 * laid out by one helper for both drawing and measuring, which keeps a measured width equal to the
 * drawn one. Clock text goes through a guarded conversion to whole numbers before it is formatted.
 */
#include "core/transitions/scripted/FaceRecognitionKit.h"

#include "RavelmossRenderersSources.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/FilterProgramText.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace ravelmoss {

namespace {

// The grade's three steps read each pixel where they write it: one kernel
// draws them in one pass instead of three full-frame passes.
const std::string coldGradeSource = image::filterProgramText({"GammaAdjust", "ColorControls", "ColorMatrix"})
    + std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/recognitionColdGrade.glsl"));
// Constants in one source file are initialised from top to bottom, so the source string has to
// stand above the kernel that takes it.
const image::Kernel coldGradeKernel(image::KernelKind::color, "recognitionColdGrade", coldGradeSource,
                                    image::withoutPrelude());

// Likewise the glow's fade, clamp and composite: one pass instead of three.
const std::string glowSource = image::filterProgramText({"ColorMatrix", "ColorClamp"})
    + std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/recognitionGlow.glsl"));
const image::Kernel glowKernel(image::KernelKind::color, "recognitionGlow", glowSource, image::withoutPrelude());

// Whole numbers for the readouts; a value beyond any real clock stands at the
// edge of what a 64-bit count holds.
std::int64_t truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Clamped before the cast, because converting a double that a 64-bit integer cannot hold is
    // undefined behaviour.
    return static_cast<std::int64_t>(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
}

draw::TextLine hudLine(std::string_view text, const draw::Font& font, draw::Color colour)
{
    draw::TextStyle style(font, colour);
    style.kerning = 0.12 * font.size();
    return draw::TextLine::make(draw::AttributedText(text, style));
}

} // namespace

std::string timecodeText(bool withFrames, std::int64_t frames, double seconds)
{
    // Both parts become seconds first: 45 frames and 6.0 seconds give t = 7.5, so "00:00:07", and
    // with frames 225 % 30 adds " 15". Hours are not wrapped at 24.
    const double t = seconds + static_cast<double>(frames) / 30;
    const std::int64_t s = truncated(t);
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
    std::string out = text;
    if (withFrames) {
        std::snprintf(text, sizeof text, " %02lld", static_cast<long long>(truncated(t * 30) % 30));
        out += text;
    }
    return out;
}

draw::Path chamferedRectPath(const Rect& r, double c)
{
    draw::Path path;
    // Runs from the right end of the top-left cut, clockwise; closing the path draws that cut. The
    // cut should not exceed the shorter side, or points pass the opposite corners.
    path.moveTo({r.minX() + c, r.maxY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.maxX(), r.minY() + c});
    path.lineTo({r.maxX() - c, r.minY()});
    path.lineTo({r.minX(), r.minY()});
    path.lineTo({r.minX(), r.maxY() - c});
    path.close();
    return path;
}

image::Image hudGlow(const image::Image& overlay, double alphaScale, double size)
{
    if (overlay.isEmpty() || overlay.extent().isInfinite())
        return overlay;
    // The floor of 1.5 takes over below a size of 300. At 1080 the radius is 5.4 and the glow is
    // cropped 16.2 beyond the overlay.
    const double r = std::max(0.005 * size, 1.5);
    const Rect reach = overlay.extent().rect().insetBy(-3 * r, -3 * r);
    const image::Image blurred = image::gaussianBlur(overlay, r);
    if (auto glowing = glowKernel.apply(overlay.extent().unionWith(image::Extent(reach)),
                                        {overlay, blurred.cropped(reach), float(alphaScale)}))
        return *glowing;
    // Step by step when the one-pass kernel is unavailable.
    image::ColorMatrixVectors alpha;
    alpha.a = {0, 0, 0, alphaScale};
    const image::Image glow = image::colorClamp(image::colorMatrix(blurred, alpha)).cropped(reach);
    return overlay.compositedOver(glow);
}

image::Image coldGrade(const image::Image& image, double a)
{
    if (!(a > 0))
        return image;
    // At a = 1 this gives power 1.25, saturation 0.15 and red, green and blue gains of 0.84, 0.97
    // and 1.08. The tint comes last, since desaturating after it would wash the blue out again.
    const double power = 1 + 0.25 * a, saturation = 1 - 0.85 * a, brightness = -0.02 * a, contrast = 1 + 0.12 * a;
    const double gains[3] = {1 - 0.16 * a, 1 - 0.03 * a, 1 + 0.08 * a}, bias[3] = {0, 0.01 * a, 0.03 * a};
    if (auto graded = coldGradeKernel.apply(
            image.extent(), {image, image::Vec4{float(power), float(saturation), float(brightness), float(contrast)},
                             image::Vec3{float(gains[0]), float(gains[1]), float(gains[2])},
                             image::Vec3{float(bias[0]), float(bias[1]), float(bias[2])}}))
        return *graded;
    // Step by step when the one-pass kernel is unavailable.
    const image::Image gamma = image::gammaAdjust(image, power);
    const image::Image controlled = image::colorControls(gamma, saturation, brightness, contrast);
    image::ColorMatrixVectors tint;
    tint.r = {gains[0], 0, 0, 0};
    tint.g = {0, gains[1], 0, 0};
    tint.b = {0, 0, gains[2], 0};
    tint.bias = {bias[0], bias[1], bias[2], 0};
    return image::colorMatrix(controlled, tint);
}

void drawGlareBands(draw::BitmapContext& context, const Rect& rect, double t)
{
    const double w = rect.width, h = rect.height, x0 = rect.minX(), y0 = rect.minY();
    struct Band {
        double x, width;
    };
    // The middle band drifts against the other two, from 0.27 to 0.22 of the width, while the
    // first goes from 0.18 to 0.23. Past t = 0.3 these two overlap, and as each is filled
    // separately the overlap is a little brighter.
    const Band bands[] = {{(0.18 + 0.05 * t) * w, 0.06 * w}, {(0.27 - 0.05 * t) * w, 0.02 * w},
                          {(0.68 + 0.05 * t) * w, 0.09 * w}};
    context.setFillColor(draw::Color::grey(1, 0.05));
    for (const Band& b : bands) {
        draw::Path band;
        band.moveTo({x0 + b.x, y0});
        band.lineTo({x0 + b.x + b.width, y0});
        band.lineTo({x0 + b.x + b.width + 0.45 * h, y0 + h});
        band.lineTo({x0 + b.x + 0.45 * h, y0 + h});
        band.close();
        context.fillPath(band);
    }
}

void drawHudText(draw::BitmapContext& context, std::string_view text, const std::optional<draw::Font>& font,
                 draw::Color colour, Point at, bool rightAligned)
{
    if (!font)
        return;
    const draw::TextLine line = hudLine(text, *font, colour);
    context.drawTextLine(line, rightAligned ? Point{at.x - line.width, at.y} : at);
}

double hudTextWidth(std::string_view text, const std::optional<draw::Font>& font)
{
    return font ? hudLine(text, *font, {}).width : 0;
}

} // namespace ravelmoss
