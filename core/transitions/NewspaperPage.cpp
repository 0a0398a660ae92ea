/*
 * Paints a newspaper page into a bitmap context from back to front: paper, ink lines and rules,
 * grey word bars, then the fold. Headings go through a helper that measures and shrinks them, body
 * text through one that turns a seed into rows of bars. The context's scale, shadow and fill
 * colour carry over from step to step, so the order of the calls decides how each part looks.
 * Vertical places are measured down from the page's top or from the photo's edges.
 */
#include "core/transitions/NewspaperPage.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"

#include <optional>
#include <string_view>

namespace ravelmoss::TransitionRenderer {

namespace {

// One line of text in a named face, shrunk to fit `available` when its
// typographic width exceeds it.
std::optional<draw::TextLine> fittedLine(std::string_view text, std::string_view face, double size, double available)
{
    // Yields nothing when the face cannot be found, and the page is then drawn without that line.
    auto line = [&](double atSize) -> std::optional<draw::TextLine> {
        auto font = draw::Font::withPostScriptName(face, atSize);
        if (!font)
            return std::nullopt;
        return draw::TextLine::make(draw::AttributedText(text, draw::TextStyle(*font)));
    };
    auto made = line(size);
    if (made && made->width > available && made->width > 0)
        made = line(size * available / made->width);
    return made;
}

// Rows of grey word bars filling a block from its top, one line pitch apart.
void fillBlock(draw::BitmapContext& context, const Rect& block, std::uint64_t seed, double pitch, double pageWidth)
{
    // Neither loop would end without these checks: a zero pitch never lowers y, and a zero page
    // width gives bars and gaps of no length. Written as negations, they turn away NaN too.
    if (!(pitch > 0) || !(pageWidth > 0) || !block.isFinite())
        return;
    std::uint64_t i = 0;
    // y is the bottom of a row, so the first row lies one pitch below the block's top and a block
    // no taller than the pitch stays empty. The caption, 0.018 units high at a pitch of 0.0105,
    // gets one row.
    for (double y = block.maxY() - pitch; y > block.minY(); y -= pitch, ++i) {
        // A row whose random falls below 0.12 stops at 55% of the width, like the last line of a
        // paragraph.
        const double end = seededRandoms(seed, i) < 0.12 ? block.minX() + 0.55 * block.width : block.maxX();
        double x = block.minX();
        for (std::uint64_t k = 0; x < end; ++k) {
            // Mixing the row number into the seed gives rows different bars, repeatable from run
            // to run. A random of 0.5 makes a bar 0.027 page widths long; the last one is cut at
            // the row's end.
            const double length = std::min(pageWidth * (0.012 + 0.03 * seededRandoms(seed + 31 * i, k)), end - x);
            context.fillRect({x, y, length, 0.42 * pitch});
            x += length + 0.008 * pageWidth;
        }
    }
}

} // namespace

void drawNewspaperPage(draw::BitmapContext& context, draw::Color paper, draw::Color ink, double pageWidth,
                       const Rect& page, double unit, double margin, const Rect& photo)
{
    const double wp = pageWidth, u = unit, m = margin;
    const double available = wp - 2 * m;
    context.scaleBy(2, 2);

    context.setShadow(draw::Shadow{{0.01 * wp, -0.015 * wp}, 0.04 * wp, {0, 0, 0, 0.6}});
    context.setFillColor(paper);
    context.fillRect(page);
    // Cleared before any ink goes down, or the text, rules and bars would cast shadows as well.
    context.setShadow(std::nullopt);
    context.setFillColor(ink);

    if (auto masthead = fittedLine("The Daily Picture", "Didot-Bold", 0.075 * u, available))
        context.drawTextLine(*masthead, {page.midX() - masthead->width / 2, page.maxY() - 0.115 * u});
    context.fillRect({page.minX() + m, page.maxY() - 0.13 * u, available, 0.004 * u});
    context.fillRect({page.minX() + m, page.maxY() - 0.165 * u, available, 0.0015 * u});
    if (auto font = draw::Font::withPostScriptName("Didot", 0.016 * u)) {
        const draw::TextStyle style(*font);
        context.drawTextLine(draw::TextLine::make(draw::AttributedText("LATE EDITION", style)),
                             {page.minX() + m, page.maxY() - 0.155 * u});
        // The right-hand text starts at a fixed place whatever its width.
        context.drawTextLine(draw::TextLine::make(draw::AttributedText("FIVE CENTS", style)),
                             {page.maxX() - m - 0.17 * wp, page.maxY() - 0.155 * u});
    }
    if (auto headline = fittedLine("EXTRA!", "HelveticaNeue-CondensedBlack", 0.1 * u, available))
        context.drawTextLine(*headline, {page.midX() - headline->width / 2, page.maxY() - 0.265 * u});

    context.setFillColor({ink.red, ink.green, ink.blue, ink.alpha * 0.55});
    const double pitch = 0.0105 * u;
    fillBlock(context, {photo.minX(), photo.minY() - 0.03 * u, 0.7 * photo.width, 0.018 * u}, 9, pitch, wp);
    const double gap = 0.025 * wp;
    // Four columns and three gaps fill the text width: with a margin of 0.05 page widths, (0.9 -
    // 0.075) / 4 gives columns of about 0.206.
    const double column = (available - 3 * gap) / 4;
    const double columnTop = photo.minY() - 0.045 * u;
    for (int j = 0; j < 4; ++j) {
        const double x = page.minX() + m + j * (column + gap);
        fillBlock(context, {x, page.minY() + m, column, columnTop - (page.minY() + m)}, 20 + j, pitch, wp);
    }
    // The side block needs more than 0.15 page widths between photo and margin. A photo 0.556 wide
    // with margins of 0.05 leaves 0.344, so it is drawn, starting one gap further right.
    if (photo.maxX() < page.maxX() - m - 0.15 * wp) {
        const double x = photo.maxX() + gap;
        fillBlock(context, {x, photo.minY(), page.maxX() - m - x, photo.height}, 40, pitch, wp);
    }

    context.setFillColor({1, 1, 1, 0.35});
    context.fillRect({page.minX(), page.midY(), wp, 0.003 * u});
    context.setFillColor({0, 0, 0, 0.12});
    context.fillRect({page.minX(), page.midY() - 0.006 * u, wp, 0.006 * u});
}

} // namespace ravelmoss::TransitionRenderer
