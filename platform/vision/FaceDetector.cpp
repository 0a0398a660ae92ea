#include "platform/vision/FaceDetector.h"

#include "platform/vision/internal/Cascades.h"
#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ravelmoss::vision {
namespace {

const char* const faceCascade = "haarcascade_frontalface_alt2.xml";
const char* const eyeCascade = "haarcascade_eye.xml";

Point centreOf(const cv::Rect& box, int rows)
{
    return {box.x + box.width / 2.0, rows - (box.y + box.height / 2.0)};
}

} // namespace

bool FaceDetector::available() { return internal::cascade(faceCascade) != nullptr; }

std::vector<FaceDetector::Face> FaceDetector::faces(const image::PixelBuffer& picture, bool landmarks)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    cv::CascadeClassifier* finder = internal::cascade(faceCascade);
    if (!finder)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> boxes;
        finder->detectMultiScale(grey, boxes, 1.1, 4, 0, cv::Size(20, 20));
        std::vector<Face> found;
        cv::CascadeClassifier* eyes = landmarks ? internal::cascade(eyeCascade) : nullptr;
        for (const cv::Rect& box : boxes) {
            Face face{internal::upright(box, grey.rows)};
            if (eyes) {
                // Eyes sit in the upper part of a face box.
                const cv::Rect upper(box.x, box.y + box.height / 8, box.width, box.height / 2);
                std::vector<cv::Rect> found;
                eyes->detectMultiScale(grey(upper), found, 1.1, 3, 0,
                                       cv::Size(std::max(4, box.width / 8), std::max(4, box.width / 8)));
                // The two largest, ordered from the picture's left.
                std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
                if (found.size() > 2)
                    found.resize(2);
                std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
                const auto place = [&](const cv::Rect& eye) {
                    return centreOf(eye + cv::Point(upper.x, upper.y), grey.rows);
                };
                if (found.size() == 2) {
                    face.leftEye = place(found[0]);
                    face.rightEye = place(found[1]);
                } else if (found.size() == 1) {
                    const cv::Rect whole = found[0] + cv::Point(upper.x, upper.y);
                    (whole.x + whole.width / 2 < box.x + box.width / 2 ? face.leftEye : face.rightEye) = place(found[0]);
                }
            }
            found.push_back(face);
        }
        return found;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
