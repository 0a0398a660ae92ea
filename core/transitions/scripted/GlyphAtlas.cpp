/*
 * Lays characters out on a grid and draws them into one mask picture, each centred in its cell by
 * its inked bounds, so a kernel can find a character from its index and the cell measures returned
 * with it.
 */
#include "core/transitions/scripted/GlyphAtlas.h"

#include "core/render/kit/DrawnPictures.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"

#include <cmath>

namespace ravelmoss::TransitionRenderer {

GlyphAtlas glyphAtlas(const std::vector<std::string>& characters, std::string_view fontName, int columns,
                      bool mirrored, double scale, double cellWidth, double cellHeight)
{
    GlyphAtlas atlas;
    atlas.cellWidth = cellWidth;
    atlas.cellHeight = cellHeight;
    atlas.columns = columns;
    const int count = int(characters.size());
    // Rounds up, so 10 characters in 4 columns take 3 rows. The column count must be above 0.
    const int rows = (count + columns - 1) / columns;
    const Rect canvas{0, 0, std::floor(cellWidth) * columns, std::floor(cellHeight) * rows};
    atlas.picture = drawnMask(canvas, [&](draw::BitmapContext& c) {
        auto font = draw::Font::withPostScriptName(fontName, scale * cellHeight);
        // Without the font the mask stays blank, but the cell measures are still valid.
        if (!font)
            return;
        for (int i = 0; i < count; ++i) {
            const draw::TextLine line = draw::TextLine::make(draw::AttributedText(characters[std::size_t(i)], {*font}));
            const Rect bounds = line.imageBounds();
            const int column = i % columns, row = i / columns;
            c.saveState();
            // Rows count down from the top while y points up. Moving the origin to the cell's
            // centre also makes the mirroring turn each character about its own middle.
            c.translateBy(cellWidth * (column + 0.5), canvas.height - cellHeight * (row + 0.5));
            if (mirrored)
                c.scaleBy(-1, 1);
            c.drawTextLine(line, {-bounds.midX(), -bounds.midY()});
            c.restoreState();
        }
    });
    return atlas;
}

} // namespace ravelmoss::TransitionRenderer
