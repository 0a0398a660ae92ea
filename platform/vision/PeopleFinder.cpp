/*
 * Finds upright people by running OpenCV's HOG detector on a reduced grey copy, then thinning the
 * overlapping hits by score. The surviving boxes are scaled back to the picture's own pixels,
 * flipped to y from the bottom, clipped to the picture and sorted by area.
 */
#include "platform/vision/PeopleFinder.h"

#include "platform/vision/internal/CvPixels.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>

namespace ravelmoss::vision {
namespace {

constexpr int workingRows = 384;
constexpr float scoreThreshold = 0.5f;
constexpr float overlapThreshold = 0.4f;

// A descriptor per thread: OpenCV does not promise that one HOG descriptor
// may detect on several threads at once.
cv::HOGDescriptor& detector()
{
    thread_local cv::HOGDescriptor hog = [] {
        cv::HOGDescriptor made;
        made.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
        return made;
    }();
    return hog;
}

} // namespace

bool PeopleFinder::available() { return !cv::HOGDescriptor::getDefaultPeopleDetector().empty(); }

std::vector<Rect> PeopleFinder::people(const image::PixelBuffer& picture)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        // Set by the reduction and needed again to undo it: a 768-row picture gets 0.5, so a box
        // at x = 40 goes back to 80.
        double scale = 1;
        cv::Mat small = internal::reducedToRows(grey, workingRows, scale);
        // The detector's window is 64 × 128: a smaller picture holds nobody.
        if (small.cols < 64 || small.rows < 128)
            return {};
        std::vector<cv::Rect> boxes;
        std::vector<double> weights;
        // The last argument, 0, turns off the detector's own grouping, so overlapping hits arrive
        // separately and the suppression below can choose among them by weight.
        detector().detectMultiScale(small, boxes, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 0);
        std::vector<float> scores(weights.begin(), weights.end());
        std::vector<int> kept;
        // Drops weak hits, and of boxes that overlap by more than the threshold keeps the higher
        // scoring one.
        cv::dnn::NMSBoxes(boxes, scores, scoreThreshold, overlapThreshold, kept);
        std::vector<Rect> found;
        for (int i : kept) {
            const cv::Rect& b = boxes[std::size_t(i)];
            const cv::Rect full(int(b.x / scale), int(b.y / scale), int(b.width / scale), int(b.height / scale));
            // A hit may reach past the picture's edge. The flip uses the full picture's rows
            // because the box has already been scaled back.
            found.push_back(internal::upright(full, grey.rows).intersection(
                {0, 0, double(grey.cols), double(grey.rows)}));
        }
        std::erase_if(found, [](const Rect& r) { return r.isEmpty(); });
        // Sorting after the clip ranks people by their visible area.
        std::sort(found.begin(), found.end(),
                  [](const Rect& a, const Rect& b) { return a.width * a.height > b.width * b.height; });
        return found;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
