#pragma once

// Placing one picture source on the canvas at a frame: the source fetched
// (a track's frame or a still), turned upright, cropped or crop-moved (only
// when it fills the canvas), scaled to fit inside or to fill the canvas and
// centred. Used for every clip picture and, with a matte put in place of the
// source, to line person mattes up with their clip. Overlays are placed by
// the overlay renderer instead.

#include "core/pipeline/RenderInstruction.h"
#include "platform/av/PictureReduction.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace ravelmoss::FrameRenderer {

// A track's picture at the composition time being drawn: a null buffer when
// the track has none then. Renders call it only while they run.
using SourceFrames = std::function<image::PixelBuffer(std::int32_t trackID)>;

// A track's frame as a picture. A frame drawn for standard-range output
// takes no light above white: an HDR frame (HLG or PQ) is rolled off below
// white and limited to 0…1 first, since a standard-range compositor takes
// its source frames in standard range. Otherwise titles, fades and overlays
// laid over the frame's highlights would blend with light the output then
// clips away (a half-transparent overlay over a bright sky would vanish).
image::Image sourcePicture(const image::PixelBuffer& frame);

// A track's frame turned by `orientation` and reduced by `t` (below 1) on
// the processor with `filter`, in one filtered resampling as the drawn
// Lanczos reduction would make it: a picture whose pixels lie exactly on
// (0, 0, t × upright width, t × upright height), its edge pixels repeated
// outward without end (crop it where it is placed). None when the frame's
// format can't be reduced there.
std::optional<image::Image> reducedTrackFrame(const image::PixelBuffer& decoded, image::Orientation orientation,
                                              double t, av::ReductionFilter filter = av::ReductionFilter::lanczos);

// Where a track's frame of size `picture` (upright: turned as shown),
// scaled to fit inside or to fill a canvas of `canvas` (origin (0, 0)) and
// centred, lies on the canvas. Footage within 0.1 % of the size it would
// take there is not resampled, only centred; where that puts its corner at
// an odd whole pixel, at the even one below (a pixel off centre, so that
// its 2 × 2 blocks of 4:2:0 are the canvas's). A reduction whose edges would fall between
// pixels has each of those edges moved to the nearest even pixel, by less
// than a pixel (on a canvas of even size both edges of an axis move alike,
// so it stays centred), as long as it is still a reduction: drawn across
// fractions of pixels, the reduced picture would be resampled once more,
// softened, and its outermost rows blended with the bars. At whole pixels
// it is the reduction itself with clean edges, and at even ones every 2 × 2
// block of a 4:2:0 frame is picture or bars, never both, which the
// processor frame paths can make. An edge on a whole pixel stays there.
Rect trackPlacement(const Size& picture, FitMode fit, const Size& canvas);

// The layer's picture placed on `rect` (the canvas, origin (0, 0)), cropped
// to it; none when the source is missing, the track gives no frame, a fixed
// crop misses the picture, or the picture or crop has no area.
//
// `scale` draws the canvas smaller (a preview): the placement is worked out
// on the canvas, then everything is scaled by it, so the result lies on
// (0, 0, scale × width, scale × height) and the picture is resampled once.
std::optional<image::Image> layerImage(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                       const SourceFrames& source, double scale = 1);

// The placed picture, and whether it hides everything under it on the
// canvas: opaque footage (Y'CbCr frames carry no alpha) covering all of
// `rect`. Laying such a picture over a background changes nothing.
struct PlacedLayer {
    image::Image picture;
    bool opaqueCover = false;
};
std::optional<PlacedLayer> placedLayer(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                       const SourceFrames& source, double scale = 1);

// The same placement for a copy of the clones effect: a track source equal to
// the layer's track `a` reads the copy's track, one equal to the layer's matte
// track `m` the copy's matte track (a is compared first); stills as above.
std::optional<image::Image> cloneLayerImage(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                            const SourceFrames& source, std::int32_t a, std::int32_t copyTrack,
                                            std::int32_t copyMatteTrack, std::int32_t m, double scale = 1);

} // namespace ravelmoss::FrameRenderer
