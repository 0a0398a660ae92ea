#pragma once

#include "base/Geometry.h"
#include "platform/draw/Color.h"

namespace ravelmoss::draw {
class BitmapContext;
}

namespace ravelmoss::TransitionRenderer {

// The front page of a fictional newspaper: warm paper with a drop shadow,
// the masthead between rules, the edition line, the headline, a blank photo
// area for the caller to fill, a caption, columns of body text drawn as
// rows of word bars, and a fold across the middle. Deterministic: the same
// arguments draw the same page, bar for bar.
//
// `pageWidth` sets the shadow, word lengths and gaps; `unit` (the page's
// height) font sizes and vertical positions; `margin` the text block's
// inset. The context is scaled by 2 first: the caller prepares a bitmap of
// twice the resolution whose origin it has already moved. Named faces come
// through the font substitution table.
void drawNewspaperPage(draw::BitmapContext& context, draw::Color paper, draw::Color ink, double pageWidth,
                       const Rect& page, double unit, double margin, const Rect& photo);

} // namespace ravelmoss::TransitionRenderer
