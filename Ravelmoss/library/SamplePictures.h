#pragma once

// The pictures every catalogue preview is made from, drawn by this program
// itself: a landscape and two cut-outs of a person. The library's icons and
// the viewer's transition and effect previews use them; a tile and its
// preview therefore show the same scene.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <optional>
#include <utility>

class QImage;

namespace ravelmoss {

struct RGBAColor;

class SamplePictures {
public:
    // The landscape scaled to fill a w × h canvas at the origin, cropped
    // around 40 % of its width and half its height.
    static image::Image sampleLandscape(double width, double height);
    // The person over the background, and the person's matte (white =
    // person), both over the background's extent.
    static std::pair<image::Image, image::Image> personSample(const image::Image& background);
    // The person scaled into a rectangle over a clear canvas: standing on the
    // bottom edge of a wide frame, cut off below in a tall one.
    static std::optional<image::Image> placedPerson(const Rect& rect);
    // The picture in shades of one colour.
    static image::Image monochrome(const RGBAColor& color, const image::Image& image);
    // The tints of a transition's outgoing (blue) and incoming (orange) copy.
    static const RGBAColor& fromColor();
    static const RGBAColor& toColor();

    // The drawn pictures themselves, made once (y down, premultiplied). Any
    // thread; drawing them first on the main thread spares a render thread
    // the wait.
    static const QImage& landscapePicture();
    static const QImage& widePersonPicture();
    static const QImage& standingPersonPicture();

    // A drawn picture as an image recipe with its extent at the origin.
    static image::Image imageFromPicture(const QImage& picture);
    // A recipe rendered by the shared image context over (0, 0, w, h) into
    // an sRGB picture; none when the context renders nothing. Any thread.
    static std::optional<QImage> renderPicture(const image::Image& image, int width, int height);
};

} // namespace ravelmoss
