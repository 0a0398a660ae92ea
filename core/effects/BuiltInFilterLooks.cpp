// The looks the dispatcher draws itself with the built-in filters: colour
// adjustments, photo looks, blurs, stylisations and distortions. Sizes are
// fractions of the canvas height (or of the rectangle), so a look reads the
// same in an export and in a small icon.

#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/internal/EffectBodies.h"
#include "core/effects/vision/PersonMask.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/LookRadius.h"
#include "platform/image/filters/Filters.h"

#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::FilterVector;
using image::Image;

namespace {

using std::numbers::pi;

FilterVector centreOf(const Rect& r) { return {r.midX(), r.midY(), 0, 0}; }

std::optional<Image> filtered(std::string_view name, std::initializer_list<image::FilterArgument> arguments)
{
    return image::applyFilter(name, arguments);
}

// Shared path of the fixed looks below, whose one setting is mix. The callers pass grey as true
// just for the three monochrome looks.
std::optional<Image> photoLook(const EffectCall& c, std::string_view filter, bool grey)
{
    return EffectRenderer::applyFilter(c.image, image::Filter::named(filter), grey, float(c.value("mix")));
}

double diagonal(const Rect& r) { return std::sqrt(r.width * r.width + r.height * r.height); }

} // namespace

namespace EffectRenderer {

// Turns a hue counted in whole turns into a fully saturated colour: 0 is red, 1/3 green, 2/3 blue.
// Any finite hue is accepted, because whole turns are dropped first.
TintColour tintColour(double hue)
{
    // Truncation keeps the sign, so -1.25 becomes -0.25 here. Adding one and truncating again
    // brings it to 0.75, which leaves h at or above 0 and below 1.
    double h = hue - std::trunc(hue);
    h = h + 1 - std::trunc(h + 1);
    // An infinite or NaN hue has become NaN by now. It must be replaced before the cast to int
    // below, which is undefined for NaN.
    if (!std::isfinite(h))
        h = 0;
    // The circle has six sectors: i picks the sector and x is the one channel that rises or falls
    // within it. Hue 0.25 gives p = 1.5, i = 1 and x = 0.5, so the colour is {0.5, 1, 0}.
    const double p = 6 * h;
    const int i = static_cast<int>(std::trunc(p));
    const double x = 1 - std::abs(std::fmod(p, 2.0) - 1);
    switch (i) {
    case 0: return {1, x, 0};
    case 1: return {x, 1, 0};
    case 2: return {0, 1, x};
    case 3: return {0, x, 1};
    case 4: return {x, 0, 1};
    // Sector 5, from magenta back to red. It is the default so that every path returns a colour.
    default: return {1, 0, x};
    }
}

// Black at y0 and white at y1. The order of the two sets the direction, so a y1 below y0 gives a
// ramp that brightens downwards.
Image verticalRamp(double y0, double y1)
{
    if (auto ramp = image::smoothLinearGradient({0, y0, 0, 0}, {0, y1, 0, 0}, image::Color{0, 0, 0, 1},
                                                image::Color{1, 1, 1, 1}))
        return *ramp;
    // Without the gradient the ramp is black throughout, the same value tiltShift gives its focus
    // band.
    return Image::constant({0, 0, 0, 1});
}

// Builds the blur mask: black in a band around the focus line, brightening to white above and
// below it. For a rectangle 1000 high starting at y 0 and focus 0.5, the band runs from 420 to
// 580, and white is reached at 830 and at 170.
Image tiltShift(const Rect& rect, double focus)
{
    const double y = rect.minY() + focus * rect.height;
    const double band = 0.08 * rect.height;
    const double ramp = 0.25 * rect.height;
    const Image upper = verticalRamp(y + band, y + band + ramp);
    const Image lower = verticalRamp(y - band, y - band - ramp);
    // Each ramp is black across the band and on the far side of it, so the maximum keeps the
    // bright end of both. The crop bounds the mask to the rectangle.
    return image::maximumCompositing(upper, lower).cropped(rect);
}

// Blurs the whole picture, or just the background when there is a mask. If the filter fails,
// blurred is still the picture, so both paths then give the picture back unblurred.
Image bokeh(const Image& picture, const std::optional<Image>& mask, float radius)
{
    // Blurred from the picture with its person cut out, so that no colour
    // of the person bleeds into the blurred background.
    const Image source = mask ? PersonMask::cutout(picture, *mask) : picture;
    Image blurred = picture;
    if (auto out = filtered("BokehBlur", {{"inputImage", source.clampedToExtent()},
                                          {"inputRadius", double(radius)},
                                          {"inputRingAmount", 0.0},
                                          {"inputRingSize", 0.1},
                                          {"inputSoftness", 1.0}}))
        blurred = *out;
    // This path returns the filter's output uncropped, and its input was extended past the edges.
    // A caller that needs the picture's own extent has to crop.
    if (!mask)
        return blurred;
    // The untouched picture is laid back through the mask, which keeps the person sharp over the
    // blurred background.
    return ravelmoss::blendWithMask(picture, blurred.cropped(picture.extent().rect()), *mask);
}

} // namespace EffectRenderer

namespace effectBodies {

Output exposure(const EffectCall& c)
{
    return filtered("ExposureAdjust", {{"inputImage", c.image}, {"inputEV", c.value("ev")}});
}

Output saturation(const EffectCall& c)
{
    return filtered("ColorControls", {{"inputImage", c.image}, {"inputSaturation", c.value("amount")}});
}

Output contrast(const EffectCall& c)
{
    return filtered("ColorControls", {{"inputImage", c.image}, {"inputContrast", c.value("amount")}});
}

Output temperature(const EffectCall& c)
{
    // The amount moves the neutral point away from the fixed target of 6500: 1 gives 10000 and -1
    // gives 3000. At 0 both points are equal, so nothing is shifted.
    return filtered("TemperatureAndTint", {{"inputImage", c.image},
                                           {"inputNeutral", FilterVector{6500 + 3500 * c.value("amount"), 0, 0, 0}},
                                           {"inputTargetNeutral", FilterVector{6500, 0, 0, 0}}});
}

Output vibrance(const EffectCall& c)
{
    return filtered("Vibrance", {{"inputImage", c.image}, {"inputAmount", c.value("amount")}});
}

Output highlightsShadows(const EffectCall& c)
{
    // The highlights setting runs opposite to the filter's argument: 0 passes 1, and 0.3 passes
    // 0.7. Shadows are passed unchanged.
    return filtered("HighlightShadowAdjust", {{"inputImage", c.image},
                                              {"inputShadowAmount", c.value("shadows")},
                                              {"inputHighlightAmount", 1 - c.value("highlights")},
                                              {"inputRadius", 0.01 * c.height}});
}

Output hue(const EffectCall& c)
{
    // The setting counts half turns, so 0.5 is a quarter turn and 1 is pi radians.
    return filtered("HueAdjust", {{"inputImage", c.image}, {"inputAngle", c.value("angle") * pi}});
}

Output tint(const EffectCall& c)
{
    // tintColour works in plain channel values, which colorFromSRGB then reads as sRGB before the
    // filter gets them.
    const auto t = EffectRenderer::tintColour(c.value("hue"));
    return filtered("ColorMonochrome", {{"inputImage", c.image},
                                        {"inputColor", image::colorFromSRGB(t.red, t.green, t.blue)},
                                        {"inputIntensity", c.value("mix")}});
}

Output vignette(const EffectCall& c)
{
    // A radius of 1 reaches 0.7 of the way from the centre to a corner. For 1920 × 1080 the
    // diagonal is about 2203, so the radius passed is about 771 pixels.
    return filtered("VignetteEffect", {{"inputImage", c.image},
                                       {"inputCenter", centreOf(c.rect)},
                                       {"inputRadius", c.value("radius") * 0.7 * 0.5 * diagonal(c.rect)},
                                       {"inputIntensity", c.value("intensity")},
                                       {"inputFalloff", 0.8}});
}

Output mono(const EffectCall& c) { return photoLook(c, "PhotoEffectMono", true); }
Output noir(const EffectCall& c) { return photoLook(c, "PhotoEffectNoir", true); }
Output tonal(const EffectCall& c) { return photoLook(c, "PhotoEffectTonal", true); }
Output chrome(const EffectCall& c) { return photoLook(c, "PhotoEffectChrome", false); }
Output instant(const EffectCall& c) { return photoLook(c, "PhotoEffectInstant", false); }
Output fade(const EffectCall& c) { return photoLook(c, "PhotoEffectFade", false); }
Output process(const EffectCall& c) { return photoLook(c, "PhotoEffectProcess", false); }
Output transfer(const EffectCall& c) { return photoLook(c, "PhotoEffectTransfer", false); }
Output invert(const EffectCall& c) { return photoLook(c, "ColorInvert", false); }
Output xRay(const EffectCall& c) { return photoLook(c, "XRay", false); }

Output sepia(const EffectCall& c)
{
    // The mix goes in as the filter's own intensity, so this look does not need the blend that
    // photoLook asks for.
    return filtered("SepiaTone", {{"inputImage", c.image}, {"inputIntensity", c.value("mix")}});
}

Output posterize(const EffectCall& c)
{
    // The setting may be fractional while it is dragged or animated, so it is rounded to a whole
    // number of levels: 3.6 becomes 4.
    return filtered("ColorPosterize", {{"inputImage", c.image}, {"inputLevels", std::round(c.value("levels"))}});
}

Output blur(const EffectCall& c)
{
    // The edge-extended image gives the blur colour to read beyond the frame, where the plain
    // picture would let transparency creep in at the borders. At height 1000 and radius 0.5 the
    // value handed to blurRadius is 20.
    return filtered("GaussianBlur", {{"inputImage", c.edgeExtended}, {"inputRadius", effectBodies::blurRadius(0.04 * c.height * c.value("radius"))}});
}

Output zoomBlur(const EffectCall& c)
{
    return filtered("ZoomBlur", {{"inputImage", c.edgeExtended},
                                 {"inputCenter", centreOf(c.rect)},
                                 {"inputAmount", 0.06 * c.height * c.value("amount")}});
}

Output bokeh(const EffectCall& c)
{
    return EffectRenderer::bokeh(c.image, c.subjectMask(), float(0.03 * c.height * c.value("radius")));
}

Output tiltShift(const EffectCall& c)
{
    // The mask decides where the blur acts and the radius how strong it gets, so the focus setting
    // moves the band without changing the strength.
    return filtered("MaskedVariableBlur", {{"inputImage", c.edgeExtended},
                                           {"inputMask", EffectRenderer::tiltShift(c.rect, c.value("focus"))},
                                           {"inputRadius", LookRadius::ofSetting(c.height, c.value("radius"))}});
}

Output sharpen(const EffectCall& c)
{
    // The radius grows with the height but never drops below one pixel: 1920 high gives 3, and
    // heights of 640 or less give 1.
    return filtered("SharpenLuminance", {{"inputImage", c.edgeExtended},
                                         {"inputSharpness", c.value("amount")},
                                         {"inputRadius", std::max(c.height / 640, 1.0)}});
}

Output bloom(const EffectCall& c)
{
    return filtered("Bloom", {{"inputImage", c.edgeExtended},
                              {"inputIntensity", c.value("intensity")},
                              {"inputRadius", LookRadius::ofSetting(c.height, c.value("radius"))}});
}

Output gloom(const EffectCall& c)
{
    return filtered("Gloom", {{"inputImage", c.edgeExtended},
                              {"inputIntensity", c.value("intensity")},
                              {"inputRadius", LookRadius::ofSetting(c.height, c.value("radius"))}});
}

Output comic(const EffectCall& c)
{
    auto out = filtered("ComicEffect", {{"inputImage", c.edgeExtended}});
    if (!out)
        return std::nullopt;
    // The filter is given no strength, so the mix is made here against the original. The output is
    // cropped first because its input ran past the frame.
    return EffectRenderer::mixBlend(out->cropped(c.rect), c.image, float(c.value("mix")));
}

Output pixellate(const EffectCall& c)
{
    // Cells scale with the height and are at least one pixel wide. A 100-pixel icon at size 0.1
    // would get 0.8 and is raised to 1. The looks below use the same kind of floor.
    return filtered("Pixellate", {{"inputImage", c.edgeExtended},
                                  {"inputCenter", centreOf(c.rect)},
                                  {"inputScale", std::max(0.08 * c.height * c.value("size"), 1.0)}});
}

Output hexagons(const EffectCall& c)
{
    return filtered("HexagonalPixellate", {{"inputImage", c.edgeExtended},
                                           {"inputCenter", centreOf(c.rect)},
                                           {"inputScale", std::max(0.08 * c.height * c.value("size"), 1.0)}});
}

Output crystallize(const EffectCall& c)
{
    return filtered("Crystallize", {{"inputImage", c.edgeExtended},
                                    {"inputCenter", centreOf(c.rect)},
                                    {"inputRadius", std::max(0.06 * c.height * c.value("size"), 1.0)}});
}

Output pointillize(const EffectCall& c)
{
    auto out = filtered("Pointillize", {{"inputImage", c.edgeExtended},
                                        {"inputCenter", centreOf(c.rect)},
                                        {"inputRadius", std::max(0.03 * c.height * c.value("size"), 1.0)}});
    if (!out)
        return std::nullopt;
    // White paper is laid underneath, so whatever the dots leave transparent comes out opaque
    // white.
    return out->compositedOver(Image::constant({1, 1, 1, 1}));
}

Output edges(const EffectCall& c)
{
    // The amount is spread over 1 to 20, so 0 still draws edges and 0.5 gives 10.5.
    auto out = filtered("Edges", {{"inputImage", c.edgeExtended}, {"inputIntensity", 1 + 19 * c.value("amount")}});
    if (!out)
        return std::nullopt;
    // Black is laid underneath, which keeps the result opaque wherever the filter's alpha is below
    // one.
    return out->compositedOver(Image::constant({0, 0, 0, 1}));
}

Output halftone(const EffectCall& c)
{
    // The floor here is two pixels, twice that of the mosaic looks above.
    return filtered("CMYKHalftone", {{"inputImage", c.edgeExtended},
                                     {"inputCenter", centreOf(c.rect)},
                                     {"inputWidth", std::max(0.03 * c.height * c.value("size"), 2.0)},
                                     {"inputSharpness", 0.7}});
}

Output twirl(const EffectCall& c)
{
    // At radius 1 the twirl reaches three quarters of the shorter side, 810 pixels for 1920 ×
    // 1080. The angle counts whole turns here, unlike hue and kaleidoscope, which count half
    // turns.
    return filtered("TwirlDistortion",
                    {{"inputImage", c.edgeExtended},
                     {"inputCenter", centreOf(c.rect)},
                     {"inputRadius", c.value("radius") * 0.75 * std::min(c.rect.width, c.rect.height)},
                     {"inputAngle", c.value("angle") * 2 * pi}});
}

Output bump(const EffectCall& c)
{
    return filtered("BumpDistortion",
                    {{"inputImage", c.edgeExtended},
                     {"inputCenter", centreOf(c.rect)},
                     {"inputRadius", c.value("radius") * 0.75 * std::min(c.rect.width, c.rect.height)},
                     {"inputScale", c.value("amount")}});
}

Output kaleidoscope(const EffectCall& c)
{
    // A mirror count has to be whole for the segments to close around the centre, so the setting
    // is rounded.
    return filtered("Kaleidoscope", {{"inputImage", c.edgeExtended},
                                     {"inputCenter", centreOf(c.rect)},
                                     {"inputCount", std::round(c.value("count"))},
                                     {"inputAngle", c.value("angle") * pi}});
}

} // namespace effectBodies

} // namespace ravelmoss
