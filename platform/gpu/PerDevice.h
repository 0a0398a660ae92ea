#pragma once

// A process-wide value holding objects of the graphics device (programs,
// buffers): made on first use, and made again on first use after the device
// was released, since its objects went with it.

#include "platform/gpu/Device.h"

#include <memory>
#include <mutex>

namespace ravelmoss::gpu {

template <typename T>
class PerDevice {
public:
    // The value made by `make` for the present device (null when making it
    // failed, which is not tried again until the device changes). The
    // pointer holds until the device is released. Any thread but the
    // device's when `make` waits for the device.
    template <typename Make>
    T* get(Make&& make)
    {
        std::lock_guard lock(mutex_);
        if (!made_ || generation_ != Device::generation()) {
            value_.reset();
            value_ = make();
            made_ = true;
            generation_ = Device::generation();
        }
        return value_.get();
    }

private:
    std::mutex mutex_; // guards the rest
    bool made_ = false;
    unsigned generation_ = 0;
    std::shared_ptr<T> value_;
};

} // namespace ravelmoss::gpu
