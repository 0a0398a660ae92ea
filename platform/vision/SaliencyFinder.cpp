/*
 * Finds what stands out by computing a small saliency map of the grey picture, splitting it in two
 * by Otsu's threshold and boxing each connected patch. Boxes are ranked by the saliency they hold,
 * then scaled from map cells to picture pixels.
 */
#include "platform/vision/SaliencyFinder.h"

#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ravelmoss::vision {

bool SaliencyFinder::available() { return true; }

std::vector<Rect> SaliencyFinder::regions(const image::PixelBuffer& picture, int most)
{
    if (picture.width() < 2 || picture.height() < 2 || most <= 0)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        cv::Mat map = internal::saliencyMap(grey);
        if (map.empty())
            return {};
        cv::Mat map8;
        // Otsu's threshold needs 8-bit values; the float map is kept for scoring.
        map.convertTo(map8, CV_8U, 255);
        cv::Mat binary;
        // Otsu's split of the map into salient and not.
        cv::threshold(map8, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(binary, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<std::pair<double, cv::Rect>> scored;
        for (const auto& outline : outlines) {
            const cv::Rect box = cv::boundingRect(outline);
            if (box.area() < 2)
                continue;
            // The score is a sum, not a mean, so of two equally bright patches the larger ranks
            // first.
            scored.emplace_back(cv::sum(map(box))[0], box);
        }
        std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // The map ignores the picture's shape, so each axis has its own factor: for 640 × 480 they
        // are 10 and 7.5.
        const double sx = double(grey.cols) / internal::saliencyMapSize.width, sy = double(grey.rows) / internal::saliencyMapSize.height;
        std::vector<Rect> found;
        for (const auto& [score, box] : scored) {
            if (int(found.size()) == most)
                break;
            // Flipped while still in map cells, hence the map's height and not the picture's.
            const Rect r = internal::upright(box, internal::saliencyMapSize.height);
            found.push_back({r.x * sx, r.y * sy, r.width * sx, r.height * sy});
        }
        return found;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
