/*
 * Finds hands in two passes: a palm network looks at the whole picture, shrunk into a
 * black-bordered square, then a landmark network looks at one turned square per palm. Raw palm
 * outputs are decoded against a fixed list of anchors, thresholded, mapped back to picture pixels
 * and merged where they overlap. The wrist and middle knuckle of a merged palm give the turn, and
 * its box gives the centre and side of the square passed on. Both passes borrow their network for
 * the length of one call, so no network is held between them.
 */
#include "platform/vision/internal/HandModel.h"

#include "base/Numeric.h"
#include "platform/vision/internal/ModelNetworks.h"
#include "platform/vision/internal/TurnedSquare.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ravelmoss::vision::internal {
namespace {

constexpr int palmInput = 192;
constexpr int palmValues = 18; // box (4) and seven points
constexpr float palmScore = 0.5f;
constexpr float palmOverlap = 0.3f;
constexpr int landmarkInput = 224;
// The hand's square is the palm box's longer side times this, moved half a
// box towards the fingers.
constexpr double handScale = 2.6;
constexpr double fingerShift = 0.5;

// One palm in picture coordinates, with the two points that later give the hand's direction. The
// box may reach outside the picture, since nothing clips it.
struct Palm {
    cv::Rect2f box; // picture pixels, y down
    cv::Point2f wrist, middleKnuckle;
    float score = 0;
};

// The anchors' centres: a 24 × 24 grid with two anchors per cell, then a
// 12 × 12 grid with six, in input fractions.
std::vector<cv::Point2f> palmAnchors()
{
    // The order matters: anchor i is paired with the i-th score and the i-th run of values in the
    // outputs, cell by cell along each row. The count is 24 · 24 · 2 + 12 · 12 · 6 = 2016.
    std::vector<cv::Point2f> anchors;
    for (const auto& [grid, perCell] : {std::pair{24, 2}, std::pair{12, 6}})
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
                for (int k = 0; k < perCell; ++k)
                    anchors.emplace_back((x + 0.5f) / grid, (y + 0.5f) / grid);
    return anchors;
}

// Shared area over joint area: 1 for equal boxes, 0 for separate ones, and 0 too when neither has
// an area, which avoids dividing by zero.
float overlap(const cv::Rect2f& a, const cv::Rect2f& b)
{
    const float inter = (a & b).area();
    const float all = a.area() + b.area() - inter;
    return all > 0 ? inter / all : 0;
}

// Relies on findHands having refused empty pictures and other pixel types, as the scale divides by
// the picture's longer side.
std::vector<Palm> findPalms(const cv::Mat& rgb)
{
    NetworkLease network(VisionModel::palms);
    if (!network)
        return {};
    // Letterboxed into the square input, values 0…1.
    const double scale = double(palmInput) / std::max(rgb.cols, rgb.rows);
    // A 640 × 480 picture has scale 0.3 and becomes 192 × 144, with left 0 and top 24. The lower
    // limit of 1 keeps a very long, thin picture from rounding to a size that cannot be resized
    // to.
    const int w = std::max(1, int(std::lround(rgb.cols * scale))), h = std::max(1, int(std::lround(rgb.rows * scale)));
    const int left = (palmInput - w) / 2, top = (palmInput - h) / 2;
    cv::Mat square(palmInput, palmInput, CV_8UC3, cv::Scalar(0, 0, 0)), small;
    cv::resize(rgb, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    small.copyTo(square(cv::Rect(left, top, w, h)));
    const std::vector<int> shape{1, palmInput, palmInput, 3};
    cv::Mat input(shape, CV_32F);
    // The target is a header over the input's own memory with the size and type the conversion
    // yields, so the floats land in the input and nothing is reallocated.
    square.reshape(1, 1).convertTo(cv::Mat(1, palmInput * palmInput * 3, CV_32F, input.ptr<float>()), CV_32F, 1.0 / 255);
    const auto outputs = network->run(input);
    static const std::vector<cv::Point2f> anchors = palmAnchors();
    // Decoding below indexes by anchor without further checks, so both outputs must match the
    // anchor count: 2016 scores and 2016 · 18 = 36288 values.
    if (outputs.size() != 2 || outputs[0].total() != anchors.size() * palmValues || outputs[1].total() != anchors.size())
        return {};
    const float* raw = outputs[0].ptr<float>();
    const float* scores = outputs[1].ptr<float>();
    // Undoes the letterbox. In the 640 × 480 case the input's middle (0.5, 0.5) gives (96 − 0) /
    // 0.3 = 320 and (96 − 24) / 0.3 = 240, the picture's middle.
    const auto toPicture = [&](float fx, float fy) {
        return cv::Point2f(float((fx * palmInput - left) / scale), float((fy * palmInput - top) / scale));
    };
    std::vector<Palm> candidates;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const float score = logistic(scores[i]);
        if (score < palmScore)
            continue;
        // The values are in input pixels relative to the anchor: centre offset, width and height,
        // then the points as x, y pairs. The wrist is the first pair (4, 5) and the middle knuckle
        // the third (8, 9).
        const float* v = raw + i * palmValues;
        const cv::Point2f a = anchors[i];
        const float cx = a.x + v[0] / palmInput, cy = a.y + v[1] / palmInput;
        const float bw = v[2] / palmInput, bh = v[3] / palmInput;
        const cv::Point2f low = toPicture(cx - bw / 2, cy - bh / 2), high = toPicture(cx + bw / 2, cy + bh / 2);
        Palm p;
        p.box = {low.x, low.y, high.x - low.x, high.y - low.y};
        p.wrist = toPicture(a.x + v[4] / palmInput, a.y + v[5] / palmInput);
        p.middleKnuckle = toPicture(a.x + v[8] / palmInput, a.y + v[9] / palmInput);
        p.score = score;
        candidates.push_back(p);
    }
    // Overlapping palms merged into their score-weighted mean, surest first.
    std::sort(candidates.begin(), candidates.end(), [](const Palm& a, const Palm& b) { return a.score > b.score; });
    std::vector<Palm> palms;
    std::vector<bool> used(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (used[i])
            continue;
        Palm sum{};
        float weight = 0;
        for (std::size_t j = i; j < candidates.size(); ++j) {
            // Overlap is measured against the surest box of the group and not against the growing
            // mean, so a chain of neighbours cannot drift from one hand to another.
            if (used[j] || overlap(candidates[i].box, candidates[j].box) <= palmOverlap)
                continue;
            used[j] = true;
            const float s = candidates[j].score;
            sum.box.x += s * candidates[j].box.x;
            sum.box.y += s * candidates[j].box.y;
            sum.box.width += s * candidates[j].box.width;
            sum.box.height += s * candidates[j].box.height;
            sum.wrist += s * candidates[j].wrist;
            sum.middleKnuckle += s * candidates[j].middleKnuckle;
            weight += s;
        }
        Palm mean;
        mean.box = {sum.box.x / weight, sum.box.y / weight, sum.box.width / weight, sum.box.height / weight};
        mean.wrist = sum.wrist / weight;
        mean.middleKnuckle = sum.middleKnuckle / weight;
        // The group keeps its best score instead of a mean, which leaves the result in descending
        // order. The other values are weighted: x of 100 at score 0.9 and 110 at 0.6 give (90 +
        // 66) / 1.5 = 104.
        mean.score = candidates[i].score;
        palms.push_back(mean);
    }
    return palms;
}

} // namespace

// Cuts the turned square out, runs the landmark network on it and maps the joints back. The test
// on the side is written negated so that a NaN is refused too.
std::optional<HandLandmarks> handInSquare(const cv::Mat& rgb, Point centre, double side, double rotation)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || !(side > 2))
        return std::nullopt;
    NetworkLease network(VisionModel::handLandmarks);
    if (!network)
        return std::nullopt;
    const TurnedSquare square = turnedSquare(rgb, centre, side, rotation, landmarkInput);
    const auto outputs = network->run(square.input);
    // The 21 joints (x, y, depth in input pixels) and the hand's presence,
    // before its logistic.
    if (outputs.size() < 2 || outputs[0].total() != 63 || outputs[1].total() != 1)
        return std::nullopt;
    if (logistic(outputs[1].ptr<float>()[0]) < 0.5f)
        return std::nullopt;
    HandLandmarks hand;
    const float* v = outputs[0].ptr<float>();
    // Each joint takes three values, of which the depth is skipped; back() turns input pixels into
    // picture pixels.
    for (std::size_t i = 0; i < 21; ++i)
        hand[i] = square.back(v[3 * i], v[3 * i + 1]);
    return hand;
}

std::vector<HandLandmarks> findHands(const cv::Mat& rgb, int most)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || most <= 0)
        return {};
    std::vector<HandLandmarks> hands;
    for (const Palm& palm : findPalms(rgb)) {
        // Counts hands and not palms: a palm the landmark model rejects uses up no place, and the
        // next one gets its try.
        if (int(hands.size()) == most)
            break;
        // The hand's square, turned so that the fingers point up in it.
        const double rotation = M_PI / 2 - std::atan2(-(palm.middleKnuckle.y - palm.wrist.y),
                                                      palm.middleKnuckle.x - palm.wrist.x);
        // With y down, fingers pointing up the picture give a rotation of 0, and fingers pointing
        // right give π/2. The fingers' direction is then (s, −c), which is (0, −1) and (1, 0) in
        // these two cases.
        const double c = std::cos(rotation), s = std::sin(rotation);
        const double bw = palm.box.width, bh = palm.box.height;
        // The shift follows the fingers' direction, because the palm box covers only the lower
        // part of the hand. A 100 × 100 box moves by 50 pixels and yields a square of side 260.
        const Point centre{palm.box.x + bw / 2 + fingerShift * bh * s, palm.box.y + bh / 2 - fingerShift * bh * c};
        if (auto hand = handInSquare(rgb, centre, std::max(bw, bh) * handScale, rotation))
            hands.push_back(*hand);
    }
    return hands;
}

} // namespace ravelmoss::vision::internal
