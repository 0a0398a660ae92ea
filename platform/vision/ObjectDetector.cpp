#include "platform/vision/ObjectDetector.h"

#include "platform/vision/CatFaceFinder.h"
#include "platform/vision/PeopleFinder.h"
#include "platform/vision/internal/CvPixels.h"
#include "platform/vision/internal/PoseModel.h"
#include "platform/vision/internal/SegmentationModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ravelmoss::vision {
namespace {

// Salient blobs smaller than this many map cells are noise.
constexpr int smallestBlob = 6;

// A box found y-up in a picture `rows` high, as OpenCV's top-down rectangle.
cv::Rect topDown(const Rect& box, int rows)
{
    return {int(box.x), int(rows - box.y - box.height), int(box.width), int(box.height)};
}

// Things drawn as filled ellipses inside their boxes, one label each from
// `next` on, over whatever the labels held there.
void paintBoxes(cv::Mat& labels, const std::vector<Rect>& boxes, int& next, std::vector<int>& used)
{
    for (const Rect& box : boxes) {
        if (next > 255)
            return;
        const cv::Rect r = topDown(box, labels.rows) & cv::Rect(0, 0, labels.cols, labels.rows);
        if (r.width < 2 || r.height < 2)
            continue;
        cv::ellipse(labels, cv::Point(r.x + r.width / 2, r.y + r.height / 2), cv::Size(r.width / 2, r.height / 2), 0,
                    0, 360, cv::Scalar(next), cv::FILLED);
        used.push_back(next++);
    }
}

// The salient blobs of a grey picture, labelled 1, 2… in a map of the
// picture's size; empty when the picture is flat or nothing stands out.
cv::Mat salientBlobs(const cv::Mat& grey, int& count)
{
    count = 0;
    cv::Mat map = internal::saliencyMap(grey);
    if (map.empty())
        return {};
    // The map lights the parts of a shape's edge apart: smoothed and closed,
    // the pieces of one edge join.
    cv::GaussianBlur(map, map, cv::Size(0, 0), 2.5);
    cv::normalize(map, map, 0, 1, cv::NORM_MINMAX);
    cv::Mat map8, binary;
    map.convertTo(map8, CV_8U, 255);
    cv::threshold(map8, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    // Each outer outline is filled, so an object is its whole shape, not a
    // ring around it.
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(binary, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    cv::Mat kept(internal::saliencyMapSize, CV_8U, cv::Scalar(0));
    for (std::size_t i = 0; i < outlines.size() && count < 255; ++i) {
        if (cv::contourArea(outlines[i]) + double(outlines[i].size()) / 2 < smallestBlob)
            continue;
        cv::drawContours(kept, outlines, int(i), cv::Scalar(++count), cv::FILLED);
    }
    if (count == 0)
        return {};
    cv::Mat full;
    cv::resize(kept, full, grey.size(), 0, 0, cv::INTER_NEAREST);
    return full;
}

std::optional<InstanceMask> asMask(const cv::Mat& labels, std::vector<int> used)
{
    if (used.empty())
        return std::nullopt;
    // Labels painted over entirely by later ones are gone.
    std::vector<bool> present(256, false);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            present[labels.at<std::uint8_t>(y, x)] = true;
    std::erase_if(used, [&](int label) { return !present[std::size_t(label)]; });
    if (used.empty())
        return std::nullopt;
    std::sort(used.begin(), used.end());
    InstanceMask mask;
    mask.labels = image::PixelBuffer::allocate(labels.cols, labels.rows, image::PixelFormat::grey8);
    if (!mask.labels)
        return std::nullopt;
    for (int y = 0; y < labels.rows; ++y)
        std::copy_n(labels.ptr<std::uint8_t>(y), labels.cols, mask.labels.row(0, y));
    mask.instances = std::move(used);
    return mask;
}

// Where people are, in picture pixels with y down: the HOG detector's boxes;
// when it finds nobody (it needs whole standing bodies), the box of the
// largest region the segmentation model takes for a person.
std::vector<cv::Rect2d> personBoxes(const image::PixelBuffer& picture, const cv::Mat& rgb)
{
    std::vector<cv::Rect2d> boxes;
    for (const Rect& r : PeopleFinder::people(picture))
        boxes.emplace_back(r.x, picture.height() - r.y - r.height, r.width, r.height);
    if (!boxes.empty() || rgb.empty())
        return boxes;
    cv::Mat square;
    cv::resize(rgb, square, cv::Size(internal::segmentationSize, internal::segmentationSize), 0, 0, cv::INTER_AREA);
    const auto probability = internal::personProbability(square);
    if (!probability)
        return boxes;
    cv::Mat binary = *probability > 0.5f, labels, stats, centroids;
    const int found = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < found; ++i)
        if (stats.at<int>(i, cv::CC_STAT_AREA) > (largest ? stats.at<int>(largest, cv::CC_STAT_AREA) : 0))
            largest = i;
    // A speck is not a person.
    if (!largest || stats.at<int>(largest, cv::CC_STAT_AREA) < 64)
        return boxes;
    const double sx = double(rgb.cols) / internal::segmentationSize, sy = double(rgb.rows) / internal::segmentationSize;
    boxes.emplace_back(stats.at<int>(largest, cv::CC_STAT_LEFT) * sx, stats.at<int>(largest, cv::CC_STAT_TOP) * sy,
                       stats.at<int>(largest, cv::CC_STAT_WIDTH) * sx, stats.at<int>(largest, cv::CC_STAT_HEIGHT) * sy);
    return boxes;
}

cv::Mat rgbOf(const image::PixelBuffer& picture)
{
    cv::Mat bgr = internal::bgrOf(picture), rgb;
    if (!bgr.empty())
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// The people of a picture labelled from `next` on over `labels`: each
// person's mask from the pose model where it sees one, an ellipse in the box
// where it doesn't.
void paintPeople(cv::Mat& labels, const image::PixelBuffer& picture, int& next, std::vector<int>& used)
{
    const cv::Mat rgb = rgbOf(picture);
    for (const cv::Rect2d& box : personBoxes(picture, rgb)) {
        if (next > 255)
            return;
        const auto pose = internal::poseInBox(rgb, box);
        if (!pose) {
            const Rect upright{box.x, labels.rows - box.y - box.height, box.width, box.height};
            paintBoxes(labels, {upright}, next, used);
            continue;
        }
        cv::Mat sized;
        cv::resize(pose->mask, sized, pose->region.size(), 0, 0, cv::INTER_LINEAR);
        const cv::Rect inside = pose->region & cv::Rect(0, 0, labels.cols, labels.rows);
        if (inside.area() == 0)
            continue;
        cv::Mat person = sized(inside - pose->region.tl()) > 0.5f;
        if (cv::countNonZero(person) == 0)
            continue;
        labels(inside).setTo(cv::Scalar(next), person);
        used.push_back(next++);
    }
}

// Joints by the pose model's landmark numbers.
const std::pair<BodyJoint, int> poseJoints[] = {
    {BodyJoint::nose, 0},           {BodyJoint::leftEye, 2},        {BodyJoint::rightEye, 5},
    {BodyJoint::leftEar, 7},        {BodyJoint::rightEar, 8},       {BodyJoint::leftShoulder, 11},
    {BodyJoint::rightShoulder, 12}, {BodyJoint::leftElbow, 13},     {BodyJoint::rightElbow, 14},
    {BodyJoint::leftWrist, 15},     {BodyJoint::rightWrist, 16},    {BodyJoint::leftHip, 23},
    {BodyJoint::rightHip, 24},      {BodyJoint::leftKnee, 25},      {BodyJoint::rightKnee, 26},
    {BodyJoint::leftAnkle, 27},     {BodyJoint::rightAnkle, 28},
};

class ClassicObjectDetector final : public ObjectDetector {
public:
    std::optional<InstanceMask> foregroundInstances(const image::PixelBuffer& picture) const override
    {
        if (picture.width() < 2 || picture.height() < 2)
            return std::nullopt;
        try {
            cv::Mat grey = internal::greyOf(picture);
            if (grey.empty())
                return std::nullopt;
            int count = 0;
            cv::Mat labels = salientBlobs(grey, count);
            if (labels.empty())
                labels = cv::Mat(grey.size(), CV_8U, cv::Scalar(0));
            std::vector<int> used;
            for (int i = 1; i <= count; ++i)
                used.push_back(i);
            int next = count + 1;
            // People and cat faces are drawn over the blobs: their shapes are
            // known better than saliency's.
            paintPeople(labels, picture, next, used);
            paintBoxes(labels, CatFaceFinder::faces(picture), next, used);
            return asMask(labels, std::move(used));
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }

    std::optional<InstanceMask> personInstances(const image::PixelBuffer& picture) const override
    {
        if (picture.width() < 2 || picture.height() < 2)
            return std::nullopt;
        try {
            cv::Mat labels(picture.height(), picture.width(), CV_8U, cv::Scalar(0));
            std::vector<int> used;
            int next = 1;
            paintPeople(labels, picture, next, used);
            return asMask(labels, std::move(used));
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }

    std::vector<Rect> humanRectangles(const image::PixelBuffer& picture, bool upperBodyOnly) const override
    {
        std::vector<Rect> boxes;
        const double w = picture.width(), h = picture.height();
        for (Rect box : PeopleFinder::people(picture)) {
            // Head, shoulders and chest: the upper half of a standing person.
            if (upperBodyOnly)
                box = {box.x, box.y + box.height / 2, box.width, box.height / 2};
            boxes.push_back({box.x / w, box.y / h, box.width / w, box.height / h});
        }
        return boxes;
    }

    std::vector<BodyPose> bodyPoses(const image::PixelBuffer& picture) const override
    {
        if (picture.width() < 2 || picture.height() < 2)
            return {};
        try {
            const cv::Mat rgb = rgbOf(picture);
            std::vector<BodyPose> bodies;
            const double w = picture.width(), h = picture.height();
            for (const cv::Rect2d& box : personBoxes(picture, rgb)) {
                const auto pose = internal::poseInBox(rgb, box);
                if (!pose)
                    continue;
                BodyPose body;
                for (const auto& [joint, index] : poseJoints) {
                    const auto& mark = pose->landmarks[std::size_t(index)];
                    body[joint] = {{mark.location.x / w, 1 - mark.location.y / h}, mark.visibility};
                }
                // The neck and the root are the middles of the shoulders and
                // of the hips, as sure as the less sure of the two.
                const auto middle = [&](BodyJoint a, BodyJoint b) {
                    const JointPoint& p = body[a];
                    const JointPoint& q = body[b];
                    return JointPoint{{(p.location.x + q.location.x) / 2, (p.location.y + q.location.y) / 2},
                                      std::min(p.confidence, q.confidence)};
                };
                body[BodyJoint::neck] = middle(BodyJoint::leftShoulder, BodyJoint::rightShoulder);
                body[BodyJoint::root] = middle(BodyJoint::leftHip, BodyJoint::rightHip);
                bodies.push_back(std::move(body));
            }
            return bodies;
        } catch (const cv::Exception&) {
            return {};
        }
    }

    std::vector<ImageLabel> classify(const image::PixelBuffer&, const Rect&) const override { return {}; }
};

} // namespace

std::shared_ptr<const ObjectDetector> ObjectDetector::standard()
{
    static const auto detector = std::make_shared<const ClassicObjectDetector>();
    return detector;
}

} // namespace ravelmoss::vision
