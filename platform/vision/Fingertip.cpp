/*
 * Renders a picture into a small sRGB copy, has the hand model find at most two hands in it, and
 * maps eight joints of each back to the picture's coordinates. detectJoints does this work;
 * scanHands calls it and reduces each hand to fractions and a pointing flag. The rendering context
 * and the standard detector are each created on first use and then shared.
 */
#include "platform/vision/Fingertip.h"

#include "platform/image/ImageContext.h"
#include "platform/vision/internal/HandModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ravelmoss::vision {
namespace {

constexpr double mostRows = 360;

const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The hand's record: positions in fractions of the extent, the reach over
// its height, and whether the index finger points (its tip well beyond its
// knuckle from the wrist, and beyond the other fingertips).
std::optional<Fingertip::Hand> record(const Rect& e, const Fingertip::Joints& j)
{
    const double span = distance(j.indexKnuckle, j.wrist);
    // span divides below, so a hand whose wrist and knuckle nearly coincide, or are not numbers,
    // is dropped.
    if (!(span > 2.0))
        return std::nullopt;
    const double tipDistance = distance(j.indexTip, j.wrist);
    // The floor of 1.0 keeps the ratio below finite when the other fingertips lie on the wrist.
    const double others = std::max({distance(j.middleTip, j.wrist), distance(j.ringTip, j.wrist),
                                    distance(j.littleTip, j.wrist), 1.0});
    const auto norm = [&](Point p) { return Point{(p.x - e.x) / e.width, (p.y - e.y) / e.height}; };
    const Point palm{(j.wrist.x + j.indexKnuckle.x + j.littleKnuckle.x) / 3,
                     (j.wrist.y + j.indexKnuckle.y + j.littleKnuckle.y) / 3};
    // Both ratios must hold: with span 50 and the tip at 90 (1.8), other tips at 60 give 1.5 and
    // the hand points, while at 80 they give 1.125 and it doesn't.
    return Fingertip::Hand{norm(j.indexTip),  norm(j.indexKnuckle), norm(j.thumbTip), norm(palm), span / e.height,
                           tipDistance / span > 1.55 && tipDistance / others > 1.25};
}

class ModelFingertip final : public Fingertip {
public:
    std::vector<Hand> scanHands(const image::Image& picture) const override
    {
        std::vector<Hand> hands;
        const auto joints = detectJoints(picture);
        if (joints.empty())
            return hands;
        const Rect e = picture.extent().rect();
        for (const Joints& j : joints)
            if (auto hand = record(e, j))
                hands.push_back(*hand);
        return hands;
    }
};

} // namespace

std::shared_ptr<const Fingertip> Fingertip::standard()
{
    static const auto detector = std::make_shared<const ModelFingertip>();
    return detector;
}

std::vector<Fingertip::Joints> Fingertip::detectJoints(const image::Image& picture)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return {};
    const Rect e = picture.extent().rect();
    if (!e.isFinite() || !(e.width >= 2) || !(e.height >= 2))
        return {};
    // Pictures are only ever shrunk: 1920 × 1080 gives a third, so 640 × 360, and 300 rows stay
    // 300.
    const double k = std::min(1.0, mostRows / e.height);
    const int W = std::max(1, int(std::lround(e.width * k))), H = std::max(1, int(std::lround(e.height * k)));
    // The extent may start anywhere, so it is moved to the origin first. Scaling by the rounded
    // size makes it fill the copy exactly.
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(W / e.width, H / e.height));
    auto pixels = context().render(picture.transformed(place), {0, 0, double(W), double(H)}, image::PixelFormat::rgba8,
                                   image::OutputColorSpace::sRGB);
    if (!pixels)
        return {};
    try {
        cv::Mat rgb;
        // The inner matrix only borrows the rendered pixels; the conversion gives rgb its own
        // memory.
        cv::cvtColor(cv::Mat(H, W, CV_8UC4, pixels->data(0), std::size_t(pixels->stride(0))), rgb, cv::COLOR_RGBA2RGB);
        std::vector<Joints> found;
        // From the copy's pixels (y down) back to the picture's, y up.
        const auto back = [&](const Point& p) { return Point{e.x + p.x * e.width / W, e.y + (H - p.y) * e.height / H}; };
        // The indices must follow the order in which Joints declares its members, since the values
        // are assigned by position.
        for (const auto& hand : internal::findHands(rgb, 2))
            found.push_back({back(hand[0]), back(hand[4]), back(hand[5]), back(hand[8]), back(hand[12]), back(hand[16]),
                             back(hand[17]), back(hand[20])});
        return found;
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace ravelmoss::vision
