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

    // How much work a person segmentation may cost.
    enum class Quality {
        balanced, // people near and far: whole standing figures are looked for too
        fast,     // near subjects only, for effects that ask on every frame
    };

    // The people alone (no animals) in an upright frame, as subjectMask
    // answers: one 8-bit channel, 255 = person, at most 384 rows, or none.
    // Detectors that tell no qualities apart answer as subjectMask does.
    virtual std::optional<image::PixelBuffer> personSegmentation(const image::Image& frame, Quality quality) const
    {
        (void)quality;
        return subjectMask(frame);
    }

    // The detector of this system: the near-subject segmentation model, with
    // the full-body pose model's mask of each whole standing person the
    // HOG detector finds (not at fast quality). It knows no animals, so
    // subjectMask answers as a balanced person segmentation.
    // Without the model installed it finds nobody: every frame answers none,
    // so mattes come out black.
    static std::shared_ptr<const PersonMask> standard();
};

} // namespace ravelmoss::vision
