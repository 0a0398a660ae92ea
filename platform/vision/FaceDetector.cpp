#include "platform/vision/FaceDetector.h"

#include "platform/vision/internal/Cascades.h"
#include "platform/vision/internal/CvPixels.h"
#include "platform/vision/internal/ModelNetworks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <array>
#include <optional>

namespace ravelmoss::vision {
namespace {

const char* const faceCascade = "haarcascade_frontalface_alt2.xml";
const char* const eyeCascade = "haarcascade_eye.xml";

Point centreOf(const cv::Rect& box, int rows)
{
    return {box.x + box.width / 2.0, rows - (box.y + box.height / 2.0)};
}

// The full-range face model: a 192 × 192 input (the picture letterboxed,
// values −1…1), one anchor per cell of a 48 × 48 grid, and for each anchor a
// box and six points (the eyes, nose tip, mouth and ears) as offsets in
// input pixels, with a score before its logistic.
constexpr int faceInput = 192;
constexpr int faceGrid = 48;
constexpr int faceValues = 16;
constexpr float faceScore = 0.6f;
constexpr float faceOverlap = 0.3f;

struct Candidate {
    cv::Rect2f box; // input fractions, y down
    std::array<cv::Point2f, 6> points;
    float score = 0;
};

float intersectionOverUnion(const cv::Rect2f& a, const cv::Rect2f& b)
{
    const float inter = (a & b).area();
    const float all = a.area() + b.area() - inter;
    return all > 0 ? inter / all : 0;
}

// Overlapping candidates merged into their score-weighted mean, best first.
std::vector<Candidate> mergeOverlaps(std::vector<Candidate> candidates)
{
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    std::vector<Candidate> merged;
    std::vector<bool> used(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (used[i])
            continue;
        Candidate sum{};
        float weight = 0;
        for (std::size_t j = i; j < candidates.size(); ++j) {
            if (used[j] || intersectionOverUnion(candidates[i].box, candidates[j].box) <= faceOverlap)
                continue;
            used[j] = true;
            const float w = candidates[j].score;
            sum.box.x += w * candidates[j].box.x;
            sum.box.y += w * candidates[j].box.y;
            sum.box.width += w * candidates[j].box.width;
            sum.box.height += w * candidates[j].box.height;
            for (std::size_t k = 0; k < 6; ++k)
                sum.points[k] += w * candidates[j].points[k];
            weight += w;
        }
        Candidate mean;
        mean.box = {sum.box.x / weight, sum.box.y / weight, sum.box.width / weight, sum.box.height / weight};
        for (std::size_t k = 0; k < 6; ++k)
            mean.points[k] = sum.points[k] / weight;
        mean.score = candidates[i].score;
        merged.push_back(mean);
    }
    return merged;
}

// The faces the model finds; none when the model is not installed (the
// cascades answer then).
std::optional<std::vector<FaceDetector::Face>> modelFaces(const image::PixelBuffer& picture)
{
    internal::NetworkLease network(VisionModel::faceBoxes);
    if (!network)
        return std::nullopt;
    cv::Mat bgr = internal::bgrOf(picture);
    if (bgr.empty())
        return std::vector<FaceDetector::Face>{};
    const double scale = double(faceInput) / std::max(bgr.cols, bgr.rows);
    const int w = std::max(1, int(std::lround(bgr.cols * scale))), h = std::max(1, int(std::lround(bgr.rows * scale)));
    cv::Mat small, rgb;
    cv::resize(bgr, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    const int left = (faceInput - w) / 2, top = (faceInput - h) / 2;
    cv::Mat square(faceInput, faceInput, CV_8UC3, cv::Scalar(0, 0, 0));
    rgb.copyTo(square(cv::Rect(left, top, w, h)));
    const std::vector<int> shape{1, faceInput, faceInput, 3};
    cv::Mat input(shape, CV_32F);
    square.reshape(1, 1).convertTo(cv::Mat(1, faceInput * faceInput * 3, CV_32F, input.ptr<float>()), CV_32F,
                                   2.0 / 255, -1);
    const auto outputs = network->run(input);
    if (outputs.size() != 2 || outputs[0].total() != std::size_t(faceGrid * faceGrid * faceValues)
        || outputs[1].total() != std::size_t(faceGrid * faceGrid))
        return std::vector<FaceDetector::Face>{};
    const float* boxes = outputs[0].ptr<float>();
    const float* scores = outputs[1].ptr<float>();
    std::vector<Candidate> candidates;
    for (int i = 0; i < faceGrid * faceGrid; ++i) {
        const float raw = std::clamp(scores[i], -100.0f, 100.0f);
        const float score = 1 / (1 + std::exp(-raw));
        if (score < faceScore)
            continue;
        const float ax = (i % faceGrid + 0.5f) / faceGrid, ay = (i / faceGrid + 0.5f) / faceGrid;
        const float* v = boxes + std::size_t(i) * faceValues;
        Candidate c;
        const float cx = ax + v[0] / faceInput, cy = ay + v[1] / faceInput;
        const float bw = v[2] / faceInput, bh = v[3] / faceInput;
        c.box = {cx - bw / 2, cy - bh / 2, bw, bh};
        for (int k = 0; k < 6; ++k)
            c.points[std::size_t(k)] = {ax + v[4 + 2 * k] / faceInput, ay + v[5 + 2 * k] / faceInput};
        c.score = score;
        candidates.push_back(c);
    }
    // From input fractions back to the picture's pixels, y up.
    const auto back = [&](cv::Point2f p) {
        const double x = (p.x * faceInput - left) / scale, y = (p.y * faceInput - top) / scale;
        return Point{x, picture.height() - y};
    };
    std::vector<FaceDetector::Face> faces;
    const Rect whole{0, 0, double(picture.width()), double(picture.height())};
    for (const Candidate& c : mergeOverlaps(std::move(candidates))) {
        const Point low = back({c.box.x, c.box.y + c.box.height}), high = back({c.box.x + c.box.width, c.box.y});
        FaceDetector::Face face{Rect{low.x, low.y, high.x - low.x, high.y - low.y}.intersection(whole)};
        if (face.bounds.isEmpty())
            continue;
        // Points 0 and 1 are the eyes; the one nearer the picture's left
        // edge comes first.
        Point a = back(c.points[0]), b = back(c.points[1]);
        if (b.x < a.x)
            std::swap(a, b);
        face.leftEye = a;
        face.rightEye = b;
        face.nose = back(c.points[2]);
        face.mouth = back(c.points[3]);
        faces.push_back(face);
    }
    return faces;
}

} // namespace

bool FaceDetector::available()
{
    return VisionModels::available(VisionModel::faceBoxes) || internal::cascade(faceCascade) != nullptr;
}

std::vector<FaceDetector::Face> FaceDetector::faces(const image::PixelBuffer& picture, bool landmarks)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    try {
        if (auto found = modelFaces(picture)) {
            if (!landmarks)
                for (Face& face : *found)
                    face.leftEye = face.rightEye = face.nose = face.mouth = std::nullopt;
            return *found;
        }
    } catch (const cv::Exception&) {
        return {};
    }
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
