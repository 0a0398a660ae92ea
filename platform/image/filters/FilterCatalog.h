#pragma once

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace ravelmoss::image {

class Image;
class FilterValues;

// The built-in filters, one row each: the name callers use, every input with
// its default and the range it is clamped to, and the rules for the output's
// extent and for the part of each input image a render reads. The table is
// the documentation of the library; the programs live beside it, one .glsl
// file per filter.

enum class FilterCategory {
    colour,
    blur,
    stylise,
    distortion,
    compositing,
    generator,
    reduction,
    transition,
};

enum class FilterInputKind {
    image,   // an Image
    scalar,  // a number
    vector,  // 2 to 4 numbers: points, vectors, rectangles (x, y, width, height)
    colour,  // a working-space Color (linear, not premultiplied); defaults below are sRGB-encoded
    data,    // an array of floats (a colour cube)
};

struct FilterInput {
    std::string_view key;
    FilterInputKind kind;
    // Default value: a scalar in [0], a vector or colour in its components.
    std::array<double, 4> defaultValue{};
    // A scalar outside this range is clamped into it; a NaN or infinite
    // number takes the default. Vectors and colours are not clamped, but a
    // component that is not finite takes the default's component.
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    std::string_view meaning;
};

struct FilterDescription {
    std::string_view name;
    FilterCategory category;
    std::span<const FilterInput> inputs;
    std::string_view summary;
    std::string_view extent;          // the output's extent, from the inputs'
    std::string_view regionOfInterest;  // what of each input image a requested rectangle reads
    // Builds the recipe from the inputs (made safe, defaults filled in).
    std::optional<Image> (*build)(const FilterValues&) = nullptr;
};

// Every built-in filter, in the order of the categories above.
std::span<const FilterDescription> filterCatalog();

// The row of a filter by name, or null for a name no filter has.
const FilterDescription* findFilter(std::string_view name);

// The row of an input of a filter by key, or null.
const FilterInput* findInput(const FilterDescription& filter, std::string_view key);

// A scalar input made safe: a NaN or infinity gives the default, anything
// else is clamped into the input's range.
double sanitisedScalar(const FilterInput& input, double value);

} // namespace ravelmoss::image
