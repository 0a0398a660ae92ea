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
// read, that side to the bound and the other in proportion. Either a picture
// or a failure: never an empty buffer. Any thread.
Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path);

} // namespace ravelmoss::av
