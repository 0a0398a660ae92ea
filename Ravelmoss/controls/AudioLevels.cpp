#include "Ravelmoss/controls/AudioLevels.h"

namespace ravelmoss {

void AudioLevels::record(float left, float right)
{
    std::lock_guard lock(mutex_);
    // Written so that a NaN from a damaged buffer never replaces a real peak.
    if (left > peaks_.left)
        peaks_.left = left;
    if (right > peaks_.right)
        peaks_.right = right;
}

AudioLevels::Peaks AudioLevels::take()
{
    std::lock_guard lock(mutex_);
    const Peaks peaks = peaks_;
    peaks_ = {};
    return peaks;
}

void AudioLevels::clear()
{
    std::lock_guard lock(mutex_);
    peaks_ = {};
}

} // namespace ravelmoss
