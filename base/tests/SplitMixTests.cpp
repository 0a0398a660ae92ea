#include "base/SplitMix.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ravelmoss {
namespace splitMixTests {
namespace {

// The first outputs of the published SplitMix64 generator seeded with 0
// (0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f): position k
// of that stream is k·φ, and a draw is the output's top 53 bits over 2^53.
TEST(SplitMix, drawsTheReferenceGeneratorsOutputs)
{
    constexpr std::uint64_t outputs[] = {0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull, 0x06c45d188009454full};
    for (std::uint64_t k = 1; k <= 3; ++k)
        EXPECT_EQ(splitMixDraw(k * splitMixGamma), double(outputs[k - 1] >> 11) / 9007199254740992.0) << "output " << k;
    static_assert(splitMixDraw(0) == 0.0, "usable in constant expressions");
}

} // namespace
} // namespace splitMixTests
} // namespace ravelmoss
