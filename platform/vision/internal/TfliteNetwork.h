#pragma once

// A TFLite graph rebuilt as an OpenCV DNN network. Four-dimensional tensors
// live in the network as N, C, H, W (the file's are N, H, W, C); weights
// are reordered to match, and reshapes and flattening go through the file's
// order so that results agree element for element.

#include "platform/vision/internal/TfliteModel.h"

#include <opencv2/dnn.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::vision::internal {

class TfliteNetwork {
public:
    // The network of a graph; none when it holds an operator or a form of one
    // that is not rebuilt here (the reason in `why` when given).
    static std::optional<TfliteNetwork> build(const TfliteGraph& graph, std::string* why = nullptr);

    // The network of a model file's bytes; none when they don't read or
    // don't build.
    static std::optional<TfliteNetwork> load(std::span<const std::uint8_t> bytes, std::string* why = nullptr);

    // The input's shape as the file gives it (N, H, W, C).
    const std::vector<int>& inputShape() const { return inputShape_; }

    // Runs the network on one input in the file's layout (N, H, W, C, 32-bit
    // floats, continuous) and returns every output in the file's layout and
    // order. Empty when the input's size is wrong or the run fails. Not
    // reentrant: a network serves one thread at a time.
    std::vector<cv::Mat> run(const cv::Mat& input);

private:
    cv::dnn::Net net_;
    std::vector<int> inputShape_;
    std::vector<std::string> outputNames_;
    std::vector<std::vector<int>> outputShapes_;
};

} // namespace ravelmoss::vision::internal
