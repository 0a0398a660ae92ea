// The colour filters: each reads its input at the output pixel only, so the
// output keeps the input's extent and needs the same rectangle of it.

#include "platform/image/filters/FilterFormulas.h"
#include "platform/image/filters/ToneCurve.h"
#include "platform/image/filters/internal/FilterSupport.h"

#include <cmath>

namespace ravelmoss::image {

namespace colorFilters {
namespace {

using K = KernelKind;

// Turns named filter values into recoloured pictures. Each function in `build` fetches the input
// image, gives nothing when it is missing, converts its settings to kernel arguments and applies a
// program declared here over the input's extent. Most go through applyColor, which puts the image
// ahead of the other arguments. Hue, white balance and monochrome reduce to a 3x3 matrix and share
// one program; the photo looks and sepia share another. The map and cube filters also look colours
// up in a second image, so they state which part of each input they need.
const FilterProgram colorMatrixProgram(K::color, "colorMatrix", "platform/image/filters/ColorMatrix.glsl");
const FilterProgram colorClampProgram(K::color, "colorClamp", "platform/image/filters/ColorClamp.glsl");
const FilterProgram colorControlsProgram(K::color, "colorControls", "platform/image/filters/ColorControls.glsl");
const FilterProgram exposureProgram(K::color, "exposureAdjust", "platform/image/filters/ExposureAdjust.glsl");
const FilterProgram gammaProgram(K::color, "gammaAdjust", "platform/image/filters/GammaAdjust.glsl");
const FilterProgram colorTransformProgram(K::color, "colorTransform", "platform/image/filters/ColorTransform.glsl");
const FilterProgram vibranceProgram(K::color, "vibrance", "platform/image/filters/Vibrance.glsl");
const FilterProgram highlightShadowProgram(K::color, "highlightShadowAdjust",
                                           "platform/image/filters/HighlightShadowAdjust.glsl");
const FilterProgram posterizeProgram(K::color, "colorPosterize", "platform/image/filters/ColorPosterize.glsl");
const FilterProgram invertProgram(K::color, "colorInvert", "platform/image/filters/ColorInvert.glsl");
const FilterProgram toneCurveProgram(K::color, "toneCurve", "platform/image/filters/ToneCurve.glsl",
                                     {.testArguments = [](const Image& picture) {
                                          // Unlike the lists handed to applyColor, this one has to
                                          // carry the picture itself at the front. The order and
                                          // types must follow the kernel's parameters.
                                          return std::vector<KernelArgument>{
                                              picture, Vec4{0, 0.25f, 0.5f, 0.75f}, Vec4{1, 1, 1, 0},
                                              Vec4{0, 1, 0, 0}, Vec4{0.25f, 1, 0, 0},
                                              Vec4{0.5f, 1, 0, 0}, Vec4{0.75f, 1, 0, 0}};
                                      }});
// A general kernel, because the gradient is read at a place other than the output pixel; colorMap
// therefore passes a region callback along with the arguments.
const FilterProgram colorMapProgram(K::general, "colorMap", "platform/image/filters/ColorMap.glsl");
const FilterProgram colorCubeProgram(K::general, "colorCubeWithColorSpace",
                                     "platform/image/filters/ColorCubeWithColorSpace.glsl",
                                     {.testArguments = [](const Image& picture) {
                                          // The order is that of the call in
                                          // colorCubeWithColorSpace: picture, table, dimension,
                                          // colour-space flag. Here the picture doubles as the
                                          // table, with dimension 2.
                                          return std::vector<KernelArgument>{picture, picture, 2.0f, 1.0f};
                                      }});
const FilterProgram photoEffectProgram(K::color, "photoEffect", "platform/image/filters/PhotoEffect.glsl");

// `rest` is taken by value so the image can be inserted at its front. Callers list only what
// follows the image, in the order of the kernel's parameters.
std::optional<Image> applyColor(const FilterProgram& program, const Image& image, std::vector<KernelArgument> rest)
{
    rest.insert(rest.begin(), image);
    return program.apply(image.extent(), rest);
}

// Row i holds the weights of input red, green and blue that make output channel i. The elements
// are narrowed to float for the kernel.
Vec3 row(const formulas::Matrix3& m, int i)
{
    return {float(m[i][0]), float(m[i][1]), float(m[i][2])};
}

// Only three rows of three weights are passed, so an effect that needs a constant offset can't use
// this path; the photo-effect program takes a bias in each row.
std::optional<Image> applyMatrix3(const Image& image, const formulas::Matrix3& m)
{
    return applyColor(colorTransformProgram, image, {row(m, 0), row(m, 1), row(m, 2)});
}

// A look of the photo-effect program: a matrix with bias on sRGB-encoded
// colour, then contrast about a pivot, then black and white levels.
struct PhotoLook {
    // One row for each output channel: the weights of red, green and blue, then the bias.
    std::array<std::array<float, 4>, 3> matrix;
    std::array<float, 4> curve;  // contrast, pivot, black, white
};

// The weights add up to 1, so a neutral grey keeps its value when turned into luminance.
// colorMonochrome holds the same three numbers as doubles; change both together.
constexpr float lr = 0.2125f, lg = 0.7154f, lb = 0.0721f;

// Greys from the luminance, tinted per channel by `tint`.
constexpr std::array<std::array<float, 4>, 3> greyMatrix(float tr, float tg, float tb, float bias = 0)
{
    // Each row is the same luminance sum scaled by its own tint. With tints of 1, pure red gives
    // 0.2125 in all three channels.
    return {{{lr * tr, lg * tr, lb * tr, bias}, {lr * tg, lg * tg, lb * tg, bias}, {lr * tb, lg * tb, lb * tb, bias}}};
}

// Saturation s about the luminance, with per-channel gains and biases.
constexpr std::array<std::array<float, 4>, 3> colourMatrix(float s, float gr, float gg, float gb, float br, float bg,
                                                            float bb)
{
    // Blends luminance with the channel itself: s = 1 leaves the colour alone, s = 0 gives grey,
    // and s above 1 makes k negative and pushes channels apart. For s = 1.3 the red row is about
    // 1.236, -0.215, -0.022, which still adds up to 1, so greys don't shift. Gains scale the
    // weights but not the biases.
    const float k = 1 - s;
    return {{{(lr * k + s) * gr, lg * k * gr, lb * k * gr, br},
             {lr * k * gg, (lg * k + s) * gg, lb * k * gg, bg},
             {lr * k * gb, lg * k * gb, (lb * k + s) * gb, bb}}};
}

// These numbers are the looks users see: changing one changes every project
// that uses it.
constexpr PhotoLook monoLook{greyMatrix(1, 1, 1), {1.05f, 0.5f, 0.0f, 1.0f}};
// Shares its matrix with the mono look, so the whole difference lies in the curve: much higher
// contrast about a slightly lower pivot.
constexpr PhotoLook noirLook{greyMatrix(1, 1, 1), {1.55f, 0.45f, 0.0f, 1.0f}};
// Contrast below 1, with black raised and white lowered, flattens the same greys.
constexpr PhotoLook tonalLook{greyMatrix(1, 1, 1), {0.85f, 0.5f, 0.04f, 0.98f}};
constexpr PhotoLook chromeLook{colourMatrix(1.3f, 1.0f, 1.0f, 1.0f, 0, 0, 0), {1.15f, 0.5f, 0.0f, 1.0f}};
// Before the curve, white becomes (1.08, 1.01, 0.92) and black (0.02, 0.01, 0.04): warm highlights
// over faintly blue shadows.
constexpr PhotoLook instantLook{colourMatrix(0.8f, 1.06f, 1.0f, 0.88f, 0.02f, 0.01f, 0.04f), {0.9f, 0.5f, 0.06f, 0.96f}};
constexpr PhotoLook fadeLook{colourMatrix(0.65f, 1.0f, 1.0f, 1.0f, 0, 0, 0), {0.85f, 0.5f, 0.1f, 0.93f}};
// The biases split the tones: before the curve black becomes (-0.02, 0, 0.06), while white becomes
// (1.02, 1.02, 0.96).
constexpr PhotoLook processLook{colourMatrix(0.9f, 1.04f, 1.02f, 0.9f, -0.02f, 0.0f, 0.06f), {1.12f, 0.5f, 0.02f, 1.0f}};
// Warm at both ends: before the curve white becomes (1.11, 1.01, 0.8) and black (0.03, 0.01, 0).
constexpr PhotoLook transferLook{colourMatrix(0.9f, 1.08f, 1.0f, 0.8f, 0.03f, 0.01f, 0.0f), {1.05f, 0.5f, 0.03f, 0.97f}};
// Greys from the inverted luminance, tinted per channel.
constexpr std::array<std::array<float, 4>, 3> invertedGreyMatrix(float tr, float tg, float tb)
{
    // The bias equals the tint, so each channel comes out as tint * (1 - luminance). Black becomes
    // the full tint and white becomes 0.
    return {{{-lr * tr, -lg * tr, -lb * tr, tr}, {-lr * tg, -lg * tg, -lb * tg, tg}, {-lr * tb, -lg * tb, -lb * tb, tb}}};
}

// The X-ray: the inverted luminance in a pale, cold blue.
constexpr PhotoLook xRayLook{invertedGreyMatrix(0.82f, 0.93f, 1.0f), {0.9f, 0.5f, 0.1f, 1.0f}};

// Shared by the photo effects and the X-ray. It passes the three matrix rows and then the curve,
// the same argument order that sepiaTone builds by hand.
std::optional<Image> applyLook(const FilterValues& v, const PhotoLook& look)
{
    const Image* image = input(v);
    if (!image)
        return {};
    auto vec = [](const std::array<float, 4>& a) { return Vec4{a[0], a[1], a[2], a[3]}; };
    const auto& m = look.matrix;
    return applyColor(photoEffectProgram, *image, {vec(m[0]), vec(m[1]), vec(m[2]), vec(look.curve)});
}

} // namespace
} // namespace colorFilters

namespace build {

std::optional<Image> colorMatrix(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return colorFilters::applyColor(colorFilters::colorMatrixProgram, *image,
                                    {vec4(v.vector("inputRVector")), vec4(v.vector("inputGVector")),
                                     vec4(v.vector("inputBVector")), vec4(v.vector("inputAVector")),
                                     vec4(v.vector("inputBiasVector"))});
}

std::optional<Image> colorClamp(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return colorFilters::applyColor(colorFilters::colorClampProgram, *image,
                                    {vec4(v.vector("inputMinComponents")), vec4(v.vector("inputMaxComponents"))});
}

std::optional<Image> colorControls(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Three settings travel in one vector, so their order (saturation, brightness, contrast) is
    // all that tells them apart.
    return colorFilters::applyColor(colorFilters::colorControlsProgram, *image,
                                    {Vec3{float(v.scalar("inputSaturation")), float(v.scalar("inputBrightness")),
                                          float(v.scalar("inputContrast"))}});
}

std::optional<Image> exposureAdjust(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Converts stops to a gain once, ahead of the kernel: an EV of 1 gives 2, 0 gives 1 and -1
    // gives 0.5.
    return colorFilters::applyColor(colorFilters::exposureProgram, *image, {float(std::exp2(v.scalar("inputEV")))});
}

std::optional<Image> gammaAdjust(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return colorFilters::applyColor(colorFilters::gammaProgram, *image, {float(v.scalar("inputPower"))});
}

std::optional<Image> hueAdjust(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return colorFilters::applyMatrix3(*image, formulas::hueRotation(v.scalar("inputAngle")));
}

std::optional<Image> temperatureAndTint(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Only the first two components of each vector are used.
    const FilterVector n = v.vector("inputNeutral"), t = v.vector("inputTargetNeutral");
    return colorFilters::applyMatrix3(*image, formulas::temperatureAndTintMatrix({n[0], n[1]}, {t[0], t[1]}));
}

std::optional<Image> vibrance(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return colorFilters::applyColor(colorFilters::vibranceProgram, *image, {float(v.scalar("inputAmount"))});
}

std::optional<Image> highlightShadowAdjust(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // A radius of zero or less skips the blur, and each pixel then serves as its own
    // neighbourhood.
    const double radius = v.scalar("inputRadius");
    // The neighbourhood: the picture blurred over the radius, edges repeated
    // so the border is not judged dark.
    Image local = radius > 0 ? image::gaussianBlur(image->clampedToExtent(), radius) : *image;
    // The extent is taken from the original picture because the clamped blur reaches beyond its
    // edges. A colour kernel is enough: the blur has already gathered the neighbours, so both
    // images are read at the output pixel.
    return colorFilters::highlightShadowProgram.apply(
        image->extent(),
        {*image, local, float(v.scalar("inputShadowAmount")), float(v.scalar("inputHighlightAmount"))});
}

std::optional<Image> colorMonochrome(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Linear: each channel the colour's times the luminance, mixed with the
    // picture by the intensity. A matrix, so premultiplied colour goes through as it is.
    const Color c = v.colour("inputColor");
    // 0 keeps the picture and 1 replaces it with the tinted luminance. The colour's alpha isn't
    // used.
    const double k = v.scalar("inputIntensity");
    const double tint[3] = {c.r, c.g, c.b};
    const double weights[3] = {0.2125, 0.7154, 0.0721};
    formulas::Matrix3 m{};
    // For white at intensity 0.5 the red row is 0.60625, 0.3577, 0.03605: half identity, half
    // luminance weights. It adds up to 1, so greys stay put.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (1 - k) * (i == j ? 1 : 0) + k * tint[i] * weights[j];
    return colorFilters::applyMatrix3(*image, m);
}

std::optional<Image> sepiaTone(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // The classic sepia matrix on sRGB-encoded colour, mixed with the identity.
    const float k = float(v.scalar("inputIntensity"));
    // The rows add up to 1.351, 1.203 and 0.937, so at full intensity white goes past 1 in red and
    // green before the curve.
    const float sepia[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    Vec4 rows[3];
    // At intensity 0.5 the red row becomes 0.6965, 0.3845, 0.0945. The fourth element is the bias,
    // kept at 0 because sepia has no offset.
    for (int i = 0; i < 3; ++i) {
        float r[3];
        for (int j = 0; j < 3; ++j)
            r[j] = (1 - k) * (i == j ? 1.0f : 0.0f) + k * sepia[i][j];
        rows[i] = {r[0], r[1], r[2], 0};
    }
    // A neutral curve: contrast 1 makes the pivot irrelevant, and levels 0 and 1 keep the full
    // range, leaving the matrix as the only change.
    return colorFilters::applyColor(colorFilters::photoEffectProgram, *image,
                                    {rows[0], rows[1], rows[2], Vec4{1, 0.5f, 0, 1}});
}

std::optional<Image> colorPosterize(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Rounded to a whole number of levels, halves away from zero: 4.5 becomes 5.
    return colorFilters::applyColor(colorFilters::posterizeProgram, *image,
                                    {float(std::round(v.scalar("inputLevels")))});
}

std::optional<Image> colorInvert(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // The list is empty because applyColor supplies the image, the kernel's sole argument.
    return colorFilters::applyColor(colorFilters::invertProgram, *image, {});
}

std::optional<Image> toneCurve(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    std::array<FilterVector, 5> points;
    // Reads inputPoint0 to inputPoint4 in order; the index in the array matches the number in the
    // name.
    for (int i = 0; i < 5; ++i)
        points[std::size_t(i)] = v.vector("inputPoint" + std::to_string(i));
    const auto arguments = toneCurveArguments(points);
    // No arguments means there is no curve to apply, so the picture is returned as it is. That is
    // a valid result, unlike the empty one for a missing input.
    if (!arguments)
        return *image;
    return colorFilters::applyColor(colorFilters::toneCurveProgram, *image, {arguments->begin(), arguments->end()});
}

std::optional<Image> colorMap(const FilterValues& v)
{
    const Image* image = input(v);
    const Image* gradient = v.image("inputGradientImage");
    // The gradient is requested whole below, which needs a finite, non-empty rectangle.
    if (!image || !gradient || gradient->extent().isEmpty() || gradient->extent().isInfinite())
        return {};
    const Rect strip = gradient->extent().rect();
    // The callback tells which area of each input an output rectangle needs: the same rectangle of
    // the picture, but the whole gradient, since any pixel's colour may lead anywhere along it.
    // `strip` is captured by value, so the callback holds no reference to this function's locals.
    return colorFilters::colorMapProgram.apply(
        image->extent(), {*image, *gradient},
        [strip](int index, const Rect& output) { return index == 0 ? output : strip; });
}

std::optional<Image> colorCubeWithColorSpace(const FilterValues& v)
{
    const Image* image = input(v);
    const FilterData data = v.data("inputCubeData");
    const int dimension = int(std::round(v.scalar("inputCubeDimension")));
    // The cast comes first so the product is computed in std::size_t rather than int. Each entry
    // has four floats: dimension 64 needs 262144 entries and 1048576 floats.
    const std::size_t entries = std::size_t(dimension) * dimension * dimension;
    if (!image || !data || data->size() < entries * 4)
        return {};
    // The cube as a float table, dimension wide and dimension^2 rows, entered as data.
    PixelBuffer table = PixelBuffer::allocate(dimension, dimension * dimension, PixelFormat::rgbaFloat);
    if (!table)
        return {};
    // Consecutive runs of `dimension` entries become rows. With dimension 4, entry 57 lands in row
    // 14, column 1, from floats 228 to 231 of the data. Asking the table for each row's address
    // avoids assuming a stride.
    for (int r = 0; r < dimension * dimension; ++r) {
        auto* out = reinterpret_cast<float*>(table.row(0, r));
        for (int i = 0; i < dimension * 4; ++i)
            out[i] = (*data)[std::size_t(r) * dimension * 4 + i];
    }
    // The table holds numbers to look up, not a picture, so they are left out of colour
    // management. Nearest sampling returns entries as stored; smoothing between rows would mix the
    // end of one slice with the start of the next.
    const Image cube = Image::fromPixelBuffer(table, ColorHandling::unmanaged, Alpha::premultiplied, Sampling::nearest);
    const Rect box = cube.extent().rect();
    // Any output pixel may need any entry, so the whole table is requested whatever the output
    // rectangle. The colour-space setting becomes a 0 or 1 flag, split at 0.5.
    return colorFilters::colorCubeProgram.apply(
        image->extent(), {*image, cube, float(dimension), float(v.scalar("inputColorSpace") > 0.5 ? 1 : 0)},
        [box](int index, const Rect& output) { return index == 0 ? output : box; });
}

// The photo effects from here on differ only in the look they pass; applyLook deals with a missing
// input.
std::optional<Image> photoEffectMono(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::monoLook);
}
std::optional<Image> photoEffectNoir(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::noirLook);
}
std::optional<Image> photoEffectTonal(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::tonalLook);
}
std::optional<Image> photoEffectChrome(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::chromeLook);
}
std::optional<Image> photoEffectInstant(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::instantLook);
}
std::optional<Image> photoEffectFade(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::fadeLook);
}
std::optional<Image> photoEffectProcess(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::processLook);
}
std::optional<Image> photoEffectTransfer(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::transferLook);
}
// Runs on the photo-effect program too, so a change to that kernel also affects the X-ray.
std::optional<Image> xRay(const FilterValues& v)
{
    return colorFilters::applyLook(v, colorFilters::xRayLook);
}

} // namespace build

} // namespace ravelmoss::image
