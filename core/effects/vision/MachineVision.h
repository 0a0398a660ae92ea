#pragma once

// The machine-vision display: a robot's-eye heads-up overlay over a red,
// pixellated scan-line view of the picture. A table of codes and numbers
// types itself out, identification labels stand beside the object found,
// figures and a status line change, and the object itself is drawn as an
// outline, a curved mesh or a wire figure (search brackets while there is
// none). Every frame of the display is a pure function of one `Scan`; every
// random figure follows its seed, never a clock.
//
// The effect runs the display in repeating scan cycles, each analysing the
// picture once; the transition scans the outgoing picture in its first half
// and the incoming one in its second. Both ask an `ObjectSource` for the
// object of a cycle or window: the system's asks the object cache, tests
// script their own.

#include "base/Geometry.h"
#include "core/effects/vision/ObjectFinder.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::image {
class Kernel;
}

namespace ravelmoss::MachineVision {

// The colour kernel that lays the display over its picture:
// hudComposite(picture, sharp mask, wide mask, warm colour).
extern const image::Kernel hudCompositeKernel;

// The display reads the object finder's records: their outline, box,
// name, joints and measures.
using Joint = vision::BodyJoint;
using Joints = ObjectFinder::Joints;
using OutlinePoint = ObjectFinder::OutlinePoint;
using Subject = ObjectFinder::Object;

// One text line of the display.
struct Line {
    std::string string;
    Point point;       // baseline origin, picture coordinates
    double size = 0;   // font size
    bool blink = false;
    bool operator==(const Line&) const = default;
};

// The display state of one frame.
struct Scan {
    double q = 0;                    // search box progress, 0 … 1 (no object)
    std::optional<Subject> object;
    double outline = 0;              // grey level of the object strokes; 0 or less: none
    Point shift;                     // offset of the object strokes
    bool grid = false;               // mesh or wire figure
    std::int64_t seed = 0;           // 0 or more
    std::optional<bool> verdict;     // true "ASSESS: SUITABLE", false "NO MATCH"
    double frames = 0;               // frames since the scan began (the typing clock)
    double length = 0;               // the scan's length in frames
    std::int64_t frame = 0;          // absolute frame (status epochs, blinking)
};

// Where the display's object comes from.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;
    // The object of `picture` for the caller's key; on a miss, found afresh
    // only when `detect` is set. `index` picks among the objects of a frame.
    virtual std::optional<Subject> object(const image::Image& picture, std::int64_t index, const std::string& key,
                                          bool detect) const = 0;
    // How far the object has moved in `picture` since it was found; zero
    // when it cannot be measured.
    virtual Point registration(const Subject& object, const image::Image& picture) const = 0;
    // The system's source: the object finder's store of recent objects.
    static std::shared_ptr<const ObjectSource> standard();
};

// The text lines shown on the frame, typed as far as the scan's clocks say,
// in drawing order: the table, the verdict, the labels, the figures, the
// status.
std::vector<Line> hudLines(const Scan& scan, const Rect& rect);

// The display over `image` (the scan look of the picture), covering `rect`.
image::Image drawHUD(const image::Image& image, const Scan& scan, const Rect& rect);

// The red, pixellated scan-line picture under the display, cropped to rect.
image::Image scanLook(const image::Image& image, const Rect& rect);

// The effect at `time` seconds with scan cycles of `cycleLength` seconds.
image::Image effect(const image::Image& image, const Rect& rect, double time, double cycleLength,
                    const ObjectSource& source = *ObjectSource::standard());

// The transition's frame: `frame` within it, `duration` frames long, at
// progress p.
image::Image transition(const image::Image& from, const image::Image& to, std::int64_t frame, std::int64_t duration,
                        double p, const Rect& rect, const ObjectSource& source = *ObjectSource::standard());

} // namespace ravelmoss::MachineVision
