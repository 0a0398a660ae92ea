/*
 * Pins down the arithmetic, ordering, conversion and ranges of a time kept as a 64-bit value over
 * a 32-bit timescale, with extra states for infinite, indefinite and invalid. Exact results go
 * through expectSame, which also checks the representation; plain comparisons are used where only
 * the moment matters. Much of the tables sits at the integer limits, where a careless product or
 * sum would wrap.
 */
#include "base/Time.h"
#include "base/testing/TimePrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace ravelmoss {
namespace timeTests {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// Compares kind, value and timescale one by one, because == goes by the moment alone: 1/2 equals
// 2/4 there, and a result at the wrong timescale would pass unnoticed.
void expectSame(const Time& actual, const Time& expected)
{
    EXPECT_EQ(actual.kind(), expected.kind()) << actual.description() << " vs " << expected.description();
    EXPECT_EQ(actual.value(), expected.value()) << actual.description() << " vs " << expected.description();
    EXPECT_EQ(actual.timescale(), expected.timescale()) << actual.description() << " vs " << expected.description();
}

TEST(Time, AdditionIsExactAtACommonTimescale)
{
    struct Case {
        Time a, b, sum;
    };
    // Sums land on the least common timescale: 1/24 + 1/30 is 5/120 + 4/120 = 9/120, and
    // 1001/30000 + 1/25 is 1001 + 1200 = 2201 over 30000. In the case of int64Max over 2 and over
    // 3, the value at scale 6 would be five times int64Max, so the sum is infinite although its
    // seconds would fit at a coarser scale.
    const Case cases[] = {
        {Time(1, 30), Time(1, 30), Time(2, 30)},
        {Time(1, 24), Time(1, 30), Time(9, 120)},
        {Time(1001, 30000), Time(1, 25), Time(2201, 30000)},
        {Time(-5, 2), Time(1, 3), Time(-13, 6)},
        // No common scale fits 32 bits: the sum is rounded to the finer scale.
        {Time(1, int32Max), Time(1, int32Max - 1), Time(2, int32Max)},
        // Overflow of the 64-bit value becomes an infinity, never a wrap.
        {Time(int64Max, 1), Time(1, 1), Time::positiveInfinity()},
        {Time(int64Min, 1), Time(-1, 1), Time::negativeInfinity()},
        {Time(int64Max, 2), Time(int64Max, 3), Time::positiveInfinity()},
        {Time(int64Max, 1), Time(-1, 1), Time(int64Max - 1, 1)},
        // The non-numeric states.
        {Time::invalid(), Time(1, 1), Time::invalid()},
        {Time::positiveInfinity(), Time::negativeInfinity(), Time::invalid()},
        {Time::positiveInfinity(), Time(-7, 1), Time::positiveInfinity()},
        {Time(3, 1), Time::negativeInfinity(), Time::negativeInfinity()},
        {Time::indefinite(), Time(3, 1), Time::indefinite()},
        {Time::indefinite(), Time::positiveInfinity(), Time::indefinite()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.description() + " + " + c.b.description());
        expectSame(c.a + c.b, c.sum);
    }
    expectSame(Time(1, 24) - Time(1, 30), Time(1, 120));
    // Negating int64Min gives 2^63, one more than int64Max, so the difference becomes an infinity.
    expectSame(Time(0, 1) - Time(int64Min, 1), Time::positiveInfinity());
    expectSame(Time::positiveInfinity() - Time::positiveInfinity(), Time::invalid());
}

TEST(Time, MultiplicationByARatioKeepsTheTimescaleAndRounds)
{
    // The timescale stays and the value alone is scaled and rounded: 10 / 3 = 3.33 gives 3.
    // Without a rounding argument halves go away from zero, so 2.5 gives 3 and −2.5 gives −3.
    expectSame(Time(10, 30).multipliedByRatio(1, 3), Time(3, 30));
    expectSame(Time(10, 30).multipliedByRatio(1, 4), Time(3, 30)); // 2.5 → 3
    expectSame(Time(-10, 30).multipliedByRatio(1, 4), Time(-3, 30));
    expectSame(Time(10, 30).multipliedByRatio(1, 4, TimeRounding::towardNegativeInfinity), Time(2, 30));
    expectSame(Time(-10, 30).multipliedByRatio(1, 4, TimeRounding::towardNegativeInfinity), Time(-3, 30));
    expectSame(Time(-10, 30).multipliedByRatio(1, 4, TimeRounding::towardZero), Time(-2, 30));
    expectSame(Time(10, 30).multipliedByRatio(1, 3, TimeRounding::towardPositiveInfinity), Time(4, 30));
    expectSame(Time(10, 30).multipliedByRatio(1, -3, TimeRounding::awayFromZero), Time(-4, 30));
    // The product int64Max × 3 does not fit 64 bits though the quotient does, so the intermediate
    // needs more width; the exact result ends in .25 and rounds down.
    expectSame(Time(int64Max, 1).multipliedByRatio(3, 4), Time(6917529027641081855, 1));
    expectSame(Time(int64Max, 1).multipliedByRatio(2, 1), Time::positiveInfinity());
    // A zero divisor gives the invalid time, not an infinity.
    expectSame(Time(5, 1).multipliedByRatio(1, 0), Time::invalid());
    expectSame(Time::positiveInfinity().multipliedByRatio(-1, 2), Time::negativeInfinity());
    expectSame(Time(600, 600).multiplied(3), Time(1800, 600));
    expectSame(Time(600, 600).multipliedBy(0.5), Time(300, 600));
    expectSame(Time(600, 600).multipliedBy(std::nan("")), Time::invalid());
    expectSame(Time(600, 600).multipliedBy(1e300), Time::positiveInfinity());
}

TEST(Time, OrderingIsByValueWithTheNonNumericStatesAtTheEnds)
{
    EXPECT_EQ(Time(1, 2), Time(2, 4));
    EXPECT_GT(Time(1001, 30000), Time(1, 30));
    EXPECT_LT(Time(1000, 30001), Time(1, 30));
    // These two differ by one in the 64-bit value, and as doubles both would round to 2^63, so the
    // comparison has to be done in integers.
    EXPECT_LT(Time(int64Max - 1, int32Max), Time(int64Max, int32Max));
    EXPECT_GT(Time(int64Max, 1), Time(int64Max, 2));
    // Strictly ascending, so comparing any two entries must give the same answer as comparing
    // their indices, equality on the diagonal included. Indefinite sorts above every finite time
    // but below positive infinity, and invalid comes last.
    const Time ordered[] = {Time::negativeInfinity(), Time(int64Min, 1), Time(-1, 3), Time::zero(),
                            Time(1, 3), Time(int64Max, 1), Time::indefinite(), Time::positiveInfinity(),
                            Time::invalid()};
    for (std::size_t i = 0; i < std::size(ordered); ++i)
        for (std::size_t j = 0; j < std::size(ordered); ++j)
            EXPECT_EQ(ordered[i] <=> ordered[j], i <=> j) << i << " " << j;
    // A timescale of zero makes a time invalid, whatever its value, and invalid times equal each
    // other.
    EXPECT_EQ(Time::invalid(), Time(5, 0));
    expectSame(Time::min(Time(1, 3), Time(1, 4)), Time(1, 4));
    expectSame(Time::max(Time(1, 3), Time::indefinite()), Time::indefinite());

    const std::hash<Time> hash;
    // Equal times must hash alike whatever their timescale, or a hashed container would hold 1/2
    // and 500/1000 as two keys.
    EXPECT_EQ(hash(Time(1, 2)), hash(Time(500, 1000)));
    EXPECT_EQ(hash(Time(0, 7)), hash(Time::zero()));
    EXPECT_NE(hash(Time(1, 2)), hash(Time(-1, 2)));
    // int64Min has no positive counterpart in 64 bits, which makes it the edge case for a hash
    // that reduces the fraction.
    EXPECT_NO_THROW(hash(Time(int64Min, 1)));
}

TEST(Time, ConvertsToAndFromSeconds)
{
    EXPECT_DOUBLE_EQ(Time(1001, 30000).seconds(), 1001.0 / 30000.0);
    EXPECT_TRUE(std::isnan(Time::invalid().seconds()));
    EXPECT_TRUE(std::isnan(Time::indefinite().seconds()));
    EXPECT_EQ(Time::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
    expectSame(Time::fromSeconds(1.5, 600), Time(900, 600));
    expectSame(Time::fromSeconds(-0.0025, 600), Time(-2, 600)); // −1.5 → −2
    // 0.0025 × 600 is 1.5, which rounds down to 1 here; the default would give 2.
    expectSame(Time::fromSeconds(0.0025, 600, TimeRounding::towardNegativeInfinity), Time(1, 600));
    expectSame(Time::fromSeconds(std::nan(""), 600), Time::invalid());
    expectSame(Time::fromSeconds(INFINITY, 600), Time::positiveInfinity());
    expectSame(Time::fromSeconds(-1e300, 600), Time::negativeInfinity());
    // 9.3e18 is finite but above int64Max, about 9.22e18, so it turns into an infinity.
    expectSame(Time::fromSeconds(9.3e18, 1), Time::positiveInfinity());
    expectSame(Time::fromSeconds(1, 0), Time::invalid());
    expectSame(Time(1, 3).convertScale(30), Time(10, 30));
    expectSame(Time(1, 4).convertScale(30), Time(8, 30)); // 7.5 → 8
    expectSame(Time(1, 4).convertScale(30, TimeRounding::towardNegativeInfinity), Time(7, 30));
    // Doubling the value for the finer scale overflows, and the result is an infinity as in
    // addition.
    expectSame(Time(int64Max, 1).convertScale(2), Time::positiveInfinity());
    expectSame(Time(1, 4).convertScale(-1), Time::invalid());
}

TEST(TimeRange, StartEndContainmentIntersectionAndUnion)
{
    const TimeRange a{Time(10, 30), Time(20, 30)}; // [10, 30) frames at 30
    const TimeRange b = TimeRange::fromStartEnd(Time(1, 1), Time(2, 1)); // [30, 60)
    expectSame(a.end(), Time(30, 30));
    EXPECT_TRUE(a.isValid());
    EXPECT_FALSE(a.isEmpty());
    // A zero duration is valid but empty, while a negative one makes the range invalid, as the
    // next line shows.
    EXPECT_TRUE((TimeRange{Time(3, 1), Time::zero()}).isEmpty());
    EXPECT_FALSE((TimeRange{Time(3, 1), Time(-1, 1)}).isValid());
    EXPECT_FALSE(TimeRange().isValid());
    EXPECT_TRUE((TimeRange{Time::zero(), Time::positiveInfinity()}).isValid());

    EXPECT_TRUE(a.contains(Time(10, 30)));
    EXPECT_TRUE(a.contains(Time(29, 30)));
    EXPECT_FALSE(a.contains(Time(1, 1))); // half-open
    EXPECT_FALSE(a.contains(Time::invalid()));
    EXPECT_TRUE(a.contains(TimeRange{Time(15, 30), Time(15, 30)}));
    // An empty range may sit on the end, 30/30, although that moment itself is outside.
    EXPECT_TRUE(a.contains(TimeRange{Time(1, 1), Time::zero()}));
    // Starts inside but ends at 15 + 16 = 31 frames, one past the end.
    EXPECT_FALSE(a.contains(TimeRange{Time(15, 30), Time(16, 30)}));

    // Ranges that only touch do not overlap.
    EXPECT_EQ(a.intersection(b), TimeRange::zero());
    const TimeRange c{Time(1, 2), Time(1, 2)}; // [15, 30) frames
    const TimeRange overlap = a.intersection(c);
    EXPECT_EQ(overlap.start, Time(15, 30));
    EXPECT_EQ(overlap.end(), Time(1, 1));
    const TimeRange both = a.unionWith(b);
    EXPECT_EQ(both.start, Time(10, 30));
    EXPECT_EQ(both.end(), Time(2, 1));
    // An invalid operand gives an invalid range, unlike ranges that do not overlap, which give the
    // zero range.
    EXPECT_FALSE(a.intersection(TimeRange()).isValid());
}

} // namespace
} // namespace timeTests
} // namespace ravelmoss
