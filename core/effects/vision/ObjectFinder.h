#pragma once

// One object picked out of a video frame and described for the
// machine-vision display: its outline (with the stretches another object
// covers), box, name, how many objects the frame holds and, for a person,
// joints, height and mass. Results are kept in a small process-wide store so
// that the frames of one shot detect once, and later frames follow the object
// by registering a thumbnail of its surroundings.

#include "base/Geometry.h"
#include "platform/vision/ObjectDetector.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ravelmoss {

namespace image {
class Image;
class PixelBuffer;
}

class ObjectFinder {
public:
    using Joints = std::map<vision::BodyJoint, Point>;
    using RecognizedPoints = std::map<vision::BodyJoint, vision::JointPoint>;

    struct OutlinePoint {
        Point point;
        bool hidden = false; // another object of the frame covers it

        bool operator==(const OutlinePoint&) const = default;
    };

    // A grey picture, rows from the top, one byte per pixel.
    struct Snapshot {
        int width = 0, height = 0;
        std::vector<std::uint8_t> grey;

        bool operator==(const Snapshot&) const = default;
    };

    // One object, in the picture's own coordinates (its extent's, y up).
    struct Object {
        std::vector<OutlinePoint> outline; // closed, at least 3 points
        Rect bounds;                       // the box of the outline
        std::optional<std::string> name;   // "HUMAN", a label, or none
        int found = 1;                     // objects the frame holds
        Joints joints;                     // a person's confident joints
        std::optional<double> stature;     // metres, 1.45…2.05
        std::optional<double> mass;        // kilograms
        std::optional<Snapshot> snapshot;  // grey thumbnail of `around`
        Rect around;                       // bounds grown by 15 % a side

        bool operator==(const Object&) const = default;
    };

    struct Measures {
        std::optional<double> stature, mass;
        bool operator==(const Measures&) const = default;
    };

    struct Pose {
        Joints joints;
        std::optional<double> stature, mass;
        bool operator==(const Pose&) const = default;
    };

    // A float mask read out: width × height values, rows from the top.
    struct MaskValues {
        int width = 0, height = 0;
        std::vector<float> values;
        bool operator==(const MaskValues&) const = default;
    };

    // The object at `index` among the frame's objects, largest first (the
    // index wraps), analysed on a copy at most 512 rows high. None when the
    // picture is under 2 × 2 or infinite, cannot be read back, or holds no
    // object with an outline. Any thread; never fails.
    static std::optional<Object> find(const image::Image& picture, int index,
                                      const vision::ObjectDetector& detector = *vision::ObjectDetector::standard());

    // The name of what the region (fractions of the analysed picture)
    // shows: the least confident of the reliable, confident, specific labels,
    // upper case with spaces. None when the region misses the picture or no
    // label qualifies.
    static std::optional<std::string> classify(const vision::ObjectDetector& detector,
                                               const image::PixelBuffer& analysed, const Rect& region);

    // The outline of the largest region of a float mask (rFloat, rows from
    // the top) above one half, simplified, in fractions of the mask (y up).
    // None when the mask holds no region or has another format.
    static std::optional<std::vector<Point>> outline(const image::PixelBuffer& mask);

    // The body whose confident joints fall most within the region (fractions,
    // y up), its joints mapped into `rect`, with its measures. None when no
    // body is found.
    static std::optional<Pose> bodyPose(const vision::ObjectDetector& detector, const image::PixelBuffer& analysed,
                                        const Rect& region, const Rect& rect);

    // Height and mass from the shoulders, hips, nose and ankles.
    static Measures bodyMeasures(const RecognizedPoints& points, const Rect& rect);

    // Pixels per label of a grey8 label picture, the background (0) left out.
    static std::map<int, int> instancePixelCounts(const image::PixelBuffer& labels);

    // A float mask's values; all zeros for another format.
    static MaskValues maskValues(const image::PixelBuffer& mask);

    // Whether a mask value above one half lies within `radius` mask pixels of
    // the point (fractions of the mask, y up) in both directions.
    static bool maskCovers(int radius, int width, int height, const std::vector<float>& values, double u, double v);

    // The joint mapped into rect when it was placed with confidence above 0.3.
    static std::optional<Point> jointPoint(vision::BodyJoint joint, const RecognizedPoints& points, const Rect& rect);

    // Labels too general to name an object.
    static const std::set<std::string>& genericLabels();

    // Past results by caller's key, picture extent and fingerprint. The lock
    // is held only while records are searched or added; detection runs
    // outside it, so any render thread may call.
    class Store {
    public:
        static constexpr std::size_t capacity = 16;

        // The store of the process, made on first use.
        static Store& shared();

        // The remembered object (or remembered failure) of a record with the
        // same key and extent and, when detect is set, a close fingerprint;
        // on a miss with detect set, the object found now, remembered with
        // its surroundings' thumbnail. None when the picture is under 2 × 2
        // or infinite, or on a miss without detect.
        std::optional<Object> object(const image::Image& picture, int index, const std::string& key, bool detect,
                                     const vision::ObjectDetector& detector);

        std::size_t size() const;

        // Whether a picture's fingerprint is close enough to a stored one to
        // be the same picture: a total difference of at most 14 per stored
        // grey level, over the levels both hold.
        static bool similar(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& print);

    private:
        struct Record {
            std::string key;
            Rect extent;
            std::vector<std::uint8_t> print;
            std::optional<Object> object;
        };
        mutable std::mutex lock_;
        std::vector<Record> records_; // oldest first
    };

    // Store::shared().object with this system's detector.
    static std::optional<Object> object(const image::Image& picture, int index, const std::string& key, bool detect);

    // How far the object has moved in the picture since its thumbnail was
    // taken, in picture units; (0, 0) when it can't be measured or the
    // measure reaches a third of the object's box.
    static Point registration(const Object& object, const image::Image& picture);

    // The region of the picture in grey, its longer side 128 pixels. None for
    // an empty region or a failed render.
    static std::optional<Snapshot> snapshot(const Rect& region, const image::Image& picture);
};

} // namespace ravelmoss
