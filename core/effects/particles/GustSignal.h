#pragma once

// A repeatable wind-strength signal over time: gusts every few seconds plus
// a little noise, and a strip image of its recent history for kernels. Pure
// functions of their arguments.

#include <cstdint>

namespace ravelmoss::image {
class Image;
}

namespace ravelmoss {

// Smooth value noise in [0, 1) along t, between the lattice values of
// `seed` at the whole seconds either side.
double gustNoise(std::uint64_t seed, double t);

// The wind's strength at time t, from 0 to 1.
double gustStrength(double t);

// 24 samples of gustStrength over the `span` seconds before `time`, newest
// first, as a 24 × 1 one-channel float image.
image::Image gustImage(double time, double span);

} // namespace ravelmoss
