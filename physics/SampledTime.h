#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace CubePhysics {

// A simulation recorded as samples `rate` times a second, read back at any
// time between them. `time` is clamped to 0 … end (NaN reads as 0);
// advance(n) must make sure samples 0 … n exist, taking `lock` itself; the
// two samples around the time are then blended under `lock`.
template <typename Sample, typename Advance, typename Blend>
Sample sampleAtTime(double time, double end, int rate, std::mutex& lock, const std::vector<Sample>& samples,
                    Advance&& advance, Blend&& blend)
{
    double t = std::isnan(time) || time < 0 ? 0 : time;
    if (t > end)
        t = end;
    const float f = static_cast<float>(t) * static_cast<float>(rate);
    advance(static_cast<int>(std::ceil(f)));

    std::lock_guard guard(lock);
    const int last = static_cast<int>(samples.size()) - 1;
    const int i = std::min(last, static_cast<int>(f));
    const int j = std::min(i + 1, last);
    return blend(samples[i], samples[j], f - static_cast<float>(i));
}

} // namespace CubePhysics
