#include "platform/vision/VisionModels.h"

namespace ravelmoss::vision {

bool VisionModels::available(VisionModel) { return false; }

} // namespace ravelmoss::vision
