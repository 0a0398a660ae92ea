#pragma once

// The near-subject segmentation model: how likely each pixel of a picture
// is to show a person.

#include <opencv2/core.hpp>

#include <optional>

namespace ravelmoss::vision::internal {

// The model's square input side.
constexpr int segmentationSize = 256;

// The probabilities (32-bit floats 0…1, segmentationSize square) for an
// 8-bit RGB picture of segmentationSize square, stretched to it from the
// whole frame. None when the model is missing or fails. Any thread: it
// borrows a network of its own for the run.
std::optional<cv::Mat> personProbability(const cv::Mat& rgb);

} // namespace ravelmoss::vision::internal
