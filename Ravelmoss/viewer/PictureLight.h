#pragma once

#include "base/Time.h"

#include <QImage>

#include <functional>
#include <memory>

namespace ravelmoss::av {
class MutableComposition;
struct MutableVideoComposition;
}

namespace ravelmoss {

// Draws again, in extended range, a frame that an HDR movie's preview showed
// rolled off into standard range: the light the frame had before the
// roll-off, which a title laid over the picture needs, since the roll-off
// leaves the top code for any light brighter than it can tell apart.
// One frame at a time on a queue of its own; a newer ask replaces one not
// yet begun, whose `done` is never called. Main thread.
class PictureLight {
public:
    PictureLight();
    ~PictureLight();
    PictureLight(const PictureLight&) = delete;
    PictureLight& operator=(const PictureLight&) = delete;

    // The frame at `time` of `composition` as `video` draws it (the HDR
    // movie's own video composition, HLG output, never its standard-range
    // preview), at width × height. `done` runs on the main thread with
    // linear light with sRGB primaries, QImage::Format_RGBA32FPx4, alpha 1,
    // width × height; a null image when it can't be drawn. Not called once
    // the PictureLight is destroyed.
    void draw(std::shared_ptr<const av::MutableComposition> composition,
              std::shared_ptr<const av::MutableVideoComposition> video, Time time, int width, int height,
              std::function<void(QImage)> done);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss
