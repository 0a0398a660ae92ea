#pragma once

// Image: an immutable, lazy recipe for a picture in the working space.
//
// The working space is linear light with sRGB (BT.709) primaries, RGBA,
// premultiplied alpha, values above 1 and below 0 kept; positions are pixels
// with the origin at the bottom left and y up. An image has an extent that
// may be infinite on any side (a constant colour, a clamped image). Building
// a recipe is cheap and safe on any thread; nothing is computed until an
// ImageContext renders it. Reads outside an image's extent are transparent
// unless the image was clamped to its extent.
//
// Pictures from the CPU (PixelBuffer) are top row first; they enter with
// their top row at the top of their extent (0, 0, width, height).

#include "platform/image/Extent.h"
#include "platform/image/PixelBuffer.h"

#include <cstddef>
#include <memory>

namespace ravelmoss::gpu {
class Texture;
class Ticket;
}

namespace ravelmoss::image {

namespace detail {
struct Node;
}
class PictureSupplier;

// A colour in the working space, not premultiplied.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

enum class Sampling { linear, nearest };

// The eight orientations of a picture, numbered as image files number them:
// 1 up, 2 mirrored, 3 turned 180°, 4 mirrored vertically, 5 mirrored across
// the main diagonal, 6 turned 90° clockwise to be upright, 7 mirrored across
// the other diagonal, 8 turned 90° counter-clockwise to be upright.
enum class Orientation { up = 1, upMirrored, down, downMirrored, leftMirrored, right, rightMirrored, left };

// Whether a picture so oriented shows its stored rows as columns (turned or
// mirrored a quarter): its upright width is its stored height.
constexpr bool swapsAxes(Orientation o) { return int(o) >= int(Orientation::leftMirrored); }

// How a CPU picture's values enter the working space.
enum class ColorHandling {
    // Decoded by its colour tags (an untagged RGB picture counts as sRGB; an
    // untagged YCbCr picture as BT.709 limited range with the sRGB curve).
    managed,
    // Values as stored: masks drawn on the CPU enter as coverage, data tables
    // as data. YCbCr still goes through its matrix.
    unmanaged,
};

enum class Alpha { premultiplied, straight };

class Image {
public:
    // The empty image: extent empty, renders nothing.
    Image();
    static Image empty() { return Image(); }
    // An infinite image of one colour.
    static Image constant(Color color);
    // A picture in CPU memory, kept alive by the recipe (no copy). Extent
    // (0, 0, width, height). A null buffer gives the empty image.
    //
    // CPU bitmaps (drawn pictures, masks, data tables) enter the same way:
    // wrap the memory in a PixelBuffer (PixelBuffer::wrap with the bitmap's
    // owner, or allocate and draw into it) and pick the handling:
    //   RGBA8 drawn in sRGB, premultiplied:   tags ColorTags::sRGB(), managed
    //   grey mask (coverage):                 grey8, unmanaged
    //   grey picture in sRGB:                 grey8, tags ColorTags::sRGB(), managed
    //   data table (R or RGBA float):         rFloat / rgbaFloat, unmanaged,
    //                                         Sampling::nearest, read at row + 0.5
    // An rFloat picture reads as (r, 0, 0, 1), grey8 as (g, g, g, 1).
    static Image fromPixelBuffer(const PixelBuffer& buffer, ColorHandling handling = ColorHandling::managed,
                                 Alpha alpha = Alpha::premultiplied, Sampling sampling = Sampling::linear);
    // A picture read only when a render needs it, through `supplier` (a
    // photo on disk): the recipe keeps no pixels. Extent (0, 0, width,
    // height) of the supplier; managed, premultiplied, linear sampling. A
    // render reads it whole, a reduction on the processor whole or reduced
    // in light (SuppliedRead); a render fails when it can't be read.
    // readForSize reads it smaller, for what need not match a frame.
    static Image fromSupplier(std::shared_ptr<const PictureSupplier> supplier);
    // A texture that holds working-space values (GL row 0 at the bottom),
    // made by the device job `producer` (which runs before any render that
    // reads it). Extent (0, 0, width, height).
    static Image fromTexture(std::shared_ptr<gpu::Texture> texture, const gpu::Ticket& producer);

    const Extent& extent() const;
    bool isEmpty() const { return extent().isEmpty(); }

    Image cropped(const Rect& rect) const;
    // An affine transform; a transform with NaN or infinity gives the empty image.
    Image transformed(const AffineTransform& transform, Sampling sampling = Sampling::linear) const;
    // The picture turned or mirrored upright; the extent keeps its lower-left corner.
    Image oriented(Orientation orientation) const;
    // Reads past the edge repeat the edge pixels; the extent becomes infinite.
    Image clampedToExtent() const;
    // Source-over: this image over `background`.
    Image compositedOver(const Image& background) const;
    // Alpha set to 1 inside the extent (colour kept as it is stored).
    Image settingAlphaOne() const;
    // A grey mask as alpha: white where the mask is white, transparent where black.
    Image maskToAlpha() const;
    Image premultiplied() const;
    Image unpremultiplied() const;

    // Whether the recipe shows every pixel of `rect` (whole pixels, in the
    // working space) to be opaque: pictures without alpha (Y′CbCr, grey,
    // data), pictures in memory whose every alpha there is full, opaque
    // colours, and what crops, clamps, moves that keep the axes and
    // source-over make of them. False when it cannot tell (a kernel's
    // output, a picture read when drawn, an edge a move blends with the
    // transparency beyond it) and for an empty rectangle. Any thread; reads
    // the alpha of pictures in memory over `rect`.
    bool isOpaqueWithin(const Rect& rect) const;

    // Whether this is a picture read when drawn (fromSupplier) itself.
    bool isReadWhenDrawn() const;
    // Reads now, as a render of the recipe would (whole), every picture read
    // when drawn that the recipe holds, so that a render soon after finds
    // them read; false when one can't be. Any thread.
    bool readSuppliedPicturesNow() const;

    // A picture read when drawn (fromSupplier), read now at no less than
    // width × height and stretched over its own extent, for drawing it that
    // small without reading all of it (a tile, an analysis); the empty image
    // when it can't be read. Any other image as it is.
    Image readForSize(int width, int height) const;

    // Bytes of pictures in memory that the recipe keeps alive (each held
    // buffer counted once); supplied pictures count nothing.
    std::size_t heldPixelBytes() const;

    // Identity of the recipe, for tests and memos.
    const detail::Node* node() const { return node_.get(); }
    explicit Image(std::shared_ptr<const detail::Node> node);
    const std::shared_ptr<const detail::Node>& shared() const { return node_; }

private:
    std::shared_ptr<const detail::Node> node_;
};

// A transform matrix that turns a picture of the given orientation upright
// within the box (0, 0, width, height) of the oriented picture.
AffineTransform orientationTransform(Orientation orientation, double width, double height);

} // namespace ravelmoss::image
