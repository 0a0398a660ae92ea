/*
 * Draws one frame of an iris transition from its progress alone. The first half works on the
 * outgoing picture and the second on the incoming, with the time mirrored so that one radius
 * formula serves both. A face, or failing that the middle of the frame, sets the centre and the
 * resting size. The picture is then darkened towards the rim and laid over black through a soft
 * round mask.
 */
#include "core/transitions/scripted/wipe/IrisIn.h"

#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "core/transitions/scripted/wipe/internal/WipeKit.h"

#include "core/effects/vision/FaceFinder.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace IrisIn {

using scripted::smooth01;
using wipekit::black;

} // namespace IrisIn

namespace TransitionRenderer {

Image renderIrisIn(const Image& from, const Image& to, double progress, const Rect& extent)
{
    using namespace IrisIn;
    if (progress >= 0.45 && progress <= 0.55)
        return black(extent);
    const bool closing = progress < 0.5;
    const Image& picture = closing ? from : to;
    const double h = extent.height;
    // Runs up to the cut and back down: progress 0.2 and 0.8 both give 0.2, so the opening
    // retraces the closing.
    const double q = closing ? progress : 1 - progress;

    // The closing and the opening halves each steady their own face.
    std::optional<FaceFinder::Face> face;
    if (auto found = FaceFinder::faces(picture, false); !found.empty())
        face = found.front();
    // Progress stays out of the key, so the frames of one half share an entry while the other half
    // or another extent gets its own.
    const std::string key = std::string("iris ") + (closing ? "true" : "false") + " " + std::to_string(extent.x) + " " +
                            std::to_string(extent.y) + " " + std::to_string(extent.width) + " " +
                            std::to_string(extent.height);
    face = FaceFinder::cachedFaces(face, key, progress, 0.12);

    const Point c = face ? Point{face->bounds.midX(), face->bounds.midY()} : Point{extent.midX(), extent.midY()};
    // Measured to the farthest corner, so an off-centre face still starts with a circle reaching
    // across the whole frame.
    double r0 = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        r0 = std::max(r0, std::hypot(corner.x - c.x, corner.y - c.y));
    const double larger = face ? std::max(face->bounds.width, face->bounds.height) : 0.3 * h;
    // The floor keeps a tiny face from shrinking the iris to a dot: at height 1080 a 100 pixel
    // face gives 129.6, not 85.
    const double target = std::max(0.85 * larger, 0.12 * h);
    const double s1 = smooth01(q / 0.28), s2 = smooth01((q - 0.34) / 0.11);
    // Shrinks to the target by 0.28, rests until 0.34 and reaches zero at 0.45, where the early
    // black return takes over.
    const double radius = (1 - s2) * (r0 + s1 * (target - r0));
    if (!(radius > 0.5))
        return black(extent);

    const double w = 0.015 * h;
    const image::FilterVector centre{c.x, c.y, 0, 0};
    const Image white = Image::constant({1, 1, 1, 1});
    // The inner radius is held at zero once the circle is smaller than its soft edge.
    const Image mask = image::radialGradient(centre, float(std::max(radius - w, 0.0)), float(radius + 0.3 * w),
                                             {1, 1, 1, 1}, {0, 0, 0, 1})
                           .value_or(white)
                           .cropped(extent);
    const double g = 1 - 0.3 * s1;
    const Image shading = image::radialGradient(centre, float(0.3 * radius), float(radius), {1, 1, 1, 1},
                                                {float(g), float(g), float(g), 1})
                              .value_or(white)
                              .cropped(extent);
    const Image lit = multiplyBlend(picture, shading);
    return ravelmoss::blendWithMask(lit, black(extent), mask).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawIrisIn(const TransitionCall& call)
{
    return TransitionRenderer::renderIrisIn(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
