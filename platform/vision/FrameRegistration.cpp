/*
 * Measures the move between two equally sized pictures by phase correlation of their grey values.
 * A zero shift stands both for no movement and for pictures that can't be compared, so callers
 * can't tell the two apart.
 */
#include "platform/vision/FrameRegistration.h"

#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ravelmoss::vision {
namespace {

// Below this peak a correlation is noise: a flat or unrelated pair.
constexpr double weakestPeak = 0.05;

} // namespace

bool FrameRegistration::available() { return true; }

Point FrameRegistration::shift(const image::PixelBuffer& reference, const image::PixelBuffer& moved)
{
    if (reference.width() < 2 || reference.height() < 2 || reference.width() != moved.width()
        || reference.height() != moved.height())
        return {};
    try {
        cv::Mat a = internal::greyOf(reference);
        cv::Mat b = internal::greyOf(moved);
        if (a.empty() || b.empty())
            return {};
        cv::Mat fa, fb;
        a.convertTo(fa, CV_64F);
        b.convertTo(fb, CV_64F);
        cv::Scalar meanA, devA, meanB, devB;
        cv::meanStdDev(fa, meanA, devA);
        cv::meanStdDev(fb, meanB, devB);
        // A picture of a single grey has no pattern to match.
        if (devA[0] < 1e-3 || devB[0] < 1e-3)
            return {};
        // Fading the borders to zero keeps the picture's edges from acting as a pattern of their
        // own.
        cv::Mat window;
        cv::createHanningWindow(window, fa.size(), CV_64F);
        double response = 0;
        const cv::Point2d found = cv::phaseCorrelate(fa, fb, window, &response);
        // The negated test also refuses a response that is not a number.
        if (!(response >= weakestPeak) || !std::isfinite(found.x) || !std::isfinite(found.y))
            return {};
        // OpenCV counts y downward, so a move of 3 rows down returns y = -3.
        return {found.x, -found.y};
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
