#pragma once

// A picture kept where it came from (a photo's file) rather than in memory,
// read when a render needs its pixels. A project of a hundred photos would
// otherwise hold every one whole for as long as it is open, though only the
// few on screen are drawn, and those mostly far smaller than they are.

#include "platform/image/PixelBuffer.h"

#include <string>

namespace ravelmoss::image {

class PictureSupplier {
public:
    virtual ~PictureSupplier() = default;

    // The picture's size as drawn: what a render of all of it reads.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // The picture at no less than `atLeastWidth` × `atLeastHeight` (at most
    // its own size): the whole picture, or one reduced by a power of two as
    // it is read, width ÷ factor × height ÷ factor with the sides rounded
    // up, each pixel the mean in linear light of the block it stands for
    // (the last row and column of blocks hold what is left there). RGBA or
    // BGRA, 8 bits, premultiplied, tagged with its colour space, top row
    // first. A null buffer when it can no longer be read (the file is gone
    // or changed). Any thread.
    virtual PixelBuffer picture(int atLeastWidth, int atLeastHeight) const = 0;

    // The file it is read from, to name it when it can't be read; empty
    // when it comes from no file.
    virtual std::string path() const { return {}; }
};

} // namespace ravelmoss::image
