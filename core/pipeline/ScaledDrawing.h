#pragma once

// Drawing a frame smaller than its canvas (previews): which looks draw the
// same picture at any size, given their sizes as fractions of the canvas, and
// how the others are drawn at the canvas's size within a smaller frame.
//
// A look not listed here is drawn at the canvas's size and reduced, which
// is always right and costs what a full-size frame costs. A kind is listed
// only when its drawing at half size matches its drawing at full size
// reduced by half (FrameRenderer's tests check every listed kind).

#include "base/Geometry.h"
#include "core/model/EffectKind.h"
#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"

#include <span>

namespace ravelmoss::FrameRenderer {

// The transition renderer's soft edge of the wipes, in pixels of the
// canvas, when the transition gives none.
inline constexpr double defaultTransitionSoftness = 50;

bool scalesWithCanvas(TransitionKind kind);
bool scalesWithCanvas(EffectKind kind);

// The kinds listed, for tests.
std::span<const TransitionKind> scaleFreeTransitions();
std::span<const EffectKind> scaleFreeEffects();

// `draw` run at the canvas's size on `picture`, which is drawn at `scale`
// of `canvas`; its result reduced back to that scale. At scale 1 it is
// `draw(picture)` itself.
template <class Draw>
image::Image atCanvasSize(const image::Image& picture, const Rect& canvas, double scale, const Draw& draw)
{
    if (scale == 1) return draw(picture);
    const image::Image up = picture.transformed(AffineTransform::scale(1 / scale, 1 / scale));
    const image::Image drawn = draw(up);
    return drawn.cropped(canvas)
        .transformed(AffineTransform::scale(scale, scale))
        .cropped({0, 0, canvas.width * scale, canvas.height * scale});
}

} // namespace ravelmoss::FrameRenderer
