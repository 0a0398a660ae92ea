/*
 * Turns two pictures of equal size into grey copies, shrinks them alike and hands them to this
 * thread's DIS engine. The resulting matrix is split into separate dx and dy arrays, with its rows
 * and vertical motion flipped so that y grows upward. Unusable input and OpenCV's exceptions both
 * end as none.
 */
#include "platform/vision/OpticalFlow.h"

#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace ravelmoss::vision {
namespace {

// One engine per thread: DIS keeps working buffers between calls.
cv::DISOpticalFlow& engine()
{
    thread_local cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_FAST);
    return *dis;
}

cv::Mat reduced(const cv::Mat& grey, int maxWidth)
{
    // A narrow enough picture comes back as it is, sharing its pixels, so nothing is ever
    // enlarged.
    if (grey.cols <= maxWidth)
        return grey;
    cv::Mat small;
    const double scale = double(maxWidth) / grey.cols;
    // Adding 0.5 rounds the height: 1920 × 1080 at 360 across gives 202.5, hence 203 rows. The
    // floor of 1 keeps a very wide, flat picture from ending with no rows.
    cv::resize(grey, small, cv::Size(maxWidth, std::max(1, int(grey.rows * scale + 0.5))), 0, 0, cv::INTER_AREA);
    return small;
}

} // namespace

bool OpticalFlow::available() { return true; }

std::optional<OpticalFlow::Field> OpticalFlow::flow(const image::PixelBuffer& previous,
                                                    const image::PixelBuffer& current, int maxWidth)
{
    // Equal sizes here mean equal sizes after reduction, which the flow computation needs.
    if (previous.width() < 2 || previous.height() < 2 || previous.width() != current.width()
        || previous.height() != current.height() || maxWidth < 2)
        return std::nullopt;
    try {
        const cv::Mat a = reduced(internal::greyOf(previous), maxWidth);
        const cv::Mat b = reduced(internal::greyOf(current), maxWidth);
        if (a.empty() || b.empty())
            return std::nullopt;
        cv::Mat motion;
        engine().calc(a, b, motion);
        // The loop below reads each element as two floats; another element type would be misread.
        if (motion.empty() || motion.type() != CV_32FC2)
            return std::nullopt;
        Field field;
        field.width = motion.cols;
        field.height = motion.rows;
        field.dx.resize(std::size_t(motion.cols) * std::size_t(motion.rows));
        field.dy.resize(field.dx.size());
        for (int y = 0; y < motion.rows; ++y) {
            // Row y from the bottom is the matrix's row rows − 1 − y; y grows
            // upward, so a downward move is a negative dy.
            const auto* row = motion.ptr<cv::Vec2f>(motion.rows - 1 - y);
            for (int x = 0; x < motion.cols; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(motion.cols) + std::size_t(x);
                field.dx[i] = row[x][0];
                field.dy[i] = -row[x][1];
            }
        }
        return field;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace ravelmoss::vision
