/*
 * Holds the built-in filters as constant data and answers lookups on it. Small arrays describe the
 * inputs of one filter, or of several filters that share a layout, and the rows of the catalogue
 * point at those arrays and at a build function. A caller gets a row by name, finds an input in
 * that row by key, and passes a number for it through the clamp, which reads its default and
 * bounds from the same input entry. The data is built at compile time and is read-only, so lookups
 * hand out pointers into it without copying or locking.
 */
#include "platform/image/filters/FilterCatalog.h"

#include "platform/image/filters/internal/FilterSupport.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::image {

namespace filterCatalogLocal {
namespace {

using K = FilterInputKind;
using C = FilterCategory;

// Stands for "no limit" in the bounds below. Clamping a finite number between -inf and inf returns
// it unchanged, so code that applies the bounds needs no special case for an unbounded input.
constexpr double inf = std::numeric_limits<double>::infinity();
// Half a turn in radians, used as a default angle for the twirl and the bar swipe.
constexpr double pi = 3.14159265358979323846;

// The initialisers are positional: key, kind, default, minimum, maximum, meaning. An image has no
// numeric default or range, so {} leaves four zeros and the infinite bounds are there to reach the
// last member. Reordering the fields of FilterInput would shift the values in these entries.
constexpr FilterInput image{"inputImage", K::image, {}, -inf, inf, "the picture the filter works on"};
// In the arrays below it follows the picture, matching the image-over-background order in the
// compositing formulas.
constexpr FilterInput background{"inputBackgroundImage", K::image, {}, -inf, inf, "the picture underneath"};
// Copied by value into each array that lists it, so a change here moves the default for all of
// those filters at once. The value (150, 150) is the middle of the default transition rectangle,
// which runs from 0 to 300 both ways. The two components left out are zero.
constexpr FilterInput centre{"inputCenter", K::vector, {150, 150}, -inf, inf, "centre of the effect, in working-space pixels"};
// Defaults are sRGB-encoded, but 0 and 1 are the same in encoded and linear form, so this is white
// either way.
constexpr FilterInput white0{"inputColor0", K::colour, {1, 1, 1, 1}, -inf, inf, "first colour"};
// Opaque black. The Gaussian gradient does not use this entry, because its second colour has to
// default to full transparency under the same key.
constexpr FilterInput black1{"inputColor1", K::colour, {0, 0, 0, 1}, -inf, inf, "second colour"};

// Colour adjustments ---------------------------------------------------------

constexpr FilterInput colorMatrix[] = {
    image,
    {"inputRVector", K::vector, {1, 0, 0, 0}, -inf, inf, "red = dot(colour, this)"},
    {"inputGVector", K::vector, {0, 1, 0, 0}, -inf, inf, "green = dot(colour, this)"},
    {"inputBVector", K::vector, {0, 0, 1, 0}, -inf, inf, "blue = dot(colour, this)"},
    {"inputAVector", K::vector, {0, 0, 0, 1}, -inf, inf, "alpha = dot(colour, this)"},
    {"inputBiasVector", K::vector, {0, 0, 0, 0}, -inf, inf, "added to the result"},
};
// The defaults are not neutral for values outside the unit range: a channel of 1.4 comes out as 1
// and one of -0.2 as 0.
constexpr FilterInput colorClamp[] = {
    image,
    {"inputMinComponents", K::vector, {0, 0, 0, 0}, -inf, inf, "lowest red, green, blue, alpha"},
    {"inputMaxComponents", K::vector, {1, 1, 1, 1}, -inf, inf, "highest red, green, blue, alpha"},
};
// The defaults leave the colour as it is. The order given in the catalogue row matters: a channel
// of 0.6 with brightness 0.1 and contrast 2 gives (0.7 - 0.5) * 2 + 0.5 = 0.9, whereas contrast
// before brightness would give 0.8.
constexpr FilterInput colorControls[] = {
    image,
    {"inputSaturation", K::scalar, {1}, -inf, inf, "0 grey, 1 unchanged, above 1 more colourful"},
    {"inputBrightness", K::scalar, {0}, -inf, inf, "added to red, green and blue"},
    {"inputContrast", K::scalar, {1}, -inf, inf, "spread about 0.5: 1 unchanged"},
};
// The default is not neutral: 0.5 stops multiplies the colour by about 1.41, and 0 is the value
// that leaves it alone. The range holds the factor to at most 2^64, about 1.8e19, which a 32-bit
// float can still represent.
constexpr FilterInput exposureAdjust[] = {
    image,
    {"inputEV", K::scalar, {0.5}, -64, 64, "stops: colour times 2^EV"},
};
// A negative power is clamped to 0, so a channel of zero is not raised to a negative power, which
// would be infinite. A power of 1 changes nothing.
constexpr FilterInput gammaAdjust[] = {
    image,
    {"inputPower", K::scalar, {1}, 0, inf, "each channel raised to this power"},
};
// An angle has no natural end, so any finite value passes the clamp unchanged; a full turn brings
// the hue back to where it started.
constexpr FilterInput hueAdjust[] = {
    image,
    {"inputAngle", K::scalar, {0}, -inf, inf, "turn of the hue, radians"},
};
// Both points default to the same white, so the adaptation from one to the other does nothing
// until a caller changes one of them. Only the first two components carry meaning; the other two
// stay zero.
constexpr FilterInput temperatureAndTint[] = {
    image,
    {"inputNeutral", K::vector, {6500, 0}, -inf, inf, "temperature (kelvin) and tint the picture was lit by"},
    {"inputTargetNeutral", K::vector, {6500, 0}, -inf, inf, "temperature and tint it is shown as"},
};
// Zero is neutral and the sign chooses between less and more saturation. A request of 3 is clamped
// to 1.
constexpr FilterInput vibrance[] = {
    image,
    {"inputAmount", K::scalar, {0}, -1, 1, "saturation change, strongest on dull colours"},
};
// The neutral values differ: 0 for the shadows but 1 for the highlights, so resetting both amounts
// to 0 would pull the highlights down fully. The radius also sets how much of the picture is read:
// at the limit of 500, the stated margin of 3 x radius is 1500 pixels on each side.
constexpr FilterInput highlightShadowAdjust[] = {
    image,
    {"inputRadius", K::scalar, {0}, 0, 500, "size of the neighbourhood that decides shadow or highlight"},
    {"inputShadowAmount", K::scalar, {0}, -1, 1, "lifts (above 0) or deepens the shadows"},
    {"inputHighlightAmount", K::scalar, {1}, 0, 1, "1 unchanged; lower values pull the highlights down"},
};
// Full intensity is the default, so naming this filter without any settings already replaces the
// colours; a caller who wants a no-op has to pass 0.
constexpr FilterInput colorMonochrome[] = {
    image,
    {"inputColor", K::colour, {0.6, 0.45, 0.3, 1}, -inf, inf, "the colour whose shades remain"},
    {"inputIntensity", K::scalar, {1}, 0, 1, "0 unchanged, 1 fully monochrome"},
};
constexpr FilterInput sepiaTone[] = {
    image,
    {"inputIntensity", K::scalar, {1}, 0, 1, "0 unchanged, 1 full sepia"},
};
// Two is the smallest count that still tells dark from light. Scalars are doubles and the clamp
// does not round, so 6.5 stays 6.5 when it leaves this file.
constexpr FilterInput colorPosterize[] = {
    image,
    {"inputLevels", K::scalar, {6}, 2, 256, "number of levels per channel"},
};
// Shared by filters with no settings, among them the negative, the photo effects, the X-ray and
// the comic effect. An entry added here would appear on every one of those rows, so a filter that
// gains a setting needs an array of its own.
constexpr FilterInput onlyImage[] = {image};
// The default points lie on the diagonal, and a spline through points on a straight line is that
// line, so the default curve maps a channel to itself. Moving inputPoint2 to (0.5, 0.6) lifts the
// middle tones while the other four points stay fixed.
constexpr FilterInput toneCurve[] = {
    image,
    {"inputPoint0", K::vector, {0, 0}, -inf, inf, "curve point (input, output)"},
    {"inputPoint1", K::vector, {0.25, 0.25}, -inf, inf, "curve point"},
    {"inputPoint2", K::vector, {0.5, 0.5}, -inf, inf, "curve point"},
    {"inputPoint3", K::vector, {0.75, 0.75}, -inf, inf, "curve point"},
    {"inputPoint4", K::vector, {1, 1}, -inf, inf, "curve point"},
};
// The strip is indexed by luminance rather than by position, so any output pixel may need any part
// of it. That is why its row asks for the whole gradient image while the picture is read just at
// the requested rectangle.
constexpr FilterInput colorMap[] = {
    image,
    {"inputGradientImage", K::image, {}, -inf, inf, "a strip whose left end colours black and right end white"},
};
// The dimension and the data have to agree: the table needs dimension^3 entries of four floats, 32
// floats at the default of 2 and 1,048,576 at the limit of 64. With red fastest, entry (r, g, b)
// sits at r + g * n + b * n * n; for n = 2, the entry (1, 0, 1) is number 5 and its floats start
// at index 20. The colour space is a switch kept as a scalar.
constexpr FilterInput colorCube[] = {
    image,
    {"inputCubeDimension", K::scalar, {2}, 2, 64, "entries along each axis of the cube"},
    {"inputCubeData", K::data, {}, -inf, inf, "dimension^3 RGBA floats, red fastest, then green, then blue"},
    {"inputColorSpace", K::scalar, {1}, 0, 1, "1: the cube maps sRGB-encoded colours; 0: working-space colours"},
};

// Blur and sharpen -----------------------------------------------------------

constexpr FilterInput gaussianBlur[] = {
    image,
    {"inputRadius", K::scalar, {10}, 0, 4096, "standard deviation of the blur, pixels"},
};
// The amount is the longest streak, not a fixed one: the streak shortens towards the centre, and
// the centre itself stays sharp.
constexpr FilterInput zoomBlur[] = {
    image,
    centre,
    {"inputAmount", K::scalar, {20}, 0, 4096, "longest streak towards the centre, pixels"},
};
// The radius reaches both ways from a pixel, so the default of 20 gives a streak 40 pixels long.
// The extent and the region read therefore grow by 20 at each end along the angle, not by 40.
constexpr FilterInput motionBlur[] = {
    image,
    {"inputRadius", K::scalar, {20}, 0, 4096, "half the length of the streak, pixels"},
    {"inputAngle", K::scalar, {0}, -inf, inf, "direction of the streak, radians"},
};
// The ring size is a share of the radius, so the rim scales with the disc: 0.1 of a radius of 20
// is 2 pixels, and the limit of 0.2 would make it 4. With the ring amount at its default of 0 the
// rim is not brightened.
constexpr FilterInput bokehBlur[] = {
    image,
    {"inputRadius", K::scalar, {20}, 0, 4096, "radius of the lens disc, pixels"},
    {"inputRingAmount", K::scalar, {0}, 0, 1, "brightness of the disc's rim"},
    {"inputRingSize", K::scalar, {0.1}, 0, 0.2, "width of the rim, share of the radius"},
    {"inputSoftness", K::scalar, {1}, 0, 10, "softness of the disc's edge"},
};
// The region read is sized for the full radius, 15 pixels around at the default of 5, because the
// mask may be white at any pixel. The mask itself is needed just at the pixel being drawn.
constexpr FilterInput maskedVariableBlur[] = {
    image,
    {"inputMask", K::image, {}, -inf, inf, "grey mask: 0 sharp, 1 the full radius"},
    {"inputRadius", K::scalar, {5}, 0, 4096, "standard deviation where the mask is white"},
};
// With the default radius of 1.69 the stated margin of 3 x radius comes to about 5 pixels on each
// side.
constexpr FilterInput sharpenLuminance[] = {
    image,
    {"inputSharpness", K::scalar, {0.4}, 0, 10, "strength"},
    {"inputRadius", K::scalar, {1.69}, 0, 100, "size of the detail sharpened, pixels"},
};
// Shared by Bloom and Gloom, so a change to a default or range here affects both. Their rows still
// differ in extent: the glow spills 3 x radius beyond the picture, while Gloom keeps to the
// input's extent.
constexpr FilterInput bloom[] = {
    image,
    {"inputRadius", K::scalar, {10}, 0, 4096, "size of the glow, pixels"},
    {"inputIntensity", K::scalar, {0.5}, 0, 10, "strength of the glow"},
};
// Shared by the maximum and the minimum. At the default radius of 0 a pixel has just itself to
// compare with, so the picture is unchanged.
constexpr FilterInput morphology[] = {
    image,
    {"inputRadius", K::scalar, {0}, 0, 64, "radius of the disc, pixels (a square beyond 4)"},
};

// Stylise and distort --------------------------------------------------------

constexpr FilterInput pixellate[] = {
    image,
    centre,
    {"inputScale", K::scalar, {8}, 1, 4096, "cell size, pixels"},
};
// Shared by Crystallize and Pointillize. The lower bound of 1 keeps the cell size above zero. The
// centre comes after the radius here but before the size in the pixellate array; findInput matches
// on the key, so that order does not affect it.
constexpr FilterInput crystallize[] = {
    image,
    {"inputRadius", K::scalar, {20}, 1, 4096, "cell size, pixels"},
    centre,
};
// The intensity is a plain gain, so 0 gives no edges at all, and raising it brings out weaker
// ones.
constexpr FilterInput edges[] = {
    image,
    {"inputIntensity", K::scalar, {1}, 0, 1000, "gain of the edge strength"},
};
// The width, angle and sharpness use the same keys, defaults and ranges as the dot screen below,
// so settings for one are valid for the other.
constexpr FilterInput cmykHalftone[] = {
    image,
    centre,
    {"inputWidth", K::scalar, {6}, 1, 4096, "distance between dots, pixels"},
    {"inputAngle", K::scalar, {0}, -inf, inf, "turn of the screens, radians"},
    {"inputSharpness", K::scalar, {0.7}, 0, 1, "sharpness of the dots' edges"},
    {"inputGCR", K::scalar, {1}, 0, 1, "grey component replacement"},
    {"inputUCR", K::scalar, {0.5}, 0, 1, "under-colour removal"},
};
constexpr FilterInput dotScreen[] = {
    image,
    centre,
    {"inputAngle", K::scalar, {0}, -inf, inf, "turn of the screen, radians"},
    {"inputWidth", K::scalar, {6}, 1, 4096, "distance between dots, pixels"},
    {"inputSharpness", K::scalar, {0.7}, 0, 1, "sharpness of the dots' edges"},
};
// A pixel inside the disc takes its colour from elsewhere in the disc, which is why the row reads
// the requested rectangle united with the disc. The default angle is half a turn, and the angle is
// unbounded so that a caller can ask for several turns.
constexpr FilterInput twirl[] = {
    image,
    centre,
    {"inputRadius", K::scalar, {300}, 0, inf, "radius of the turned disc, pixels"},
    {"inputAngle", K::scalar, {pi}, -inf, inf, "turn at the centre, radians"},
};
// The sign of the scale chooses the direction and 0 is neutral. As with the twirl, the whole disc
// belongs to the region read.
constexpr FilterInput bump[] = {
    image,
    centre,
    {"inputRadius", K::scalar, {300}, 0, inf, "radius of the bulge, pixels"},
    {"inputScale", K::scalar, {0.5}, -1, 1, "above 0 bulges out, below 0 pinches in"},
};
// The count is of pairs, so the default of 6 makes 12 wedges of 30 degrees each. The mirrored
// wedges repeat without end, which gives the row its infinite extent, and a small requested
// rectangle may still need any part of the input.
constexpr FilterInput kaleidoscope[] = {
    image,
    {"inputCount", K::scalar, {6}, 1, 64, "number of mirrored segment pairs"},
    centre,
    {"inputAngle", K::scalar, {0}, -inf, inf, "turn of the mirrors, radians"},
};
// Radius and falloff work together: the transition is a share of the radius, 0.5 * 150 = 75 pixels
// at the defaults. Distances are in pixels about a chosen centre, unlike the plain vignette below,
// which follows the size of the picture.
constexpr FilterInput vignetteEffect[] = {
    image,
    centre,
    {"inputRadius", K::scalar, {150}, 0, inf, "distance at which the darkening is half, pixels"},
    {"inputIntensity", K::scalar, {1}, -1, 1, "darkening (below 0: lightening)"},
    {"inputFalloff", K::scalar, {0.5}, 0, 1, "width of the transition, share of the radius"},
};
// The radius is relative to the picture: for one of 800 by 600 the half diagonal is 500 pixels, so
// 1 leaves the middle untouched out to the corners and 0.5 out to 250 pixels. The default
// intensity of 0 leaves the picture unchanged, whereas VignetteEffect darkens by default.
constexpr FilterInput vignette[] = {
    image,
    {"inputIntensity", K::scalar, {0}, -1, 1, "darkening at the corners (below 0: lightening)"},
    {"inputRadius", K::scalar, {1}, 0, 2, "size of the untouched middle, share of the half diagonal"},
};
// The defaults show that y grows upwards: the top-left corner is at y = 484 and the bottom-left at
// y = 153. Their bounding box, which the row gives as the output's extent, runs from 118 to 646
// across and 140 to 507 up, so 528 by 367 pixels.
constexpr FilterInput perspective[] = {
    image,
    {"inputTopLeft", K::vector, {118, 484}, -inf, inf, "where the top-left corner goes"},
    {"inputTopRight", K::vector, {646, 507}, -inf, inf, "where the top-right corner goes"},
    {"inputBottomRight", K::vector, {548, 140}, -inf, inf, "where the bottom-right corner goes"},
    {"inputBottomLeft", K::vector, {155, 153}, -inf, inf, "where the bottom-left corner goes"},
};
// The horizontal scale is the product of the two inputs: scale 0.5 with aspect ratio 2 turns 800
// by 600 into 800 by 300. Both lower bounds stay above zero because the region read is the
// requested rectangle scaled back, which has no answer for a scale of zero.
constexpr FilterInput lanczos[] = {
    image,
    {"inputScale", K::scalar, {1}, 1e-4, 64, "vertical scale"},
    {"inputAspectRatio", K::scalar, {1}, 1e-4, 1e4, "horizontal scale over vertical scale"},
};

// Compositing ----------------------------------------------------------------

constexpr FilterInput twoImages[] = {image, background};
// Shared by the two mask blends, which differ in the mask channel they read, green or alpha. That
// choice lies in the build function of the row, not in the inputs.
constexpr FilterInput blendWithMask[] = {
    image,
    background,
    {"inputMaskImage", K::image, {}, -inf, inf, "1 shows the image, 0 the background"},
};

// Generators -----------------------------------------------------------------

constexpr FilterInput stripes[] = {
    centre,
    white0,
    black1,
    {"inputWidth", K::scalar, {80}, 0, inf, "width of one stripe, pixels"},
    {"inputSharpness", K::scalar, {1}, 0, 1, "1 hard edges, 0 a smooth wave"},
};
// Bounds in these entries are fixed numbers, so a limit that depends on another input, such as
// half the shorter side of the rectangle (50 at the defaults), cannot be written here.
constexpr FilterInput roundedRectangle[] = {
    {"inputExtent", K::vector, {0, 0, 100, 100}, -inf, inf, "the rectangle (x, y, width, height)"},
    {"inputRadius", K::scalar, {10}, 0, inf, "corner radius, pixels"},
    {"inputColor", K::colour, {1, 1, 1, 1}, -inf, inf, "fill colour"},
};
// Shared by the linear gradient and its smooth form, which differ in how t is used. With the
// default points, the pixel at (50, 50) has t = 0.25; smoothstep turns that into 3 * 0.0625 - 2 *
// 0.015625, about 0.156.
constexpr FilterInput linearGradient[] = {
    {"inputPoint0", K::vector, {0, 0}, -inf, inf, "where the first colour is"},
    {"inputPoint1", K::vector, {200, 200}, -inf, inf, "where the second colour is"},
    white0,
    black1,
};
// Between the two radii the colours mix by distance: at the defaults a pixel 52.5 away has t =
// (52.5 - 5) / 95 = 0.5, an even mix.
constexpr FilterInput radialGradient[] = {
    centre,
    {"inputRadius0", K::scalar, {5}, 0, inf, "radius inside which the first colour is"},
    {"inputRadius1", K::scalar, {100}, 0, inf, "radius outside which the second colour is"},
    white0,
    black1,
};
// The second colour is written out rather than taken from black1 so that the spot fades to
// transparency instead of opaque black. By the formula in the row, the default radius of 300 gives
// s = 100: the first colour's share is about 0.61 at 100 pixels and 0.01 at 300.
constexpr FilterInput gaussianGradient[] = {
    centre,
    white0,
    {"inputColor1", K::colour, {0, 0, 0, 0}, -inf, inf, "colour far from the centre"},
    {"inputRadius", K::scalar, {300}, 0, inf, "radius at which the first colour has faded out"},
};

// Reduction ------------------------------------------------------------------

constexpr FilterInput areaAverage[] = {
    image,
    {"inputExtent", K::vector, {0, 0, 640, 80}, -inf, inf, "the rectangle averaged (x, y, width, height)"},
};

// Transitions ---------------------------------------------------------------

constexpr FilterInput targetImage{"inputTargetImage", K::image, {}, -inf, inf, "the picture that takes over"};
// Shared by the transitions below. The clamp means an animation that overshoots, say to 1.02,
// rests on the finished target; a time that is not finite falls back to the start.
constexpr FilterInput time{"inputTime", K::scalar, {0}, 0, 1, "0 the picture, 1 the target"};
// Fills all four components of a vector, so the default rectangle is 300 by 300 at the origin. The
// bars swipe has no such input.
constexpr FilterInput effectExtent{"inputExtent", K::vector, {0, 0, 300, 300}, -inf, inf,
                                   "the rectangle the effect crosses (x, y, width, height)"};
// The opacity may exceed 1, and its default of 1.3 does, so it is a strength rather than a mixing
// share.
constexpr FilterInput copyMachine[] = {
    image,
    targetImage,
    effectExtent,
    {"inputColor", K::colour, {0.6, 1, 0.6, 1}, -inf, inf, "colour of the light"},
    time,
    {"inputAngle", K::scalar, {0}, -inf, inf, "direction of the sweep, radians"},
    {"inputWidth", K::scalar, {200}, 1, inf, "width of the light bar, pixels"},
    {"inputOpacity", K::scalar, {1.3}, 0, 3, "strength of the light"},
};
// The sweep starts out at half a turn, where the other transitions with an angle default to 0. The
// offset applies to every other bar, so at the defaults neighbouring bars are 10 pixels apart in
// their progress.
constexpr FilterInput barsSwipe[] = {
    image,
    targetImage,
    {"inputAngle", K::scalar, {pi}, -inf, inf, "direction of the sweep, radians"},
    {"inputWidth", K::scalar, {30}, 1, inf, "width of a bar, pixels"},
    {"inputBarOffset", K::scalar, {10}, 0, inf, "how far every other bar runs ahead, pixels"},
    time,
};
// The lower bound keeps the cylinder's radius above zero, since the angle around a cylinder is the
// distance along its surface divided by the radius. Besides the picture and the target there are
// two more images, and the back falls back to the picture when it is not given.
constexpr FilterInput pageCurl[] = {
    image,
    targetImage,
    {"inputBacksideImage", K::image, {}, -inf, inf, "the back of the page (default: the picture)"},
    {"inputShadingImage", K::image, {}, -inf, inf, "light over the back of the page"},
    effectExtent,
    time,
    {"inputAngle", K::scalar, {0}, -inf, inf, "direction the curl travels, radians"},
    {"inputRadius", K::scalar, {100}, 0.01, inf, "radius of the curl, pixels"},
};
// The sign of the scale sets the direction of the displacement. Its bound of 1000 also bounds the
// reading, because the requested rectangle grows by the scale: 50 pixels on each side at the
// default.
constexpr FilterInput ripple[] = {
    image,
    targetImage,
    {"inputShadingImage", K::image, {}, -inf, inf, "light across the ring (its alpha, left = inner edge)"},
    centre,
    effectExtent,
    time,
    {"inputWidth", K::scalar, {100}, 1, inf, "width of the ring, pixels"},
    {"inputScale", K::scalar, {50}, -1000, 1000, "displacement in the ring, pixels"},
};
// With the opacity at its default of 0 the band's colour has no visible effect, so a caller who
// sets a colour must raise the opacity as well.
constexpr FilterInput swipe[] = {
    image,
    targetImage,
    effectExtent,
    {"inputColor", K::colour, {1, 1, 1, 1}, -inf, inf, "colour of the band"},
    time,
    {"inputAngle", K::scalar, {0}, -inf, inf, "direction of the sweep, radians"},
    {"inputWidth", K::scalar, {300}, 1, inf, "width of the band, pixels"},
    {"inputOpacity", K::scalar, {0}, 0, 1, "how much of the colour veils the band"},
};

// Text for readers of the catalogue; the code in this file computes nothing from it. A change to
// how a build function sizes its output has to be carried over to the row by hand.
constexpr std::string_view same = "the input's extent";
// Used on rows where an output pixel depends on the inputs at that same position. A filter that
// starts to read its neighbours needs a row text with a margin instead.
constexpr std::string_view perPixel = "the requested rectangle";

// Each row refers to its input array through a span that does not own it, so the arrays must be
// static and declared first. A new filter needs an input array (or a shared one), a build function
// and a row within its category's group, since callers are promised that order. Names must stay
// unique, because the search stops at the first match. Empty braces in place of an array mean a
// filter without inputs, as for the random generator.
constexpr FilterDescription catalog[] = {
    // Colour: each reads its input at the output pixel only.
    {"ColorMatrix", C::colour, colorMatrix,
     "each channel of the unpremultiplied colour a dot product with its vector, plus the bias",
     same, perPixel, build::colorMatrix},
    {"ColorClamp", C::colour, colorClamp, "unpremultiplied channels clamped between the two vectors", same,
     perPixel, build::colorClamp},
    {"ColorControls", C::colour, colorControls,
     "saturation (mix with the luminance, weights 0.2125, 0.7154, 0.0721), then brightness (added), then "
     "contrast ((c - 0.5) * contrast + 0.5), on unpremultiplied colour",
     same, perPixel, build::colorControls},
    {"ExposureAdjust", C::colour, exposureAdjust, "red, green and blue times 2^EV", same, perPixel, build::exposureAdjust},
    {"GammaAdjust", C::colour, gammaAdjust, "unpremultiplied channels raised to the power, sign kept", same,
     perPixel, build::gammaAdjust},
    {"HueAdjust", C::colour, hueAdjust, "colour turned about the grey axis by the angle", same, perPixel, build::hueAdjust},
    {"TemperatureAndTint", C::colour, temperatureAndTint,
     "white balance: colours lit by the neutral white are shown as lit by the target white (Bradford adaptation)",
     same, perPixel, build::temperatureAndTint},
    {"Vibrance", C::colour, vibrance, "saturation change weighted towards unsaturated colours", same, perPixel, build::vibrance},
    {"HighlightShadowAdjust", C::colour, highlightShadowAdjust,
     "lifts shadows and pulls highlights down, judged on the luminance of the neighbourhood", same,
     "the requested rectangle grown by 3 x radius", build::highlightShadowAdjust},
    {"ColorMonochrome", C::colour, colorMonochrome, "the luminance in shades of the colour, mixed by intensity",
     same, perPixel, build::colorMonochrome},
    {"SepiaTone", C::colour, sepiaTone, "a brown-toned monochrome, mixed by intensity", same, perPixel, build::sepiaTone},
    {"ColorPosterize", C::colour, colorPosterize, "each channel rounded to a number of levels (perceptual scale)",
     same, perPixel, build::colorPosterize},
    {"ColorInvert", C::colour, onlyImage, "the negative: 1 - channel on sRGB-encoded colour", same, perPixel, build::colorInvert},
    {"ToneCurve", C::colour, toneCurve,
     "a natural cubic spline through five points applied to each channel in a perceptual (gamma 2) scale", same,
     perPixel, build::toneCurve},
    {"ColorMap", C::colour, colorMap,
     "the gradient strip read at the luminance of each pixel (sRGB-encoded luminance 0 at the left, 1 at the right)",
     same, "the requested rectangle; the gradient image's whole extent", build::colorMap},
    {"ColorCubeWithColorSpace", C::colour, colorCube, "a three-dimensional lookup table, trilinear", same, perPixel, build::colorCubeWithColorSpace},
    {"PhotoEffectMono", C::colour, onlyImage, "soft black and white", same, perPixel, build::photoEffectMono},
    {"PhotoEffectNoir", C::colour, onlyImage, "hard, dark black and white", same, perPixel, build::photoEffectNoir},
    {"PhotoEffectTonal", C::colour, onlyImage, "black and white with lifted middle tones", same, perPixel, build::photoEffectTonal},
    {"PhotoEffectChrome", C::colour, onlyImage, "vivid colour with deep shadows", same, perPixel, build::photoEffectChrome},
    {"PhotoEffectInstant", C::colour, onlyImage, "warm, faded instant-print colour", same, perPixel, build::photoEffectInstant},
    {"PhotoEffectFade", C::colour, onlyImage, "washed-out colour with lifted blacks", same, perPixel, build::photoEffectFade},
    {"PhotoEffectProcess", C::colour, onlyImage, "cool shadows and warm highlights", same, perPixel, build::photoEffectProcess},
    {"PhotoEffectTransfer", C::colour, onlyImage, "warm, aged colour", same, perPixel, build::photoEffectTransfer},
    {"XRay", C::colour, onlyImage, "inverted bluish monochrome", same, perPixel, build::xRay},

    // Blur and sharpen.
    {"GaussianBlur", C::blur, gaussianBlur,
     "Gaussian of the given standard deviation; large radii work at reduced resolution, so the cost stays flat",
     "the input's extent grown by 3 x radius (infinite stays infinite)",
     "the requested rectangle grown by 3 x radius", build::gaussianBlur},
    {"ZoomBlur", C::blur, zoomBlur, "streaks towards the centre, longer away from it", "the input's extent",
     "the requested rectangle grown towards the centre by the amount", build::zoomBlur},
    {"MotionBlur", C::blur, motionBlur, "a straight streak of 2 x radius along the angle",
     "the input's extent grown by the radius along the angle", "the requested rectangle grown by the radius along the angle", build::motionBlur},
    {"BokehBlur", C::blur, bokehBlur, "a lens disc blur: bright points become discs",
     "the input's extent grown by the radius", "the requested rectangle grown by the radius", build::bokehBlur},
    {"MaskedVariableBlur", C::blur, maskedVariableBlur, "a Gaussian whose radius follows the mask", same,
     "the requested rectangle grown by 3 x radius; the mask at the requested rectangle", build::maskedVariableBlur},
    {"SharpenLuminance", C::blur, sharpenLuminance, "unsharp mask on the luminance only", same,
     "the requested rectangle grown by 3 x radius", build::sharpenLuminance},
    {"Bloom", C::blur, bloom, "a soft glow of the picture added over it",
     "the input's extent grown by 3 x radius", "the requested rectangle grown by 3 x radius", build::bloom},
    {"Gloom", C::blur, bloom, "highlights dulled towards their blurred surroundings", same, "the requested rectangle grown by 3 x radius", build::gloom},
    {"MorphologyMaximum", C::blur, morphology, "the largest value within the radius (lightens, grows shapes)",
     "the input's extent grown by the radius", "the requested rectangle grown by the radius", build::morphologyMaximum},
    {"MorphologyMinimum", C::blur, morphology, "the smallest value within the radius (darkens, shrinks shapes)",
     same, "the requested rectangle grown by the radius", build::morphologyMinimum},

    // Stylise.
    {"ComicEffect", C::stylise, onlyImage, "flat posterized colour with dark outlines", same,
     "the requested rectangle grown by 2", build::comicEffect},
    {"Pixellate", C::stylise, pixellate, "square cells of one colour, one cell centred on the centre", same,
     "the requested rectangle grown by one cell", build::pixellate},
    {"HexagonalPixellate", C::stylise, pixellate, "hexagonal cells of one colour", same,
     "the requested rectangle grown by one cell", build::hexagonalPixellate},
    {"Crystallize", C::stylise, crystallize, "irregular polygon cells of one colour", same,
     "the requested rectangle grown by 2 x radius", build::crystallize},
    {"Pointillize", C::stylise, crystallize, "round dots of one colour on transparency", same,
     "the requested rectangle grown by 2 x radius", build::pointillize},
    {"Edges", C::stylise, edges, "the strength of colour edges, times the intensity", same,
     "the requested rectangle grown by 1", build::edges},
    {"CMYKHalftone", C::stylise, cmykHalftone, "four-colour print screens on white", same, perPixel, build::cmykHalftone},
    {"DotScreen", C::stylise, dotScreen, "a black-and-white dot screen", same, perPixel, build::dotScreen},
    {"VignetteEffect", C::stylise, vignetteEffect, "darkens beyond a radius about the centre", same, perPixel, build::vignetteEffect},
    {"Vignette", C::stylise, vignette, "darkens towards the corners of the input's extent", same, perPixel, build::vignette},

    // Distort.
    {"TwirlDistortion", C::distortion, twirl, "turns the disc about the centre, most at the middle", same,
     "the requested rectangle united with the disc", build::twirlDistortion},
    {"BumpDistortion", C::distortion, bump, "bulges or pinches the disc about the centre", same,
     "the requested rectangle united with the disc", build::bumpDistortion},
    {"Kaleidoscope", C::distortion, kaleidoscope, "mirrored wedges about the centre", "infinite",
     "the input's extent", build::kaleidoscope},
    {"PerspectiveTransform", C::distortion, perspective,
     "maps the input's extent onto the quadrilateral of the four corners",
     "the bounding box of the four corners", "the input's extent", build::perspectiveTransform},
    {"LanczosScaleTransform", C::distortion, lanczos,
     "high-quality resampling by scale x aspect ratio across and scale up",
     "the input's extent scaled about the origin", "the requested rectangle scaled back, grown by 3 source pixels", build::lanczosScaleTransform},

    // Compositing: premultiplied colour, the image (S) over the background (D).
    {"SourceOverCompositing", C::compositing, twoImages, "S + D (1 - Sa)", "the union of both extents", perPixel, build::sourceOverCompositing},
    {"SourceInCompositing", C::compositing, twoImages, "S Da", "the image's extent within the background's",
     perPixel, build::sourceInCompositing},
    {"SourceOutCompositing", C::compositing, twoImages, "S (1 - Da)", "the image's extent", perPixel, build::sourceOutCompositing},
    {"AdditionCompositing", C::compositing, twoImages, "S + D; alpha min(Sa + Da, 1)", "the union of both extents",
     perPixel, build::additionCompositing},
    {"MaximumCompositing", C::compositing, twoImages, "max(S, D) per channel", "the union of both extents",
     perPixel, build::maximumCompositing},
    {"MultiplyCompositing", C::compositing, twoImages, "S D per channel", "the intersection of both extents",
     perPixel, build::multiplyCompositing},
    {"ScreenBlendMode", C::compositing, twoImages, "S + D - S D", "the union of both extents", perPixel, build::screenBlendMode},
    {"OverlayBlendMode", C::compositing, twoImages,
     "blend B(d, s) = d <= 0.5 ? 2 s d : 1 - 2 (1 - s)(1 - d), composited S (1 - Da) + D (1 - Sa) + Sa Da B",
     "the union of both extents", perPixel, build::overlayBlendMode},
    {"SubtractBlendMode", C::compositing, twoImages,
     "blend B(d, s) = d - s, composited S (1 - Da) + D (1 - Sa) + Sa Da B", "the union of both extents",
     perPixel, build::subtractBlendMode},
    {"BlendWithMask", C::compositing, blendWithMask,
     "mix(background, image, mask green)", "the union of the image's and the background's extents", perPixel, build::blendWithMask},
    {"BlendWithAlphaMask", C::compositing, blendWithMask,
     "mix(background, image, mask alpha)", "the union of the image's and the background's extents", perPixel, build::blendWithAlphaMask},

    // Generators: no image input.
    {"RandomGenerator", C::generator, {}, "independent uniform 0...1 in every channel of every pixel, fixed",
     "infinite", "none", build::randomGenerator},
    {"StripesGenerator", C::generator, stripes, "vertical stripes of the two colours, one starting at the centre",
     "infinite", "none", build::stripesGenerator},
    {"RoundedRectangleGenerator", C::generator, roundedRectangle, "a filled rectangle with round corners",
     "the rectangle", "none", build::roundedRectangleGenerator},
    {"LinearGradient", C::generator, linearGradient,
     "mix(color0, color1, t), t the position along point0 to point1 clamped to 0...1", "infinite", "none", build::linearGradient},
    {"SmoothLinearGradient", C::generator, linearGradient, "as the linear gradient with t smoothstepped",
     "infinite", "none", build::smoothLinearGradient},
    {"RadialGradient", C::generator, radialGradient,
     "mix(color0, color1, t), t = (distance - radius0) / (radius1 - radius0) clamped to 0...1", "infinite",
     "none", build::radialGradient},
    {"GaussianGradient", C::generator, gaussianGradient,
     "mix(color1, color0, exp(-d^2 / (2 s^2))), s = radius / 3", "infinite", "none", build::gaussianGradient},

    // Reduction.
    {"AreaAverage", C::reduction, areaAverage, "the mean of the rectangle, computed in 32-bit float",
     "one pixel at the rectangle's origin (rounded down)", "the rectangle", build::areaAverage},

    // Transitions: the picture gives way to the target as the time goes from 0 to 1.
    {"CopyMachineTransition", C::transition, copyMachine,
     "a copier's light bar sweeps across the extent, leaving the target behind it", "the union of both pictures",
     "the requested rectangle grown by 1", build::copyMachineTransition},
    {"BarsSwipeTransition", C::transition, barsSwipe,
     "bars across the sweep, every other one ahead, wipe the target in", "the union of both pictures",
     "the requested rectangle grown by 1", build::barsSwipeTransition},
    {"PageCurlTransition", C::transition, pageCurl,
     "the picture curls away around a cylinder, showing its back and the target", "the union of both pictures",
     "the extent for the picture, its back and the shading; the requested rectangle of the target",
     build::pageCurlTransition},
    {"RippleTransition", C::transition, ripple,
     "a ring spreads from the centre, the target inside, the ring displaced and lit", "the union of both pictures",
     "the requested rectangle grown by the scale; the whole shading image", build::rippleTransition},
    {"SwipeTransition", C::transition, swipe,
     "a soft band sweeps across, blending to the target under a veil of colour", "the union of both pictures",
     "the requested rectangle grown by 1", build::swipeTransition},
};

} // namespace
} // namespace filterCatalogLocal

std::span<const FilterDescription> filterCatalog()
{
    // The array converts to a span that takes its length from the table, so a new row needs no
    // count updated. The view stays valid for the life of the program.
    return filterCatalogLocal::catalog;
}

const FilterDescription* findFilter(std::string_view name)
{
    // A linear scan with an exact, case-sensitive comparison: "GaussianBlur" is found,
    // "gaussianBlur" is not. A caller that needs a row often can keep the pointer, since the table
    // does not move or change.
    auto it = std::find_if(std::begin(filterCatalogLocal::catalog), std::end(filterCatalogLocal::catalog),
                           [&](const FilterDescription& f) { return f.name == name; });
    // The end test has to come first, because the end iterator must not be dereferenced. &*it
    // turns the iterator into a plain pointer to the row in the table.
    return it == std::end(filterCatalogLocal::catalog) ? nullptr : &*it;
}

const FilterInput* findInput(const FilterDescription& filter, std::string_view key)
{
    // Searches the given row's inputs alone, since one key can mean different things:
    // "inputRadius" defaults to 10 for GaussianBlur and to 300 for TwirlDistortion. A filter
    // without inputs has an empty span, so the search ends at once.
    auto it = std::find_if(filter.inputs.begin(), filter.inputs.end(),
                           [&](const FilterInput& i) { return i.key == key; });
    // For a row of the catalogue the pointer leads into a static array, not into the filter
    // argument, so it stays valid even if the caller passed a temporary copy of the row.
    return it == filter.inputs.end() ? nullptr : &*it;
}

// Meant for inputs of the scalar kind, since it falls back to the first component of the default;
// for a vector or colour that would be one component out of several.
double sanitisedScalar(const FilterInput& input, double value)
{
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would return NaN
    // unchanged, and infinity would pass wherever the maximum is infinite. The default is returned
    // without clamping, so a scalar entry's default has to lie within its own range.
    if (!std::isfinite(value))
        return input.defaultValue[0];
    // std::clamp requires the minimum not to exceed the maximum, a rule that new entries must
    // keep. For the Pixellate scale, with bounds 1 and 4096, 0 becomes 1, 5000 becomes 4096 and 8
    // stays 8.
    return std::clamp(value, input.minimum, input.maximum);
}

} // namespace ravelmoss::image
