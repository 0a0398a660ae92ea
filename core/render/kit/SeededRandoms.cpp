#include "core/render/kit/SeededRandoms.h"

namespace ravelmoss {

double seededNoise(std::uint64_t s, double x)
{
    // A position outside what an integer can hold would make the index
    // conversion undefined; such positions come only from a caller's
    // arithmetic gone wrong, and one fixed draw is a safe answer.
    if (!std::isfinite(x) || std::abs(x) >= 0x1.0p62) return seededRandoms(s, 0);
    const double i = std::floor(x);
    const double f = x - i;
    const double w = f * f * (3 - 2 * f);
    const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(i));
    return (1 - w) * seededRandoms(s, k) + w * seededRandoms(s, k + 1);
}

} // namespace ravelmoss
