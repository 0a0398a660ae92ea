#pragma once

// Hands with the palm model and the hand-landmark model: palms are found in
// the whole picture, and each palm's turned square surroundings are handed
// to the landmark model, which places the hand's 21 joints.

#include "base/Geometry.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <vector>

namespace ravelmoss::vision::internal {

// The 21 joints of one hand, in the picture's pixels with y down: 0 the
// wrist, 1–4 the thumb (4 its tip), 5–8 the index finger (5 its knuckle,
// 8 its tip), 9–12 the middle, 13–16 the ring and 17–20 the little finger.
using HandLandmarks = std::array<Point, 21>;

// The hand in a square of the picture (centre and side in its pixels, y
// down) turned by `rotation` radians (clockwise on the screen) so that the
// fingers point up in it; none when the model sees no hand there or is
// missing. Any thread.
std::optional<HandLandmarks> handInSquare(const cv::Mat& rgb, Point centre, double side, double rotation);

// At most `most` hands of an 8-bit RGB picture, surest palm first. Empty
// when the models are missing or no hand is found. Any thread.
std::vector<HandLandmarks> findHands(const cv::Mat& rgb, int most = 2);

} // namespace ravelmoss::vision::internal
