#pragma once

// A clip's frame as the processor frame paths take it: 8-bit standard-range
// BT.709 Y′CbCr of the canvas's size, whose codes are what the drawn path
// shows over the whole canvas. A frame larger than the canvas that fills it
// is reduced first, as the drawn path reduces it (the same swscale Lanczos
// on the codes); an HLG or PQ frame is brought to standard range as the
// drawn path's decoding, roll-off and sRGB coding would (PlainFrame's
// tables). Each is made once per source frame, the conversion's rows shared
// out across the pool's threads. Going through 8-bit codes costs an HDR
// frame nothing visible: what is made of it is within a code of the drawn
// frame for HLG; PQ's steeper curve leaves a few codes in ten thousand two
// off.

#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/PixelBuffer.h"

namespace ravelmoss::CanvasSource {

// What becomes of an HDR frame. Where the frame is resampled (moved by a
// fraction of a pixel, turned in perspective) the drawn path filters the
// HDR picture, in full colour, before its roll-off; a standard-range 4:2:0
// copy filtered instead differs by many codes at sharp colour edges, so
// such a caller takes HDR frames `refused`.
enum class HDR { converted, refused };

// The layer's frame so, when the layer shows a track's Y′CbCr frame upright,
// uncropped, filling the canvas exactly at its size or reduced to it: a
// standard-range 8-bit BT.709 limited-range frame is handed on as it is,
// an HDR one (HLG or PQ, 8 or 10 bits, planar 4:2:0) converted. A null
// buffer for any other frame (the drawn path then draws it).
image::PixelBuffer standardFrame(const RenderLayer& layer, const Size& canvas,
                                 const FrameRenderer::SourceFrames& source, HDR hdr = HDR::converted);
// The same for the layer's track frame, fetched already.
image::PixelBuffer standardFrame(const RenderLayer& layer, image::PixelBuffer frame, const Size& canvas,
                                 HDR hdr = HDR::converted);

} // namespace ravelmoss::CanvasSource
