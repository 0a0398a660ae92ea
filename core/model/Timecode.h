#pragma once

#include "base/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss {

// Frames to timecode text and back, media times to frames. Holds no data.
//
// fps is the project's frame rate. Values a damaged project can carry get a
// defined answer: an fps below 1 counts as 1; frame counts beyond the signed
// 64-bit range stop at its ends; parse() answers absent when the total would
// leave that range; time() gives an invalid time for an fps beyond 32 bits.
struct Timecode {
    Timecode() = delete;

    // The exact time of a frame: value = frame, timescale = fps.
    static Time time(std::int64_t frame, std::int64_t fps);
    // The frame that contains the time: floor(seconds × fps + 1e-6); 0 for a
    // time that is not numeric.
    static std::int64_t frameIndex(const Time& time, std::int64_t fps);
    // The nearest frame, halves away from zero; 0 for a time that is not numeric.
    static std::int64_t roundedFrame(const Time& time, std::int64_t fps);
    // Digits of the frame field: those of fps − 1, at least 2.
    static int frameDigits(std::int64_t fps);
    // "MM:SS:FF" below an hour, "H:MM:SS:FF" from one on; negative frames print as 0.
    static std::string string(std::int64_t frame, std::int64_t fps);
    // The frame a typed or pasted timecode names, or absent.
    static std::optional<std::int64_t> parse(std::string_view text, std::int64_t fps);
    // "3s", "2.5s".
    static std::string secondsLabel(std::int64_t frames, std::int64_t fps);
};

} // namespace ravelmoss
