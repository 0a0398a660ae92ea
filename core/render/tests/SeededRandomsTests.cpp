#include "core/render/kit/SeededRandoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ravelmoss {
namespace seededRandomsTests {
namespace {

// Values worked out independently of this code, with arbitrary-precision
// integers reduced modulo 2^64 at every step of the formula.
struct Known {
    std::uint64_t s, k;
    double u;
};
constexpr Known knownDraws[] = {
    {0, 0, 0.0},
    {0, 1, 0.9491980975133871},
    {1, 0, 0.8833108082136426},
    {7, 3, 0.471860600831815},
    {66, 1, 0.444150753803943},
    {12345, 678, 0.4648623810364937},
    {~std::uint64_t(0), 0, 0.20076011277725214},
    {~std::uint64_t(0), ~std::uint64_t(0), 0.786575781919809},
};

TEST(SeededRandoms, knownDraws)
{
    for (const Known& d : knownDraws)
        EXPECT_DOUBLE_EQ(seededRandoms(d.s, d.k), d.u) << "u(" << d.s << ", " << d.k << ")";
}

TEST(SeededRandoms, negativeSeedsAndIndicesWrapAsTwosComplement)
{
    const std::int64_t frame = -1, index = -1;
    EXPECT_DOUBLE_EQ(seededRandoms(static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(index)),
                     0.786575781919809);
    EXPECT_DOUBLE_EQ(seededRandoms(static_cast<std::uint64_t>(std::int64_t(-6)), 10), 0.5964185522309177);
    // Seed arithmetic wraps too: a seed one past the largest is seed 0.
    EXPECT_EQ(seededRandoms(~std::uint64_t(0) + 1, 5), seededRandoms(0, 5));
}

TEST(SeededRandoms, drawsStayBelowOneAndRepeat)
{
    double lowest = 1, highest = 0;
    for (std::uint64_t s = 0; s < 200; ++s) {
        for (std::uint64_t k = 0; k < 200; ++k) {
            double u = seededRandoms(s * 0x1234567ull, k);
            lowest = std::min(lowest, u);
            highest = std::max(highest, u);
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            ASSERT_EQ(u, seededRandoms(s * 0x1234567ull, k));
        }
    }
    // Forty thousand draws cover the interval.
    EXPECT_LT(lowest, 0.001);
    EXPECT_GT(highest, 0.999);
}

TEST(SeededRandoms, theScreenMeltDelaysBeginAsExpected)
{
    // The screen melt's column delays: 4, then each the previous plus
    // floor(3 u(66, k)) − 1, held within 0…15.
    double delay = 4;
    const double expected[10] = {4, 4, 3, 3, 2, 2, 3, 2, 1, 0};
    EXPECT_EQ(delay, expected[0]);
    for (int k = 1; k < 10; ++k) {
        delay = std::clamp(delay + std::floor(3 * seededRandoms(66, std::uint64_t(k))) - 1, 0.0, 15.0);
        EXPECT_EQ(delay, expected[k]) << "column " << k;
    }
}

TEST(SeededNoise, passesThroughTheDrawsAndEasesBetweenThem)
{
    for (std::uint64_t i : {0ull, 1ull, 7ull, 1000ull})
        EXPECT_DOUBLE_EQ(seededNoise(42, double(i)), seededRandoms(42, i));
    // Half-way the ease weight is 0.5; a quarter of the way it is 0.15625.
    EXPECT_DOUBLE_EQ(seededNoise(42, 3.5), 0.5 * seededRandoms(42, 3) + 0.5 * seededRandoms(42, 4));
    EXPECT_NEAR(seededNoise(42, 3.25), 0.84375 * seededRandoms(42, 3) + 0.15625 * seededRandoms(42, 4), 1e-15);
    // Continuous: no jump just before a whole number.
    EXPECT_NEAR(seededNoise(9, 5 - 1e-9), seededNoise(9, 5), 1e-8);
}

TEST(SeededNoise, positionsThatAreNotNumbersGiveAFixedDraw)
{
    for (double x : {double(NAN), double(INFINITY), -double(INFINITY), 1e300}) {
        double n = seededNoise(3, x);
        EXPECT_GE(n, 0.0);
        EXPECT_LT(n, 1.0);
    }
}

} // namespace
} // namespace seededRandomsTests
} // namespace ravelmoss
