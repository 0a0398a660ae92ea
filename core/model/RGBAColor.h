#pragma once

#include "core/model/JSONCodec.h"

#include <cstddef>
#include <functional>

namespace ravelmoss {

// A colour in the sRGB colour space, four components nominally 0…1. Nothing
// is clamped: the value holds what it was given.
struct RGBAColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static constexpr RGBAColor white() { return {1, 1, 1, 1}; }
    static constexpr RGBAColor black() { return {0, 0, 0, 1}; }

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

void toJSON(JSONObjectWriter& out, const RGBAColor& color);
void fromJSON(const JSONObjectReader& in, RGBAColor& color);

} // namespace ravelmoss

// Equal colours hash alike (a negative zero hashes as zero).
template <>
struct std::hash<ravelmoss::RGBAColor> {
    std::size_t operator()(const ravelmoss::RGBAColor& color) const noexcept;
};
