/*
 * Turns a picture into grey, cuts it into black and white at a threshold, and returns the outer
 * border of each white region as a simplified polyline. Holes inside a region give no outline of
 * their own, and an OpenCV exception gives an empty result.
 */
#include "platform/vision/ContourTracer.h"

#include "platform/vision/internal/CvPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ravelmoss::vision {

bool ContourTracer::available() { return true; }

std::vector<std::vector<Point>> ContourTracer::contours(const image::PixelBuffer& picture, double threshold,
                                                        bool dark, double minimumArea)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        cv::Mat binary;
        // A threshold of 0.5 cuts at 127.5, so grey 128 counts as bright and 127 as dark.
        cv::threshold(grey, binary, std::clamp(threshold, 0.0, 1.0) * 255, 255,
                      dark ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(binary, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<std::pair<double, std::vector<Point>>> kept;
        for (const auto& outline : outlines) {
            // The area is measured through pixel centres: a solid 3 × 3 block gives 2 × 2 = 4 and
            // just passes the default minimum.
            if (cv::contourArea(outline) < minimumArea)
                continue;
            std::vector<cv::Point> simple;
            cv::approxPolyDP(outline, simple, 1.0, true);
            std::vector<Point> points;
            points.reserve(simple.size());
            // Pixel centres, y turned upward.
            for (const auto& p : simple)
                points.push_back({p.x + 0.5, grey.rows - p.y - 0.5});
            // The sort key is the length before simplification, so dropped points don't change the
            // order.
            kept.emplace_back(cv::arcLength(outline, true), std::move(points));
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::vector<Point>> result;
        for (auto& k : kept)
            result.push_back(std::move(k.second));
        return result;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
