/*
 * Scales an RGB picture of the exact input size to 0…1, runs the segmentation network on it and
 * returns its first output unchanged as a matrix.
 */
#include "platform/vision/internal/SegmentationModel.h"

#include "platform/vision/internal/ModelNetworks.h"

namespace ravelmoss::vision::internal {

std::optional<cv::Mat> personProbability(const cv::Mat& rgb)
{
    NetworkLease network(VisionModel::personSegmentation);
    if (!network || rgb.type() != CV_8UC3 || rgb.rows != segmentationSize || rgb.cols != segmentationSize)
        return std::nullopt;
    const std::vector<int> shape{1, segmentationSize, segmentationSize, 3};
    cv::Mat input(shape, CV_32F);
    // Reshaping to one row requires rows stored without gaps, so a view into a wider picture does
    // not fit here.
    cv::Mat(rgb).reshape(1, 1).convertTo(
        cv::Mat(1, segmentationSize * segmentationSize * 3, CV_32F, input.ptr<float>()), CV_32F, 1.0 / 255);
    const auto outputs = network->run(input);
    if (outputs.empty() || outputs[0].total() != std::size_t(segmentationSize * segmentationSize))
        return std::nullopt;
    // The clone gives the caller its own memory, since the header alone would point into outputs
    // that end with this function.
    return cv::Mat(segmentationSize, segmentationSize, CV_32F, const_cast<float*>(outputs[0].ptr<float>())).clone();
}

} // namespace ravelmoss::vision::internal
