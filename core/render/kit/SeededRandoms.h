#pragma once

// Seeded draws: every random-looking choice of the drawn transitions and
// looks (where a speck of dust lies, how a hair curls, which frames flash) is
// a pure function of a seed and an index, so a frame renders the same way in
// preview and in export, on any thread.
//
// Seeds and indices are unsigned 64-bit integers and all arithmetic wraps; a
// signed seed (a frame number) counts by its two's-complement bits, which the
// conversion to std::uint64_t gives. A caller that needs several independent
// sequences of one seed takes them from index ranges (draws 100 + j,
// 200 + j, ...) or from nearby seeds (s + 100, s + 200, ...) and says which.

#include "base/SplitMix.h"

#include <cmath>
#include <cstdint>

namespace ravelmoss {

// Draw k of seed s, u(s, k) = seededRandoms(s, k) (base/SplitMix.h): a
// double in [0, 1). The position s·φ + k·C goes through SplitMix64's
// finaliser; the top 53 bits make the double, so it never reaches 1. A
// caller that walks positions of its own (a grid of cells, a weave) draws
// with the same finaliser, splitMixDraw.

// Smooth one-dimensional value noise along a line, in [0, 1): the draws of
// seed s at the whole numbers either side of x, eased between by
// f²(3 − 2f). Meant for x ≥ 0; x that is not finite gives u(s, 0).
double seededNoise(std::uint64_t s, double x);

} // namespace ravelmoss
