/*
 * Bridges the app's pixel buffers and OpenCV: it converts them to grey or BGR matrices, shrinks
 * them, flips boxes to y from the bottom and computes the saliency map. An empty matrix stands for
 * "cannot be read" or "nothing to see", so callers test for it before going on.
 */
#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>

namespace ravelmoss::vision::internal {
namespace {

// Copies nothing: the matrix borrows the buffer's first plane and is valid only while that buffer
// lives. Passing the stride lets rows carry padding.
cv::Mat wrapPlane(const image::PixelBuffer& picture, int type)
{
    return cv::Mat(picture.height(), picture.width(), type, picture.data(0), std::size_t(picture.stride(0)));
}

} // namespace

// The result owns its pixels, through conversion or clone, so it may outlive the picture.
cv::Mat greyOf(const image::PixelBuffer& picture)
{
    if (picture.isNull())
        return {};
    cv::Mat grey;
    switch (picture.format()) {
    case image::PixelFormat::bgra8:
        cv::cvtColor(wrapPlane(picture, CV_8UC4), grey, cv::COLOR_BGRA2GRAY);
        return grey;
    case image::PixelFormat::rgba8:
        cv::cvtColor(wrapPlane(picture, CV_8UC4), grey, cv::COLOR_RGBA2GRAY);
        return grey;
    case image::PixelFormat::grey8:
    case image::PixelFormat::yuv420p:
    case image::PixelFormat::yuv422p:
    case image::PixelFormat::yuv444p:
    case image::PixelFormat::nv12:
        // The luma plane is the grey picture (video range kept: the
        // detectors here look at contrast, not at levels).
        return wrapPlane(picture, CV_8UC1).clone();
    default:
        return {};
    }
}

cv::Mat bgrOf(const image::PixelBuffer& picture)
{
    if (picture.isNull())
        return {};
    cv::Mat bgr;
    switch (picture.format()) {
    case image::PixelFormat::bgra8:
        cv::cvtColor(wrapPlane(picture, CV_8UC4), bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    case image::PixelFormat::rgba8:
        cv::cvtColor(wrapPlane(picture, CV_8UC4), bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    default: {
        // Formats without a direct colour conversion go through grey, so planar video yields a
        // colourless BGR picture.
        cv::Mat grey = greyOf(picture);
        if (grey.empty())
            return {};
        cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
        return bgr;
    }
    }
}

// In 100 rows, a box at y = 10 and 30 high gets 100 − 10 − 30 = 60 as its bottom edge.
Rect upright(const cv::Rect& box, int rows)
{
    return {double(box.x), double(rows - box.y - box.height), double(box.width), double(box.height)};
}

const cv::Size saliencyMapSize(64, 64);

cv::Mat reducedToRows(const cv::Mat& picture, int rows, double& scale)
{
    // Capped at 1 so small pictures are not enlarged; callers divide by it to get back to full
    // size.
    scale = std::min(1.0, double(rows) / picture.rows);
    if (scale >= 1)
        return picture;
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), scale, scale, cv::INTER_AREA);
    return small;
}

cv::Mat saliencyMap(const cv::Mat& grey)
{
    cv::Scalar mean, deviation;
    cv::meanStdDev(grey, mean, deviation);
    // A nearly even picture has no contrast to rank, so it ends here without a map.
    if (deviation[0] < 2)
        return {};
    cv::Mat small;
    cv::resize(grey, small, saliencyMapSize, 0, 0, cv::INTER_AREA);
    auto method = cv::saliency::StaticSaliencySpectralResidual::create();
    // Working size and input size agree, so the map has the dimensions by which SaliencyFinder
    // scales its boxes.
    method->setImageWidth(saliencyMapSize.width);
    method->setImageHeight(saliencyMapSize.height);
    cv::Mat map;
    if (!method->computeSaliency(small, map))
        return {};
    return map;
}

} // namespace ravelmoss::vision::internal
