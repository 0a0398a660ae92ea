/*
 * Chooses the visible source rectangle and its scale, then centres that scaled rectangle on the
 * canvas and expresses the point as canvas fractions.
 */
#include "core/media/CanvasPlacement.h"

#include <algorithm>

namespace ravelmoss {

CanvasPlacement CanvasPlacement::of(const Clip& clip, std::int64_t frame, Point point, Size source, Size canvas)
{
    const double w = source.width, h = source.height;
    const double W = canvas.width, H = canvas.height;
    Rect r{0, 0, w, h};
    double s = std::min(W / (w >= 1 ? w : 1), H / (h >= 1 ? h : 1));
    if (clip.fit == FitMode::fill) {
        CropRect c;
        if (clip.crop) {
            c = *clip.crop;
        } else {
            const double a = h >= 1 ? w / h : w;
            // A 1920 × 1080 source on a 1080 × 1920 canvas gives 0.5625 / 1.778 = 0.316: full
            // height, 31.6 % of the width.
            const double ratio = (W / std::max(H, 1.0)) / std::max(a, 0.000001);
            c.width = std::min(ratio, 1.0);
            c.height = std::min(1 / ratio, 1.0);
            c.x = (1 - c.width) * 0.5;
            c.y = (1 - c.height) * 0.5;
        }
        if (clip.cropMove)
            c = c.interpolated(clip.cropMove->end, clip.cropMove->progress(frame));
        // The crop's y runs down from the top, the rectangle's up from the bottom.
        r = {w * c.x, h * (1 - c.y - c.height), w * c.width, h * c.height};
        s = std::max(W / std::max(r.width, 1.0), H / (r.height >= 1 ? r.height : 1));
    }
    const double x = (s * (point.x * w - r.minX()) + (W - s * r.width) * 0.5) / W;
    const double y = (s * (point.y * h - r.minY()) + (H - s * r.height) * 0.5) / H;
    return {x, y, h * s / H};
}

} // namespace ravelmoss
