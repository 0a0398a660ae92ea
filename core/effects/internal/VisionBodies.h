#pragma once

// The bodies of the vision kinds that the dispatch table names, one group per
// file that draws them.

#include "core/effects/EffectDispatch.h"

namespace ravelmoss::effectBodies {

// vision/MotionFlow.cpp
std::optional<image::Image> motionBlur(const EffectCall&);

// vision/MachineVision.cpp
std::optional<image::Image> machineVision(const EffectCall&);

// vision/MotionTracker.cpp
std::optional<image::Image> motionTracker(const EffectCall&);

// vision/PersonLight.cpp
std::optional<image::Image> thermal(const EffectCall&);
std::optional<image::Image> holoprojector(const EffectCall&);
std::optional<image::Image> spotlight(const EffectCall&);

} // namespace ravelmoss::effectBodies
