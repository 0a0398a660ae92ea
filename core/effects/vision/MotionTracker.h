#pragma once

// The motion tracker effect: a handheld tracker prop stands in the lower
// part of the frame, and the people (and animals) found in the picture show
// on its green screen as blips at a distance and bearing taken from where
// and how large they are. Contacts are kept steady from frame to frame with
// the detection memory; every other frame (at 30 a second) reuses the last
// count instead of analysing again. The device's static drawings are made
// once per body rectangle and kept in a small shared cache.
//
// The people come from a spotter: the system's looks for upright people
// (HOG) and cats' faces; tests script their own.

#include "base/Geometry.h"
#include "core/effects/particles/MotionTrackerScreen.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::MotionTracker {

// One thing seen on the reduced copy of the picture that the tracker
// analyses: its box as fractions of that copy (origin bottom-left, y up).
struct Sighting {
    Rect box;
    double confidence = 1;
    bool animal = false;
    // Only the animal's face is boxed (the system finds cats by their faces),
    // not its whole body.
    bool face = false;
    bool operator==(const Sighting&) const = default;
};

// Finds people and animals. Any thread.
class Spotter {
public:
    virtual ~Spotter() = default;
    // Everything seen in `analysed` (whose extent starts at the origin).
    virtual std::vector<Sighting> sightings(const image::Image& analysed) const = 0;
    // The system's spotter: upright people and cats' faces.
    static std::shared_ptr<const Spotter> standard();
};

// The people and animals of the picture as contacts (`moving` always true),
// largest first; empty for a picture under 2 × 2 pixels or one showing
// nobody. Analysed on a copy at most 360 pixels high.
std::vector<Contact> detectPeople(const image::Image& image, const Spotter& spotter);

// Contact `index` of the canvas at t: the person record (when given) pulled
// toward the track's recent values; without a record, the track's recent
// values alone. None when the track has nothing within 0.6 s.
std::optional<Contact> contact(int index, const Rect& canvas, double t, const std::optional<Contact>& record);

// The device's body rectangle on a canvas for a size from 0 to 1: standing
// at the right (landscape) or in the middle (portrait), whole pixels.
Rect bodyRect(const Rect& canvas, double size);

// The static drawings of a body rectangle, shared from a cache of the last 4.
struct Parts {
    image::Image housing; // the housing with transparent surroundings
    image::Image opening; // grey mask of the screen opening over the screen
    image::Image glass;   // transparent glass over the screen
};
Parts parts(const Rect& body);

// The memory keys of a canvas.
std::string countKey(const Rect& canvas);
std::string trackKey(const Rect& canvas, int index);

// The frame with the tracker drawn over it, cropped to the canvas. `size`
// and `rate` run from 0 to 1; the ping repeats every 1.5 − rate seconds.
image::Image render(const image::Image& image, const Rect& canvas, double t, double size, double rate,
                    const Spotter& spotter = *Spotter::standard());

} // namespace ravelmoss::MotionTracker
