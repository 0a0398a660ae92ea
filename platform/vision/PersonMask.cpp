#include "platform/vision/PersonMask.h"

namespace ravelmoss::vision {
namespace {

class NobodyFound final : public PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image&) const override { return std::nullopt; }
};

} // namespace

std::shared_ptr<const PersonMask> PersonMask::standard()
{
    static const auto detector = std::make_shared<const NobodyFound>();
    return detector;
}

} // namespace ravelmoss::vision
