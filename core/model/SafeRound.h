#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ravelmoss {

// Rounds half away from zero to a signed 64-bit integer. Values from a
// project file are not trusted: a NaN gives 0 and values beyond the integer
// range saturate instead of reaching an undefined conversion.
inline std::int64_t roundToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (rounded < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// Truncates toward zero, with the same guards as `roundToInt64`.
inline std::int64_t truncateToInt64(double value)
{
    return roundToInt64(std::trunc(value));
}

} // namespace ravelmoss
