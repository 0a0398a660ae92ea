#pragma once

// The air around the people in the picture: a coarse height field made from
// a person matte (white where a person is), read with its slope anywhere in
// scene units. Gusts and wakes compare the airs of successive frames to see
// where people moved.

#include "base/Geometry.h"
#include "core/effects/particles/SceneVector.h"

#include <vector>

namespace ravelmoss::image {
class Image;
}

namespace ravelmoss {

struct Air {
    int columns = 64;
    int rows = 8;
    float wide = 0;
    float tall = 0;
    // columns × rows blurred matte values, row by row from the picture's
    // bottom row: 0 where nobody is, 1 where a person covers the cell.
    std::vector<float> height;

    // The field of `mask` over the picture rectangle `extent` (render thread;
    // reads back 64 × rows pixels). A size that is not positive and finite
    // gives a field of 8 still rows; a mask that cannot be read, a still one.
    static Air make(const image::Image& mask, const Rect& extent, float wide, float tall);
    // A still field (all heights 0) of the size make() would give.
    static Air still(float wide, float tall);
    // Rows of a field `wide` × `tall`: max(8, round(tall × 64 / wide)).
    static int rowsFor(float wide, float tall);

    // One cell, the column and row clamped into the lattice.
    float cell(int column, int row) const;

    struct Sample {
        float height = 0;
        SceneVector gradient; // height per scene unit along x and y
        bool operator==(const Sample&) const = default;
    };
    // Bilinear height and central-difference slope at a point in scene
    // units; points outside the field read the edge cells.
    Sample sample(SceneVector point) const;

    bool operator==(const Air&) const = default;
};

} // namespace ravelmoss
