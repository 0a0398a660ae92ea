#include "physics/SeededUnit.h"

#include "base/SplitMix.h"

namespace CubePhysics {

float seededUnit(std::int64_t index, std::int64_t salt)
{
    // A Weyl-sequence position of the index, offset by the salt; the
    // unsigned arithmetic wraps, as the draw requires.
    const std::uint64_t z = static_cast<std::uint64_t>(index) * ravelmoss::splitMixGamma +
                            static_cast<std::uint64_t>(salt) * 0xBF58476D1CE4E5B9ull;
    return static_cast<float>(ravelmoss::splitMixDraw(z));
}

} // namespace CubePhysics
