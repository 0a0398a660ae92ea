#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ravelmoss {

// How a rational time is brought to a coarser timescale.
enum class TimeRounding {
    halfAwayFromZero, // the default everywhere: 0.5 → 1, −0.5 → −1
    towardZero,
    awayFromZero,
    towardNegativeInfinity, // floor
    towardPositiveInfinity, // ceiling
};

// An exact media time: value / timescale seconds, with a 64-bit value and a
// positive 32-bit timescale, or one of the non-numeric states (invalid,
// indefinite, +infinity, −infinity). Arithmetic is exact at a common timescale
// and runs through 128-bit intermediates, so nothing overflows silently: a
// numeric result beyond the 64-bit range becomes the infinity of its sign.
//
// Ordering (also equality) is by value, not by representation: 1/2 equals
// 2/4. Non-numeric times order as −infinity < every numeric time <
// indefinite < +infinity < invalid; all invalid times are equal.
class Time {
public:
    enum class Kind : std::uint8_t { invalid, numeric, indefinite, positiveInfinity, negativeInfinity };

    // An invalid time.
    constexpr Time() = default;
    // value / timescale seconds; a timescale of zero or less makes an invalid time.
    constexpr Time(std::int64_t value, std::int32_t timescale)
        : value_(timescale > 0 ? value : 0)
        , timescale_(timescale > 0 ? timescale : 0)
        , kind_(timescale > 0 ? Kind::numeric : Kind::invalid)
    {
    }

    static constexpr Time zero() { return Time(0, 1); }
    static constexpr Time invalid() { return Time(); }
    static constexpr Time indefinite() { return Time(Kind::indefinite); }
    static constexpr Time positiveInfinity() { return Time(Kind::positiveInfinity); }
    static constexpr Time negativeInfinity() { return Time(Kind::negativeInfinity); }

    // The time nearest to `seconds` at `timescale` (rounded half away from
    // zero). NaN gives invalid, ±infinity and values beyond the 64-bit range
    // give the infinity of their sign.
    static Time fromSeconds(double seconds, std::int32_t timescale,
                            TimeRounding rounding = TimeRounding::halfAwayFromZero);

    constexpr std::int64_t value() const { return value_; }
    constexpr std::int32_t timescale() const { return timescale_; }
    constexpr Kind kind() const { return kind_; }

    constexpr bool isValid() const { return kind_ != Kind::invalid; }
    constexpr bool isNumeric() const { return kind_ == Kind::numeric; }
    constexpr bool isIndefinite() const { return kind_ == Kind::indefinite; }
    constexpr bool isPositiveInfinity() const { return kind_ == Kind::positiveInfinity; }
    constexpr bool isNegativeInfinity() const { return kind_ == Kind::negativeInfinity; }
    constexpr bool isInfinite() const { return isPositiveInfinity() || isNegativeInfinity(); }

    // The time in seconds: ±infinity for the infinities, NaN for invalid and indefinite.
    double seconds() const;

    // The same time at another timescale, rounded as asked. Non-numeric times
    // and a timescale of zero or less: see the .cpp (invalid for a bad scale).
    Time convertScale(std::int32_t timescale,
                      TimeRounding rounding = TimeRounding::halfAwayFromZero) const;

    // Sum and difference at the least common multiple of the two timescales
    // when it fits 32 bits, otherwise at the larger of the two (rounded half
    // away from zero). Invalid wins; +infinity plus −infinity is invalid;
    // indefinite beats the infinities and numbers; an infinity beats a number.
    friend Time operator+(const Time& a, const Time& b);
    friend Time operator-(const Time& a, const Time& b);
    Time operator-() const;
    Time& operator+=(const Time& other) { return *this = *this + other; }
    Time& operator-=(const Time& other) { return *this = *this - other; }

    // value × multiplier / divisor at the same timescale, rounded as asked.
    // A divisor of zero gives invalid.
    Time multipliedByRatio(std::int64_t multiplier, std::int64_t divisor,
                           TimeRounding rounding = TimeRounding::halfAwayFromZero) const;
    Time multiplied(std::int64_t multiplier) const { return multipliedByRatio(multiplier, 1); }
    // value × factor at the same timescale, rounded half away from zero; a
    // non-finite factor or product gives invalid (NaN) or an infinity.
    Time multipliedBy(double factor) const;

    friend std::strong_ordering operator<=>(const Time& a, const Time& b);
    friend bool operator==(const Time& a, const Time& b) { return (a <=> b) == 0; }

    static Time min(const Time& a, const Time& b) { return b < a ? b : a; }
    static Time max(const Time& a, const Time& b) { return a < b ? b : a; }

    // "1001/30000", "invalid", "indefinite", "+infinity", "-infinity": for logs and test output.
    std::string description() const;

private:
    constexpr explicit Time(Kind kind) : kind_(kind) {}

    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
    Kind kind_ = Kind::invalid;
};

// A span of media time: [start, start + duration). Valid when both times are
// valid and the duration is not negative (an indefinite or infinite duration
// is allowed).
struct TimeRange {
    Time start;
    Time duration;

    static constexpr TimeRange zero() { return {Time::zero(), Time::zero()}; }
    static constexpr TimeRange invalid() { return {}; }
    static TimeRange fromStartEnd(const Time& start, const Time& end) { return {start, end - start}; }

    Time end() const { return start + duration; }
    bool isValid() const;
    // A valid range of zero duration.
    bool isEmpty() const;
    // start ≤ time < end.
    bool contains(const Time& time) const;
    // other lies entirely inside this range (an empty range at the end counts).
    bool contains(const TimeRange& other) const;
    // The overlap of two valid ranges; ranges that do not overlap give zero().
    TimeRange intersection(const TimeRange& other) const;
    // The smallest range covering both (including any gap between them).
    TimeRange unionWith(const TimeRange& other) const;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;

    std::string description() const;
};

} // namespace ravelmoss

// Equal times hash alike whatever their timescale.
template <>
struct std::hash<ravelmoss::Time> {
    std::size_t operator()(const ravelmoss::Time& time) const noexcept;
};
