/*
 * Keeps a decaying field of one strength per air cell and turns it into a smooth image. update
 * compares the air's heights with those last stored, lights the cells where they fell, and fades
 * the rest. The field, stored air and last time change together under one lock; the image is built
 * afterwards from a copy, so slow work does not hold up other callers.
 */
#include "core/effects/particles/Wake.h"

#include "core/effects/internal/GentleBlur.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

std::vector<float> Wake::values() const
{
    std::lock_guard lock(mutex_);
    return wake_;
}

image::Image Wake::update(const Air& air, double time, const Rect& extent)
{
    std::vector<float> strengths;
    {
        std::lock_guard lock(mutex_);
        const std::size_t n = std::size_t(std::max(air.columns, 0)) * std::size_t(std::max(air.rows, 0));
        const bool fresh = last_ && *last_ < time && time - *last_ <= 0.25;
        const bool repeat = last_ && *last_ == time;
        // A changed grid size clears the field even when the time repeats, since the old cells no
        // longer line up.
        if (wake_.size() != n || (!fresh && !repeat)) {
            wake_.assign(n, 0.0f);
            previous_.reset();
        }
        if (repeat) {
            // The frame drawn again: the same wake.
        } else if (fresh) {
            // After 0.1 s about 93 per cent of the strength remains.
            const float k = std::exp(-float(time - *last_) / 1.4f);
            // Equal heights only fade the field. The stored air is replaced only when the heights
            // differ.
            if (previous_ && previous_->height != air.height && previous_->height.size() == n &&
                air.height.size() == n) {
                for (std::size_t i = 0; i < n; ++i) {
                    const float drop = previous_->height[i] - air.height[i];
                    // A drop of 0.05 gives 0.45, and anything above about 0.11 reaches the limit
                    // of 1. Rising heights add nothing.
                    const float raise = drop >= 0 ? 9 * drop : 0.0f;
                    wake_[i] = std::min(std::max(k * wake_[i], raise), 1.0f);
                }
                previous_ = air;
            } else {
                for (float& w : wake_)
                    w *= k;
                if (!previous_)
                    previous_ = air;
            }
        } else {
            previous_ = air;
        }
        // A time that is not finite is not stored, so it cannot spoil later comparisons.
        if (std::isfinite(time) && !repeat)
            last_ = time;
        strengths = wake_;
    }

    // Outside the lock: the image is a value of this call.
    const int columns = air.columns, rows = air.rows;
    if (columns <= 0 || rows <= 0 || strengths.empty() || extent.isEmpty() || !extent.isFinite())
        return image::Image();
    auto buffer = image::PixelBuffer::allocate(columns, rows, image::PixelFormat::rFloat);
    for (int r = 0; r < rows; ++r) {
        // Data rows run from the top row of the grid down.
        const float* from = strengths.data() + std::size_t(rows - 1 - r) * std::size_t(columns);
        std::memcpy(buffer.row(0, r), from, std::size_t(columns) * sizeof(float));
    }
    const image::Image grid = image::Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged);
    const image::Image scaled = grid.transformed(
        AffineTransform::scale(extent.width / columns, extent.height / rows).then(AffineTransform::translation(extent.x, extent.y)));
    // Clamping first keeps the blur from fading the wake at the borders.
    return effectBodies::gaussianBlurred(scaled.clampedToExtent(), 0.03 * extent.height).cropped(extent);
}

} // namespace ravelmoss
