#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ravelmoss::av {

// Where a player's mixed sound goes, and the clock it plays by: 48 kHz
// interleaved stereo float written ahead into a short buffer, and the time
// the output has played since it was made. The system output plays through
// Qt Multimedia and its device is the clock; without a device a null output
// discards the sound on a wall clock, taking it at the same pace.
class AudioOutput {
public:
    // The default output device; null when the system has none.
    static std::unique_ptr<AudioOutput> makeSystem();
    // `clock`: seconds on a clock of the caller's (tests step it by hand);
    // empty: the wall clock.
    static std::unique_ptr<AudioOutput> makeNull(std::function<double()> clock = {});

    virtual ~AudioOutput() = default;

    // Any thread. Seconds played since the output was made; never decreases.
    virtual double playedSeconds() const = 0;
    // Any thread. Frames that can be written now without running further
    // ahead of the clock than the output buffers.
    virtual std::int64_t room() const = 0;
    // Any thread: one writer at a time.
    virtual void write(const float* stereo, std::int64_t frames) = 0;
    // Drops what is written but not yet played (a seek, a new rate).
    virtual void flush() = 0;
    virtual bool isDevice() const = 0;
};

} // namespace ravelmoss::av
