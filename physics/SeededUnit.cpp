#include "physics/SeededUnit.h"

#include "base/SplitMix.h"

namespace CubePhysics {

float seededUnit(std::int64_t index, std::int64_t salt)
{
    // The index as the seed, the salt as the draw (both by their
    // two's-complement bits).
    return static_cast<float>(ravelmoss::seededRandoms(static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(salt)));
}

} // namespace CubePhysics
