/*
 * Looks up built-in image filters by name, fills in their inputs and calls their build functions
 * to get an image. Each route ends in applyFilter: the Filter class gathers checked arguments
 * first, while the typed functions wrap their parameters in keyed arguments. What a caller gets
 * when a filter yields nothing depends on the wrapper: the input picture, the background, or an
 * empty optional. Wrong names still throw through each of these wrappers, since the fallbacks
 * replace a missing result and not an exception. At static initialisation the last part registers
 * a small demonstration of each catalogue entry, so the catalogue has to be usable before main
 * runs.
 */
#include "platform/image/filters/Filters.h"

#include "platform/image/filters/internal/FilterSupport.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace ravelmoss::image {

namespace {

// Finds the catalogue entry or throws, so callers get a reference they can use without a null
// check. The reference is to the catalogue's own entry, which is why Filter::named can keep a view
// of its name.
const FilterDescription& namedFilter(std::string_view name)
{
    const FilterDescription* filter = findFilter(name);
    // An entry with no build function counts as missing too; this is what lets applyFilter call
    // filter.build without testing it.
    if (!filter || !filter->build)
        throw std::logic_error("no built-in filter is named " + std::string(name));
    return *filter;
}

} // namespace

// Starts a fresh set of values from the filter's description, lays the given arguments over it in
// order, then hands the set to the build function. Nothing is kept between calls, so one call's
// inputs cannot leak into the next.
std::optional<Image> applyFilter(std::string_view name, std::span<const FilterArgument> arguments)
{
    const FilterDescription& filter = namedFilter(name);
    FilterValues values(filter);
    for (const auto& argument : arguments)
        values.set(argument.key, argument.value);
    return filter.build(values);
}

// Lets callers write the arguments in braces. The list's storage lives until the caller's full
// expression ends, so the span stays valid throughout this call.
std::optional<Image> applyFilter(std::string_view name, std::initializer_list<FilterArgument> arguments)
{
    // The span has to be spelled out: passing the list itself would pick this same overload again
    // and recurse without end.
    return applyFilter(name, std::span<const FilterArgument>(arguments.begin(), arguments.size()));
}

// Keeps the catalogue's spelling of the name and not the caller's view, since name_ owns no text
// and the caller's string may be a temporary.
Filter Filter::named(std::string_view name)
{
    return Filter(namedFilter(name).name);
}

// Checks the pair against the filter, then replaces the stored argument with that key or adds a
// new one. Setting "inputRadius" to 3 and later to 5 leaves one entry holding 5, so arguments_ has
// at most one entry per key.
void Filter::setValue(std::string_view key, FilterValue value)
{
    // A scratch set used for checking and thrown away afterwards. It comes before any change to
    // arguments_, so a throw for a bad key or value leaves the filter as it was.
    FilterValues check(namedFilter(name_));
    // The view that set returns is what gets stored, as the caller's key may not outlive this
    // call. The value is not moved here because it is still needed for arguments_ below.
    const std::string_view stable = check.set(key, value);
    for (auto& argument : arguments_) {
        if (argument.key == stable) {
            argument.value = std::move(value);
            return;
        }
    }
    arguments_.push_back({stable, std::move(value)});
}

// Runs the filter afresh from the stored arguments and changes nothing in the object, so inputs
// can be altered and the output taken again.
std::optional<Image> Filter::outputImage() const
{
    return applyFilter(name_, arguments_);
}

namespace {

// A filter of a picture; the picture itself when the filter cannot run.
Image orInput(const Image& image, std::string_view name, std::initializer_list<FilterArgument> rest)
{
    // An initializer_list cannot be extended, so the picture and the other arguments are gathered
    // in a vector. Callers must leave "inputImage" out of rest, as it is supplied here.
    std::vector<FilterArgument> arguments{{"inputImage", image}};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return applyFilter(name, arguments).value_or(image);
}

// Falls back to the background and not the image: when the blend cannot run, the new layer is
// dropped and what lay beneath it stays visible.
Image composited(std::string_view name, const Image& image, const Image& background)
{
    return applyFilter(name, {{"inputImage", image}, {"inputBackgroundImage", background}}).value_or(background);
}

// Packs a rectangle as x, y, width, height. The builds of roundedRectangleGenerator and
// areaAverage read components 0 to 3 back in that order, so both ends must agree.
FilterVector vector(const Rect& r)
{
    return {r.x, r.y, r.width, r.height};
}

} // namespace

// Each output channel has its own vector and the bias is added as a fifth. A default
// ColorMatrixVectors holds identity rows and a zero bias, so callers need to set just the rows
// they want changed.
Image colorMatrix(const Image& image, const ColorMatrixVectors& m)
{
    return orInput(image, "ColorMatrix",
                   {{"inputRVector", m.r}, {"inputGVector", m.g}, {"inputBVector", m.b}, {"inputAVector", m.a},
                    {"inputBiasVector", m.bias}});
}

Image colorClamp(const Image& image, FilterVector minimum, FilterVector maximum)
{
    return orInput(image, "ColorClamp", {{"inputMinComponents", minimum}, {"inputMaxComponents", maximum}});
}

Image colorControls(const Image& image, double saturation, double brightness, double contrast)
{
    return orInput(image, "ColorControls",
                   {{"inputSaturation", saturation}, {"inputBrightness", brightness}, {"inputContrast", contrast}});
}

Image exposureAdjust(const Image& image, double ev)
{
    return orInput(image, "ExposureAdjust", {{"inputEV", ev}});
}

Image gammaAdjust(const Image& image, double power)
{
    return orInput(image, "GammaAdjust", {{"inputPower", power}});
}

Image hueAdjust(const Image& image, double angle)
{
    return orInput(image, "HueAdjust", {{"inputAngle", angle}});
}

Image colorMonochrome(const Image& image, Color color, double intensity)
{
    return orInput(image, "ColorMonochrome", {{"inputColor", color}, {"inputIntensity", intensity}});
}

Image sepiaTone(const Image& image, double intensity)
{
    return orInput(image, "SepiaTone", {{"inputIntensity", intensity}});
}

// Has no settings, so orInput adds nothing to the picture itself.
Image colorInvert(const Image& image)
{
    return orInput(image, "ColorInvert", {});
}

// The array index is the number in the key, so the points must be given in the order the curve
// numbers them, p[0] for "inputPoint0" up to p[4] for "inputPoint4".
Image toneCurve(const Image& image, const std::array<FilterVector, 5>& p)
{
    return orInput(image, "ToneCurve",
                   {{"inputPoint0", p[0]}, {"inputPoint1", p[1]}, {"inputPoint2", p[2]}, {"inputPoint3", p[3]},
                    {"inputPoint4", p[4]}});
}

Image gaussianBlur(const Image& image, double radius)
{
    return orInput(image, "GaussianBlur", {{"inputRadius", radius}});
}

Image motionBlur(const Image& image, double radius, double angle)
{
    return orInput(image, "MotionBlur", {{"inputRadius", radius}, {"inputAngle", angle}});
}

Image zoomBlur(const Image& image, FilterVector centre, double amount)
{
    return orInput(image, "ZoomBlur", {{"inputCenter", centre}, {"inputAmount", amount}});
}

Image bloom(const Image& image, double radius, double intensity)
{
    return orInput(image, "Bloom", {{"inputRadius", radius}, {"inputIntensity", intensity}});
}

Image morphologyMaximum(const Image& image, double radius)
{
    return orInput(image, "MorphologyMaximum", {{"inputRadius", radius}});
}

Image morphologyMinimum(const Image& image, double radius)
{
    return orInput(image, "MorphologyMinimum", {{"inputRadius", radius}});
}

Image lanczosScaleTransform(const Image& image, double scale, double aspectRatio)
{
    return orInput(image, "LanczosScaleTransform", {{"inputScale", scale}, {"inputAspectRatio", aspectRatio}});
}

Image bokehBlur(const Image& image, double radius, double ringAmount, double ringSize, double softness)
{
    return orInput(image, "BokehBlur",
                   {{"inputRadius", radius}, {"inputRingAmount", ringAmount}, {"inputRingSize", ringSize},
                    {"inputSoftness", softness}});
}

// If the blur cannot run the sharp image comes back; the mask is an input and does not appear as a
// result.
Image maskedVariableBlur(const Image& image, const Image& mask, double radius)
{
    return orInput(image, "MaskedVariableBlur", {{"inputMask", mask}, {"inputRadius", radius}});
}

Image pixellate(const Image& image, FilterVector centre, double scale)
{
    return orInput(image, "Pixellate", {{"inputCenter", centre}, {"inputScale", scale}});
}

Image twirlDistortion(const Image& image, FilterVector centre, double radius, double angle)
{
    return orInput(image, "TwirlDistortion", {{"inputCenter", centre}, {"inputRadius", radius}, {"inputAngle", angle}});
}

Image vignetteEffect(const Image& image, FilterVector centre, double radius, double intensity, double falloff)
{
    return orInput(image, "VignetteEffect",
                   {{"inputCenter", centre}, {"inputRadius", radius}, {"inputIntensity", intensity},
                    {"inputFalloff", falloff}});
}

// Returns an optional where the other picture filters fall back to their input, because an
// unwarped picture would sit in the wrong place. The caller has to decide what to draw instead.
// Corners travel by key, so their order here need not match the order the build function uses.
std::optional<Image> perspectiveTransform(const Image& image, FilterVector topLeft, FilterVector topRight,
                                          FilterVector bottomRight, FilterVector bottomLeft)
{
    return applyFilter("PerspectiveTransform", {{"inputImage", image},
                                                {"inputTopLeft", topLeft},
                                                {"inputTopRight", topRight},
                                                {"inputBottomRight", bottomRight},
                                                {"inputBottomLeft", bottomLeft}});
}

Image sourceOverCompositing(const Image& image, const Image& background)
{
    return composited("SourceOverCompositing", image, background);
}

Image sourceInCompositing(const Image& image, const Image& background)
{
    return composited("SourceInCompositing", image, background);
}

Image sourceOutCompositing(const Image& image, const Image& background)
{
    return composited("SourceOutCompositing", image, background);
}

Image additionCompositing(const Image& image, const Image& background)
{
    return composited("AdditionCompositing", image, background);
}

Image maximumCompositing(const Image& image, const Image& background)
{
    return composited("MaximumCompositing", image, background);
}

Image multiplyCompositing(const Image& image, const Image& background)
{
    return composited("MultiplyCompositing", image, background);
}

Image screenBlendMode(const Image& image, const Image& background)
{
    return composited("ScreenBlendMode", image, background);
}

Image overlayBlendMode(const Image& image, const Image& background)
{
    return composited("OverlayBlendMode", image, background);
}

Image subtractBlendMode(const Image& image, const Image& background)
{
    return composited("SubtractBlendMode", image, background);
}

// Needs a third image, so it cannot go through composited, but keeps the same rule of giving back
// the background.
Image blendWithMask(const Image& image, const Image& background, const Image& mask)
{
    return applyFilter("BlendWithMask",
                       {{"inputImage", image}, {"inputBackgroundImage", background}, {"inputMaskImage", mask}})
        .value_or(background);
}

Image blendWithAlphaMask(const Image& image, const Image& background, const Image& mask)
{
    return applyFilter("BlendWithAlphaMask",
                       {{"inputImage", image}, {"inputBackgroundImage", background}, {"inputMaskImage", mask}})
        .value_or(background);
}

// A generator has no input picture to fall back on, so the missing result is passed on to the
// caller.
std::optional<Image> linearGradient(FilterVector point0, FilterVector point1, Color color0, Color color1)
{
    return applyFilter("LinearGradient", {{"inputPoint0", point0},
                                          {"inputPoint1", point1},
                                          {"inputColor0", color0},
                                          {"inputColor1", color1}});
}

// Takes the same keys as linearGradient; the filter name alone selects the smoothed variant.
std::optional<Image> smoothLinearGradient(FilterVector point0, FilterVector point1, Color color0, Color color1)
{
    return applyFilter("SmoothLinearGradient", {{"inputPoint0", point0},
                                                {"inputPoint1", point1},
                                                {"inputColor0", color0},
                                                {"inputColor1", color1}});
}

std::optional<Image> radialGradient(FilterVector centre, double radius0, double radius1, Color color0, Color color1)
{
    return applyFilter("RadialGradient", {{"inputCenter", centre},
                                          {"inputRadius0", radius0},
                                          {"inputRadius1", radius1},
                                          {"inputColor0", color0},
                                          {"inputColor1", color1}});
}

std::optional<Image> gaussianGradient(FilterVector centre, double radius, Color color0, Color color1)
{
    return applyFilter("GaussianGradient", {{"inputCenter", centre},
                                            {"inputRadius", radius},
                                            {"inputColor0", color0},
                                            {"inputColor1", color1}});
}

std::optional<Image> randomGenerator()
{
    return applyFilter("RandomGenerator", {});
}

std::optional<Image> stripesGenerator(FilterVector centre, Color color0, Color color1, double width, double sharpness)
{
    return applyFilter("StripesGenerator", {{"inputCenter", centre},
                                            {"inputColor0", color0},
                                            {"inputColor1", color1},
                                            {"inputWidth", width},
                                            {"inputSharpness", sharpness}});
}

// The rectangle travels as a vector in "inputExtent". An empty rectangle gives an empty image and
// not a missing one, so callers cannot use the optional to detect it.
std::optional<Image> roundedRectangleGenerator(const Rect& rect, double radius, Color color)
{
    return applyFilter("RoundedRectangleGenerator",
                       {{"inputExtent", vector(rect)}, {"inputRadius", radius}, {"inputColor", color}});
}

// Gives nothing for an empty rectangle as well as for a filter that cannot run, so the result has
// to be tested before use.
std::optional<Image> areaAverage(const Image& image, const Rect& rect)
{
    return applyFilter("AreaAverage", {{"inputImage", image}, {"inputExtent", vector(rect)}});
}

namespace {

// Every filter shown at work for the test that renders each registered
// filter: its defaults, with sizes fit for a small picture, every image
// input given the test picture (a mask or background moved a little).
std::vector<FilterArgument> demonstration(const FilterDescription& filter, const Image& input)
{
    std::vector<FilterArgument> arguments;
    // Inputs that match no branch are left out and so keep their defaults. The order of the tests
    // matters: image inputs are caught by kind before any test on the key.
    for (const auto& row : filter.inputs) {
        if (row.kind == FilterInputKind::image) {
            arguments.push_back({row.key, row.key == "inputImage" ? input
                                                                   : input.transformed(AffineTransform::translation(7, 3))});
        } else if (row.key == "inputCenter") {
            // The middle of a 64 x 36 picture.
            arguments.push_back({row.key, FilterVector{32, 18, 0, 0}});
        } else if (row.key == "inputExtent") {
            // An infinite picture has no rectangle to ask for, so the 64 x 36 frame stands in. A
            // finite one is cut to that frame: 100 x 20 at the origin becomes 64 x 20.
            const Rect r = input.extent().isInfinite() ? Rect{0, 0, 64, 36} : input.extent().rect();
            arguments.push_back({row.key, vector(r.intersection(Rect{0, 0, 64, 36}))});
        } else if (row.kind == FilterInputKind::scalar && row.key.find("Radius") != std::string_view::npos) {
            // Small enough for the picture, large enough that the program runs.
            arguments.push_back({row.key, std::clamp(row.defaultValue[0], 3.0, 6.0)});
        } else if (row.key == "inputScale" && filter.name == "LanczosScaleTransform") {
            // Half size, so that the scaling shows; "inputScale" of other filters keeps its
            // default.
            arguments.push_back({row.key, 0.5});
        } else if (row.kind == FilterInputKind::data) {
            // A 2 x 2 x 2 cube that swaps red and blue.
            auto cube = std::make_shared<std::vector<float>>();
            // Red varies fastest, then green, then blue, four floats an entry. The second entry is
            // r = 1, g = 0, b = 0 and stores 0, 0, 1, 1, so pure red comes out pure blue. Eight
            // entries make 32 floats.
            for (int b = 0; b < 2; ++b)
                for (int g = 0; g < 2; ++g)
                    for (int r = 0; r < 2; ++r)
                        cube->insert(cube->end(), {float(b), float(g), float(r), 1.0f});
            arguments.push_back({row.key, FilterData(cube)});
        }
    }
    // No branch above sets this key, so it is added by hand. It has to match the side of the cube
    // built there, 2.
    if (filter.name == "ColorCubeWithColorSpace")
        arguments.push_back({"inputCubeDimension", 2.0});
    return arguments;
}

// Makes one registration for each catalogue entry. They are held by unique_ptr, so their addresses
// stay put while the vector grows.
std::vector<std::unique_ptr<FilterRegistration>> registerAll()
{
    std::vector<std::unique_ptr<FilterRegistration>> all;
    for (const auto& filter : filterCatalog()) {
        // The callback runs long after this loop, so it holds a pointer to the catalogue's entry,
        // which must outlive the registrations.
        const FilterDescription* row = &filter;
        all.push_back(std::make_unique<FilterRegistration>(std::string(filter.name), [row](const Image& input) {
            // Arguments are built at each call because they depend on the picture given. If the
            // filter yields nothing the input is drawn, so a missing program does not leave the
            // demonstration without a picture.
            const auto arguments = demonstration(*row, input);
            return applyFilter(row->name, arguments).value_or(input);
        }));
    }
    return all;
}

// Exists for its side effect at start-up and to keep the registrations alive until the program
// ends.
const auto registrations = registerAll();

} // namespace

} // namespace ravelmoss::image
