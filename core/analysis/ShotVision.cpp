/*
 * Answers what a picture shows by putting an object detector's results together: labels, people
 * and a foreground mask, or the name of one region. Faces found by a separate detector stand in
 * for people the object detector's boxes left out. Callers hold the result of standard() or over()
 * through the interface; the adapter keeps nothing but a shared pointer to its detector.
 */
#include "core/analysis/ShotVision.h"

#include "platform/vision/FaceDetector.h"
#include "platform/vision/RegionName.h"

#include <algorithm>

namespace ravelmoss {
namespace {

class DetectorVision final : public ShotVision {
public:
    explicit DetectorVision(std::shared_ptr<const vision::ObjectDetector> detector) : detector_(std::move(detector)) {}

    std::optional<Analysis> analyse(const image::PixelBuffer& picture) const override
    {
        // From here on width and height are at least 2, so the divisions by them below are sound.
        if (picture.width() < 2 || picture.height() < 2)
            return std::nullopt;
        Analysis analysis;
        analysis.labels = detector_->classify(picture, {0, 0, 1, 1});
        // The detector's boxes carry no score: what it keeps, it is sure of.
        for (const Rect& box : detector_->humanRectangles(picture, true))
            analysis.humans.push_back({box, 1.0});
        const double w = picture.width(), h = picture.height();
        for (const auto& face : vision::FaceDetector::faces(picture, false)) {
            const Point centre{face.bounds.midX() / w, face.bounds.midY() / h};
            // Face bounds are pixels and human boxes fractions, hence the scaled centre. People
            // added for earlier faces count too: a second face centred inside the first one's box
            // adds nobody.
            const bool counted = std::any_of(analysis.humans.begin(), analysis.humans.end(),
                                             [&](const Human& human) { return human.box.contains(centre); });
            if (!counted)
                analysis.humans.push_back({headAndShoulders(face.bounds, w, h), 1.0});
        }
        analysis.foreground = detector_->foregroundInstances(picture);
        return analysis;
    }

    std::optional<std::string> name(const image::PixelBuffer& picture, const Rect& region) const override
    {
        return vision::regionName(*detector_, picture, region);
    }

private:
    std::shared_ptr<const vision::ObjectDetector> detector_;
};

} // namespace

std::shared_ptr<const ShotVision> ShotVision::standard()
{
    // Made on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static const auto vision = over(vision::ObjectDetector::standard());
    return vision;
}

std::shared_ptr<const ShotVision> ShotVision::over(std::shared_ptr<const vision::ObjectDetector> detector)
{
    return std::make_shared<const DetectorVision>(std::move(detector));
}

Rect ShotVision::headAndShoulders(const Rect& face, double width, double height)
{
    // With y up, a face at (100, 200), 50 wide and 60 high, gives a box at (50, 80), 150 by 180,
    // whose top is the face's own, 260.
    const Rect body{face.x - face.width, face.y - 2 * face.height, 3 * face.width, 3 * face.height};
    const Rect inside = body.intersection({0, 0, width, height});
    if (inside.isEmpty() || !(width > 0) || !(height > 0))
        return {};
    return {inside.x / width, inside.y / height, inside.width / width, inside.height / height};
}

} // namespace ravelmoss
