#pragma once

// A turned square of a picture cut out as a model's square input, and the
// way back from the input's pixels to the picture's.

#include "base/Geometry.h"

#include <opencv2/core.hpp>

namespace ravelmoss::vision::internal {

struct TurnedSquare {
    cv::Mat input;         // 1 × N × N × 3 floats, the RGB values over 255
    cv::Matx23d toPicture; // input pixel (u, v) → picture pixel (y down)

    Point back(double u, double v) const
    {
        return {toPicture(0, 0) * u + toPicture(0, 1) * v + toPicture(0, 2),
                toPicture(1, 0) * u + toPicture(1, 1) * v + toPicture(1, 2)};
    }
};

// The square of `side` picture pixels around `centre` (y down) turned by
// `rotation` radians (clockwise on the screen), resampled to size × size;
// black where it reaches outside the 8-bit RGB picture.
TurnedSquare turnedSquare(const cv::Mat& rgb, Point centre, double side, double rotation, int size);

} // namespace ravelmoss::vision::internal
