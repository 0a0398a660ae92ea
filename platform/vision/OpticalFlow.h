#pragma once

#include "platform/image/PixelBuffer.h"

#include <optional>
#include <vector>

namespace ravelmoss::vision {

// Dense motion between two pictures: DIS optical flow, its fast preset.
class OpticalFlow {
public:
    // The motion of every pixel, row by row from the bottom; dx to the
    // right and dy upward, in pixels of the field.
    struct Field {
        int width = 0, height = 0;
        std::vector<float> dx, dy;

        bool operator==(const Field&) const = default;
    };

    static bool available();

    // The motion from previous to current, computed on copies at most
    // maxWidth pixels across (never enlarged), so the field is that size and
    // its vectors are in its pixels. None when either picture is under
    // 2 × 2 pixels, their sizes differ, a format is read nowhere here, or
    // the computation fails. Any thread; never fails.
    static std::optional<Field> flow(const image::PixelBuffer& previous, const image::PixelBuffer& current,
                                     int maxWidth = 360);
};

} // namespace ravelmoss::vision
