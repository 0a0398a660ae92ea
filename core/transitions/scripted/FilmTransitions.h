#pragma once

// The film transitions: film burning in the gate, cue dots before a reel
// change, a reel's tail running out, a projector losing its loop, a
// home-movie tape splice and a jerky silent film with an iris and an
// intertitle. Every variation follows the frame index through the seeded
// draws, so a frame renders the same way each time. Stateless apart from the
// drawn intertitle cards, kept per extent.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}
namespace draw {
class BitmapContext;
}

// filmBurn(image, burn = (centre x, centre y, pattern scale, front),
// detail = (seed, heat shimmer in pixels, 0, 0)).
extern const image::Kernel filmBurnKernel;
// filmStrip(from, to, frame = the picture's rectangle, strip = (scroll,
// pitch, first incoming strip frame, blur length)).
extern const image::Kernel filmStripKernel;

// Moving film grain whose pattern follows the frame index: strength
// `amount`, cells growing with pictures whose short side `size` exceeds 700.
// The image itself for an amount of 0 or less or without the grain kernel.
image::Image applyFilmGrain(const image::Image& image, double amount, double size, std::int64_t frame);

// Everything of `area` above a line rising from 0.52 to 0.58 of `height`:
// the tail of a reel's leader sliding out of the gate.
image::Image reelTailMask(const Rect& rect, const Rect& area, double height);

namespace TransitionRenderer {

image::Image renderFilmBurn(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
image::Image renderCueMarks(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);
image::Image renderReelRunOut(const image::Image& from, const image::Image& to, std::int64_t frame,
                              std::int64_t frames, double progress, const Rect& extent);
image::Image renderLostLoop(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);
image::Image renderTapeSplice(const image::Image& from, const image::Image& to, std::int64_t frames,
                              double progress, const Rect& extent);
image::Image renderSilentFilm(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                              const Rect& extent);

// The leader's three jittering scratches and nine dust dots, in white.
void drawReelScratches(draw::BitmapContext& context, std::int64_t frame, const Rect& rect, double width,
                       double size, double height);
// The splice's tape edges across the frame where they lie inside it, then,
// within the band, dust, a hair and an air bubble under the tape.
void drawSpliceTape(draw::BitmapContext& context, std::uint64_t seed, double bandBottom, double bandTop,
                    const Rect& extent, double size, double width, const Rect& band, double height);
// The silent film's card: a cream double border with corner ornaments on
// near black and "Meanwhile…" in an italic serif.
void drawIntertitle(draw::BitmapContext& context, const Rect& rect);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFilmBurn(const TransitionCall& call);
std::optional<image::Image> drawCueMarks(const TransitionCall& call);
std::optional<image::Image> drawReelRunOut(const TransitionCall& call);
std::optional<image::Image> drawLostLoop(const TransitionCall& call);
std::optional<image::Image> drawTapeSplice(const TransitionCall& call);
std::optional<image::Image> drawSilentFilm(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
