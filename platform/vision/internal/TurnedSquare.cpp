#include "platform/vision/internal/TurnedSquare.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ravelmoss::vision::internal {

TurnedSquare turnedSquare(const cv::Mat& rgb, Point centre, double side, double rotation, int size)
{
    // Input pixel (u, v) shows centre + R · ((u / N − ½) side, (v / N − ½) side).
    const double c = std::cos(rotation), s = std::sin(rotation), k = side / size;
    TurnedSquare square;
    square.toPicture = cv::Matx23d(c * k, -s * k, centre.x - (c - s) * side / 2, s * k, c * k,
                                   centre.y - (s + c) * side / 2);
    cv::Mat crop;
    cv::warpAffine(rgb, crop, square.toPicture, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    const std::vector<int> shape{1, size, size, 3};
    square.input.create(shape, CV_32F);
    crop.reshape(1, 1).convertTo(cv::Mat(1, size * size * 3, CV_32F, square.input.ptr<float>()), CV_32F, 1.0 / 255);
    return square;
}

} // namespace ravelmoss::vision::internal
