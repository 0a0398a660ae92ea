#pragma once

// The learned models' files, found where scripts/setup installs them, and
// their networks: the bytes are read once per process, and the networks
// built from them are lent out one caller at a time, since a network keeps
// its scratch buffers between runs and may not serve two threads at once.
// A caller that finds none free builds another; returned networks wait for
// the next caller, so the cost of building (and of a network's first run) is
// paid about once per thread that runs at the same time.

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

// A network of the model, lent to the caller until the lease ends; empty
// when the model is missing or does not build.
class NetworkLease {
public:
    explicit NetworkLease(VisionModel model);
    ~NetworkLease();
    NetworkLease(const NetworkLease&) = delete;
    NetworkLease& operator=(const NetworkLease&) = delete;

    explicit operator bool() const { return network_ != nullptr; }
    TfliteNetwork* operator->() const { return network_.get(); }

private:
    VisionModel model_;
    std::unique_ptr<TfliteNetwork> network_;
};

} // namespace ravelmoss::vision::internal
