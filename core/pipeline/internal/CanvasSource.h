#pragma once

// A clip's frame as the processor frame paths take it: 8-bit standard-range
// BT.709 Y′CbCr of the canvas's size, whose codes are what the drawn path
// shows over the whole canvas. A frame larger than where it is placed is
// reduced first, as the drawn path reduces it (the same swscale Lanczos on
// the codes); an HLG or PQ frame is brought to standard range as the drawn
// path's decoding, roll-off and sRGB coding would (PlainFrame's tables); a
// frame scaled to fit is laid on bars of the project's colour, one scaled
// to fill is cropped, where the drawn path places it at whole pixels. Each
// is made once per source frame, the conversion's rows shared out across
// the pool's threads. Going through 8-bit codes costs an HDR frame nothing
// visible: what is made of it is within a code of the drawn frame for HLG;
// PQ's steeper curve leaves a few codes in ten thousand two off.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

namespace ravelmoss::CanvasSource {

// How the caller shows the frame. `inPlace`: each pixel where it is (alone,
// under layers, wiped, dissolved, faded). `moved`: moved by fractions of a
// pixel or turned in perspective (a slide, the cube, a page curl). There
// the drawn path filters an HDR picture, in full colour, before its
// roll-off, where a standard-range 4:2:0 copy filtered instead differs by
// many codes at sharp colour edges; and a picture on bars is moved with
// its bars see-through, showing what lies behind rather than the colour.
// So a `moved` frame is taken only if it is standard range and fills the
// canvas.
enum class Use { inPlace, moved };

// The layer's frame so, when the layer shows a track's Y′CbCr frame (as
// stored, or turned or mirrored as its orientation says: turned last, on
// the 8-bit planes, whose 2 × 2 blocks a turn keeps whole) placed at whole
// pixels (at its size or reduced, fitted on bars at even
// offsets or filling the canvas cropped at even ones; a crop of its own only
// where it is scaled to fit, which ignores it): a standard-range 8-bit BT.709
// limited-range frame that fills the canvas upright is handed on as it is; an HDR
// one (HLG or PQ, 8 or 10 bits, planar 4:2:0) converted. A null buffer for
// any other frame (the drawn path then draws it).
//
// `size` is the size made: the scene's canvas, or a preview's (the canvas
// drawn smaller, PreviewSize), whose clips `source` gives reduced already
// to where the drawn preview lays them; there a frame is taken only as
// stored (filling the preview, on bars or cropped).
image::PixelBuffer standardFrame(const RenderLayer& layer, const RenderScene& scene, const Size& size,
                                 const FrameRenderer::SourceFrames& source, Use use = Use::inPlace);
// The same for the layer's track frame, fetched already.
image::PixelBuffer standardFrame(const RenderLayer& layer, image::PixelBuffer frame, const RenderScene& scene,
                                 const Size& size, Use use = Use::inPlace);

} // namespace ravelmoss::CanvasSource
