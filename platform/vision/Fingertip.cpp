#include "platform/vision/Fingertip.h"

namespace ravelmoss::vision {
namespace {

class NoHandsFound final : public Fingertip {
public:
    std::vector<Hand> scanHands(const image::Image&) const override { return {}; }
};

} // namespace

std::shared_ptr<const Fingertip> Fingertip::standard()
{
    static const auto detector = std::make_shared<const NoHandsFound>();
    return detector;
}

} // namespace ravelmoss::vision
