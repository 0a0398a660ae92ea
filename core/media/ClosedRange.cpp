/*
 * Tests finiteness separately, since infinite bounds could pass the order check.
 */
#include "core/media/ClosedRange.h"

#include <cmath>

namespace ravelmoss {

bool ClosedRange::isWellFormed() const
{
    return std::isfinite(lower) && std::isfinite(upper) && lower <= upper;
}

} // namespace ravelmoss
