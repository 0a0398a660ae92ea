#include "platform/vision/PersonMask.h"

#include "platform/image/ImageContext.h"
#include "platform/vision/internal/SegmentationModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ravelmoss::vision {
namespace {

constexpr int modelSize = internal::segmentationSize;
constexpr double mostRows = 384;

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

// The near-subject segmentation model on the whole frame, stretched to its
// square input as the model was trained.
class SegmentationPersonMask final : public PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image& frame) const override
    {
        try {
            return find(frame);
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }

private:
    static std::optional<image::PixelBuffer> find(const image::Image& frame)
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
        const cv::Mat& probability = *found;
        double most = 0;
        cv::minMaxLoc(probability, nullptr, &most);
        // Nobody: no pixel is more likely a person than not.
        if (!(most >= 0.5))
            return std::nullopt;
        const double rows = std::min(mostRows, std::round(e->height));
        const int height = std::max(1, int(rows));
        const int width = std::max(1, int(std::round(e->width * rows / e->height)));
        cv::Mat sized, bytes;
        cv::resize(probability, sized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        sized.convertTo(bytes, CV_8U, 255);
        auto mask = image::PixelBuffer::allocate(width, height, image::PixelFormat::grey8);
        if (!mask)
            return std::nullopt;
        for (int y = 0; y < height; ++y)
            std::copy_n(bytes.ptr<std::uint8_t>(y), width, mask.row(0, y));
        return mask;
    }
};

} // namespace

std::shared_ptr<const PersonMask> PersonMask::standard()
{
    static const auto detector = std::make_shared<const SegmentationPersonMask>();
    return detector;
}

} // namespace ravelmoss::vision
