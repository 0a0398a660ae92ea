#include "core/effects/vision/FaceFinder.h"

#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

std::vector<FaceFinder::Face> FaceFinder::faces(const image::Image& picture, bool landmarks)
{
    if (picture.isEmpty() || picture.extent().isInfinite())
        return {};
    const Rect e = picture.extent().rect();
    if (!(e.width >= 2) || !(e.height >= 2) || !e.isFinite())
        return {};
    const double k = std::min(1.0, workingHeight / e.height);
    const double W = std::max(1.0, std::round(e.width * k)), H = std::max(1.0, std::round(e.height * k));
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(W / e.width, H / e.height));
    const image::Image working = picture.transformed(place).cropped({0, 0, W, H});
    auto pixels = internal::visionContext().render(working, {0, 0, W, H}, image::PixelFormat::bgra8,
                                                   image::OutputColorSpace::sRGB);
    if (!pixels)
        return {};
    std::vector<Face> found = vision::FaceDetector::faces(*pixels, landmarks);
    // Back from the working copy's pixels to the picture's extent.
    const double sx = e.width / W, sy = e.height / H;
    const auto back = [&](const Point& p) { return Point{e.x + p.x * sx, e.y + p.y * sy}; };
    for (Face& face : found) {
        face.bounds = {e.x + face.bounds.x * sx, e.y + face.bounds.y * sy, face.bounds.width * sx, face.bounds.height * sy};
        for (auto* point : {&face.leftEye, &face.rightEye, &face.nose, &face.mouth})
            if (*point)
                *point = back(**point);
    }
    std::stable_sort(found.begin(), found.end(), [](const Face& a, const Face& b) {
        return a.bounds.width * a.bounds.height > b.bounds.width * b.bounds.height;
    });
    return found;
}

std::optional<FaceFinder::Face> FaceFinder::cachedFaces(const std::optional<Face>& face, const std::string& key,
                                                        double time, double window)
{
    std::optional<DetectionMemory::Points> points;
    if (face)
        points = DetectionMemory::Points{Point{face->bounds.midX(), face->bounds.midY()},
                                         Point{face->bounds.width, face->bounds.height},
                                         face->leftEye, face->rightEye, face->nose, face->mouth};
    const auto steadied = DetectionMemory::shared().smoothed(points, "face " + key, time, window);
    if (!steadied || steadied->size() < 2 || !(*steadied)[0] || !(*steadied)[1])
        return std::nullopt;
    const auto& s = *steadied;
    const auto slot = [&](std::size_t i) { return i < s.size() ? s[i] : std::nullopt; };
    Face result;
    result.bounds = {s[0]->x - s[1]->x / 2, s[0]->y - s[1]->y / 2, s[1]->x, s[1]->y};
    result.leftEye = slot(2);
    result.rightEye = slot(3);
    result.nose = slot(4);
    result.mouth = slot(5);
    return result;
}

} // namespace ravelmoss
