#include "platform/image/filters/internal/FilterSupport.h"

#include "platform/image/filters/FilterFormulas.h"

#include <cmath>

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

// The filters carry their own helpers and need none of the noise prelude.
KernelOptions withoutPrelude(KernelOptions options)
{
    options.prelude = false;
    return options;
}

} // namespace

bool FilterValues::set(std::string_view key, const FilterValue& value)
{
    const FilterInput* row = findInput(*filter_, key);
    if (!row || !fitsKind(row->kind, value))
        return false;
    for (auto& entry : values_) {
        if (entry.first == row->key) {
            entry.second = value;
            return true;
        }
    }
    values_.emplace_back(row->key, value);
    return true;
}

const FilterValue* FilterValues::given(std::string_view key) const
{
    for (const auto& entry : values_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const FilterInput& FilterValues::input(std::string_view key) const
{
    // Builders ask only for their own keys; a typo is a programming error
    // that the catalogue tests catch, so fall back to a neutral row.
    static constexpr FilterInput none{"", FilterInputKind::scalar, {}, 0, 0, ""};
    const FilterInput* row = findInput(*filter_, key);
    return row ? *row : none;
}

double FilterValues::scalar(std::string_view key) const
{
    const FilterInput& row = input(key);
    const FilterValue* value = given(key);
    return sanitisedScalar(row, value ? std::get<double>(*value) : row.defaultValue[0]);
}

FilterVector FilterValues::vector(std::string_view key) const
{
    const FilterInput& row = input(key);
    const FilterValue* value = given(key);
    if (!value)
        return row.defaultValue;
    FilterVector v = std::get<FilterVector>(*value);
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i]))
            v[i] = row.defaultValue[i];
    return v;
}

Color FilterValues::colour(std::string_view key) const
{
    const FilterInput& row = input(key);
    const FilterValue* value = given(key);
    const auto& d = row.defaultValue;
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
    const FilterValue* value = given(key);
    return value ? &std::get<Image>(*value) : nullptr;
}

FilterData FilterValues::data(std::string_view key) const
{
    const FilterValue* value = given(key);
    return value ? std::get<FilterData>(*value) : FilterData{};
}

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
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

Color colorFromSRGB(double red, double green, double blue, double alpha)
{
    return {float(formulas::srgbToLinear(red)), float(formulas::srgbToLinear(green)),
            float(formulas::srgbToLinear(blue)), float(alpha)};
}

} // namespace ravelmoss::image
