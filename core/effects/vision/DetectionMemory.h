#pragma once

// What the vision effects found at nearby times, kept under string keys so
// that a finding missed in one frame or jumping in the next can be bridged
// from the frames around it. One store serves the whole process; its lock
// is held for the whole of each operation, so any render thread may call.

#include "base/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

class DetectionMemory {
public:
    // Slots of one finding; slot 0 the centre, slot 1 the size (x width,
    // y height) for callers that read it back smoothed; an empty slot is a
    // part not found in that frame.
    using Points = std::vector<std::optional<Point>>;

    // Records kept per key, newest kept. Each key has its own limit so that
    // a busy caller cannot push out another caller's live track.
    static constexpr std::size_t recordsPerKey = 400;
    // Keys kept; past this, the key stored into least recently is dropped.
    static constexpr std::size_t mostKeys = 256;

    // The store of the process, made on first use.
    static DetectionMemory& shared();

    // Stores points (when given) under key at time, replacing a record of
    // the key less than 0.000001 away, then returns the newest unbroken run
    // of the key's findings within window before time (neighbours at most
    // gap apart), oldest first; empty when there are none or the newest is
    // more than gap before time. Findings after time are never returned.
    std::vector<Points> remember(const std::optional<Points>& points, const std::string& key, double time,
                                 double window, double gap);

    // Stores points (when given) as remember does, then averages the key's
    // findings within window before time whose centre lies near the
    // reference's (the given points, or else the latest strictly earlier
    // finding), newer ones weighing more. Absent when there is no reference
    // or its centre or size is empty.
    std::optional<Points> smoothed(const std::optional<Points>& points, const std::string& key, double time,
                                   double window);

private:
    struct Record {
        double time = 0;
        Points points;
    };
    struct Track {
        std::vector<Record> records; // oldest stored first
        std::uint64_t lastStored = 0;
    };

    void store(const Points& points, const std::string& key, double time);

    std::mutex lock_;
    std::map<std::string, Track> tracks_;
    std::uint64_t stores_ = 0;
};

} // namespace ravelmoss
