/*
 * Runs the pose network on a widened square around one person's box and maps its landmarks back to
 * picture pixels. The mask stays at the network's resolution, and the returned region tells where
 * it lies in the picture.
 */
#include "platform/vision/internal/PoseModel.h"

#include "base/Numeric.h"
#include "platform/vision/internal/ModelNetworks.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ravelmoss::vision::internal {
namespace {

constexpr int poseInput = 256;
// The box is widened to a square this much larger than its longer side, so
// that arms and feet at its edges stay in view.
constexpr double surroundings = 1.25;

} // namespace

// Expects 8-bit three-channel pixels, like the square they are copied into. A box at (100, 50) of
// 80 × 200 gives a side of 200 · 1.25 = 250 and a region at (15, 25), keeping the box's centre.
std::optional<PoseResult> poseInBox(const cv::Mat& rgb, const cv::Rect2d& box)
{
    NetworkLease network(VisionModel::bodyPose);
    if (!network || rgb.empty() || !(box.width > 1) || !(box.height > 1))
        return std::nullopt;
    const double side = std::max(box.width, box.height) * surroundings;
    const cv::Rect region(int(std::lround(box.x + box.width / 2 - side / 2)), int(std::lround(box.y + box.height / 2 - side / 2)),
                          int(std::lround(side)), int(std::lround(side)));
    // The square, black where it reaches outside the picture.
    cv::Mat square(region.size(), CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Rect inside = region & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (inside.area() == 0)
        return std::nullopt;
    // Subtracting the region's corner turns picture coordinates into square coordinates: with the
    // region starting at x = −30, the picture's column 0 lands in column 30.
    rgb(inside).copyTo(square(inside - region.tl()));
    cv::Mat small;
    cv::resize(square, small, cv::Size(poseInput, poseInput), 0, 0, cv::INTER_AREA);
    const std::vector<int> shape{1, poseInput, poseInput, 3};
    cv::Mat input(shape, CV_32F);
    small.reshape(1, 1).convertTo(cv::Mat(1, poseInput * poseInput * 3, CV_32F, input.ptr<float>()), CV_32F, 1.0 / 255);
    const auto outputs = network->run(input);
    // Landmarks (39 × 5), the person's presence, and the mask, before their
    // logistics.
    if (outputs.size() < 3 || outputs[0].total() < 33 * 5 || outputs[1].total() != 1
        || outputs[2].total() != std::size_t(poseInput * poseInput))
        return std::nullopt;
    if (logistic(outputs[1].ptr<float>()[0]) < 0.5f)
        return std::nullopt;
    PoseResult result;
    result.region = region;
    // Picture pixels per input pixel, one factor for both axes because the region is square.
    const double k = double(region.width) / poseInput;
    const float* values = outputs[0].ptr<float>();
    for (std::size_t i = 0; i < 33; ++i) {
        const float* v = values + 5 * i;
        // Of the five values per landmark, the first two are the position and the fourth the
        // visibility before its logistic; the others are not used.
        result.landmarks[i] = {{region.x + v[0] * k, region.y + v[1] * k}, logistic(v[3])};
    }
    // A header over the output's memory, which is only read; the cast is there because cv::Mat
    // takes no const pointer. The mask gets storage of its own, so the result does not depend on
    // the outputs.
    cv::Mat logits(poseInput, poseInput, CV_32F, const_cast<float*>(outputs[2].ptr<float>()));
    result.mask.create(poseInput, poseInput, CV_32F);
    for (int y = 0; y < poseInput; ++y)
        for (int x = 0; x < poseInput; ++x)
            result.mask.at<float>(y, x) = logistic(logits.at<float>(y, x));
    return result;
}

} // namespace ravelmoss::vision::internal
