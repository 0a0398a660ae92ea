#pragma once

#include "base/Result.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <string>

namespace ravelmoss::av {

enum class StillImageError {
    missing,    // no file at the path
    unreadable, // not a picture this system can read
};

struct StillImageFailure {
    StillImageError error = StillImageError::unreadable;
    std::string path;
    bool operator==(const StillImageFailure&) const = default;
};

// The most pixels a still may have: larger pictures are refused, from their
// header, before anything is decoded. Photos of 50 megapixels and more pass.
constexpr std::int64_t kStillImagePixelsAtMost = 400'000'000;
// The longest side a still is held at: the longest an image::PixelBuffer may
// have, which the renderer holds as one texture.
constexpr int kStillImageLargestSide = 16384;

// A still picture, upright: the file's own orientation (EXIF, or HEIF's
// rotation and mirror properties) is applied while reading. RGBA, 8 bits,
// premultiplied alpha, tagged sRGB. JPEG, PNG, GIF, BMP and the other formats
// of Qt's reader; HEIC and HEIF through libheif. A picture with a side longer
// than kStillImageLargestSide (a phone's panorama) is reduced while it is
// read, that side to the bound and the other in proportion. A file whose data
// ends before its picture does (a JPEG cut short) is refused, as a damaged
// one is, not drawn with grey where its data is missing; a JPEG lacking only
// its end marker holds its whole picture and is read. Either a picture or a
// failure: never an empty buffer. Any thread.
Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path);

// The most halvings a reduced read makes: JPEG's decoder scales by a half,
// a quarter or an eighth as it reads.
constexpr int kStillImageHalvingsAtMost = 3;

// The still reduced as it is read, by 2^`halvings` on a side of the size it
// is held at (sides round up), where its format allows: JPEG's decoder scales while it reads, so a
// twelve-megapixel photo drawn on a 1080p canvas, or shown as a tile, never
// exists whole in memory. Other formats are read whole. Otherwise as readStillImage: upright, RGBA, premultiplied,
// sRGB.
Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path, int halvings);

// The still at 2^`halvings` below the size it is held at (sides round up),
// each pixel the mean in linear light of the block of the whole picture it
// stands for: a fine texture keeps the brightness it has when the whole
// picture is filtered, where a decoder's reduction while reading (above)
// averages codes and darkens it. A JPEG is decoded whole but reduced a row
// at a time, so the whole picture is never held; other formats are read
// whole, then reduced. Otherwise as readStillImage. Any thread.
Result<image::PixelBuffer, StillImageFailure> readStillImageInLight(const std::string& path, int halvings);

// What a still's file says of it before anything is decoded.
struct StillImageHeader {
    // The size readStillImage gives: upright (the file's orientation
    // applied), and a panorama's reduced to kStillImageLargestSide.
    int width = 0, height = 0;
    bool operator==(const StillImageHeader&) const = default;
};

// The still's header, with readStillImage's refusals of a file that is
// missing, is no picture this system reads, or is beyond the bound.
Result<StillImageHeader, StillImageFailure> readStillImageHeader(const std::string& path);

} // namespace ravelmoss::av
