#pragma once

// The hand tracks of one effect: the hands of consecutive samples (30 per
// second of the effect) joined into at most two continuous tracks, with short
// gaps filled, flickers of the pointing state removed and fingertip paths
// smoothed.

#include "base/Geometry.h"
#include "core/media/HandScan.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

struct HandPath {
    // A hand placed on the canvas: positions are fractions of the canvas (x
    // from the left, y from the bottom), `reach` rescaled to the canvas.
    using Point = HandScan::Hand;

    // The sample that entry 0 of each track stands for (entry k: sample
    // first + k); make() gives 0, entry k belonging to input entry k.
    std::int64_t first = 0;
    // Exactly two tracks, one entry per input entry, none where the track has
    // no hand.
    std::vector<std::vector<std::optional<Point>>> tracks;

    bool operator==(const HandPath&) const = default;

    // `frames`: one entry per sample; none marks a break (no usable scan, a
    // different clip), an empty list a sample without hands. `aspect` is the
    // canvas's width over its height.
    static HandPath make(const std::vector<std::optional<std::vector<Point>>>& frames, double aspect);

    // The clean-up of one track: gaps of at most 10 entries between two
    // points filled (never across a break), pointing drop-outs of at most 2
    // entries filled, pointing flickers of at most 2 entries removed, tips
    // smoothed both ways. `gaps` flags the input's breaks. Keeps the length.
    static std::vector<std::optional<Point>> refineTrack(std::vector<std::optional<Point>> track,
                                                         const std::vector<bool>& gaps, double aspect);

    // One-way adaptive smoothing: movements under 1 % of `radius` follow by
    // 35 %, movements of 5 % or more fully.
    static std::vector<ravelmoss::Point> smoothTips(const std::vector<ravelmoss::Point>& points, double aspect,
                                                    double radius);
};

} // namespace ravelmoss
