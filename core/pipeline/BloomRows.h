#pragma once

// The bloom look worked on the processor, for frames made on the CPU: the
// same picture the drawn Bloom filter gives an effect's picture clamped to
// its edges (the same reductions, Gaussian at the reduced size, bilinear
// enlargement and screen), from rows of the picture rather than a texture.
// Only the reduced levels are kept; the glow is enlarged row by row as it is
// screened. The plain Gaussian blur and the gloom look run the same chain
// one halving less far down, and are here too.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ravelmoss::BloomRows {

// Row y (top row first) of a width × height picture in the image context's
// working space (linear light, sRGB primaries), premultiplied RGBA floats,
// written to `rgba` (width × 4 floats). May be called from several threads
// at once and more than once for a row.
using RowSource = std::function<void(int y, float* rgba)>;

// How the rows are worked through: with the processor's vector instructions
// when it has them (AVX2 and FMA), or one sample at a time. Both give the
// same picture; the choice is there so that each is tested.
enum class Samples { vectorsWhereAvailable, oneAtATime };

// The picture reduced and blurred at the reduced size, and where each of the
// picture's pixels reads it when it is enlarged.
struct Glow {
    int width = 0, height = 0; // of the picture
    // The blurred level: `columns` × `rows` RGBA floats, its bottom row
    // first (the working space is y up, and the reductions run from the
    // picture's lower-left corner).
    int columns = 0, rows = 0;
    std::vector<float> rgba;
    // Per picture column: the level column on its left and the weight of the
    // one on its right.
    std::vector<std::int32_t> left;
    std::vector<float> rightWeight;
    // Per picture row, top row first: the level row below it and the weight
    // of the one above.
    std::vector<std::int32_t> below;
    std::vector<float> aboveWeight;
    Samples samples = Samples::vectorsWhereAvailable;
};

// The glow of the picture for the filter's inputRadius `sigma` (pixels):
// reads every row once or a few times, rows shared out in bands across
// threads. Any thread but a RowBands band's: it shares its own work out
// across the same pool and waits for it.
std::shared_ptr<const Glow> glowOf(int width, int height, double sigma, const RowSource& rows,
                                   Samples samples = Samples::vectorsWhereAvailable);

// Row y (top row first) of the bloomed picture: `rgba` holds row y of the
// same picture and gets the glow screened over it at `intensity`, as the
// drawn filter does. Thread-safe.
void screen(const Glow& glow, int y, float* rgba, int width, double intensity);

// The picture blurred as the drawn GaussianBlur filter blurs a picture
// clamped to its edges, for the standard deviation `sigma` (pixels), kept
// reduced as a glow is. For the blur and gloom looks. Threads as glowOf.
std::shared_ptr<const Glow> blurOf(int width, int height, double sigma, const RowSource& rows,
                                   Samples samples = Samples::vectorsWhereAvailable);

// Row y (top row first) of the blurred picture, written to `rgba`.
// Thread-safe.
void blurredRow(const Glow& blur, int y, float* rgba, int width);

// Row y of the gloomed picture: `rgba` holds row y of the picture and has
// its bright details pulled down towards `blur` (of that picture, from
// blurOf) at `intensity`, as the drawn Gloom filter does. Thread-safe.
void gloom(const Glow& blur, int y, float* rgba, int width, double intensity);

} // namespace ravelmoss::BloomRows
