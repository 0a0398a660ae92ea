#pragma once

#include "base/Time.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

namespace ravelmoss::av {
class FrameSource;
class MutableComposition;
struct MutableVideoComposition;
}

namespace ravelmoss {

// Draws again, in extended range, part of a frame that an HDR movie's
// preview showed rolled off into standard range: the light the frame had
// before the roll-off, which a title laid over the picture needs, since the
// roll-off leaves the top code for any light brighter than it can tell apart.
// Only the part asked for is drawn, so that the cost follows what is laid
// over the picture rather than the movie's size.
// One ask at a time on a queue of its own; a newer ask replaces one not yet
// begun, whose `done` is never called. Main thread.
class PictureLight {
public:
    PictureLight();
    ~PictureLight();
    PictureLight(const PictureLight&) = delete;
    PictureLight& operator=(const PictureLight&) = delete;

    // The light of `rect` of a frame drawn at some size: linear light with
    // sRGB primaries, QImage::Format_RGBA32FPx4, alpha 1, of `rect`'s size.
    struct Part {
        QImage light;
        QRect rect;
    };

    // What is drawn: `region` of the frame at `time` of `composition` as
    // `video` draws it (the HDR movie's own video composition, never its
    // standard-range preview) at `size`, in that frame's pixels (x right,
    // y down). `frames`: where the sources' frames are decoded, the player's
    // that showed the frame (which holds it decoded); none opens decoders
    // for the one frame. `held`: a part of the same frame at the same size
    // drawn before (none when null), which is not drawn again but copied
    // where it lies in `region`.
    struct Ask {
        std::shared_ptr<const av::MutableComposition> composition;
        std::shared_ptr<const av::MutableVideoComposition> video;
        Time time;
        QSize size;
        QRect region;
        std::shared_ptr<av::FrameSource> frames;
        Part held;
    };
    // `done` runs on the main thread with `region`, or a null light when it
    // can't be drawn; not called once the PictureLight is destroyed.
    void draw(Ask ask, std::function<void(Part)> done);

    // The most pixels a frame's light is drawn at: 1920 × 1080, under 32 MB
    // in floats however much of it is drawn.
    static constexpr double mostPixels = 1920.0 * 1080.0;
    // The size the light of a movie of width × height is drawn at where the
    // viewer shows it `shownWidth` pixels wide: the movie's shape at the
    // viewer's scale, never larger than the movie nor than mostPixels.
    static QSize sizeFor(int width, int height, double shownWidth);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss
