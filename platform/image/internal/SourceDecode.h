#pragma once

// How a source's pixels become working-space values. Internal to
// platform/image.

#include "platform/image/ColorSpace.h"
#include "platform/image/internal/Node.h"

namespace ravelmoss::image::detail {

struct Decode {
    SamplerDecode sampler;
    float luma[4] = {1, 0, 1, 0};
    color::Matrix3 toRgb = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    color::Matrix3 prim = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The decode of source node `n`.
Decode decodeOf(const Node& n);

// Whether decoding source `n` costs more than reading it: Y'CbCr, a transfer
// curve or a change of primaries.
bool decodingCosts(const Node& n);

} // namespace ravelmoss::image::detail
