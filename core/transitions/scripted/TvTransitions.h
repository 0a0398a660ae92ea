#pragma once

// The television and tape transitions: an old set switching off and on, a
// channel change through snow, a cassette rewinding, a camcorder pausing, a
// recorder's blue screen, a monitor being degaussed and a station's test
// card. Each computes, frame by frame, the settings of the shared analogue
// signal and picture-tube looks; the on-screen texts use the pixel font.
// Stateless apart from the drawn test cards, kept per extent.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}
namespace draw {
class BitmapContext;
}

// degauss(image, frame = the picture's rectangle, field = (wobble, twist,
// colour blotches, time in frames), extra = (red–blue separation, 0, 0, 0)).
extern const image::Kernel degaussKernel;

namespace TransitionRenderer {

image::Image renderTvOff(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
image::Image renderChannelChange(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent);
image::Image renderVhsRewind(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
image::Image renderCamcorder(const image::Image& from, const image::Image& to, std::int64_t frame,
                             std::int64_t frames, double progress, const Rect& extent);
image::Image renderVcrBlueScreen(const image::Image& from, const image::Image& to, std::int64_t frame,
                                 double progress, const Rect& extent);
image::Image renderDegauss(const image::Image& from, const image::Image& to, std::int64_t frame,
                           std::int64_t frames, double progress, const Rect& extent);
image::Image renderTestCard(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);

// The station's test card over `rect`: a grey grid, and in a circle grey
// steps, colour bars, a centre cross, gratings and a black-and-white band.
void drawTestCard(draw::BitmapContext& context, const Rect& rect, double side, Point centre);
// The test card of an extent, drawn once per extent and kept.
image::Image cachedTestCard(const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawTvOff(const TransitionCall& call);
std::optional<image::Image> drawChannelChange(const TransitionCall& call);
std::optional<image::Image> drawVhsRewind(const TransitionCall& call);
std::optional<image::Image> drawCamcorder(const TransitionCall& call);
std::optional<image::Image> drawVcrBlueScreen(const TransitionCall& call);
std::optional<image::Image> drawDegauss(const TransitionCall& call);
std::optional<image::Image> drawTestCard(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
