#pragma once

// The sitcom credits: the people of the outgoing picture frozen one after
// another as white-bordered stickers on patterned colour grounds, each with
// a credit word popping in letter by letter, then three pastel wipes and
// the incoming picture. Without people the whole picture is framed as one
// card. The grounds and the letters are drawn once per size and colour and
// kept; everything else is computed afresh each frame.

#include "core/effects/vision/CutoutFinder.h"
#include "core/render/KeyedCache.h"
#include "core/transitions/TransitionDispatch.h"
#include "platform/draw/Color.h"
#include "platform/image/Image.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}
namespace draw {
class BitmapContext;
class Font;
}

// zigzagWipe(edge = (line's x at y = 0, amplitude, period, lean)).
extern const image::Kernel zigzagWipeKernel;

namespace TransitionRenderer {

// The colours of one credit: its ground, the shapes strewn on it, the
// sticker's flat shadow and the credit word's fill (all sRGB).
struct SitcomScheme {
    draw::Color ground;
    std::vector<draw::Color> shapes;
    draw::Color shadow;
    draw::Color letters;
    bool operator==(const SitcomScheme&) const = default;

    // Teal, pink, yellow and purple; credit k takes entry k mod 4.
    static const std::array<SitcomScheme, 4>& all();
};

// Grounds by "scheme width x height" and letters by "letter size
// [components]", each drawn once and kept while memory allows.
KeyedCache<std::string, image::Image>& backgroundCache();
KeyedCache<std::string, image::Image>& glyphCache();

// The ground of scheme `index` for the extent, drifted to the upper left by
// 0.06 × q of the shorter side, cropped to the extent.
image::Image sitcomBackground(const Rect& extent, double q, int index);
// Fills `rect` with the ground and strews the scheme's shapes over it, each
// with a hard dark shadow to the lower right; the context's user space is
// the frame's.
void drawSitcomShapes(draw::BitmapContext& context, const Rect& rect, double s, draw::Color ground,
                      const std::vector<draw::Color>& shapes, int index);

// The word centred on (x, y), as wide as `greatestWidth` (letters no larger
// than the cap allows), its letters popping in for local progress 0 … 1.
image::Image creditLetters(std::string_view word, draw::Color colour, double x, double y, double greatestWidth,
                           double sizeCap, double local);
// One letter at a font size: filled, outlined in black with a hard black
// shadow, its outline centred on the origin over (−size, −size, 2 size, 2 size).
image::Image creditGlyph(std::string_view letter, draw::Color colour, double size);
void drawCreditGlyph(draw::BitmapContext& context, std::string_view letter, const draw::Font& font,
                     draw::Color colour, double size);

// A wipe mask over the extent: white left of a zigzag edge that crosses the
// frame from left (t = 0) to right (t = 1).
image::Image zigzagMask(const Rect& extent, double t, double s);

image::Image renderSitcomCredits(const image::Image& from, const image::Image& to,
                                 const std::vector<CutoutFinder::Cutout>& subjects, double progress,
                                 const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

// Finds the people of the outgoing picture (the matte's subject when one is
// given, else at most four detected people) and rolls the credits.
std::optional<image::Image> drawSitcomCredits(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
