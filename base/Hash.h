#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ravelmoss {

// Mixes one more hash into a running seed (64-bit variant of the usual
// golden-ratio combine), so that value types can hash their fields in order.
inline void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

// Hash of a double where -0 and +0, which compare equal, hash alike.
inline std::size_t hashDouble(double value)
{
    return std::hash<double>{}(value == 0.0 ? 0.0 : value);
}

} // namespace ravelmoss
