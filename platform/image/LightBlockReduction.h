#pragma once

// A picture of 8-bit sRGB codes made smaller by a whole factor, each pixel
// the mean in linear light of the block of pixels it stands for. A preview
// reads a photo this way rather than whole: fed a row at a time as a
// decoder gives them, a twelve-megapixel photo never exists whole in memory,
// and what is left to filter is a quarter of it or less. Averaging the codes
// instead (as a decoder's own reduction while reading does) would darken
// every fine texture: a checker of black and white pixels is half light
// (code 188), not code 128.

#include "platform/image/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ravelmoss::image {

class LightBlockReduction {
public:
    // Where the reduction runs: on the thread that adds the rows, or on a
    // thread of its own alongside it (a decoder then decodes the next rows
    // while the last ones are reduced, and a read takes about half as long).
    enum class Work : std::uint8_t { here, alongside };

    // Where the blocks that hold what is left of a side (not a whole number
    // of blocks long) lie: at its end (right, bottom), or first (left, top)
    // for a picture turned upright once reduced whose right or bottom edge
    // is its left or top as stored. Placed so, they lie at the right and
    // bottom of the upright picture, as for one reduced upright.
    struct PartialBlocks {
        bool firstAcross, firstDown;
    };

    // A picture of width × height, 4 bytes a pixel with alpha last (RGBA or
    // BGRA: the colour channels are treated alike), premultiplied by alpha
    // in its codes, reduced by `factor` on a side into the rows at `out`,
    // `outStride` bytes apart: outputWidth() × outputHeight() pixels in the
    // same layout (the sides round up).
    LightBlockReduction(int width, int height, int factor, std::uint8_t* out, std::ptrdiff_t outStride,
                        Work work = Work::here, PartialBlocks partial = PartialBlocks{false, false});
    // Waits for the rows handed over to be reduced.
    ~LightBlockReduction();
    LightBlockReduction(const LightBlockReduction&) = delete;
    LightBlockReduction& operator=(const LightBlockReduction&) = delete;

    static int reducedSide(int side, int factor) { return (side + factor - 1) / factor; }
    int outputWidth() const { return reducedSide(width_, factor_); }
    int outputHeight() const { return reducedSide(height_, factor_); }

    // The picture's next row, top first: `height` of them in all.
    void addRow(const std::uint8_t* row);
    // The same without a copy: the next row is written where rowToFill()
    // says (width × 4 bytes), then rowFilled() takes it.
    std::uint8_t* rowToFill();
    void rowFilled();
    // Returns once every output row is written: after the last row, before
    // the output is read.
    void finish();

private:
    // Rows gathered to be reduced together: whole block rows, the picture's
    // from `first` on.
    struct Batch {
        std::vector<std::uint8_t> rows;
        int first = 0, count = 0;
    };
    struct Helper;

    void reduce(const Batch& batch) const;
    void reduceBlockRow(const std::uint8_t* rows, int count, int outputRow) const;
    void handOver();

    int width_, height_, factor_;
    // Pixels the first block of a row, or the first row of blocks, lacks.
    int missingAcross_ = 0, missingDown_ = 0;
    std::uint8_t* out_;
    std::ptrdiff_t outStride_;
    int rowsIn_ = 0; // rows added so far
    int batchRows_ = 0;
    std::vector<Batch> batches_;
    std::size_t filling_ = 0; // the batch rows are added to
    std::unique_ptr<Helper> helper_;
};

// `picture` (RGBA or BGRA, 8 bits, premultiplied codes) reduced by `factor`
// on a side as above, into a new buffer of the same format and tags; the
// picture itself when the factor is 1; a null buffer for any other format
// or when it can't be held.
PixelBuffer reducedInLight(const PixelBuffer& picture, int factor);

} // namespace ravelmoss::image
