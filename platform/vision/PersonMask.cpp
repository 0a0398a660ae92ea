#include "platform/vision/PersonMask.h"

#include "platform/image/ImageContext.h"
#include "platform/vision/internal/ModelNetworks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ravelmoss::vision {
namespace {

constexpr int modelSize = 256;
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
        const auto e = usableExtent(frame);
        if (!e)
            return std::nullopt;
        internal::TfliteNetwork* network = internal::threadNetwork(VisionModel::personSegmentation);
        if (!network)
            return std::nullopt;
        const auto place = AffineTransform::translation(-e->x, -e->y)
                               .then(AffineTransform::scale(modelSize / e->width, modelSize / e->height));
        auto pixels = context().render(frame.transformed(place), {0, 0, modelSize, modelSize}, image::PixelFormat::rgba8,
                                       image::OutputColorSpace::sRGB);
        if (!pixels)
            return std::nullopt;
        const std::vector<int> shape{1, modelSize, modelSize, 3};
        cv::Mat input(shape, CV_32F);
        float* in = input.ptr<float>();
        for (int y = 0; y < modelSize; ++y) {
            const std::uint8_t* row = pixels->row(0, y);
            for (int x = 0; x < modelSize; ++x)
                for (int c = 0; c < 3; ++c)
                    *in++ = row[4 * x + c] / 255.0f;
        }
        const auto outputs = network->run(input);
        if (outputs.empty() || outputs[0].total() != std::size_t(modelSize * modelSize))
            return std::nullopt;
        const cv::Mat probability(modelSize, modelSize, CV_32F, const_cast<float*>(outputs[0].ptr<float>()));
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
