/*
 * Answers whether a model can be used by testing a temporary network lease.
 */
#include "platform/vision/VisionModels.h"

#include "platform/vision/internal/ModelNetworks.h"

namespace ravelmoss::vision {

bool VisionModels::available(VisionModel model) { return bool(internal::NetworkLease(model)); }

} // namespace ravelmoss::vision
