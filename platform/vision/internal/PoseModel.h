#pragma once

// The full-body pose model on one person's box: 33 landmarks and the
// person's mask inside the box's square surroundings.

#include "base/Geometry.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace ravelmoss::vision::internal {

struct PoseLandmark {
    Point location;         // in the picture's pixels, y down
    double visibility = 0;  // 0…1
};

struct PoseResult {
    // In the model's order: 0 nose, 2 and 5 the left and right eyes, 7 and
    // 8 the ears, 11 and 12 the shoulders, 13 and 14 the elbows, 15 and 16
    // the wrists, 23 and 24 the hips, 25 and 26 the knees, 27 and 28 the
    // ankles ("left" being the person's own).
    std::array<PoseLandmark, 33> landmarks;
    cv::Mat mask;  // 32-bit float 0…1 over `region`
    cv::Rect region; // the square the model saw, in the picture's pixels (y down; may reach outside it)
};

// The pose of the person in `box` (picture pixels, y down) of an RGB
// picture, or none when the model is missing or sees no person there.
// Any thread: it borrows a network of its own for the run.
std::optional<PoseResult> poseInBox(const cv::Mat& rgb, const cv::Rect2d& box);

} // namespace ravelmoss::vision::internal
