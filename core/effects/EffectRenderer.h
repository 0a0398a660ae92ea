#pragma once

// The single entry through which every effect is drawn on a picture: the
// frame renderer's effect layers call `render`, the application's previews
// (library icons, the viewer's sample, the live camera) call `apply` with a
// list. The kind of the effect picks its drawing from the table in
// EffectDispatch.cpp. Drawing builds recipes and reports no errors: whatever
// cannot be drawn leaves the picture as it was, and every call returns a
// picture.

#include "base/Geometry.h"
#include "core/media/HandPath.h"
#include "core/media/HeardSound.h"
#include "core/model/Effect.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>
#include <vector>

namespace ravelmoss::image {
class Filter;
}
namespace ravelmoss::vision {
class PersonMask;
}
namespace ravelmoss {
class HandPoseFinder;
}

namespace ravelmoss::EffectRenderer {

// What the kinds that react to sound, speech or hands listen to.
struct Listening {
    std::optional<HeardSound> heard; // what was heard under the layer's span
    double seconds = 0;              // from the layer's first frame to the frame drawn
    double length = 0;               // the layer's length in seconds
    std::optional<HandPath> hands;   // hand tracks found in the footage under the layer

    bool operator==(const Listening&) const = default;
};

// One clone copy: an earlier picture placed where it is to appear, its
// person mask at the same place (white = person) and how strongly it shows
// (0 hides it, 1 or more shows it fully).
struct Copy {
    image::Image picture;
    image::Image person;
    double opacity = 1;
};

// Everything one effect is drawn from.
struct Request {
    image::Image image;                      // the picture drawn so far
    std::optional<image::Image> previous;    // the same picture a frame earlier, for the kinds that need it
    std::optional<image::Image> matte;       // person matte (white = person), when the caller has one
    std::optional<Listening> listening;      // absent when there is nothing to listen to
    std::vector<Copy> copies;                // clone copies for the clones kind
    Rect rect;                               // the canvas rectangle
    double height = 0;                       // canvas height in pixels: the unit of every size
    double time = 0;                         // seconds on the timeline (previews: their own clock)
    // Finds the person when no matte is given; null uses the system's detector.
    std::shared_ptr<const vision::PersonMask> detector;
    // Finds the hands the fingertip kinds follow; null uses the system's.
    std::shared_ptr<const HandPoseFinder> handFinder;
};

// Draws one effect on the request's picture. Looks that read the
// edge-extended picture return an unbounded image; callers crop to the
// rectangle. Reads image::renderHeadroom() on each call.
image::Image render(const Effect& effect, const Request& request);

// A list of effects in order, for previews: each output is cropped to the
// input's extent, lifted by `litRoom` on high-dynamic-range frames, and the
// previous frame (when given) runs through the same chain so that later
// effects that need it see it styled alike. `request.rect` is ignored: the
// input's extent is the canvas; `request.height` is the size's height.
image::Image apply(const std::vector<Effect>& effects, const Request& request);

// The room the effect's output may rise above the picture under it on
// high-dynamic-range frames (the `lit` kernel's third argument); none for
// the kinds that have no lift step.
std::optional<double> litRoom(EffectKind kind, double headroom);

// Runs a prepared filter on the picture: on high-dynamic-range frames the
// filter sees the picture clamped to 0…1 and the over-range highlights are
// added back afterwards (made neutral when grey); then the mix blend over the
// unclamped picture. None when the filter gives nothing.
std::optional<image::Image> applyFilter(const image::Image& image, image::Filter filter, bool grey, float mix);

// The picture clamped to 0…1 on standard-range frames, unchanged on
// high-dynamic-range ones.
image::Image clampForHeadroom(const image::Image& image);

// The mix blend that several looks end with: m ≥ 1 gives the output, m ≤ 0
// the input itself, otherwise the output faded by m over the input.
image::Image mixBlend(const image::Image& output, const image::Image& input, float m);

// --- Built-in filter looks -------------------------------------------------

// The fully saturated colour of a hue given as a fraction of a turn, as
// sRGB-encoded red, green and blue.
struct TintColour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const TintColour&) const = default;
};
TintColour tintColour(double hue);

// The picture blurred with lens discs; with a person mask, the sharp person
// over the blurred surroundings (which are blurred with the person removed).
image::Image bokeh(const image::Image& image, const std::optional<image::Image>& mask, float radius);

// The blur mask of the tilt-shift look: black (sharp) in a band around the
// focus line (focus 0 = bottom edge), white (full blur) far from it.
image::Image tiltShift(const Rect& rect, double focus);

// Black below y0 (on y0's side), white beyond y1, smooth between; unbounded.
image::Image verticalRamp(double y0, double y1);

// --- Clones ----------------------------------------------------------------

// The copies pasted over the picture through their masks, older first; with
// a mask, the live person (through the mask tightened to its solid part) put
// back on top.
image::Image compositeCopies(const image::Image& picture, const std::optional<image::Image>& mask,
                             const std::vector<Copy>& copies);

// Copies for previews: one still shifted sideways `count` times, the
// farthest copy the faintest and underneath.
std::vector<Copy> previewCopies(const image::Image& picture, const image::Image& person, int count);

// --- Looks -----------------------------------------------------------------

// The film, video, photographic, lens and retro-screen looks (vhs to
// inTheCinema but mirrorBall). None for any other kind, or for a look whose
// drawing has not joined yet.
std::optional<image::Image> look(const Effect& effect, const image::Image& image,
                                 const std::optional<image::Image>& previous,
                                 const std::optional<Listening>& listening, const Rect& rect, double height,
                                 double time);

} // namespace ravelmoss::EffectRenderer
