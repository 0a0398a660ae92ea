#pragma once

// A picture watched on the screen of a dark cinema: the walls glowing in the
// screen's light, the masking border, the projector beam slanting down
// through haze and two rows of spectators silhouetted in front. Drawn for the
// transition that pulls back onto the screen and pushes in again, and for the
// look that puts any picture in the cinema.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

namespace TransitionRenderer {

// The picture on the screen, cropped to `rect`. `amount` is how far the
// camera has pulled back: 0 the screen fills the rect, 1 the screen at half
// size, above 1 smaller still; at 0.001 or less the picture itself comes back,
// uncropped. `beam` is the haze's strength in the projector light, `time`
// (seconds) drifts it, `flicker` scales the projected light.
image::Image renderInTheCinema(const image::Image& picture, const Rect& rect, double amount, double beam, double time,
                               double flicker);

// The projector's brightness for a film frame: within 0.98…1.02, the same
// for the same frame.
double cinemaFlicker(std::int64_t frame);

// The audience over `rect` in channel-coded colours that the auditorium
// lights: red seat backs, green people, blue for lighter hair.
void drawAudience(draw::BitmapContext& context, const Rect& rect);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawInTheCinema(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
