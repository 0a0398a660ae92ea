#include "physics/SeededUnit.h"

namespace CubePhysics {

float seededUnit(std::int64_t index, std::int64_t salt)
{
    // SplitMix64's finaliser over a Weyl-sequence position; the unsigned
    // arithmetic wraps, as the draw requires.
    std::uint64_t z = static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ull
        + static_cast<std::uint64_t>(salt) * 0xBF58476D1CE4E5B9ull;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(static_cast<double>(z >> 11) * 0x1.0p-53);
}

} // namespace CubePhysics
