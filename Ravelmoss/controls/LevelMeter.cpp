/*
 * Turns two linear peaks per tick into lit and held segments. advance() carries the level and hold
 * of each channel from tick to tick, maps them through row(), and compares the rows with the last
 * drawn ones.
 */
#include "Ravelmoss/controls/LevelMeter.h"

#include <cmath>

namespace ravelmoss {

float LevelMeter::decibels(float peak)
{
    constexpr float silence = 0.000001f;
    return 20.0f * std::log10(peak > silence ? peak : silence);
}

MeterRow LevelMeter::row(float shown, float held)
{
    MeterRow row;
    for (int i = 0; i < segmentCount; ++i) {
        if (thresholds[i] <= shown)
            row.lit = i + 1;
        if (thresholds[i] <= held)
            row.held = i;
    }
    return row;
}

bool LevelMeter::advance(double now, float leftPeak, float rightPeak)
{
    // A tick 0.016 s after the last lets the level fall 0.96 dB.
    const float fall = lastTick_ ? static_cast<float>((now - *lastTick_) * fallPerSecond) : 0.0f;
    lastTick_ = now;

    const std::array<float, 2> peaks{leftPeak, rightPeak};
    std::array<MeterRow, 2> rows;
    for (int c = 0; c < 2; ++c) {
        shown_[c] = std::max(decibels(peaks[c]), shown_[c] - fall);
        // An equal level renews the hold too, so a steady tone's hold doesn't run out.
        if (held_[c] <= shown_[c] || now - heldAt_[c] > holdSeconds) {
            held_[c] = shown_[c];
            heldAt_[c] = now;
        }
        rows[c] = row(shown_[c], held_[c]);
    }
    if (rows == drawn_)
        return false;
    drawn_ = rows;
    return true;
}

bool LevelMeter::isDark() const
{
    return drawn_[0] == MeterRow{} && drawn_[1] == MeterRow{};
}

} // namespace ravelmoss
