#pragma once

// SplitMix64, the one seeded random source of the whole system: the
// renderers' seeded draws (core/render/kit/SeededRandoms.h) and the physics
// module's draws go through this finaliser, so a number drawn from a seed and
// a position is the same wherever it is drawn. All arithmetic wraps.

#include <cstdint>

namespace ravelmoss {

// The golden-ratio step φ of SplitMix64: position k of a stream that starts
// at s is s + k·φ.
constexpr std::uint64_t splitMixGamma = 0x9e3779b97f4a7c15ull;

// SplitMix64's finaliser of a position z, as a draw in [0, 1) from its top
// 53 bits (so it never reaches 1).
constexpr double splitMixDraw(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Draw k of seed s, written u(s, k): a double in [0, 1), the draw at the
// position s·φ + k·C (core/render/kit/SeededRandoms.h says how the drawn
// looks and transitions use it).
constexpr double seededRandoms(std::uint64_t s, std::uint64_t k)
{
    return splitMixDraw(s * splitMixGamma + k * 0xbf58476d1ce4e5b9ull);
}

} // namespace ravelmoss
