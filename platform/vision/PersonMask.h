#pragma once

#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <memory>
#include <optional>

namespace ravelmoss::vision {

// Where the people (and animals) are in one picture.
class PersonMask {
public:
    virtual ~PersonMask() = default;

    // The mask of the people in an upright video frame: one 8-bit channel
    // (grey8), 255 where a person is, 0 where none is, values between on
    // soft edges; at most 384 rows high, any size. None when the frame is
    // smaller than 2 × 2 pixels, when detection fails or finds nothing.
    // Synchronous, any thread; several threads may ask at once.
    virtual std::optional<image::PixelBuffer> subjectMask(const image::Image& frame) const = 0;

    // The detector of this system: the near-subject segmentation model, with
    // the full-body pose model's mask of each whole standing person the
    // HOG detector finds.
    // Without the model installed it finds nobody: every frame answers none,
    // so mattes come out black.
    static std::shared_ptr<const PersonMask> standard();
};

} // namespace ravelmoss::vision
