#include "platform/vision/PersonMask.h"

#include "platform/image/ImageContext.h"
#include "platform/vision/PeopleFinder.h"
#include "platform/vision/internal/PoseModel.h"
#include "platform/vision/internal/SegmentationModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ravelmoss::vision {
namespace personMask {
namespace {

constexpr int modelSize = internal::segmentationSize;
constexpr double mostRows = 384;
// The share of the frame below which the near-subject model is taken to
// have missed people standing farther away.
constexpr double nearSubject = 0.05;

const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

// The picture's extent, when it is a finite one of at least 2 × 2 pixels.
std::optional<Rect> usableExtent(const image::Image& picture)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return std::nullopt;
    const Rect e = picture.extent().rect();
    if (!e.isFinite() || !(e.width >= 2) || !(e.height >= 2))
        return std::nullopt;
    return e;
}

// Whole standing people, who may be too small in the frame for the
// near-subject model: the HOG detector's boxes on a copy the mask's size,
// each masked by the full-body pose model, taken into `mask` (floats 0…1 of
// that size) where they are surer.
void addWholeBodies(const image::Image& frame, const Rect& e, cv::Mat& mask)
{
    const auto place = AffineTransform::translation(-e.x, -e.y)
                           .then(AffineTransform::scale(mask.cols / e.width, mask.rows / e.height));
    auto pixels = context().render(frame.transformed(place), {0, 0, double(mask.cols), double(mask.rows)},
                                   image::PixelFormat::rgba8, image::OutputColorSpace::sRGB);
    if (!pixels)
        return;
    const auto people = PeopleFinder::people(*pixels);
    if (people.empty())
        return;
    cv::Mat rgb;
    cv::cvtColor(cv::Mat(mask.rows, mask.cols, CV_8UC4, pixels->data(0), std::size_t(pixels->stride(0))), rgb,
                 cv::COLOR_RGBA2RGB);
    for (const Rect& r : people) {
        const auto pose = internal::poseInBox(rgb, cv::Rect2d(r.x, mask.rows - r.y - r.height, r.width, r.height));
        if (!pose)
            continue;
        cv::Mat body;
        cv::resize(pose->mask, body, pose->region.size(), 0, 0, cv::INTER_LINEAR);
        const cv::Rect inside = pose->region & cv::Rect(0, 0, mask.cols, mask.rows);
        if (inside.area() > 0) {
            cv::Mat target = mask(inside);
            cv::max(target, body(inside - pose->region.tl()), target);
        }
    }
}

// The probabilities as an 8-bit mask; none when no pixel is more likely a
// person than not.
std::optional<image::PixelBuffer> asMask(const cv::Mat& probability)
{
    double most = 0;
    cv::minMaxLoc(probability, nullptr, &most);
    if (!(most >= 0.5))
        return std::nullopt;
    cv::Mat bytes;
    probability.convertTo(bytes, CV_8U, 255);
    auto mask = image::PixelBuffer::allocate(bytes.cols, bytes.rows, image::PixelFormat::grey8);
    if (!mask)
        return std::nullopt;
    for (int y = 0; y < bytes.rows; ++y)
        std::copy_n(bytes.ptr<std::uint8_t>(y), bytes.cols, mask.row(0, y));
    return mask;
}

// The near-subject segmentation model on the whole frame, stretched to its
// square input as the model was trained; at balanced quality with the whole
// bodies added.
class SegmentationPersonMask final : public PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image& frame) const override
    {
        return personSegmentation(frame, Quality::balanced);
    }

    std::optional<image::PixelBuffer> personSegmentation(const image::Image& frame, Quality quality) const override
    {
        try {
            return find(frame, quality);
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }

private:
    static std::optional<image::PixelBuffer> find(const image::Image& frame, Quality quality)
    {
        const auto e = usableExtent(frame);
        if (!e)
            return std::nullopt;
        const auto place = AffineTransform::translation(-e->x, -e->y)
                               .then(AffineTransform::scale(modelSize / e->width, modelSize / e->height));
        auto pixels = context().render(frame.transformed(place), {0, 0, modelSize, modelSize}, image::PixelFormat::rgba8,
                                       image::OutputColorSpace::sRGB);
        if (!pixels)
            return std::nullopt;
        cv::Mat rgb;
        cv::cvtColor(cv::Mat(modelSize, modelSize, CV_8UC4, pixels->data(0), std::size_t(pixels->stride(0))), rgb,
                     cv::COLOR_RGBA2RGB);
        const auto found = internal::personProbability(rgb);
        if (!found)
            return std::nullopt;
        // The model's own square answer is all the fast quality gives: its
        // callers stretch it over the frame.
        if (quality == Quality::fast)
            return asMask(*found);
        const double rows = std::min(mostRows, std::round(e->height));
        const int height = std::max(1, int(rows));
        const int width = std::max(1, int(std::round(e->width * rows / e->height)));
        cv::Mat sized;
        cv::resize(*found, sized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        // Near subjects fill the model's view; when it sees little, people
        // may stand far away, where the HOG detector and the pose model find
        // them better. Looking costs more than the model, so only then.
        if (cv::countNonZero(sized > 0.5f) < nearSubject * sized.total())
            addWholeBodies(frame, *e, sized);
        return asMask(sized);
    }
};

} // namespace
} // namespace personMask

std::shared_ptr<const PersonMask> PersonMask::standard()
{
    static const auto detector = std::make_shared<const personMask::SegmentationPersonMask>();
    return detector;
}

} // namespace ravelmoss::vision
