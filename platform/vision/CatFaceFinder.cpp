/*
 * Searches a reduced grey copy of the picture with a Haar cascade and carries the boxes back to
 * the picture's own pixels; an OpenCV exception on the way gives the same empty list as a picture
 * without cats.
 */
#include "platform/vision/CatFaceFinder.h"

#include "platform/vision/internal/Cascades.h"
#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>

namespace ravelmoss::vision {
namespace catFaceFinder {
namespace {

constexpr int workingRows = 360;

cv::CascadeClassifier* classifier() { return internal::cascade("haarcascade_frontalcatface_extended.xml"); }

} // namespace
} // namespace catFaceFinder

bool CatFaceFinder::available() { return catFaceFinder::classifier() != nullptr; }

std::vector<Rect> CatFaceFinder::faces(const image::PixelBuffer& picture)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    cv::CascadeClassifier* cascade = catFaceFinder::classifier();
    if (!cascade)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        double scale = 1;
        cv::Mat small = internal::reducedToRows(grey, catFaceFinder::workingRows, scale);
        cv::equalizeHist(small, small);
        std::vector<cv::Rect> boxes;
        // The smallest size counts in reduced pixels: at scale 0.5, a face under 48 picture pixels
        // across is missed.
        cascade->detectMultiScale(small, boxes, 1.1, 4, 0, cv::Size(24, 24));
        std::vector<Rect> found;
        for (const auto& b : boxes) {
            // Turned over while still in reduced pixels, since the height given is the reduced
            // one; dividing by scale comes after, so 30 wide at 0.5 becomes 60.
            const Rect r = internal::upright(b, small.rows);
            found.push_back({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
        }
        std::sort(found.begin(), found.end(),
                  [](const Rect& a, const Rect& b) { return a.width * a.height > b.width * b.height; });
        return found;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
