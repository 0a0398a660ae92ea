/*
 * Calculates with rational times by widening to 128 bits, rounding at most once and narrowing back
 * at the end. Integer results go through divideRounded where a division is needed, then through
 * clampedTime, which turns what 64 bits cannot hold into an infinity. The non-numeric kinds are
 * settled before value or timescale is used, since their timescale is zero. Calculations with a
 * double argument round in floating point and check the 64-bit range themselves. Ranges rest on
 * the operators and ordering of Time and so inherit its rules for infinities.
 */
#include "base/Time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace ravelmoss {

namespace {

using Int128 = __int128;

// Held as Int128 so that clampedTime compares in 128 bits, before anything is narrowed.
constexpr Int128 int64Min = std::numeric_limits<std::int64_t>::min();
constexpr Int128 int64Max = std::numeric_limits<std::int64_t>::max();

// numerator / denominator rounded as asked; denominator > 0.
Int128 divideRounded(Int128 numerator, Int128 denominator, TimeRounding rounding)
{
    Int128 quotient = numerator / denominator; // truncates toward zero
    Int128 remainder = numerator % denominator;
    if (remainder == 0)
        return quotient;
    // The sign comes from the numerator because the quotient may have lost it: -1 / 3 truncates to
    // 0, yet rounding away from zero must give -1.
    const bool negative = numerator < 0;
    switch (rounding) {
    case TimeRounding::towardZero:
        return quotient;
    case TimeRounding::awayFromZero:
        return negative ? quotient - 1 : quotient + 1;
    case TimeRounding::towardNegativeInfinity:
        return negative ? quotient - 1 : quotient;
    case TimeRounding::towardPositiveInfinity:
        return negative ? quotient : quotient + 1;
    case TimeRounding::halfAwayFromZero:
        break;
    }
    // Compares twice the remainder with the denominator, which avoids a fraction: -3 / 2 leaves
    // quotient -1 and remainder -1, and 2 >= 2 moves the result to -2.
    const Int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice >= denominator)
        return negative ? quotient - 1 : quotient + 1;
    return quotient;
}

// A numeric time from a 128-bit value, or the infinity of its sign when the
// value does not fit 64 bits.
Time clampedTime(Int128 value, std::int32_t timescale)
{
    if (value > int64Max)
        return Time::positiveInfinity();
    if (value < int64Min)
        return Time::negativeInfinity();
    return Time(static_cast<std::int64_t>(value), timescale);
}

// Place of each kind in the ordering. The enum's own values cannot serve, as they put invalid
// first and negativeInfinity last.
int kindRank(Time::Kind kind)
{
    switch (kind) {
    case Time::Kind::negativeInfinity: return 0;
    case Time::Kind::numeric: return 1;
    case Time::Kind::indefinite: return 2;
    case Time::Kind::positiveInfinity: return 3;
    case Time::Kind::invalid: return 4;
    }
    return 4;
}

// The non-numeric result of a + b when at least one operand is not numeric.
Time addNonNumeric(const Time& a, const Time& b)
{
    // Invalid is tested first so that it wins over every other kind.
    if (!a.isValid() || !b.isValid())
        return Time::invalid();
    if ((a.isPositiveInfinity() && b.isNegativeInfinity()) || (a.isNegativeInfinity() && b.isPositiveInfinity()))
        return Time::invalid();
    if (a.isIndefinite() || b.isIndefinite())
        return Time::indefinite();
    // At least one operand is infinite here, and if both are they have the same sign, so either
    // may be returned.
    return a.isInfinite() ? a : b;
}

} // namespace

Time Time::fromSeconds(double seconds, std::int32_t timescale, TimeRounding rounding)
{
    if (timescale <= 0 || std::isnan(seconds))
        return Time::invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? Time::positiveInfinity() : Time::negativeInfinity();
    // For example, 0.0333 seconds at timescale 600 scales to 19.98 and rounds to 20 by default.
    const double scaled = seconds * timescale;
    double rounded;
    switch (rounding) {
    case TimeRounding::towardZero: rounded = std::trunc(scaled); break;
    case TimeRounding::awayFromZero: rounded = scaled < 0 ? std::floor(scaled) : std::ceil(scaled); break;
    case TimeRounding::towardNegativeInfinity: rounded = std::floor(scaled); break;
    case TimeRounding::towardPositiveInfinity: rounded = std::ceil(scaled); break;
    default: rounded = std::round(scaled); break;
    }
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(rounded < 9223372036854775808.0))
        return Time::positiveInfinity();
    // Strict, because -2^63 itself still fits in 64 bits.
    if (rounded < -9223372036854775808.0)
        return Time::negativeInfinity();
    return Time(static_cast<std::int64_t>(rounded), timescale);
}

double Time::seconds() const
{
    switch (kind_) {
    case Kind::numeric: return static_cast<double>(value_) / timescale_;
    case Kind::positiveInfinity: return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity: return -std::numeric_limits<double>::infinity();
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

Time Time::convertScale(std::int32_t timescale, TimeRounding rounding) const
{
    // Tested before the kind, so a bad timescale makes even an infinity invalid.
    if (timescale <= 0)
        return Time::invalid();
    if (!isNumeric())
        return *this;
    if (timescale == timescale_)
        return *this;
    // The product stays below 2^95, so it cannot overflow. 1001/30000 at timescale 600 is 600600 /
    // 30000 = 20.02, which rounds to 20/600.
    return clampedTime(divideRounded(Int128(value_) * timescale, timescale_, rounding), timescale);
}

Time operator+(const Time& a, const Time& b)
{
    if (!a.isNumeric() || !b.isNumeric())
        return addNonNumeric(a, b);
    if (a.timescale_ == b.timescale_)
        return clampedTime(Int128(a.value_) + b.value_, a.timescale_);
    // Taken in 64 bits, where the multiple of two 31-bit scales fits. For 1/24 + 1001/30000 it is
    // 30000, and the sum is 1250 + 1001 = 2251/30000, with no rounding.
    const std::int64_t common = std::lcm(std::int64_t(a.timescale_), std::int64_t(b.timescale_));
    if (common <= std::numeric_limits<std::int32_t>::max()) {
        const Int128 sum = Int128(a.value_) * (common / a.timescale_) + Int128(b.value_) * (common / b.timescale_);
        return clampedTime(sum, static_cast<std::int32_t>(common));
    }
    // No exact common timescale fits: sum exactly over the product of the
    // scales, then round once to the finer of the two.
    const std::int32_t target = std::max(a.timescale_, b.timescale_);
    const Int128 numerator = Int128(a.value_) * b.timescale_ + Int128(b.value_) * a.timescale_;
    const Int128 denominator = Int128(a.timescale_) * b.timescale_;
    // |numerator| < 2^95 and target < 2^31: the product fits 128 bits.
    return clampedTime(divideRounded(numerator * target, denominator, TimeRounding::halfAwayFromZero), target);
}

Time Time::operator-() const
{
    switch (kind_) {
    // Widened before negating, since the negative of the lowest 64-bit value does not fit and
    // becomes +infinity.
    case Kind::numeric: return clampedTime(-Int128(value_), timescale_);
    case Kind::positiveInfinity: return Time::negativeInfinity();
    case Kind::negativeInfinity: return Time::positiveInfinity();
    default: return *this;
    }
}

Time operator-(const Time& a, const Time& b)
{
    // Negation swaps the infinities, so +infinity minus +infinity adds opposite infinities and is
    // invalid.
    return a + (-b);
}

Time Time::multipliedByRatio(std::int64_t multiplier, std::int64_t divisor, TimeRounding rounding) const
{
    if (divisor == 0 || !isValid())
        return Time::invalid();
    const bool flips = (multiplier < 0) != (divisor < 0);
    if (isInfinite()) {
        // Zero times infinity has no defined value.
        if (multiplier == 0)
            return Time::invalid();
        return flips ? -*this : *this;
    }
    if (isIndefinite())
        return *this;
    Int128 numerator = Int128(value_) * multiplier;
    Int128 denominator = divisor;
    // divideRounded needs a positive denominator, so the sign moves to the numerator: 10 × 1 / -4
    // becomes -10 / 4 and rounds by default to -3.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return clampedTime(divideRounded(numerator, denominator, rounding), timescale_);
}

Time Time::multipliedBy(double factor) const
{
    if (!isValid() || std::isnan(factor))
        return Time::invalid();
    if (isIndefinite())
        return *this;
    if (isInfinite()) {
        if (factor == 0)
            return Time::invalid();
        return factor < 0 ? -*this : *this;
    }
    // The value passes through a double, so magnitudes above 2^53 may lose their lowest digits;
    // multipliedByRatio keeps them.
    const double product = std::round(static_cast<double>(value_) * factor);
    if (!(product < 9223372036854775808.0))
        return Time::positiveInfinity();
    if (product < -9223372036854775808.0)
        return Time::negativeInfinity();
    return Time(static_cast<std::int64_t>(product), timescale_);
}

std::strong_ordering operator<=>(const Time& a, const Time& b)
{
    if (!a.isNumeric() || !b.isNumeric())
        return kindRank(a.kind_) <=> kindRank(b.kind_);
    if (a.timescale_ == b.timescale_)
        return a.value_ <=> b.value_;
    // Cross-multiplying compares without division or rounding, and positive timescales keep the
    // direction: 1/2 against 2/4 compares 4 with 4.
    const Int128 left = Int128(a.value_) * b.timescale_;
    const Int128 right = Int128(b.value_) * a.timescale_;
    return left < right ? std::strong_ordering::less
        : left > right  ? std::strong_ordering::greater
                        : std::strong_ordering::equal;
}

std::string Time::description() const
{
    switch (kind_) {
    // Printed as stored, not reduced, so the equal times 1/2 and 2/4 read differently.
    case Kind::numeric: return std::to_string(value_) + "/" + std::to_string(timescale_);
    case Kind::indefinite: return "indefinite";
    case Kind::positiveInfinity: return "+infinity";
    case Kind::negativeInfinity: return "-infinity";
    case Kind::invalid: break;
    }
    return "invalid";
}

bool TimeRange::isValid() const
{
    // The ordering does the work for non-numeric durations: -infinity ranks below zero and fails,
    // while indefinite and +infinity rank above it and pass.
    return start.isValid() && duration.isValid() && duration >= Time::zero();
}

bool TimeRange::isEmpty() const
{
    return isValid() && duration == Time::zero();
}

bool TimeRange::contains(const Time& time) const
{
    // The end is excluded, so adjoining ranges never both claim their shared boundary.
    return isValid() && time.isValid() && start <= time && time < end();
}

bool TimeRange::contains(const TimeRange& other) const
{
    return isValid() && other.isValid() && start <= other.start && other.end() <= end();
}

TimeRange TimeRange::intersection(const TimeRange& other) const
{
    if (!isValid() || !other.isValid())
        return TimeRange::invalid();
    const Time from = Time::max(start, other.start);
    const Time to = Time::min(end(), other.end());
    // Ranges that merely touch, such as [0, 1) and [1, 2), have from equal to to and give zero(),
    // which starts at time zero and not at the point of contact.
    if (!(from < to))
        return TimeRange::zero();
    return fromStartEnd(from, to);
}

TimeRange TimeRange::unionWith(const TimeRange& other) const
{
    if (!isValid() || !other.isValid())
        return TimeRange::invalid();
    // The end is not stored but turned into a duration: [0, 1) and [3, 4) give start 0 and
    // duration 4.
    return fromStartEnd(Time::min(start, other.start), Time::max(end(), other.end()));
}

std::string TimeRange::description() const
{
    return "[" + start.description() + " + " + duration.description() + ")";
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::Time>::operator()(const ravelmoss::Time& time) const noexcept
{
    // Non-numeric times of one kind are all equal, so the kind alone decides their hash.
    if (!time.isNumeric())
        return std::hash<int>{}(static_cast<int>(time.kind())) * 0x9e3779b97f4a7c15ULL;
    // Reduce to lowest terms; the magnitude is taken unsigned so that the
    // most negative value is safe.
    const bool negative = time.value() < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(time.value())
                                             : static_cast<std::uint64_t>(time.value());
    // 2/4 has divisor 2 and hashes as 1 over 2, just like 1/2. For a zero value the divisor is the
    // timescale itself, so every zero hashes as 0 over 1.
    const std::uint64_t divisor = std::gcd(magnitude, static_cast<std::uint64_t>(time.timescale()));
    const std::uint64_t value = magnitude / divisor;
    const std::uint64_t scale = static_cast<std::uint64_t>(time.timescale()) / divisor;
    // The magnitude has dropped the sign, so it is mixed back in to tell 1/2 from -1/2.
    return std::hash<std::uint64_t>{}(value) ^ (std::hash<std::uint64_t>{}(scale) * 0x9e3779b97f4a7c15ULL)
        ^ (negative ? 0x5bd1e995ULL : 0);
}
