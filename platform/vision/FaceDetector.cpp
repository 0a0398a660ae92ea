/*
 * Finds faces by one of two routes and reports them in picture pixels with y upward. The network
 * route letterboxes the picture into a square, decodes one candidate per grid cell, merges
 * overlaps and, on request, refines the points with a second network run on each face. Its helpers
 * exchange y-down fractions of the letterboxed square, and y is turned upward only at the end. The
 * cascade route runs only when the first network can't be had, and looks for eyes inside each face
 * box.
 */
#include "platform/vision/FaceDetector.h"

#include "platform/vision/internal/Cascades.h"
#include "platform/vision/internal/CvPixels.h"
#include "platform/vision/internal/ModelNetworks.h"
#include "platform/vision/internal/TurnedSquare.h"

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
    // In a picture of 100 rows, a box 10 high starting at row 20 has its centre at 100 - 25 = 75
    // from the bottom.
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
    // Two equal boxes shifted by half their width share 0.5 of 1.5 box areas, or 0.33, which is
    // just over faceOverlap. An empty union counts as no overlap instead of dividing by zero.
    return all > 0 ? inter / all : 0;
}

// Overlapping candidates merged into their score-weighted mean, best first.
std::vector<Candidate> mergeOverlaps(std::vector<Candidate> candidates)
{
    // The order matters: the first unused candidate below seeds a group, so it has to be the best
    // one left.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    std::vector<Candidate> merged;
    std::vector<bool> used(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (used[i])
            continue;
        Candidate sum{};
        float weight = 0;
        for (std::size_t j = i; j < candidates.size(); ++j) {
            // Overlap is measured against the seed and not against the growing mean, so a chain of
            // boxes that each overlap only the next doesn't collapse into one face.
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
        // With scores 0.9 and 0.6 and x at 0.10 and 0.15, the mean is (0.09 + 0.09) / 1.5 = 0.12,
        // nearer the surer box.
        mean.box = {sum.box.x / weight, sum.box.y / weight, sum.box.width / weight, sum.box.height / weight};
        for (std::size_t k = 0; k < 6; ++k)
            mean.points[k] = sum.points[k] / weight;
        // The group keeps its seed's score, which leaves the merged list sorted best first.
        mean.score = candidates[i].score;
        merged.push_back(mean);
    }
    return merged;
}

// The dense face mesh on a face's turned square (the box half as large
// again, turned level with the eyes): 468 points, in input pixels; the eyes
// are the centres of their rings (the pupils, as near as the mesh tells),
// the nose its tip and the mouth the middle of the inner lips.
constexpr int meshInput = 192;
constexpr int leftRing[] = {263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466};
constexpr int rightRing[] = {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
constexpr int noseTip = 1, upperLip = 13, lowerLip = 14;

struct MeshPoints {
    cv::Point2f leftEye, rightEye, nose, mouth; // input fractions of the picture, y down
};

std::optional<MeshPoints> meshPoints(const cv::Mat& rgb, const Candidate& face, double toPixelsX, double toPixelsY,
                                     double offsetX, double offsetY)
{
    internal::NetworkLease network(VisionModel::faceLandmarks);
    if (!network)
        return std::nullopt;
    // Detection points 0 and 1: the person's right and left eyes.
    const auto pixel = [&](cv::Point2f p) { return Point{p.x * toPixelsX - offsetX, p.y * toPixelsY - offsetY}; };
    const Point right = pixel(face.points[0]), left = pixel(face.points[1]);
    // Zero for level eyes. With y down, a left eye 10 pixels to the right of the right eye and 10
    // lower gives a quarter of pi.
    const double rotation = -std::atan2(-(left.y - right.y), left.x - right.x);
    const Point low = pixel({face.box.x, face.box.y}), high = pixel({face.box.x + face.box.width, face.box.y + face.box.height});
    const Point centre{(low.x + high.x) / 2, (low.y + high.y) / 2};
    // The longer edge decides, so a box of 100 × 80 pixels gives a square of 150.
    const double side = std::max(high.x - low.x, high.y - low.y) * 1.5;
    // The negated comparison also refuses a side that is not a number.
    if (!(side > 4))
        return std::nullopt;
    const auto square = internal::turnedSquare(rgb, centre, side, rotation, meshInput);
    const auto outputs = network->run(square.input);
    // The raw pointers below carry no bounds, so the output sizes are checked before anything is
    // read.
    if (outputs.size() != 2 || outputs[0].total() != 468 * 3 || outputs[1].total() != 1)
        return std::nullopt;
    // The second output is a score before its logistic; below 0.5 means a negative raw value, and
    // the caller then keeps the detection's own points.
    if (1 / (1 + std::exp(-outputs[1].ptr<float>()[0])) < 0.5f)
        return std::nullopt;
    const float* v = outputs[0].ptr<float>();
    // Each mesh point takes three values, of which only the first two are read.
    const auto at = [&](int i) { return square.back(v[3 * i], v[3 * i + 1]); };
    const auto ringCentre = [&](const int (&ring)[16]) {
        Point sum{};
        for (int i : ring) {
            const Point p = at(i);
            sum.x += p.x / 16;
            sum.y += p.y / 16;
        }
        return sum;
    };
    // The inverse of pixel above, so that mesh points and detection points can go through the same
    // final mapping.
    const auto fraction = [&](Point p) {
        return cv::Point2f(float((p.x + offsetX) / toPixelsX), float((p.y + offsetY) / toPixelsY));
    };
    const Point upper = at(upperLip), lower = at(lowerLip);
    return MeshPoints{fraction(ringCentre(leftRing)), fraction(ringCentre(rightRing)), fraction(at(noseTip)),
                      fraction({(upper.x + lower.x) / 2, (upper.y + lower.y) / 2})};
}

// The faces the model finds; none when the model is not installed (the
// cascades answer then). With landmarks, each face's points come from the
// mesh where it sees the face, else from the detection.
std::optional<std::vector<FaceDetector::Face>> modelFaces(const image::PixelBuffer& picture, bool landmarks)
{
    internal::NetworkLease network(VisionModel::faceBoxes);
    // Only this return lets faces() go on to the cascades. The empty lists returned further down
    // count as an answer, and no other finder is asked.
    if (!network)
        return std::nullopt;
    cv::Mat bgr = internal::bgrOf(picture);
    if (bgr.empty())
        return std::vector<FaceDetector::Face>{};
    const double scale = double(faceInput) / std::max(bgr.cols, bgr.rows);
    // A picture of 1920 × 1080 has scale 0.1 and becomes 192 × 108. One of 1000 × 2 would round to
    // zero rows, which the lower limit of 1 prevents.
    const int w = std::max(1, int(std::lround(bgr.cols * scale))), h = std::max(1, int(std::lround(bgr.rows * scale)));
    cv::Mat small, rgb;
    cv::resize(bgr, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    // The bars are split evenly: 108 rows leave 84, so top is 42. An odd remainder puts the extra
    // pixel at the right or bottom.
    const int left = (faceInput - w) / 2, top = (faceInput - h) / 2;
    cv::Mat square(faceInput, faceInput, CV_8UC3, cv::Scalar(0, 0, 0));
    rgb.copyTo(square(cv::Rect(left, top, w, h)));
    const std::vector<int> shape{1, faceInput, faceInput, 3};
    cv::Mat input(shape, CV_32F);
    // The destination is a header over input's own memory with matching size and type, so the
    // conversion writes straight into input. It maps 0 to -1 and 255 to 1, and the black bars
    // become -1.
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
        // Cells run row by row and anchors sit at their centres: i = 50 is column 2, row 1, so the
        // anchor is (2.5 / 48, 1.5 / 48).
        const float ax = (i % faceGrid + 0.5f) / faceGrid, ay = (i / faceGrid + 0.5f) / faceGrid;
        const float* v = boxes + std::size_t(i) * faceValues;
        Candidate c;
        // Values 0 to 3 are the box's centre offset and size, and 4 to 15 are six x, y pairs.
        // Dividing by faceInput turns input pixels into the fractions the anchors use.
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
        // For 1920 × 1080, a y of 0.5 is input row 96; less the bar of 42 and divided by 0.1 that
        // is row 540, the middle.
        const double x = (p.x * faceInput - left) / scale, y = (p.y * faceInput - top) / scale;
        return Point{x, picture.height() - y};
    };
    std::vector<FaceDetector::Face> faces;
    const Rect whole{0, 0, double(picture.width()), double(picture.height())};
    // The mesh is cut from the picture at full size, not from the 192 pixel copy, so small faces
    // keep their detail.
    cv::Mat wholeRgb;
    if (landmarks)
        cv::cvtColor(bgr, wholeRgb, cv::COLOR_BGR2RGB);
    for (Candidate c : mergeOverlaps(std::move(candidates))) {
        if (landmarks)
            if (const auto mesh = meshPoints(wholeRgb, c, faceInput / scale, faceInput / scale, left / scale, top / scale)) {
                // The mesh replaces only the points. The box, and so the reported bounds, stays
                // the detection's.
                c.points[1] = mesh->leftEye;
                c.points[0] = mesh->rightEye;
                c.points[2] = mesh->nose;
                c.points[3] = mesh->mouth;
            }
        // Turning y upward swaps the edges: the box's bottom, y plus height, supplies the low
        // corner.
        const Point low = back({c.box.x, c.box.y + c.box.height}), high = back({c.box.x + c.box.width, c.box.y});
        // Only the bounds are clipped to the picture; the points are left as found and may lie
        // outside it.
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
    // Either route is enough, in the same order of preference as faces().
    return VisionModels::available(VisionModel::faceBoxes) || internal::cascade(faceCascade) != nullptr;
}

std::vector<FaceDetector::Face> FaceDetector::faces(const image::PixelBuffer& picture, bool landmarks)
{
    if (picture.width() < 2 || picture.height() < 2)
        return {};
    try {
        if (auto found = modelFaces(picture, landmarks)) {
            // The network gives points with every box, so they are cleared when the caller didn't
            // ask for them.
            if (!landmarks)
                for (Face& face : *found)
                    face.leftEye = face.rightEye = face.nose = face.mouth = std::nullopt;
            return *found;
        }
    } catch (const cv::Exception&) {
        // An exception on the network route ends the search here; the cascades are not tried after
        // it.
        return {};
    }
    cv::CascadeClassifier* finder = internal::cascade(faceCascade);
    if (!finder)
        return {};
    try {
        cv::Mat grey = internal::greyOf(picture);
        if (grey.empty())
            return {};
        // Spreading the grey levels helps the cascade with dim or low-contrast pictures.
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> boxes;
        // The search window grows by a tenth per step, a face needs 4 neighbouring hits, and faces
        // under 20 × 20 pixels are not looked for.
        finder->detectMultiScale(grey, boxes, 1.1, 4, 0, cv::Size(20, 20));
        std::vector<Face> found;
        cv::CascadeClassifier* eyes = landmarks ? internal::cascade(eyeCascade) : nullptr;
        for (const cv::Rect& box : boxes) {
            Face face{internal::upright(box, grey.rows)};
            if (eyes) {
                // Eyes sit in the upper part of a face box.
                const cv::Rect upper(box.x, box.y + box.height / 8, box.width, box.height / 2);
                std::vector<cv::Rect> found;
                // The smallest eye is an eighth of the face's width but at least 4 pixels: 10 for
                // a face 80 wide, 4 for one 24 wide.
                eyes->detectMultiScale(grey(upper), found, 1.1, 3, 0,
                                       cv::Size(std::max(4, box.width / 8), std::max(4, box.width / 8)));
                // The two largest, ordered from the picture's left.
                std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
                if (found.size() > 2)
                    found.resize(2);
                std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
                const auto place = [&](const cv::Rect& eye) {
                    // Eye boxes are relative to the searched part, so its corner is added before
                    // the centre is taken.
                    return centreOf(eye + cv::Point(upper.x, upper.y), grey.rows);
                };
                if (found.size() == 2) {
                    face.leftEye = place(found[0]);
                    face.rightEye = place(found[1]);
                } else if (found.size() == 1) {
                    // A single eye is assigned by the half of the face box its centre falls in;
                    // the other eye stays unset.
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
