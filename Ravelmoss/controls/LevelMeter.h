#pragma once

#include <array>
#include <limits>
#include <optional>

namespace ravelmoss {

// One row of the meter as drawn: how many segments are lit from the bottom,
// and which segment holds the recent peak (−1 for none).
struct MeterRow {
    int lit = 0;
    int held = -1;
    bool operator==(const MeterRow&) const = default;
};

// The state of a two-channel level meter, advanced once per animation tick.
//
// The displayed level falls at a fixed rate in decibels per second of the
// tick clock (not per tick, so the refresh rate doesn't change the speed);
// each row's peak is held for a second and then drops straight to the
// displayed level. Levels are dBFS in single precision.
class LevelMeter {
public:
    static constexpr int segmentCount = 14;
    // Segments from this index up are drawn red.
    static constexpr int firstRedSegment = 10;
    // Segment i lights when the level is at least thresholds[i] dBFS. The top
    // one sits just under full scale so that a clipped signal lights it.
    static constexpr std::array<float, segmentCount> thresholds{
        -45.0f, -40.0f, -35.0f, -30.0f, -25.0f, -20.0f, -16.0f, -12.0f, -9.0f, -6.0f, -4.0f, -2.0f, -1.0f, -0.1f};
    static constexpr float fallPerSecond = 60.0f;
    static constexpr double holdSeconds = 1.0;
    // Where silence reads: the level of a peak of 0.000001.
    static constexpr float floorDecibels = -120.0f;

    // A linear peak magnitude in dBFS, silence (and anything not a positive
    // number) reading −120.
    static float decibels(float peak);
    static MeterRow row(float shown, float held);

    // One tick at `now` (seconds of the tick clock) with the peaks collected
    // since the previous tick. True when a segment changed state, i.e. when
    // the meter needs redrawing.
    bool advance(double now, float leftPeak, float rightPeak);
    // The next tick applies no fall: used when the animation (re)starts.
    void forgetLastTick() { lastTick_.reset(); }

    // Both rows dark and no hold: a meter that isn't playing may stop here.
    bool isDark() const;

    const std::array<MeterRow, 2>& drawn() const { return drawn_; }
    const std::array<float, 2>& shown() const { return shown_; }
    const std::array<float, 2>& held() const { return held_; }

private:
    std::array<float, 2> shown_{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::array<float, 2> held_{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::array<double, 2> heldAt_{0, 0};
    std::array<MeterRow, 2> drawn_{};
    std::optional<double> lastTick_;
};

} // namespace ravelmoss
