#pragma once

// What the transitions built from blocks (digitized, dominoes) share: the
// plain cut they show when the stage cannot draw.

#include "platform/image/Image.h"

namespace ravelmoss::blockkit {

inline const image::Image& cutOf(const image::Image& from, const image::Image& to, double p)
{
    return p < 0.5 ? from : to;
}

} // namespace ravelmoss::blockkit
