#pragma once

// The separate subjects of a picture as cut-outs, each with its own soft
// mask, its box and the share of the picture it covers; the answers for
// recent pictures are kept in one lock-guarded store, so that the frames of
// a transition that show the same (or an almost unchanged) picture detect
// once. Also the small fingerprint by which the vision stores recognise a
// picture they have seen.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

namespace image {
class PixelBuffer;
}
namespace vision {
class ObjectDetector;
}

class CutoutFinder {
public:
    struct Cutout {
        image::Image mask; // grey, white = subject, the picture's extent
        Rect bounds;       // the subject's box, picture coordinates
        double coverage = 0; // share of the picture's area, 0…1
    };

    // What a detector finds in the analysed picture: float masks (rFloat,
    // rows from the top, any size) and, when it filters them, boxes in
    // fractions of the picture (y up): a mask is kept only where it meets a
    // box, so an empty list drops every mask.
    struct Found {
        std::vector<image::PixelBuffer> masks;
        std::optional<std::vector<Rect>> boxes;
    };
    using Detector = std::function<Found(const image::PixelBuffer& analysed)>;

    // All foreground objects of the picture as one cut-out (a list of one or
    // none), through the detector given or this system's.
    static std::vector<Cutout> foregroundCutouts(const image::Image& picture, const std::string& kind,
                                                 const vision::ObjectDetector* detector = nullptr);
    // One cut-out per person, kept where a whole-body box confirms it,
    // largest first.
    static std::vector<Cutout> personCutouts(const image::Image& picture, const std::string& kind,
                                             const vision::ObjectDetector* detector = nullptr);

    // A matte the caller already has, measured on a copy 128 pixels wide:
    // the matte itself, the box of its white part and its share. None for
    // an extent under 2 × 2 or infinite, or less than 0.4 % white.
    static std::optional<Cutout> imageMaskCoverage(const image::Image& matte);

    // A float mask measured over the picture's extent, one pixel in four:
    // none when 0.4 % or less of it is above one half, or it has another
    // format. Its mask is the buffer refined onto the extent.
    static std::optional<Cutout> maskCoverage(const image::PixelBuffer& mask, const Rect& extent);

    // The picture squeezed to 16 × 9 whatever its aspect: 144 grey levels,
    // (red + 2 green + blue) / 4 of each pixel in working values (linear
    // light, not encoded), rows from the top.
    // All zeros when the picture cannot be rendered.
    static std::vector<std::uint8_t> fingerprint(const image::Image& picture);

    // Recent answers by the caller's kind, the picture's extent and its
    // fingerprint. The lock is held only while entries are searched or
    // added; detection runs outside it.
    class Store {
    public:
        static constexpr std::size_t capacity = 8;

        static Store& shared();

        // The cut-outs of a stored entry of the same kind and extent whose
        // fingerprint differs by at most 2 per grey level; else those the
        // detector finds now on a copy at most 512 rows high, stored (also
        // when there are none). Empty, and nothing stored, for a picture
        // under 2 × 2 or infinite.
        std::vector<Cutout> cutouts(const image::Image& picture, const std::string& kind, const Detector& detector);

        std::size_t size() const;

        static bool similar(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& print);

    private:
        struct Entry {
            std::string kind;
            Rect extent;
            std::vector<std::uint8_t> print;
            std::vector<Cutout> cutouts;
        };
        mutable std::mutex lock_;
        std::vector<Entry> entries_; // oldest first
    };
};

} // namespace ravelmoss
