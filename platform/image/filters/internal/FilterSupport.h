#pragma once

// What the built-in filters share: the inputs as a filter sees them, the
// programs, and small helpers on extents. Not for use outside the filters.

#include "platform/image/Kernel.h"
#include "platform/image/filters/FilterCatalog.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossImageSources.h"

#include <string>
#include <utility>
#include <vector>

namespace ravelmoss::image {

// The inputs of one application of a filter: what the caller set, checked
// against the filter's row, with the row's defaults for the rest.
class FilterValues {
public:
    explicit FilterValues(const FilterDescription& filter) : filter_(&filter) {}

    // Sets an input; returns the catalogue's own text of its key. A key the
    // filter does not have, or a value of another kind, is a programming
    // error: std::logic_error.
    std::string_view set(std::string_view key, const FilterValue& value);

    const FilterDescription& filter() const { return *filter_; }
    double scalar(std::string_view key) const;
    FilterVector vector(std::string_view key) const;
    Color colour(std::string_view key) const;
    // Each accessor takes a key of the filter's of its own kind; anything
    // else is a programming error (std::logic_error).
    // Null when no image was given for the key.
    const Image* image(std::string_view key) const;
    FilterData data(std::string_view key) const;

private:
    const FilterValue* given(std::string_view key) const;
    const FilterInput& input(std::string_view key, FilterInputKind kind) const;

    const FilterDescription* filter_;
    std::vector<std::pair<std::string_view, FilterValue>> values_;
};

// One filter program: our shared helpers followed by the filter's own file.
// It compiles on first use.
class FilterProgram {
public:
    FilterProgram(KernelKind kind, std::string name, std::string_view file, KernelOptions options = {});
    const Kernel& kernel() const { return kernel_; }
    std::optional<Image> apply(const Extent& extent, const std::vector<KernelArgument>& arguments,
                               RegionOfInterest roi = {}) const
    {
        return kernel_.apply(extent, arguments, std::move(roi));
    }

private:
    std::string source_;
    Kernel kernel_;
};

// Filter programs are declared at namespace scope, like every kernel, so
// that each registers itself when the library is loaded and the check that
// compiles every registered kernel sees it; the embedded sources it copies
// are a table made at compile time, there before any object is constructed.

// The extent grown by dx on the left and right and dy below and above;
// infinite sides stay infinite.
Extent grown(const Extent& extent, double dx, double dy);
Rect grown(const Rect& rect, double dx, double dy);
Vec2 vec2(const FilterVector& v);
Vec4 vec4(const FilterVector& v);
// Premultiplied, as programs take colours.
Vec4 premultipliedVec4(const Color& c);
// The picture the filter works on (`inputImage`); null when none was given.
inline const Image* input(const FilterValues& v)
{
    return v.image("inputImage");
}

// The builders, one per row of the catalogue.
namespace build {
#define RAVELMOSS_FILTER(name) std::optional<Image> name(const FilterValues&);
RAVELMOSS_FILTER(colorMatrix)
RAVELMOSS_FILTER(colorClamp)
RAVELMOSS_FILTER(colorControls)
RAVELMOSS_FILTER(exposureAdjust)
RAVELMOSS_FILTER(gammaAdjust)
RAVELMOSS_FILTER(hueAdjust)
RAVELMOSS_FILTER(temperatureAndTint)
RAVELMOSS_FILTER(vibrance)
RAVELMOSS_FILTER(highlightShadowAdjust)
RAVELMOSS_FILTER(colorMonochrome)
RAVELMOSS_FILTER(sepiaTone)
RAVELMOSS_FILTER(colorPosterize)
RAVELMOSS_FILTER(colorInvert)
RAVELMOSS_FILTER(toneCurve)
RAVELMOSS_FILTER(colorMap)
RAVELMOSS_FILTER(colorCubeWithColorSpace)
RAVELMOSS_FILTER(photoEffectMono)
RAVELMOSS_FILTER(photoEffectNoir)
RAVELMOSS_FILTER(photoEffectTonal)
RAVELMOSS_FILTER(photoEffectChrome)
RAVELMOSS_FILTER(photoEffectInstant)
RAVELMOSS_FILTER(photoEffectFade)
RAVELMOSS_FILTER(photoEffectProcess)
RAVELMOSS_FILTER(photoEffectTransfer)
RAVELMOSS_FILTER(xRay)
RAVELMOSS_FILTER(gaussianBlur)
RAVELMOSS_FILTER(zoomBlur)
RAVELMOSS_FILTER(motionBlur)
RAVELMOSS_FILTER(bokehBlur)
RAVELMOSS_FILTER(maskedVariableBlur)
RAVELMOSS_FILTER(sharpenLuminance)
RAVELMOSS_FILTER(bloom)
RAVELMOSS_FILTER(gloom)
RAVELMOSS_FILTER(morphologyMaximum)
RAVELMOSS_FILTER(morphologyMinimum)
RAVELMOSS_FILTER(comicEffect)
RAVELMOSS_FILTER(pixellate)
RAVELMOSS_FILTER(hexagonalPixellate)
RAVELMOSS_FILTER(crystallize)
RAVELMOSS_FILTER(pointillize)
RAVELMOSS_FILTER(edges)
RAVELMOSS_FILTER(cmykHalftone)
RAVELMOSS_FILTER(dotScreen)
RAVELMOSS_FILTER(vignetteEffect)
RAVELMOSS_FILTER(vignette)
RAVELMOSS_FILTER(twirlDistortion)
RAVELMOSS_FILTER(bumpDistortion)
RAVELMOSS_FILTER(kaleidoscope)
RAVELMOSS_FILTER(perspectiveTransform)
RAVELMOSS_FILTER(lanczosScaleTransform)
RAVELMOSS_FILTER(sourceOverCompositing)
RAVELMOSS_FILTER(sourceInCompositing)
RAVELMOSS_FILTER(sourceOutCompositing)
RAVELMOSS_FILTER(additionCompositing)
RAVELMOSS_FILTER(maximumCompositing)
RAVELMOSS_FILTER(multiplyCompositing)
RAVELMOSS_FILTER(screenBlendMode)
RAVELMOSS_FILTER(overlayBlendMode)
RAVELMOSS_FILTER(subtractBlendMode)
RAVELMOSS_FILTER(blendWithMask)
RAVELMOSS_FILTER(blendWithAlphaMask)
RAVELMOSS_FILTER(randomGenerator)
RAVELMOSS_FILTER(stripesGenerator)
RAVELMOSS_FILTER(roundedRectangleGenerator)
RAVELMOSS_FILTER(linearGradient)
RAVELMOSS_FILTER(smoothLinearGradient)
RAVELMOSS_FILTER(radialGradient)
RAVELMOSS_FILTER(gaussianGradient)
RAVELMOSS_FILTER(areaAverage)
RAVELMOSS_FILTER(copyMachineTransition)
RAVELMOSS_FILTER(barsSwipeTransition)
RAVELMOSS_FILTER(pageCurlTransition)
RAVELMOSS_FILTER(rippleTransition)
RAVELMOSS_FILTER(swipeTransition)
#undef RAVELMOSS_FILTER
} // namespace build

} // namespace ravelmoss::image
