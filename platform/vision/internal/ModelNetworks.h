#pragma once

// The learned models' files, found where scripts/setup installs them, and
// their networks: the bytes are read once per process, and each thread
// builds its own network from them, since a network keeps its scratch
// buffers between runs and may not serve two threads at once.

#include "platform/vision/VisionModels.h"
#include "platform/vision/internal/TfliteNetwork.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace ravelmoss::vision::internal {

// The folder holding the model packages: $RAVELMOSS_VISION_MODELS when set,
// else the one scripts/setup fills.
std::filesystem::path modelFolder();

// The model's file as bytes: a file of its own, or a slice of a package's
// packed assets. Null when it is not installed or does not read.
std::shared_ptr<const std::vector<std::uint8_t>> modelBytes(VisionModel model);

// This thread's network of the model; null when the model is missing or
// does not build. Built on first use on each thread.
TfliteNetwork* threadNetwork(VisionModel model);

} // namespace ravelmoss::vision::internal
