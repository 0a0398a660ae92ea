#pragma once

// A frame that is nothing but two clip pictures mixed: a cross dissolve or a
// fade through a colour between two opaque Y'CbCr source frames that each
// cover the canvas as they are stored, with no layer above them. Such a
// frame is drawn straight into the output's 4:2:0 planes, one pass a plane
// that decodes both frames, mixes them in the working space and writes the
// codes, instead of drawing the mix into a picture of its own and converting
// that. What it draws is what the frame renderer's recipe gives, within one
// code value.

#include "core/model/LayerItem.h"
#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <optional>
#include <span>

namespace ravelmoss::image {
class ImageContext;
enum class OutputColorSpace;
} // namespace ravelmoss::image

namespace ravelmoss {

struct MixedFrame {
    // The outgoing and incoming clips' source frames.
    image::PixelBuffer from, to;
    // Weights of the two frames and of the colour (linear, opaque); they sum to 1.
    double fromWeight = 0, toWeight = 0, colourWeight = 0;
    image::Color colour{0, 0, 0, 1};

    // The frame as such a mix, or none when it is more (a layer above the
    // clips, a duplicate print, another transition kind, a clip placed
    // otherwise than as stored, a still, a missing frame). `standardRange`:
    // the frame is drawn for SDR output, which takes HDR source frames
    // rolled off first, so those are not mixed here.
    static std::optional<MixedFrame> of(const RenderInstruction& instruction, std::int64_t frame,
                                        std::span<const ActiveLayer> layers, const FrameRenderer::SourceFrames& source,
                                        bool standardRange);

    // The frame of a clip layer when the layer shows it exactly as stored
    // over the whole canvas (upright, not cropped, not resampled, not
    // moved), a Y′CbCr frame; a null buffer otherwise, and for an HDR frame
    // when `standardRange`.
    // The weights of a cross dissolve or a fade through black or white at
    // `frame` (no pictures); none for any other kind.
    static std::optional<MixedFrame> weightsOf(const RenderTransition& transition, std::int64_t frame);
    static image::PixelBuffer unplacedFrame(const RenderLayer& layer, const Size& canvas,
                                            const FrameRenderer::SourceFrames& source, bool standardRange);

    // Whether a mix can be drawn into buffers of `format` written in
    // `space`: nv12 with the sRGB curve (BT.709) or p010 in HLG (BT.2020).
    static bool drawsInto(image::PixelFormat format, image::OutputColorSpace space);

    // Draws the mix into `output` (one that drawsInto, limited range, of the
    // frames' size) and tags it so. False, with nothing promised of the
    // buffer's contents, for any other output or when the drawing fails; the
    // caller then draws the frame in full.
    bool render(image::PixelBuffer& output, image::OutputColorSpace space, const image::ImageContext& context) const;
};

} // namespace ravelmoss
