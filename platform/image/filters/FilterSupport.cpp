/*
 * Checks and stores the values given for a filter's inputs, reads them back with defaults filled
 * in, and builds the kernel that draws the filter. A value's kind is checked against the filter's
 * input table when it is set, so the typed readers only have to confirm that the key is of the
 * kind they return. Wrong keys and kinds throw std::logic_error, while non-finite vector and
 * colour components are quietly replaced by the input's default. The conversions at the end turn
 * the values read into single-precision vectors and linear colours.
 */
#include "platform/image/filters/internal/FilterSupport.h"

#include "platform/image/filters/FilterFormulas.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace ravelmoss::image {

namespace {

bool fitsKind(FilterInputKind kind, const FilterValue& value)
{
    switch (kind) {
    case FilterInputKind::image:
        return std::holds_alternative<Image>(value);
    case FilterInputKind::scalar:
        return std::holds_alternative<double>(value);
    case FilterInputKind::vector:
        return std::holds_alternative<FilterVector>(value);
    case FilterInputKind::colour:
        return std::holds_alternative<Color>(value);
    case FilterInputKind::data:
        return std::holds_alternative<FilterData>(value);
    }
    return false;
}

std::string kindName(FilterInputKind kind)
{
    switch (kind) {
    case FilterInputKind::image: return "an image";
    case FilterInputKind::scalar: return "a number";
    case FilterInputKind::vector: return "a vector";
    case FilterInputKind::colour: return "a colour";
    case FilterInputKind::data: return "data";
    }
    return "?";
}

// In the order of FilterValue's alternatives.
std::string valueKindName(const FilterValue& value)
{
    // Indexed by the variant's own index: a new alternative in FilterValue needs its entry here at
    // the same position, or messages name the wrong kind or the read runs past the array.
    static const FilterInputKind kinds[] = {FilterInputKind::scalar, FilterInputKind::vector, FilterInputKind::colour,
                                            FilterInputKind::image, FilterInputKind::data};
    return kindName(kinds[value.index()]);
}

// The filters carry their own helpers and need none of the noise prelude.
KernelOptions withoutPrelude(KernelOptions options)
{
    options.prelude = false;
    return options;
}

} // namespace

std::string_view FilterValues::set(std::string_view key, const FilterValue& value)
{
    const FilterInput* row = findInput(*filter_, key);
    if (!row)
        throw std::logic_error(std::string(filter_->name) + " has no input " + std::string(key));
    if (!fitsKind(row->kind, value))
        throw std::logic_error(std::string(filter_->name) + "'s " + std::string(key) + " takes " + kindName(row->kind)
                               + ", given " + valueKindName(value));
    // Setting a key again replaces its value, so a key has at most one entry and given() can stop
    // at the first match.
    for (auto& entry : values_) {
        if (entry.first == row->key) {
            entry.second = value;
            return row->key;
        }
    }
    values_.emplace_back(row->key, value);
    return row->key;
}

// Null when the key was not set. The pointer leads into values_, so a later set() can change what
// it shows.
const FilterValue* FilterValues::given(std::string_view key) const
{
    for (const auto& entry : values_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const FilterInput& FilterValues::input(std::string_view key, FilterInputKind kind) const
{
    // Builders ask only for their own keys, each as its kind: anything else
    // is a typo in a builder.
    const FilterInput* row = findInput(*filter_, key);
    if (!row || row->kind != kind)
        throw std::logic_error(std::string(filter_->name) + " has no " + kindName(kind) + " input " + std::string(key));
    return *row;
}

double FilterValues::scalar(std::string_view key) const
{
    const FilterInput& row = input(key, FilterInputKind::scalar);
    const FilterValue* value = given(key);
    // std::get cannot meet another kind here: input() has confirmed the row is a scalar, and set()
    // stored only what fits the row.
    return sanitisedScalar(row, value ? std::get<double>(*value) : row.defaultValue[0]);
}

FilterVector FilterValues::vector(std::string_view key) const
{
    const FilterInput& row = input(key, FilterInputKind::vector);
    const FilterValue* value = given(key);
    if (!value)
        return row.defaultValue;
    // Components fall back one by one: (NaN, 5) with a default of (150, 150) gives (150, 5).
    FilterVector v = std::get<FilterVector>(*value);
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i]))
            v[i] = row.defaultValue[i];
    return v;
}

Color FilterValues::colour(std::string_view key) const
{
    const FilterInput& row = input(key, FilterInputKind::colour);
    const FilterValue* value = given(key);
    const auto& d = row.defaultValue;
    // Defaults are written sRGB-encoded and made linear here, 0.5 becoming about 0.214; a given
    // colour is taken as it is.
    const Color fallback = colorFromSRGB(d[0], d[1], d[2], d[3]);
    if (!value)
        return fallback;
    Color c = std::get<Color>(*value);
    if (!std::isfinite(c.r))
        c.r = fallback.r;
    if (!std::isfinite(c.g))
        c.g = fallback.g;
    if (!std::isfinite(c.b))
        c.b = fallback.b;
    if (!std::isfinite(c.a))
        c.a = fallback.a;
    return c;
}

const Image* FilterValues::image(std::string_view key) const
{
    // Called only for its check, which throws when the key is not an image input.
    input(key, FilterInputKind::image);
    const FilterValue* value = given(key);
    return value ? &std::get<Image>(*value) : nullptr;
}

FilterData FilterValues::data(std::string_view key) const
{
    input(key, FilterInputKind::data);
    const FilterValue* value = given(key);
    return value ? std::get<FilterData>(*value) : FilterData{};
}

// kernel_ is built from source_, so the class must declare source_ first: members are initialised
// in declaration order, whatever the order here.
FilterProgram::FilterProgram(KernelKind kind, std::string name, std::string_view file, KernelOptions options)
    : source_(std::string(embedded::RavelmossImageSources("platform/image/filters/FilterCommon.glsl")) + "\n" +
              std::string(embedded::RavelmossImageSources(file))),
      kernel_(kind, std::move(name), source_, withoutPrelude(std::move(options)))
{
}

Extent grown(const Extent& extent, double dx, double dy)
{
    if (extent.isEmpty())
        return extent;
    // The union of the extent shifted both ways: x from 0 to 10 with dx 2 gives -2 to 8 and 2 to
    // 12, together -2 to 12.
    return extent.transformed(AffineTransform::translation(-dx, -dy)).unionWith(extent.transformed(AffineTransform::translation(dx, dy)));
}

Rect grown(const Rect& rect, double dx, double dy)
{
    return {rect.x - dx, rect.y - dy, rect.width + 2 * dx, rect.height + 2 * dy};
}

Vec2 vec2(const FilterVector& v)
{
    return {float(v[0]), float(v[1])};
}

Vec4 vec4(const FilterVector& v)
{
    return {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
}

Vec4 premultipliedVec4(const Color& c)
{
    // Alpha multiplies the colour but stays itself: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

Color colorFromSRGB(double red, double green, double blue, double alpha)
{
    // Alpha is coverage, not light, so it skips the transfer function. The result is still
    // unpremultiplied.
    return {float(formulas::srgbToLinear(red)), float(formulas::srgbToLinear(green)),
            float(formulas::srgbToLinear(blue)), float(alpha)};
}

} // namespace ravelmoss::image
