#pragma once

// The tiles of the text effects in the library: a short white word on a dark
// grey gradient, in a pose that suggests what the effect does (a fading
// trail, bouncing letters, a burning edge…). Still pictures drawn here, not
// frames of the effect; the same kind always gives the same picture.

#include "core/model/TextEffectKind.h"

class QPainter;
class QRectF;

namespace ravelmoss {

// Draws the tile of a kind into a rectangle (y down), normally 160 × 90.
void drawTextEffectTile(TextEffectKind kind, QPainter& painter, const QRectF& rect);

// The grain hash of the dusty and sprayed tiles: two values in [0, 1) from
// a whole number, the same every time.
double grainR1(int i);
double grainR2(int i);

} // namespace ravelmoss
