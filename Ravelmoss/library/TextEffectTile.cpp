/*
 * Draws small still pictures, one per text effect, with plain QPainter calls and no animation or
 * stored images. The entry function paints a dark ground, then one switch case poses the word
 * through shared helpers: a font is built, the text is measured, a corner is worked out and the
 * glyph outlines are filled or stroked there. Partial looks such as cut, burnt or half-filled
 * letters come from drawing the same word again under a narrower clip. Randomness is replaced by
 * two hash functions of an index, so scattered grains land in the same places on each call.
 * Painter state is saved and restored around each change of clip or transform, and once around the
 * whole tile.
 */
#include "Ravelmoss/library/TextEffectTile.h"

#include "Ravelmoss/library/SamplePictures.h"
#include "core/pipeline/VideoCompositor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <optional>

namespace ravelmoss {

// Takes the fractional part of a large, fast-changing sine. Subtracting the floor, not truncating,
// keeps the result positive for negative products too: -2.3 gives 0.7, where truncation would give
// -0.3. Index 0 gives exactly 0.
double grainR1(int i)
{
    const double v = std::sin(12.9898 * i) * 43758.5453;
    return v - std::floor(v);
}

// Uses other factors than grainR1, so that the same index yields a second value that can serve as
// an independent coordinate. At index 0 both are 0, which puts the first grain of sandPour at the
// left edge of the word, 4 units below the tile's top.
double grainR2(int i)
{
    const double v = std::sin(78.233 * i) * 12543.123;
    return v - std::floor(v);
}

namespace {

// The names follow a scale in which heavy is lighter than black: they map to Qt's ExtraBold and
// Black, with bold below both.
enum class Weight { heavy, black, bold };

QFont systemFont(double size, Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(size))));
    // The point size has to be the one in force at the end. Qt keeps either a pixel or a point
    // size, and drawText scales its strokes by pointSizeF, which is -1 for a font sized in pixels.
    font.setPointSizeF(size);
    font.setWeight(weight == Weight::heavy ? QFont::ExtraBold : weight == Weight::black ? QFont::Black : QFont::Bold);
    return font;
}

// Starts from the platform's fixed-width font instead of the application font, and like systemFont
// sets a point size so that drawText can derive stroke widths from it.
QFont monospaced(double size, Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setWeight(weight == Weight::heavy ? QFont::ExtraBold : weight == Weight::black ? QFont::Black : QFont::Bold);
    return font;
}

QColor white(double alpha = 1) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
QColor grey(double g) { return QColor::fromRgbF(float(g), float(g), float(g), 1); }
const QColor pink = QColor::fromRgbF(1, 0.23f, 0.42f, 1);

// A text's box: its advance and the font's line height, as text systems
// measure a single line.
QSizeF measure(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// Draws text with its box's top-left at `at`. A positive stroke draws the
// outline only, a negative one fills and outlines (as a percentage of the
// font size).
void drawText(QPainter& painter, const QString& text, const QFont& font, QPointF at, const QColor& fill,
              double stroke = 0, const QColor& strokeColour = Qt::white)
{
    QPainterPath path;
    path.addText(at.x(), at.y() + QFontMetricsF(font).ascent(), font, text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Zero passes this test but not the next one, so the default stroke gives a plain fill without
    // an outline.
    if (stroke <= 0)
        painter.fillPath(path, fill);
    if (stroke != 0)
        painter.strokePath(path, QPen(strokeColour, std::abs(stroke) / 100.0 * font.pointSizeF()));
    painter.restore();
}

// The top-left corner at which a box of `size` is centred in the rectangle.
QPointF centred(const QRectF& r, QSizeF size)
{
    return QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2);
}

// Runs the drawing under an extra clip and then puts the old one back. Intersecting matters:
// replacing the clip would let the drawing leave the tile, whose own clip is set at the start of
// drawTextEffectTile. The rectangle is read in the painter's current transform, so a rotated or
// scaled painter moves the clip along with the text.
void clipped(QPainter& painter, const QRectF& clip, const std::function<void()>& draw)
{
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    draw();
    painter.restore();
}

void clipped(QPainter& painter, const QPainterPath& clip, const std::function<void()>& draw)
{
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    draw();
    painter.restore();
}

// The loops that place letters one by one count to 5 and read tables of five entries in this same
// order. A change of word therefore touches those tables, the loop bounds, the gap total in
// spreadIn and the separate title string.
const QString letters[] = {QStringLiteral("T"), QStringLiteral("i"), QStringLiteral("t"), QStringLiteral("l"),
                           QStringLiteral("e")};

} // namespace

// Fonts, gaps and many offsets are fixed numbers, not shares of the rectangle. A larger rectangle
// therefore leaves more room around a word of the same size. Within a case, later drawing lies
// over earlier drawing, so the order of calls decides what shows. A kind without a case would get
// the bare ground.
void drawTextEffectTile(TextEffectKind kind, QPainter& painter, const QRectF& r)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Several poses reach past the edges on purpose, such as the 57.8 point ghost of
    // flyFromCamera, and are cut off here.
    painter.setClipRect(r, Qt::IntersectClip);
    // Lighter at the top.
    QLinearGradient ground(r.topLeft(), r.bottomLeft());
    ground.setColorAt(0, grey(0.3));
    ground.setColorAt(1, grey(0.15));
    painter.fillRect(r, ground);

    const QString title = QStringLiteral("Title");
    const double midX = r.center().x();
    const double midY = r.center().y();
    using K = TextEffectKind;
    switch (kind) {
    case K::flyFromCamera:
        // Goes from the largest and faintest copy to the smallest and solid one, at 57.8, 39.1,
        // 25.5 and 17 points, so that the readable word ends up on top of its trail.
        for (auto [scale, alpha] : {std::pair{3.4, 0.12}, {2.3, 0.22}, {1.5, 0.45}, {1.0, 1.0}}) {
            const QFont font = systemFont(17 * scale, Weight::heavy);
            drawText(painter, title, font, centred(r, measure(title, font)), white(alpha));
        }
        break;
    case K::move: {
        const QFont font = systemFont(22, Weight::heavy);
        const QSizeF s = measure(title, font);
        // The first number is where the word's centre lies across the tile. On a tile 160 wide the
        // copies are centred at 51.2, 67.2, 83.2 and 105.6, each more opaque than the one before.
        for (auto [f, alpha] : {std::pair{0.32, 0.15}, {0.42, 0.3}, {0.52, 0.55}, {0.66, 1.0}})
            drawText(painter, title, font, QPointF(r.x() + f * r.width() - s.width() / 2, midY - s.height() / 2),
                     white(alpha));
        break;
    }
    case K::pop: {
        // The start is a fixed distance left of the middle, not half a measured width. Each letter
        // then advances by its own width at its own scale, plus 3.
        double x = midX - 42;
        const double scales[] = {1.0, 1.12, 0.95, 1.3, 0.6};
        const double alphas[] = {1.0, 1.0, 1.0, 0.8, 0.45};
        for (int i = 0; i < 5; ++i) {
            const QFont font = systemFont(24 * scales[i], Weight::heavy);
            const QSizeF s = measure(letters[i], font);
            drawText(painter, letters[i], font, QPointF(x, midY - s.height() / 2), white(alphas[i]));
            x += s.width() + 3;
        }
        break;
    }
    case K::rise: {
        const QFont font = systemFont(30, Weight::heavy);
        const QSizeF s = measure(title, font);
        // The text is lowered by 8 and the clip ends 8 below the middle, so the cut runs through
        // the middle of the word's box, and the thin line drawn next marks the edge it rises from.
        clipped(painter, QRectF(r.x(), r.y(), r.width(), midY + 8 - r.y()), [&] {
            drawText(painter, title, font, QPointF(midX - s.width() / 2, midY - s.height() / 2 + 8), white());
        });
        painter.fillRect(QRectF(midX - s.width() / 2, midY + 8, s.width(), 1), white(0.45));
        break;
    }
    case K::blurIn: {
        const QFont font = systemFont(30, Weight::heavy);
        const QPointF at = centred(r, measure(title, font));
        // Pairs of faint copies shifted to opposite sides stand in for a blur. The unshifted copy
        // comes last so that the word stays readable.
        for (auto [d, alpha] : {std::pair{-3.0, 0.18}, {3.0, 0.18}, {-1.5, 0.3}, {1.5, 0.3}, {0.0, 0.75}})
            drawText(painter, title, font, at + QPointF(d, d / 2), white(alpha));
        break;
    }
    case K::spreadIn: {
        const QFont font = systemFont(26, Weight::heavy);
        const double alphas[] = {0.4, 0.7, 1.0, 0.7, 0.4};
        // Four gaps of 13 between five letters. Adding the letter widths gives the full span,
        // which is what lets the row be centred.
        double total = 52;
        for (const QString& letter : letters)
            total += measure(letter, font).width();
        double x = midX - total / 2;
        for (int i = 0; i < 5; ++i) {
            const QSizeF s = measure(letters[i], font);
            drawText(painter, letters[i], font, QPointF(x, midY - s.height() / 2), white(alphas[i]));
            x += s.width() + 13;
        }
        break;
    }
    case K::typeOn: {
        const QFont font = monospaced(26, Weight::bold);
        const QString text = QStringLiteral("Tit");
        const QSizeF s = measure(text, font);
        // Starts at a fixed offset, so the typed part sits left of the middle with space for the
        // letters still to come. The cursor bar follows the measured end of the text by 3.
        drawText(painter, text, font, QPointF(midX - 38, midY - s.height() / 2), white());
        painter.fillRect(QRectF(midX - 38 + s.width() + 3, midY - 13, 3, 26), white());
        break;
    }
    case K::wave:
    case K::tumble: {
        const QFont font = systemFont(28, Weight::heavy);
        const double tumbleDy[] = {0, -16, 6, -7, 12};
        const double tumbleAngle[] = {-14, 22, -8, 30, 10};
        double x = midX - 42;
        for (int i = 0; i < 5; ++i) {
            const QSizeF s = measure(letters[i], font);
            // For the wave, letter 1 moves by 11 * sin(1.3) = 10.6 and letter 4 by 11 * sin(5.2) =
            // -9.7. Since y grows downward, the first of these sinks and the other climbs.
            const double dy = kind == K::wave ? 11 * std::sin(1.3 * i) : tumbleDy[i];
            const double angle = kind == K::wave ? 0 : tumbleAngle[i];
            painter.save();
            // The origin is moved to the letter's centre and the letter drawn at minus half its
            // size, so that it turns about itself. Rotating without this would swing it around the
            // painter's origin.
            painter.translate(x + s.width() / 2, midY + dy);
            painter.rotate(angle);
            drawText(painter, letters[i], font, QPointF(-s.width() / 2, -s.height() / 2), white());
            painter.restore();
            x += s.width() + 3;
        }
        break;
    }
    case K::highlighter:
    case K::underline: {
        const QFont font = systemFont(28, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        // The two kinds differ in order as well as in shape: the highlighter's bar must be painted
        // before the word, or it would cover the letters, while the underline lies below the text
        // box.
        if (kind == K::highlighter) {
            painter.fillRect(QRectF(at.x() - 5, at.y() + 3, 0.75 * s.width(), s.height() - 4), pink);
            drawText(painter, title, font, at, white());
        } else {
            drawText(painter, title, font, at, white());
            painter.fillRect(QRectF(at.x(), at.y() + s.height(), 0.7 * s.width(), 4), pink);
        }
        break;
    }
    case K::shine: {
        const QFont font = systemFont(30, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        drawText(painter, title, font, at, grey(0.62));
        // Draws the word again in white, in a band from 50% to 78% of its width, over the grey
        // one. Both use the same corner, so the letters line up.
        clipped(painter, QRectF(at.x() + s.width() / 2, r.y(), 0.28 * s.width(), r.height()),
                [&] { drawText(painter, title, font, at, white()); });
        const double cx = at.x() + s.width() + 3;
        const double cy = at.y() + 6;
        // A four-pointed star: tips 15 units from the centre alternate with inner corners only 2
        // units out on each axis, which gives the thin rays.
        QPainterPath star;
        star.moveTo(cx, cy - 15);
        for (QPointF p : {QPointF(cx + 2, cy - 2), QPointF(cx + 15, cy), QPointF(cx + 2, cy + 2), QPointF(cx, cy + 15),
                          QPointF(cx - 2, cy + 2), QPointF(cx - 15, cy), QPointF(cx - 2, cy - 2)})
            star.lineTo(p);
        star.closeSubpath();
        painter.fillPath(star, white());
        break;
    }
    case K::countUp: {
        QFont font = systemFont(30, Weight::heavy);
        font.setStyleHint(QFont::Monospace);
        const QString number = QStringLiteral("1,234");
        drawText(painter, number, font, centred(r, measure(number, font)), white());
        break;
    }
    case K::slam: {
        const QFont big = systemFont(46, Weight::heavy);
        drawText(painter, title, big, centred(r, measure(title, big)), white(0.16));
        const QFont font = systemFont(30, Weight::black);
        drawText(painter, title, font, centred(r, measure(title, font)), white());
        break;
    }
    case K::glassLetters: {
        const QFont font = systemFont(34, Weight::black);
        const QPointF at = centred(r, measure(title, font));
        drawText(painter, title, font, at, white(0.28));
        drawText(painter, title, font, at, white(), 3, white(0.9));
        break;
    }
    case K::zoomThrough: {
        painter.fillRect(r, QColor::fromRgbF(0.95f, 0.65f, 0.3f));
        const QFont font = systemFont(58, Weight::black);
        const QString letter = QStringLiteral("T");
        const QSizeF s = measure(letter, font);
        // The hole is cut in a stencil of its own, then laid over the ground.
        QImage stencil(r.size().toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        stencil.setDevicePixelRatio(2);
        stencil.fill(grey(0.08));
        {
            // This painter lives in its own block so that it has finished with the stencil before
            // the image is drawn.
            QPainter cut(&stencil);
            cut.setRenderHint(QPainter::Antialiasing);
            // This mode erases the image where the source is opaque. Only the alpha of the
            // letter's colour counts, so white cuts as any other solid colour would.
            cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            // The stencil has its own origin at zero, so the centre is half the width and height
            // here and not midX and midY.
            drawText(cut, letter, font, QPointF(r.width() / 2 - s.width() / 2, r.height() / 2 - s.height() / 2),
                     Qt::white);
        }
        painter.drawImage(r, stencil);
        break;
    }
    case K::neonSign: {
        const QFont font = systemFont(32, Weight::bold);
        const QPointF at = centred(r, measure(title, font));
        // The glow: the outline widened in faint pink, three times over.
        QPainterPath path;
        path.addText(at.x(), at.y() + QFontMetricsF(font).ascent(), font, title);
        // Faint strokes add up toward the letters. The outer band gets 3 layers of 12%, or 1 -
        // 0.88^3 = 32% pink, the next gets 6 and 54%, and the innermost gets all 9 and 68%. The
        // white outline goes on afterwards, or the glow would tint it.
        for (int pass = 0; pass < 3; ++pass)
            for (double width : {14.0, 9.0, 5.0})
                painter.strokePath(path, QPen(QColor::fromRgbF(1, 0.23f, 0.42f, 0.12f), width, Qt::SolidLine,
                                              Qt::RoundCap, Qt::RoundJoin));
        drawText(painter, title, font, at, white(), 3, white());
        break;
    }
    case K::behindSubject: {
        const QFont font = systemFont(40, Weight::black);
        const QSizeF s = measure(title, font);
        drawText(painter, title, font, QPointF(r.x() + 0.42 * r.width() - 0.45 * s.width(), midY - s.height() / 2),
                 white());
        // The picture of the person is painted after the word, which is what puts the word behind.
        // Without a person the tile keeps just the word, and leaving by break still reaches the
        // final restore.
        auto person = SamplePictures::placedPerson(Rect{0, 0, 320, 180});
        if (!person)
            break;
        auto picture = SamplePictures::renderPicture(*person, 320, 180);
        if (picture)
            painter.drawImage(r, *picture);
        break;
    }
    case K::spokenWords: {
        const QFont font = systemFont(21, Weight::heavy);
        const QFontMetricsF metrics(font);
        const double line = metrics.height();
        const QString first = QStringLiteral("Word by");
        const QString second = QStringLiteral("word");
        // Two lines of equal height are centred as a block, so the first one starts a full line
        // above the middle.
        const double top = midY - line;
        drawText(painter, first, font, QPointF(midX - metrics.horizontalAdvance(first) / 2, top), white());
        drawText(painter, second, font, QPointF(midX - metrics.horizontalAdvance(second) / 2, top + line), white(0.3));
        break;
    }
    case K::beatBounce: {
        const QFont font = systemFont(28, Weight::heavy);
        const double bounce[] = {2, 8, 20, 9, 2};
        double x = midX - 42;
        for (int i = 0; i < 5; ++i) {
            const QSizeF s = measure(letters[i], font);
            const double b = bounce[i];
            drawText(painter, letters[i], font, QPointF(x, midY - s.height() / 2 + 4 - b), white());
            // The lift is halved in the bar's top and added to its height, so the bottom stays at
            // midY + 26 for every letter. With a bounce of 20 the bar is 12 tall, with 2 it is 3.
            painter.fillRect(QRectF(x + s.width() / 2 - 3, midY + 24 - b / 2, 6, b / 2 + 2), white(0.4));
            x += s.width() + 6;
        }
        break;
    }
    case K::drawOn: {
        const QFont font = systemFont(34, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        const double c = at.x() + 0.68 * s.width();
        // Shows the outline only as far as 68% of the word. The dot drawn next sits on that cut,
        // like the tip of a pen.
        clipped(painter, QRectF(r.x(), r.y(), c - r.x(), r.height()),
                [&] { drawText(painter, title, font, at, white(), 3, white()); });
        painter.setPen(Qt::NoPen);
        painter.setBrush(white());
        painter.drawEllipse(QRectF(c - 3, midY - 3, 6, 6));
        break;
    }
    case K::dustAway: {
        const QFont font = systemFont(30, Weight::heavy);
        const QSizeF s = measure(title, font);
        // The word sits 8 left of centre to leave room for the dust that drifts off to the right.
        const double x = midX - s.width() / 2 - 8;
        const double y = midY - s.height() / 2;
        clipped(painter, QRectF(r.x(), r.y(), x + 0.6 * s.width() - r.x(), r.height()),
                [&] { drawText(painter, title, font, QPointF(x, y), white()); });
        for (int i = 0; i < 46; ++i) {
            // One hash value drives size, distance, height and opacity together, so grains shrink
            // and fade as they drift. Near 0 a grain is 3.2 wide, opaque and close to the word;
            // near 1 it is 1.6 wide, 25% opaque, 72 further right and 12 higher. The grains begin
            // at 56% of the width, before the cut at 60%, which hides the straight edge.
            const double side = 3.2 - 1.6 * grainR1(i);
            painter.fillRect(QRectF(x + 0.56 * s.width() + 72 * grainR1(i), midY - 14 + 26 * grainR2(i) - 12 * grainR1(i),
                                    side, side),
                             white(1 - 0.75 * grainR1(i)));
        }
        break;
    }
    case K::fuseBurn: {
        const QFont font = systemFont(30, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        const double c = at.x() + 0.62 * s.width();
        clipped(painter, QRectF(r.x(), r.y(), c - r.x(), r.height()), [&] { drawText(painter, title, font, at, white()); });
        // Recolours the last 7 units before the cut by drawing the word again in orange over the
        // white.
        clipped(painter, QRectF(c - 7, r.y(), 7, r.height()),
                [&] { drawText(painter, title, font, at, QColor::fromRgbF(1, 0.55f, 0.12f)); });
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 0.6f, 0.15f));
        for (QRectF spark : {QRectF(c + 4, midY - 14, 3, 3), QRectF(c + 12, midY - 22, 2.5, 2.5),
                             QRectF(c - 4, midY - 24, 2, 2), QRectF(c + 20, midY - 8, 2, 2), QRectF(c + 9, midY - 30, 2, 2)})
            painter.drawEllipse(spark);
        break;
    }
    case K::shatter: {
        const QFont font = systemFont(32, Weight::black);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        struct Shard {
            std::vector<QPointF> points;
            double dx, dy, theta;
        };
        // Corners are fractions of the word's box, followed by a shift in tile units and a turn in
        // radians. The five pieces share the point (0.5, 0.48) and their edges, and together cover
        // the box exactly. Moving a shared corner in one piece means moving it in its neighbours,
        // or a gap or overlap appears in the letters.
        const Shard shards[] = {
            {{{0, 0}, {0.42, 0}, {0.5, 0.48}, {0.3, 1}, {0, 1}}, -9, -3, -0.09},
            {{{0.42, 0}, {0.72, 0}, {0.5, 0.48}}, 0, -11, 0.2},
            {{{0.72, 0}, {1, 0}, {1, 0.62}, {0.5, 0.48}}, 11, -5, 0.13},
            {{{0.3, 1}, {0.5, 0.48}, {0.66, 1}}, -3, 10, -0.22},
            {{{0.66, 1}, {0.5, 0.48}, {1, 0.62}, {1, 1}}, 10, 8, 0.16},
        };
        for (const Shard& shard : shards) {
            painter.save();
            // Read from the last call back: the tile's middle goes to the origin, the piece turns
            // there, then it is moved back with its own shift added. Rotate takes degrees, so 0.2
            // becomes about 11.5.
            painter.translate(midX + shard.dx, midY + shard.dy);
            painter.rotate(shard.theta * 180 / M_PI);
            painter.translate(-midX, -midY);
            QPainterPath polygon;
            for (std::size_t i = 0; i < shard.points.size(); ++i) {
                const QPointF p(at.x() + shard.points[i].x() * s.width(), at.y() + shard.points[i].y() * s.height());
                if (i == 0)
                    polygon.moveTo(p);
                else
                    polygon.lineTo(p);
            }
            polygon.closeSubpath();
            // The whole word is drawn for each piece and the polygon keeps its part. The clip is
            // set under the same transform, so it travels with the letters.
            clipped(painter, polygon, [&] { drawText(painter, title, font, at, white()); });
            painter.restore();
        }
        break;
    }
    case K::sandPour: {
        const QColor sand = QColor::fromRgbF(0.93f, 0.8f, 0.55f);
        const QFont font = systemFont(32, Weight::black);
        const QSizeF s = measure(title, font);
        const double x = midX - s.width() / 2;
        const double y = midY - s.height() / 2 + 12;
        // The middle of the lowered word. Below it the letters show as already filled; above it
        // only falling grains are drawn, from 4 units under the tile's top down to this level and
        // no wider than the word.
        const double c = y + s.height() / 2;
        clipped(painter, QRectF(r.x(), c, r.width(), r.bottom() - c), [&] { drawText(painter, title, font, QPointF(x, y), sand); });
        for (int i = 0; i < 70; ++i)
            painter.fillRect(QRectF(x + s.width() * grainR1(i), r.y() + 4 + (c - r.y() - 4) * grainR2(i), 1.8, 1.8), sand);
        break;
    }
    case K::inkBleed: {
        const QFont font = systemFont(30, Weight::heavy);
        // The outline widens with the spread: 4.5 gives a stroke of -13.5, which is 13.5% of 30
        // points or 4.05 units around a filled word. The last entry has a spread of zero, so it is
        // a plain fill and goes on top of the softer ones.
        for (auto [spread, alpha] : {std::pair{4.5, 0.09}, {3.0, 0.14}, {1.5, 0.22}, {0.0, 0.9}}) {
            const QSizeF s = measure(title, font);
            // Widening the box by twice the spread and then moving right by the spread cancel out,
            // so every copy starts at the same x.
            drawText(painter, title, font, centred(r, QSizeF(s.width() + 2 * spread, s.height())) + QPointF(spread, 0),
                     white(alpha), -3 * spread, white(alpha));
        }
        break;
    }
    case K::liquidFill: {
        const QFont font = systemFont(34, Weight::black);
        const QPointF at = centred(r, measure(title, font));
        drawText(painter, title, font, at, white(0.2));
        // Filled up to a wavy level: the path runs along the wave and closes
        // under the tile's bottom edge.
        QPainterPath level;
        level.moveTo(r.x(), r.bottom());
        level.lineTo(r.x(), midY);
        // Sampled every 2 units from the tile's left edge. The wave repeats about every 70 units,
        // so a tile 160 wide shows a little over two crests.
        for (double x = 0; x <= r.width(); x += 2)
            level.lineTo(r.x() + x, midY + 2.4 * std::sin(0.09 * x));
        level.lineTo(r.right(), r.bottom());
        level.closeSubpath();
        clipped(painter, level, [&] { drawText(painter, title, font, at, white()); });
        break;
    }
    case K::breathOnGlass: {
        const QFont font = systemFont(30, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        // Eight copies at 10% opacity, shifted in all directions, form a haze around the whole
        // word. The sharp copy then covers the left half only.
        for (QPointF d : {QPointF(-3, 0), QPointF(3, 0), QPointF(0, -3), QPointF(0, 3), QPointF(-2, -2), QPointF(2, 2),
                          QPointF(2, -2), QPointF(-2, 2)})
            drawText(painter, title, font, at + d, white(0.1));
        clipped(painter, QRectF(r.x(), r.y(), at.x() + s.width() / 2 - r.x(), r.height()),
                [&] { drawText(painter, title, font, at, white()); });
        break;
    }
    case K::laserEtch: {
        const QFont font = systemFont(34, Weight::heavy);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        const double c = at.x() + 0.66 * s.width();
        clipped(painter, QRectF(r.x(), r.y(), c - r.x(), r.height()),
                [&] { drawText(painter, title, font, at, white(), 2, white()); });
        // The hot part lies over the white outline in the last 10 units before the cut, with a
        // slightly wider stroke: 2.4% of 34 points against 2%.
        clipped(painter, QRectF(c - 10, r.y(), 10, r.height()),
                [&] { drawText(painter, title, font, at, white(), 2.4, QColor::fromRgbF(1, 0.55f, 0.15f)); });
        // The gradient's radius equals that of the ellipse it fills, and its outer stop is fully
        // transparent, so the glow fades out without a visible rim.
        QRadialGradient glow(QPointF(c, midY), 20);
        glow.setColorAt(0, QColor::fromRgbF(1, 0.6f, 0.2f, 0.75f));
        glow.setColorAt(1, QColor::fromRgbF(1, 0.4f, 0.1f, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(c, midY), 20, 20);
        painter.setBrush(white());
        painter.drawEllipse(QRectF(c - 3.5, midY - 3.5, 7, 7));
        break;
    }
    case K::watercolourWash: {
        const QFont font = systemFont(34, Weight::black);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        drawText(painter, title, font, at, white(0.3));
        // Each entry holds a centre as fractions of the word's box, a diameter and an opacity.
        // Blots add to the pale base below them: 50% over 30% gives 1 - 0.7 * 0.5 = 65%, and where
        // two blots overlap the letters grow more solid still.
        for (auto [fx, fy, d, alpha] : {std::tuple{0.14, 0.6, 26.0, 0.5}, {0.5, 0.42, 30.0, 0.42},
                                        {0.82, 0.62, 24.0, 0.55}, {0.32, 0.3, 20.0, 0.3}}) {
            QPainterPath oval;
            oval.addEllipse(QRectF(at.x() + fx * s.width() - d / 2, at.y() + fy * s.height() - d / 2, d, d));
            clipped(painter, oval, [&] { drawText(painter, title, font, at, white(alpha)); });
        }
        break;
    }
    case K::sprayStencil: {
        const QFont font = systemFont(34, Weight::black);
        const QSizeF s = measure(title, font);
        const QPointF at = centred(r, s);
        QPainterPath dots;
        // Multiplying the hash by its own root crowds the dots to the left: 0.25 lands at 12.5% of
        // the width and 0.5 at about 35%, so the spray thins out toward the end of the word. The
        // dots serve as a clip, so paint shows only where they meet the letters.
        for (int i = 0; i < 2600; ++i)
            dots.addRect(QRectF(at.x() + s.width() * grainR1(i) * std::sqrt(grainR1(i)), at.y() + s.height() * grainR2(i),
                                1.3, 1.3));
        clipped(painter, dots, [&] { drawText(painter, title, font, at, white()); });
        break;
    }
    case K::paperUnfold: {
        const QFont font = systemFont(34, Weight::black);
        const QPointF at = centred(r, measure(title, font));
        clipped(painter, QRectF(r.x(), midY, r.width(), r.bottom() - midY), [&] { drawText(painter, title, font, at, white()); });
        // The upper half folded toward the middle line, at half its height.
        painter.save();
        // Scales about the middle line and not about the painter's origin, so the fold stays put:
        // a point 20 above it lands 10 above it. The 400 in the clip is measured before scaling
        // and just has to reach past the top of the letters.
        painter.translate(0, midY);
        painter.scale(1, 0.5);
        painter.translate(0, -midY);
        clipped(painter, QRectF(r.x(), midY - 400, r.width(), 400),
                [&] { drawText(painter, title, font, at, grey(0.62)); });
        painter.restore();
        break;
    }
    }
    painter.restore();
}

} // namespace ravelmoss
