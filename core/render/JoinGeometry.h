#pragma once

// The geometry and weights of the joins that a frame may be made of on the
// processor (core/pipeline) as well as drawn (core/transitions): where a
// soft wipe's edge lies, how far a slide moves each picture, how a dissolve
// or a fade weighs the two pictures and its colour, how a page curl is
// turned and sized and where its back's shading lies. Each is worked out
// here once: the drawn renderer sets its filters and kernels from it, the
// processor path lays its pixels by it, so the two cannot drift apart. Only
// the shading of each pixel is written on both sides.
//
// Points are in the working space, y up, in the pixels of the frame's
// rectangle `extent`.

#include "base/Geometry.h"
#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss::JoinGeometry {

// A soft wipe: the incoming picture's weight at a point lying t along
// `direction` (a unit vector) from `origin` is (reach − t) / softness, held
// to 0…1. The edge travels the frame's `span` plus the band's width over the
// transition, so the band has left the frame at either end.
struct SoftWipe {
    Point origin, direction;
    double span = 0, reach = 0, softness = 1;

    // The mask's gradient: the incoming picture wholly at `opaque`, not at
    // all at `clear`.
    Point opaque() const;
    Point clear() const;
};

// The wipe of `kind` at `progress` with a soft edge `softness` pixels wide
// (at least 1), or none for a kind that is no soft wipe. The diagonals run
// normal to the rectangle's other diagonal, across its length along them,
// so the edge passes both far corners at the midpoint.
std::optional<SoftWipe> softWipe(TransitionKind kind, double progress, double softness, const Rect& extent);

// A slide: how far each picture is moved.
struct Slide {
    Point outgoing, incoming;
};
std::optional<Slide> slide(TransitionKind kind, double progress, const Size& size);

// A cross dissolve or a fade through black or white, for opaque pictures:
// the weights of the outgoing and incoming pictures and of `colour`, which
// sum to 1. A dissolve lays the incoming picture at alpha `to` over the
// outgoing one; a fade lays one picture at a falling or rising alpha over the
// colour, which shows alone halfway.
struct Mix {
    double from = 0, to = 0, colour = 0;
    image::Color tint{0, 0, 0, 1};
};
std::optional<Mix> mix(TransitionKind kind, double progress);

// The light over the back of a curling page: a gradient of white from
// `alpha` at `start` (the top left corner) to none at `end` (the bottom
// right one).
struct PageCurlShading {
    Point start, end;
    double alpha = 0.7;

    // The white's alpha at p.
    double at(Point p) const;
};
PageCurlShading pageCurlShading(const Rect& extent);

// A page curl (to the left or to the right), in the single precision its
// filter takes: the angle its axis sweeps along (radians), the cylinder's
// radius and the shading of the page's back.
struct PageCurl {
    double angle = 0, radius = 0;
    PageCurlShading shading;
};
std::optional<PageCurl> pageCurl(TransitionKind kind, const Rect& extent);

} // namespace ravelmoss::JoinGeometry
