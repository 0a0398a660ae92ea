#pragma once

// Steadies one face's place over time: a patch of the face and one at the
// crown of the head are followed through small grey thumbnails of
// successive frames by block matching; the detector's estimate pulls on the
// result only gently and only while the face moves. Restarts from the
// detector when time jumps or the detector's face is far from the followed
// one. One lock guards each store; calls for all keys are serialised.

#include "base/Geometry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {

namespace image {
class Image;
}

class FaceLock {
public:
    // A face's place in picture coordinates (y up); angles in radians; the
    // face's up direction is (−sin tilt, cos tilt).
    struct Place {
        Point centre;
        double height = 0;
        double tilt = 0;
        double yaw = 0;
        double pitch = 0;

        bool operator==(const Place&) const = default;
    };

    // An 8-bit grey thumbnail of a picture, 270 rows high, first row at the
    // top; scale is thumbnail pixels per picture unit.
    struct Frame {
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        double scale = 0;
        Rect extent;

        bool operator==(const Frame&) const = default;
    };

    static constexpr int thumbnailRows = 270;

    // The process's face lock, made on first use.
    static FaceLock& shared();

    // The steadied place of the face followed under key at time. source
    // names the picture's source (a clip): thumbnails are shared between
    // calls for the same source at the same time, never between sources.
    Place track(const std::string& key, const std::string& source, double time, const image::Image& picture,
                const Place& detected);

    // The picture as a thumbnail; a frame of zeros when it cannot be read.
    static Frame thumbnail(const image::Image& picture);

    // How far the patch around (x, y) with the given half sizes moved from
    // previous to next, in picture units (y up); (0, 0) when the frames
    // differ in size, the patch is too small, or no move clearly beats
    // standing still.
    static Point shift(const Frame& previous, const Frame& next, double x, double y, double halfWidth,
                       double halfHeight);

    // Thumbnails remembered for the (source, time) pairs asked for last:
    // several frames render at once.
    static constexpr std::size_t thumbnailsKept = 8;

private:
    struct Track {
        Frame frame;
        Place place;
        double time = 0;
        Point crown;
        Frame crownFrame;
        double straight = 0;
    };

    const Frame& frameFor(const std::string& source, double time, const image::Image& picture);

    std::mutex lock_;
    std::map<std::string, Track> tracks_;
    std::vector<std::pair<std::pair<std::string, double>, Frame>> latest_; // newest last
};

} // namespace ravelmoss
