#pragma once

#include <mutex>

namespace ravelmoss {

// Channel peaks collected by an audio tap and read by level meters.
//
// The tap writes on the audio rendering thread, a meter reads on the main
// thread; both go through the lock. Peaks are linear magnitudes, 1.0 being
// full scale, kept as a running maximum until a reader takes them, so a read
// sees the loudest sample since the previous read however many buffers passed.
class AudioLevels {
public:
    struct Peaks {
        float left = 0;
        float right = 0;
        bool operator==(const Peaks&) const = default;
    };

    // The tap, once per buffer: keeps the larger of the stored and the new
    // peak of each channel (a mono buffer passes its peak for both).
    void record(float left, float right);
    // The peaks since the previous take, cleared in the same locked section.
    Peaks take();
    // Drops what was collected, so that a stale peak does not flash.
    void clear();

private:
    std::mutex mutex_;
    Peaks peaks_;
};

} // namespace ravelmoss
