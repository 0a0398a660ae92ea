#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ravelmoss {

// Frame arithmetic that stays defined on values a damaged project file can
// hold. Converting a double to an integer is undefined in C++ when the value
// is NaN or outside the range, so every conversion goes through here: NaN
// gives 0 and values beyond the signed 64-bit range stop at its ends.
// Sums and products of frame counts saturate the same way.

constexpr std::int64_t maxFrame = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minFrame = std::numeric_limits<std::int64_t>::min();

// An already whole double as a frame count (NaN → 0, out of range → the nearest end).
inline std::int64_t clampedFrameCount(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole >= 9223372036854775808.0)
        return maxFrame;
    if (whole < -9223372036854775808.0)
        return minFrame;
    return static_cast<std::int64_t>(whole);
}

// Nearest whole number, halves away from zero (0.5 → 1, −0.5 → −1, 2.5 → 3).
inline std::int64_t roundedFrames(double value) { return clampedFrameCount(std::round(value)); }
inline std::int64_t flooredFrames(double value) { return clampedFrameCount(std::floor(value)); }
inline std::int64_t ceiledFrames(double value) { return clampedFrameCount(std::ceil(value)); }

inline std::int64_t addFrames(std::int64_t a, std::int64_t b)
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? maxFrame : minFrame;
    return sum;
}

inline std::int64_t subtractFrames(std::int64_t a, std::int64_t b)
{
    std::int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? maxFrame : minFrame;
    return difference;
}

inline std::int64_t multiplyFrames(std::int64_t a, std::int64_t b)
{
    std::int64_t product;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? minFrame : maxFrame;
    return product;
}

} // namespace ravelmoss
