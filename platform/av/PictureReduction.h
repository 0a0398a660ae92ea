#pragma once

// Decoded pictures reduced on the CPU. A source much larger than where it is
// shown (a 2160p clip in a 1080p frame) is reduced once, as decoded, by
// swscale's vectorised filters: a software GPU's Lanczos pass reads
// fourteen texels per axis for every output pixel and costs tens of times
// more.

#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <memory>

namespace ravelmoss::av {

// How a reduction filters. An export's pictures are reduced with Lanczos's
// filter, as a peer's scaler reduces them. A picture drawn smaller than the
// canvas is only ever looked at while editing, at the viewer's size: a
// bicubic filter gives it within a few codes of Lanczos's at its sharpest
// edges (no one can tell them apart there) for half the processor time,
// which a preview pays for every frame it plays. Halving a planar picture
// (a 1080p clip for a 960-wide viewer), the preview's filter is a six-tap
// one of our own with bicubic's weights, half swscale's time again.
enum class ReductionFilter { lanczos, bicubic };

// Whether reducedPicture takes pictures of this format: Y′CbCr, planar or
// semi-planar, 8 or 10 bits.
bool reducesOnCPU(image::PixelFormat format);

// The picture reduced to width × height with `filter`, in the planar
// Y′CbCr layout of its chroma subsampling and depth (semi-planar pictures
// come out planar), with the picture's colour tags. The values stay coded as
// they were: the filter works on the Y′CbCr codes, as a peer's scaler does.
// A null buffer when the format isn't taken, the size is not smaller on
// either axis, or swscale fails. Any thread; each thread keeps its scalers.
image::PixelBuffer reducedPicture(const image::PixelBuffer& picture, int width, int height,
                                  ReductionFilter filter = ReductionFilter::lanczos);

// The picture resampled to width × height whatever the sizes, as
// reducedPicture does with Lanczos's filter (grey pictures too): a picture
// of non-square pixels stretched to the shape it is shown at. A null buffer
// when the format isn't taken, a side is below 1, or swscale fails. Any
// thread; each thread keeps its scalers.
image::PixelBuffer stretchedPicture(const image::PixelBuffer& picture, int width, int height);

// While one is open on a thread, the reductions reducedPicture makes there
// are kept, and the same picture asked for again at the same size with the
// same filter is given back as made, not made again: a frame that tries
// its faster ways before the general one (which each reduce the clips they
// show) reduces each clip once, whichever way makes it. Scopes nest; the
// innermost keeps. What it keeps goes with it.
class ReductionScope {
public:
    ReductionScope();
    ~ReductionScope();
    ReductionScope(const ReductionScope&) = delete;
    ReductionScope& operator=(const ReductionScope&) = delete;
    struct Kept;

private:
    std::unique_ptr<Kept> kept_;
    Kept* previous_;
};

// What the process's reductions have cost so far: the pictures reduced or
// stretched (not those a scope gave back) and the scalers set up for them.
struct ReductionCounts {
    std::uint64_t pictures = 0;
    std::uint64_t scalers = 0;
};
ReductionCounts reductionCounts();

} // namespace ravelmoss::av
