#include "platform/vision/VisionModels.h"

#include "platform/vision/internal/ModelNetworks.h"

namespace ravelmoss::vision {

bool VisionModels::available(VisionModel model) { return internal::threadNetwork(model) != nullptr; }

} // namespace ravelmoss::vision
