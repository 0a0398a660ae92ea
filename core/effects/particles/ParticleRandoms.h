#pragma once

// The two seeded draws of the particle effects, both SplitMix64 over wrapping
// 64-bit arithmetic (negative slot and frame numbers count by their
// two's-complement bits):
//   particleDraw(i, k)  u(i, k): particle, slot, spark or gust number i and a
//                       fixed draw number k per use, rounded to single precision;
//   lattice(s, k)       H(s, k): a stream number s and a lattice point k
//                       (gust noise, bubbles, the cinema looks' film frames).

#include "core/render/kit/SeededRandoms.h"

#include <cstdint>

namespace ravelmoss {

inline float particleDraw(std::int64_t i, std::uint64_t k)
{
    return float(seededRandoms(std::uint64_t(i), k));
}

inline double lattice(std::uint64_t s, std::int64_t k)
{
    return seededRandoms(std::uint64_t(k), s);
}

} // namespace ravelmoss
