#pragma once

// The built-in filters: named image filters with the inputs, defaults and
// meaning listed in FilterCatalog.cpp, each one our own GLSL program.
//
// Two ways in:
// - by name, for dispatchers that read a table of filters:
//       applyFilter("ColorControls", {{"inputImage", picture}, {"inputSaturation", 0.0}})
//   Inputs not given keep their defaults. The result is nothing when a
//   required image is missing or the filter's program is unavailable (no
//   GPU, or it failed to compile). An unknown name, an unknown key or a value
//   of the wrong kind is a programming error: std::logic_error.
// - typed functions for the filters the renderers call most. Filters of a
//   picture give the picture back unchanged when they cannot run;
//   generators give nothing.
//
// Numbers are made safe before use: NaN or infinity takes the input's
// default, and each number is clamped into the range its row gives (so a
// negative radius is 0 and a blur of radius 0 is the picture itself).
// Colours are working-space colours (linear light, not premultiplied); a
// colour written as sRGB values converts with `colorFromSRGB`.

#include "platform/image/Image.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace ravelmoss::image {

// Points, vectors and rectangles (x, y, width, height); unused components 0.
using FilterVector = std::array<double, 4>;
using FilterData = std::shared_ptr<const std::vector<float>>;
using FilterValue = std::variant<double, FilterVector, Color, Image, FilterData>;

struct FilterArgument {
    std::string_view key;
    FilterValue value;
};

std::optional<Image> applyFilter(std::string_view name, std::span<const FilterArgument> arguments);

// A filter made by name whose inputs are set one by one before its output is
// taken, for callers that configure a filter in one place and run it in
// another (a transition's time is set last).
class Filter {
public:
    // A name no filter has is a programming error: std::logic_error.
    static Filter named(std::string_view name);

    std::string_view name() const { return name_; }
    // A key the filter does not have, or a value of another kind, is a
    // programming error: std::logic_error, changing nothing.
    void setValue(std::string_view key, FilterValue value);
    // The recipe with the inputs set so far (the rest at their defaults), or
    // nothing as for applyFilter.
    std::optional<Image> outputImage() const;

private:
    explicit Filter(std::string_view name) : name_(name) {}
    std::string_view name_;  // the catalogue's own text, which lives as long as the program
    std::vector<FilterArgument> arguments_;
};
std::optional<Image> applyFilter(std::string_view name, std::initializer_list<FilterArgument> arguments);

// A colour written with sRGB-encoded components (extended: the curve is
// mirrored below 0 and continues above 1) in the working space.
Color colorFromSRGB(double red, double green, double blue, double alpha = 1);

// Colour -------------------------------------------------------------------

struct ColorMatrixVectors {
    FilterVector r{1, 0, 0, 0}, g{0, 1, 0, 0}, b{0, 0, 1, 0}, a{0, 0, 0, 1}, bias{0, 0, 0, 0};
};
Image colorMatrix(const Image& image, const ColorMatrixVectors& vectors);
Image colorClamp(const Image& image, FilterVector minimum = {0, 0, 0, 0}, FilterVector maximum = {1, 1, 1, 1});
Image colorControls(const Image& image, double saturation = 1, double brightness = 0, double contrast = 1);
Image exposureAdjust(const Image& image, double ev);
Image gammaAdjust(const Image& image, double power);
Image hueAdjust(const Image& image, double angle);
Image colorMonochrome(const Image& image, Color color, double intensity = 1);
Image sepiaTone(const Image& image, double intensity = 1);
Image colorInvert(const Image& image);
Image toneCurve(const Image& image, const std::array<FilterVector, 5>& points);

// Blur and resampling ------------------------------------------------------

// A Gaussian whose standard deviation is `radius` pixels. The extent grows
// by 3 radius; large radii work at reduced resolution.
Image gaussianBlur(const Image& image, double radius);
// The same for light that is smooth by nature (glows, blooms): worked out
// one halving further down, a quarter of the reads, within a percent or two
// of the full-size Gaussian once enlarged. The image itself when it cannot
// be blurred.
Image glowBlur(const Image& image, double radius);
Image motionBlur(const Image& image, double radius, double angle);
Image zoomBlur(const Image& image, FilterVector centre, double amount);
// The zoom blur of `image`, its alpha scaled by `weight`, laid over `under`:
// the same as the zoom blur of that mix, without a full-size pass that
// mixes them first when the streaks are long. `under` when it cannot be
// drawn.
Image zoomBlurOver(const Image& image, const Image& under, double weight, FilterVector centre, double amount);
Image bloom(const Image& image, double radius, double intensity);
Image morphologyMaximum(const Image& image, double radius);
Image morphologyMinimum(const Image& image, double radius);
// Scaled about the origin by scale x aspectRatio across and scale up.
Image lanczosScaleTransform(const Image& image, double scale, double aspectRatio = 1);

Image bokehBlur(const Image& image, double radius, double ringAmount = 0, double ringSize = 0.1, double softness = 1);
// The blur's radius follows the mask's green: 0 sharp, 1 the full radius.
Image maskedVariableBlur(const Image& image, const Image& mask, double radius);

// Stylise and distort ------------------------------------------------------

Image pixellate(const Image& image, FilterVector centre, double scale);
Image twirlDistortion(const Image& image, FilterVector centre, double radius, double angle);
Image vignetteEffect(const Image& image, FilterVector centre, double radius, double intensity, double falloff = 0.5);
// The picture's extent mapped onto the quadrilateral; nothing when the
// quadrilateral is degenerate or the picture infinite.
std::optional<Image> perspectiveTransform(const Image& image, FilterVector topLeft, FilterVector topRight,
                                          FilterVector bottomRight, FilterVector bottomLeft);

// Compositing: `image` over `background` ---------------------------------

Image sourceOverCompositing(const Image& image, const Image& background);
Image sourceInCompositing(const Image& image, const Image& background);
Image sourceOutCompositing(const Image& image, const Image& background);
Image additionCompositing(const Image& image, const Image& background);
Image maximumCompositing(const Image& image, const Image& background);
Image multiplyCompositing(const Image& image, const Image& background);
Image screenBlendMode(const Image& image, const Image& background);
Image overlayBlendMode(const Image& image, const Image& background);
Image subtractBlendMode(const Image& image, const Image& background);
Image blendWithMask(const Image& image, const Image& background, const Image& mask);
Image blendWithAlphaMask(const Image& image, const Image& background, const Image& mask);

// Generators ---------------------------------------------------------------

std::optional<Image> linearGradient(FilterVector point0, FilterVector point1, Color color0, Color color1);
std::optional<Image> smoothLinearGradient(FilterVector point0, FilterVector point1, Color color0, Color color1);
std::optional<Image> radialGradient(FilterVector centre, double radius0, double radius1, Color color0, Color color1);
std::optional<Image> gaussianGradient(FilterVector centre, double radius, Color color0, Color color1);
std::optional<Image> randomGenerator();
std::optional<Image> stripesGenerator(FilterVector centre, Color color0, Color color1, double width,
                                      double sharpness = 1);
std::optional<Image> roundedRectangleGenerator(const Rect& rect, double radius, Color color);

// Reduction ----------------------------------------------------------------

// A one-pixel image at the rectangle's origin (rounded down) of the mean
// colour over the rectangle (whole pixels), computed in 32-bit float.
std::optional<Image> areaAverage(const Image& image, const Rect& rect);

} // namespace ravelmoss::image
