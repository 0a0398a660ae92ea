#include "Ravelmoss/canvas/TitleTextEditor.h"

#include "Ravelmoss/canvas/ShownPicture.h"
#include "Ravelmoss/canvas/TypedTitleLayout.h"

#include "core/model/TextOverlay.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/titles/TextRenderer.h"
#include "platform/draw/FontSubstitution.h"
#include "platform/draw/TextSegmentation.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "Ravelmoss/canvas/internal/QtRect.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextDocument>
#include <QTextLayout>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {
namespace titleeditorprobe {

// A 640 × 360 canvas seen at one point per pixel.
constexpr double canvasWidth = 640, canvasHeight = 360;

// Red ink against anything that is not red.
bool isInk(QColor c) { return c.alpha() > 100 && c.red() - c.green() > 90 && c.red() - c.blue() > 90; }

// The ink of each run of inked rows, top run first, as the rectangle it
// spans in the image's own pixels shifted by `origin`: a line of text, the
// rows it covers and its ink from the left to the right.
std::vector<QRect> inkLines(const QImage& image, QPoint origin)
{
    std::vector<QRect> lines;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        int minX = -1, maxX = -1;
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixelColor(x, y))) {
                if (minX < 0) minX = x;
                maxX = x;
            }
        if (minX < 0) {
            inLine = false;
            continue;
        }
        const QRect row(QPoint(minX, y) + origin, QPoint(maxX, y) + origin);
        if (inLine)
            lines.back() |= row;
        else
            lines.push_back(row);
        inLine = true;
    }
    return lines;
}

// The ink's horizontal extent in each run of inked rows, top run first.
std::vector<std::pair<int, int>> lineExtents(const QImage& image, QPoint origin)
{
    std::vector<std::pair<int, int>> extents;
    for (const QRect& line : inkLines(image, origin)) extents.push_back({line.left(), line.right()});
    return extents;
}

TextOverlay redTitle(TextAlignment alignment)
{
    // Two lines of different lengths, so that the alignment shows.
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 100, "HHHHHHHH\nHHH");
    title.alignment = alignment;
    title.color = {1, 0, 0, 1};
    title.shadow = false;
    title.backgroundColor = std::nullopt;
    title.fontSize = 0.1;
    return title;
}

QImage rendererImage(const TextOverlay& title)
{
    const auto bitmap = TextRenderer::bitmap(title, canvasWidth, canvasHeight);
    if (!bitmap || bitmap->isEmpty()) return {};
    return QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, int(bitmap->bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

// A title typed in place on a canvas of the test's size, shown.
struct TypedTitle {
    QWidget canvas;
    TitleTextEditor* editor;
    bool shown = false;

    TypedTitle(const TextOverlay& title, const Rect& frame) : editor(new TitleTextEditor(&canvas))
    {
        canvas.resize(int(canvasWidth), int(canvasHeight));
        editor->setPlainText(QString::fromStdString(title.string));
        editor->configure(title, frame, 1, {canvasWidth, canvasHeight});
        canvas.show();
        shown = QTest::qWaitForWindowExposed(&canvas);
        editor->configure(title, frame, 1, {canvasWidth, canvasHeight});
    }
};

// What is typed lies where the title draws it, line by line, for every
// alignment: each line's ink spans the columns and the rows the drawn
// line's does, with the insertion point at the end of the text, where
// typing leaves it. A line break at the end opens a line that the drawn
// title leaves out until something stands on it: the first line stays
// where it is drawn, never scrolled away, and the insertion point's line
// is inside the view. A tab is as wide as the drawn title makes it,
// wherever it stands on its line, and whatever the face and the tracking.
TEST(TitleTextEditor, TheTypedTextLiesOnTheRenderedTitleForEveryAlignment)
{
    struct Case {
        const char* name;
        const char* text;
        std::size_t inkedLines;
        std::string family = "Helvetica Neue";
        std::optional<double> tracking = std::nullopt;
    } cases[] = {
        {"two lines", "HHHHHHHH\nHHH", 2},
        {"a line break at the end", "ab\n", 1},
        {"two line breaks at the end", "ab\n\n", 1},
        {"a tab between letters", "a\tb", 1},
        {"a tab at the start", "\tx", 1},
        {"a tab after a line break", "a\n\tb", 2},
        // A face whose tab is wider than its space, spaced out.
        {"tabs in a spaced face", "a\tb\tc", 1, "Avenir", 0.2},
    };
    // Each case on its own: a failed assertion leaves the others to run.
    const auto check = [](const Case& c, TextAlignment alignment) {
        TextOverlay title = redTitle(alignment);
        title.string = c.text;
        title.fontFamily = c.family;
        title.tracking = c.tracking;
        SCOPED_TRACE(::testing::Message() << c.name << ", aligned " << int(alignment));
        const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);
        ASSERT_GT(frame.width, 0);
        const QImage rendered = rendererImage(title);
        ASSERT_FALSE(rendered.isNull());
        const auto drawn = inkLines(rendered, QPoint(int(frame.x), int(frame.y)));
        ASSERT_EQ(drawn.size(), c.inkedLines);

        TypedTitle typing(title, frame);
        ASSERT_TRUE(typing.shown);
        TitleTextEditor* editor = typing.editor;
        editor->moveCursor(QTextCursor::End);
        const auto typed = inkLines(editor->grab().toImage(), editor->pos());
        ASSERT_EQ(typed.size(), drawn.size()) << "lines wrapped or cut off";
        for (std::size_t line = 0; line < drawn.size(); ++line) {
            EXPECT_NEAR(typed[line].left(), drawn[line].left(), 2) << "line " << line << "'s left end";
            EXPECT_NEAR(typed[line].right(), drawn[line].right(), 2) << "line " << line << "'s right end";
            EXPECT_NEAR(typed[line].top(), drawn[line].top(), 2) << "line " << line << "'s top";
            EXPECT_NEAR(typed[line].bottom(), drawn[line].bottom(), 2) << "line " << line << "'s bottom";
        }
        // After a line break at the end, the insertion point stands on the
        // line it opened, below the text, wholly inside the view.
        if (title.string.back() == '\n') {
            const QRect caret = editor->insertionPointRect().toAlignedRect();
            EXPECT_TRUE(editor->rect().contains(caret))
                << "the insertion point at " << caret.top() << "…" << caret.bottom()
                << " lies outside the view's rows 0…" << editor->height() - 1;
            EXPECT_GT(caret.top() + editor->y(), drawn.back().bottom()) << "the insertion point is not below the text";
        }
    };
    for (const Case& c : cases)
        for (const TextAlignment alignment : {TextAlignment::left, TextAlignment::center, TextAlignment::right})
            check(c, alignment);
}

// The runs of inked rows, top first, as rows of the image shifted by
// `originY`: for lines of capitals, each line's cap height and baseline.
std::vector<std::pair<int, int>> inkedRowRuns(const QImage& image, int originY)
{
    std::vector<std::pair<int, int>> runs;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x) inked = isInk(image.pixelColor(x, y));
        if (inked && !inRun) runs.push_back({y + originY, y + originY});
        if (inked) runs.back().second = y + originY;
        inRun = inked;
    }
    return runs;
}

TEST(TitleTextEditor, TheTypedLinesSitOnTheRenderedTitlesBaselinesAtAnySizeAndScale)
{
    // The rendered title is drawn into the project's frame and shown scaled
    // by the viewer; the editor lies over it at the view's scale. Lines of
    // capitals have flat tops and bottoms: their ink starts at the cap
    // height and ends on the baseline.
    struct Case {
        double fontSize, scale;
        std::optional<double> lineSpacing;
    } cases[] = {{0.1, 0.75, {}}, {0.1, 2, {}}, {0.25, 0.75, {}}, {0.25, 2, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "font size " << c.fontSize << ", view scale " << c.scale);
        TextOverlay title = redTitle(TextAlignment::center);
        title.string = "BIG TITLE\nHI";
        title.fontSize = c.fontSize;
        title.lineSpacing = c.lineSpacing;
        const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);
        const QImage rendered = rendererImage(title);
        ASSERT_FALSE(rendered.isNull());
        const auto drawn = inkedRowRuns(rendered, 0);
        ASSERT_EQ(drawn.size(), 2u);

        QWidget canvas;
        const double s = c.scale;
        canvas.resize(int(std::ceil(canvasWidth * s)), int(std::ceil(canvasHeight * s)));
        auto* editor = new TitleTextEditor(&canvas);
        editor->setPlainText(QString::fromStdString(title.string));
        const Rect shown{frame.x * s, frame.y * s, frame.width * s, frame.height * s};
        editor->configure(title, shown, s, {canvasWidth, canvasHeight});
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        editor->configure(title, shown, s, {canvasWidth, canvasHeight});
        const auto typed = inkedRowRuns(editor->grab().toImage(), editor->pos().y());
        ASSERT_EQ(typed.size(), 2u);
        // Row r covers [r, r + 1) of the frame, s points a row in the view;
        // a row of quantisation on each side, in either picture.
        const double tolerance = 1 + s;
        for (std::size_t line = 0; line < 2; ++line) {
            const double capHeight = s * (frame.y + drawn[line].first), baseline = s * (frame.y + drawn[line].second + 1);
            EXPECT_NEAR(typed[line].second + 1, baseline, tolerance) << "line " << line << "'s baseline";
            EXPECT_NEAR(typed[line].first, capHeight, tolerance) << "line " << line << "'s cap height";
        }
    }
}

// A title taller than the canvas, as a credits roll is: the editor covers
// only the rows the canvas shows, so that its text's shadow, drawn over the
// whole editor on every repaint, costs what the canvas shows and no more,
// and every line the canvas shows sits on the rendered title's line, after
// a key typed at the end of the text (below the canvas) and a scroll too.
TEST(TitleTextEditor, ATitleTallerThanTheCanvasIsTypedInTheRowsTheCanvasShows)
{
    TextOverlay title = redTitle(TextAlignment::center);
    title.string.clear();
    for (int line = 0; line < 24; ++line)
        title.string += std::string(line ? "\n" : "") + (line % 2 ? "HIH" : "HHHHH");
    title.fontSize = 0.08;
    title.shadow = true;
    const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);
    ASSERT_LT(frame.y, -100);
    ASSERT_GT(frame.maxY(), canvasHeight + 100);
    const QImage rendered = rendererImage(title);
    ASSERT_FALSE(rendered.isNull());
    // Lines whose ink lies wholly inside the canvas, in canvas rows.
    const auto inside = [](const std::vector<std::pair<int, int>>& runs) {
        std::vector<std::pair<int, int>> kept;
        for (const auto& run : runs)
            if (run.first > 1 && run.second < int(canvasHeight) - 2) kept.push_back(run);
        return kept;
    };
    const auto drawn = inside(inkedRowRuns(rendered, int(frame.y)));
    ASSERT_GE(drawn.size(), 5u);

    TypedTitle typing(title, frame);
    ASSERT_TRUE(typing.shown);
    TitleTextEditor* editor = typing.editor;
    EXPECT_GE(editor->y(), 0);
    EXPECT_LE(editor->y() + editor->height(), int(canvasHeight));
    EXPECT_EQ(editor->boxRect().translated(editor->pos()), QRectF(frame.x, frame.y, frame.width, frame.height));
    const auto expectLinesInPlace = [&](const char* when) {
        const auto typed = inside(inkedRowRuns(editor->grab().toImage(), editor->y()));
        ASSERT_EQ(typed.size(), drawn.size()) << when;
        for (std::size_t line = 0; line < drawn.size(); ++line) {
            EXPECT_NEAR(typed[line].first, drawn[line].first, 2) << when << ", line " << line;
            EXPECT_NEAR(typed[line].second, drawn[line].second, 2) << when << ", line " << line;
        }
    };
    expectLinesInPlace("opened");
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "H");
    expectLinesInPlace("after a key at the end");
    editor->verticalScrollBar()->setValue(0);
    expectLinesInPlace("after a scroll to the top");
}

// How much red ink an image holds, in whole pixels: the coverage of every
// red pixel summed, so that a face's weight shows however its edges are
// smoothed.
double redInk(const QImage& image)
{
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A pixel's red light over black: its coverage, whether the
            // image holds the title's own pixels or the title laid on black.
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 90 && c.red() - c.blue() > 90)
                ink += c.alphaF() * image::color::srgbToLinear(c.redF());
        }
    return ink;
}

// Every face of the font table is typed in the face the title is drawn
// with, from the same file: the words carry as much ink in the editor as on
// the viewer (light members clearly less and heavy ones clearly more than
// the plain one), and they kern, and so span, as the title's do. Spaced out
// by tracking, every family still kerns its pairs (AV, VA, AT, TA, WA, VY)
// as the title does: without them a line of pairs spans several pixels more
// and wraps where the title keeps it whole.
TEST(TitleTextEditor, EveryFaceIsTypedInTheFaceItIsDrawnWith)
{
    struct Case {
        std::string family;
        std::optional<std::string> face;
        bool bold = false, italic = false;
        std::optional<double> tracking = std::nullopt;
        std::string text = "Hamburg AVATAR";
    };
    std::vector<Case> cases;
    for (const draw::FontSubstitute& row : draw::fontSubstitutes()) {
        if (row.isFamily)
            cases.push_back({std::string(row.name), std::nullopt});
        else
            cases.push_back({"Helvetica Neue", std::string(row.name)});
    }
    cases.push_back({"Avenir", std::nullopt, true});
    cases.push_back({"Helvetica Neue", std::nullopt, true, true});
    for (const draw::FontSubstitute& row : draw::fontSubstitutes())
        if (row.isFamily)
            for (const double tracking : {0.05, 0.10})
                cases.push_back({std::string(row.name), std::nullopt, false, false, tracking, "AVATAR WAVY TAVERN"});
    std::map<std::string, double> typedInk;
    for (const Case& c : cases) {
        TextOverlay title = redTitle(TextAlignment::center);
        title.string = c.text;
        title.fontFamily = c.family;
        title.fontFace = c.face;
        title.bold = c.bold;
        title.italic = c.italic;
        title.tracking = c.tracking;
        title.fontSize = 30 / canvasHeight; // 30-pixel type
        std::string name = c.face.value_or(c.family + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        if (c.tracking) name += (std::ostringstream() << " tracked " << *c.tracking).str();
        SCOPED_TRACE(name);
        const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);
        const QImage rendered = rendererImage(title);
        ASSERT_FALSE(rendered.isNull());
        const double drawn = redInk(rendered);
        const auto drawnSpan = lineExtents(rendered, QPoint(int(frame.x), int(frame.y)));
        ASSERT_EQ(drawnSpan.size(), 1u);

        TypedTitle typing(title, frame);
        ASSERT_TRUE(typing.shown);
        TitleTextEditor* editor = typing.editor;
        const QImage shot = editor->grab().toImage();
        const double typed = redInk(shot);
        EXPECT_NEAR(typed, drawn, 0.08 * drawn) << "ink of the words as typed and as drawn";
        typedInk[name] = typed;
        const auto typedSpan = lineExtents(shot, editor->pos());
        EXPECT_EQ(typedSpan.size(), 1u) << "typed on one line, as drawn";
        if (typedSpan.size() != 1) continue;
        EXPECT_NEAR(typedSpan[0].first, drawnSpan[0].first, 2);
        EXPECT_NEAR(typedSpan[0].second, drawnSpan[0].second, 2);
    }
    // The members' steps, typed: a medium face is a few hundredths heavier
    // than the plain one, too close for the tolerance above.
    EXPECT_LT(typedInk["Avenir-Light"], 0.67 * typedInk["Avenir-Roman"]);
    EXPECT_GT(typedInk["Avenir-Medium"], 1.03 * typedInk["Avenir-Roman"]);
    EXPECT_GT(typedInk["Avenir-Heavy"], 1.05 * typedInk["Avenir bold"]);
}

TEST(TitleTextEditor, TheBoxCoversTheFrameAndOnlyTheTextCastsTheShadow)
{
    TextOverlay title = redTitle(TextAlignment::left);
    title.string = "HH";
    title.backgroundColor = RGBAColor{0, 0, 1, 1};
    title.backgroundCornerRadius = 0;
    title.shadow = true;
    title.shadowColor = RGBAColor{0, 1, 0, 1};
    title.shadowRadius = 0.5;
    title.shadowOffsetX = 6 / canvasHeight;
    title.shadowOffsetY = -6 / canvasHeight;
    const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);

    QWidget canvas;
    canvas.resize(int(canvasWidth), int(canvasHeight));
    auto* editor = new TitleTextEditor(&canvas);
    editor->setPlainText(QString::fromStdString(title.string));
    editor->configure(title, frame, 1, {canvasWidth, canvasHeight});
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // The canvas as shown, the editor on it: what lies just past the box too.
    const QImage shot = canvas.grab().toImage();
    const QPointF box(frame.x, frame.y);
    auto at = [&](double x, double y) { return shot.pixelColor(int(box.x() + x), int(box.y() + y)); };
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto isGreen = [](QColor c) { return c.green() > 100 && c.red() < 100 && c.blue() < 100; };

    // The padding strips along the box's left and top edges are the box's too.
    EXPECT_TRUE(isBlue(at(1.5, frame.height / 2)));
    EXPECT_TRUE(isBlue(at(frame.width / 2, 1.5)));
    EXPECT_TRUE(isBlue(at(frame.width - 1.5, frame.height - 1.5)));
    // Just right of the box: no shadow of the box (the text's shadow lies inside it).
    EXPECT_FALSE(isGreen(at(frame.width + 2, frame.height / 2)));
    EXPECT_FALSE(isBlue(at(frame.width + 2, frame.height / 2)));
    // The text does cast one: green beside the glyphs, inside the box.
    int green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) green += isGreen(shot.pixelColor(x, y));
    EXPECT_GT(green, 20);
}

TEST(TitleTextEditor, TrackingTurnsLigaturesOff)
{
    auto glyphs = [](const TextOverlay& title) {
        QWidget canvas;
        canvas.resize(int(canvasWidth), int(canvasHeight));
        auto* editor = new TitleTextEditor(&canvas);
        editor->setPlainText(QString::fromStdString(title.string));
        editor->configure(title, TextRenderer::frame(title, canvasWidth, canvasHeight), 1, {canvasWidth, canvasHeight});
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        // The glyphs the editor draws: the space between the words draws none.
        qsizetype count = 0;
        for (const draw::TextLine& line : editor->shownLayout()->layout().frame.lines())
            for (const draw::GlyphRun& run : line.runs)
                count += qsizetype(run.glyphs.size());
        return count;
    };
    TextOverlay title = redTitle(TextAlignment::left);
    title.string = "office fluffier";
    const qsizetype letters = qsizetype(title.string.size()) - 1;
    title.tracking = 0.05;
    EXPECT_EQ(glyphs(title), letters) << "one glyph a letter";
    title.tracking = 0;
    EXPECT_LE(glyphs(title), letters);
}

// An Arabic word lies in the editor as the rendered title draws it: on one
// line, its ink spanning what the title's ink spans (dots included), in a
// bold title (whose Arabic comes from a fallback face) and spaced out (no
// space between letters that join).
TEST(TitleTextEditor, ArabicWordsStayWholeAndJoinedAsTheTitleDrawsThem)
{
    auto span = [](const std::vector<std::pair<int, int>>& rows) {
        std::pair<int, int> all{1 << 30, -(1 << 30)};
        for (auto [first, last] : rows) all = {std::min(all.first, first), std::max(all.second, last)};
        return all;
    };
    struct Case {
        const char* word;
        bool bold;
        std::optional<double> tracking;
    } cases[] = {
        {"\u0645\u0631\u062d\u0628\u0627", true, std::nullopt},
        {"\u0645\u0631\u062d\u0628\u0627", false, std::nullopt},
        {"\u0628\u064a\u062a\u0647\u0645", true, 0.35},
        {"\u0628\u064a\u062a\u0647\u0645", false, 0.35},
    };
    for (const Case& c : cases) {
        TextOverlay title = redTitle(TextAlignment::center);
        title.string = c.word;
        title.bold = c.bold;
        title.tracking = c.tracking;
        SCOPED_TRACE(title.string + (c.bold ? " bold" : "") + (c.tracking ? " spaced" : ""));
        const Rect frame = TextRenderer::frame(title, canvasWidth, canvasHeight);
        const QImage rendered = rendererImage(title);
        ASSERT_FALSE(rendered.isNull());
        const auto expected = span(lineExtents(rendered, QPoint(int(frame.x), int(frame.y))));

        TypedTitle typing(title, frame);
        ASSERT_TRUE(typing.shown);
        TitleTextEditor* editor = typing.editor;
        const auto typed = span(lineExtents(editor->grab().toImage(), editor->pos()));
        EXPECT_EQ(editor->shownLayout()->lineCount(), 1);
        EXPECT_GT(expected.second - expected.first, 40); // 36-pixel type, one word
        EXPECT_NEAR(typed.first, expected.first, 3);
        EXPECT_NEAR(typed.second, expected.second, 3);
    }
}

// Whatever the clipboard or a drag offers, a title takes its plain text and
// nothing else; an offer without text (an empty clipboard: nothing copied
// since login, or the copying program gone) changes nothing. Ctrl+V and a
// drop both go through it.
TEST(TitleTextEditor, PastesAndDropsTakeOnlyPlainText)
{
    struct Case {
        const char* offer;
        std::function<void(QMimeData&)> fill;
        QString typed; // what the title holds after "Hi" and the paste
    } cases[] = {
        {"nothing at all", [](QMimeData&) {}, QStringLiteral("Hi")},
        {"plain text", [](QMimeData& m) { m.setText(QStringLiteral(" there\nyou")); }, QStringLiteral("Hi there\nyou")},
        {"empty text", [](QMimeData& m) { m.setText(QString()); }, QStringLiteral("Hi")},
        {"markup only", [](QMimeData& m) { m.setHtml(QStringLiteral("<b>bold</b>")); }, QStringLiteral("Hi")},
        // Markdown offered before the plain text, as some editors do: its
        // marks are the user's text, not formatting.
        {"markdown first",
         [](QMimeData& m) {
             m.setData(QStringLiteral("text/markdown"), "# **big**");
             m.setText(QStringLiteral(" # **big**"));
         },
         QStringLiteral("Hi # **big**")},
    };
    const TextOverlay title = redTitle(TextAlignment::left);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offer);
        QWidget canvas;
        canvas.resize(int(canvasWidth), int(canvasHeight));
        auto* editor = new TitleTextEditor(&canvas);
        editor->configure(title, TextRenderer::frame(title, canvasWidth, canvasHeight), 1, {canvasWidth, canvasHeight});
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        editor->setFocus();

        auto offer = std::make_unique<QMimeData>();
        c.fill(*offer);
        QApplication::clipboard()->setMimeData(offer.release());
        editor->setPlainText(QStringLiteral("Hi"));
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText().toStdString(), c.typed.toStdString()) << "pasted";

        QMimeData dragged;
        c.fill(dragged);
        editor->setPlainText(QStringLiteral("Hi"));
        // Dropped past the end of the text, which puts it after "Hi".
        const QPointF end = editor->viewport()->rect().bottomRight() - QPointF(2, 2);
        QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &enter);
        QDragMoveEvent move(end.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &move);
        QDropEvent drop(end, Qt::CopyAction, &dragged, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &drop);
        EXPECT_EQ(editor->toPlainText().toStdString(), c.typed.toStdString()) << "dropped";
        EXPECT_EQ(drop.isAccepted(), c.typed != QStringLiteral("Hi"));
    }
    QApplication::clipboard()->clear();
}

// A canvas showing a picture, as the viewer shows a movie's frame under
// the canvas, and handing that picture to a title typed into over it.
class PictureCanvas : public QWidget {
public:
    // A picture of the canvas's pixels; with `light`, the movie's light
    // before its roll-off, the movie over the whole picture.
    void showPicture(QImage picture, TitleTextEditor* editor, bool rolledOff = false, QImage light = {})
    {
        picture_ = std::move(picture);
        MovieLight movie;
        if (!light.isNull())
            movie = MovieLight{light, light.rect(), light.size(), QRectF(picture_.rect())};
        editor->setPicture(ShownPicture(picture_, rolledOff, std::move(movie)));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), picture_);
    }

private:
    QImage picture_;
};

QImage filled(QColor colour, double scale = 1)
{
    QImage picture(int(std::ceil(canvasWidth * scale)), int(std::ceil(canvasHeight * scale)), QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// A canvas of the test's size, grey as a picture behind a title (or of
// another colour), with the title typed into over it at one point per pixel.
struct GreyCanvas {
    PictureCanvas canvas;
    TitleTextEditor* editor;

    explicit GreyCanvas(const TextOverlay& title, QColor picture = QColor(90, 90, 90))
        : editor(new TitleTextEditor(&canvas))
    {
        canvas.resize(int(canvasWidth), int(canvasHeight));
        editor->setPlainText(QString::fromStdString(title.string));
        editor->configure(title, TextRenderer::frame(title, canvasWidth, canvasHeight), 1,
                          {canvasWidth, canvasHeight});
        canvas.showPicture(filled(picture), editor);
    }

    // Shows the canvas as the active window, with another field on it that
    // can take the keyboard from the editor; returns that field.
    QWidget* showActiveWithAnotherField()
    {
        auto* elsewhere = new QWidget(&canvas);
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        canvas.show();
        canvas.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&canvas));
        return elsewhere;
    }
};

// The insertion point is a solid white line the height of the text's line,
// as in any text field, though the text beside it casts the title's
// shadow; it is hidden while text is selected and once the editor is left.
TEST(TitleTextEditor, TheInsertionPointIsASolidWhiteLineBesideShadowedText)
{
    TextOverlay title = redTitle(TextAlignment::left);
    title.string = "HH";
    title.shadow = true;
    GreyCanvas grey(title);
    QWidget& canvas = grey.canvas;
    TitleTextEditor* editor = grey.editor;
    QWidget* elsewhere = grey.showActiveWithAnotherField();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "H");

    // The whitest column at the insertion point (a pixel either side), as
    // the share of the line's rows that are white there. (Selected letters
    // are white too: the last one's stroke lies a few pixels before it.)
    auto caretShare = [&] {
        const QImage shot = canvas.grab().toImage();
        const QRect at = editor->insertionPointRect().translated(editor->pos()).toAlignedRect();
        const int x0 = at.left() + at.width() / 2;
        double best = 0;
        for (int x = x0 - 1; x <= x0 + 1; ++x) {
            int white = 0, rows = 0;
            for (int y = at.top() + 1; y < at.bottom(); ++y, ++rows) {
                const QColor c = shot.pixelColor(x, y);
                white += c.red() > 235 && c.green() > 235 && c.blue() > 235;
            }
            best = std::max(best, rows ? double(white) / rows : 0.0);
        }
        return best;
    };
    EXPECT_GT(caretShare(), 0.9) << "after typing";
    editor->selectAll();
    EXPECT_LT(caretShare(), 0.1) << "with the text selected";
    editor->moveCursor(QTextCursor::End);
    EXPECT_GT(caretShare(), 0.9) << "moved to the end again";
    elsewhere->setFocus();
    EXPECT_LT(caretShare(), 0.1) << "with the editor left";
    // Left, it blinks no more: an editor kept for later wakes nothing.
    const auto timers = editor->findChildren<QTimer*>();
    EXPECT_TRUE(std::none_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); }));
}

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two
// colours: 1:1 for one colour, 21:1 for black against white. Letters can be
// read against what lies behind them from 4.5:1; a line is made out from 3:1.
double relativeLuminance(QColor c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a band of the grab (one line's stretch of composed letters, in the
// grab's own pixels) is marked: the colour drawn behind its letters, the
// commonest in its top rows, which the line's ascent leaves above the
// letters; the letters' colour, the commonest other one below them (their
// strokes' cores: the blends at their edges and in a shadow are each rare),
// if there are letters; and the rows of its foot that read as a line
// against that background, and their colour. The foot is `foot` rows deep,
// and so is the top read.
struct Marking {
    QColor background;
    std::optional<QColor> ink;
    int underlineRows = 0;
    QColor underline;
};

std::ostream& operator<<(std::ostream& out, const Marking& m)
{
    const auto rgb = [&](QColor c) { out << '(' << c.red() << ',' << c.green() << ',' << c.blue() << ')'; };
    out << "background ";
    rgb(m.background);
    out << ", letters ";
    if (m.ink)
        rgb(*m.ink);
    else
        out << "none";
    out << ", underline " << m.underlineRows << " rows ";
    rgb(m.underline);
    return out;
}

Marking markingOf(const QImage& shot, const QRect& band, int foot)
{
    // A pixel in from the band's ends, where a neighbour's edge can't reach.
    const int left = band.left() + 1, right = band.right() - 1, top = band.top(), bottom = band.bottom();
    const auto commonest = [&](int from, int to) {
        std::map<QRgb, int> counts;
        for (int y = from; y <= to; ++y)
            for (int x = left; x <= right; ++x) ++counts[shot.pixel(x, y)];
        return counts;
    };
    const auto most = [](const std::map<QRgb, int>& counts) {
        return std::max_element(counts.begin(), counts.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    Marking m;
    const auto above = commonest(top, top + foot - 1);
    if (above.empty())
        return m;
    m.background = QColor::fromRgb(most(above)->first);
    auto letters = commonest(top + foot, bottom - foot);
    int all = 0;
    for (const auto& [colour, n] : letters) all += n;
    letters.erase(m.background.rgb());
    if (!letters.empty() && most(letters)->second * 50 >= all)
        m.ink = QColor::fromRgb(most(letters)->first);
    std::map<QRgb, int> line;
    for (int y = bottom - foot + 1; y <= bottom; ++y) {
        int standing = 0;
        for (int x = left; x <= right; ++x) standing += contrastRatio(shot.pixelColor(x, y), m.background) >= 3;
        if (standing * 5 < (right - left + 1) * 4)
            continue;
        ++m.underlineRows;
        for (int x = left; x <= right; ++x) ++line[shot.pixel(x, y)];
    }
    if (!line.empty())
        m.underline = QColor::fromRgb(most(line)->first);
    return m;
}

// What an input method composes is told apart from what is typed, and the
// range it formats (the clause it converts, the syllable it composes) from
// the rest, whatever it gives and whatever the title: each composed letter
// is underlined, the clause is marked otherwise than the rest beside it (a
// background that shows against the rest's, or an underline twice as heavy
// or of another colour), and its letters read against what is drawn behind
// them. The formats are those input methods give: an underline alone; white
// letters on black, as a Korean engine gives the syllable it composes; a
// pale background alone, as a Japanese engine gives the clause it converts.
// The titles: the default one, white and shadowed over the picture; one
// with a dark box and no shadow, whose white letters a pale background
// hides and on whose box a black one vanishes; dark letters on a white box
// and on a yellow label, where a white line or insertion point vanishes;
// and letters without fill, drawn by their white outline alone, whose own
// colour would leave nothing to see over a background.
std::vector<std::pair<const char*, TextOverlay>> markedTitles()
{
    const TextOverlay plain = TextOverlay::make(UUID::random(), 0, 100, "ab");
    TextOverlay darkBox = plain;
    darkBox.backgroundColor = RGBAColor{0.12, 0.12, 0.16, 1};
    darkBox.shadow = false;
    TextOverlay whiteBox = plain;
    whiteBox.color = {0.05, 0.05, 0.05, 1};
    whiteBox.backgroundColor = RGBAColor::white();
    whiteBox.shadow = false;
    TextOverlay label = whiteBox;
    label.color = {0.08, 0.08, 0.08, 1};
    label.backgroundColor = RGBAColor{1, 214.0 / 255, 26.0 / 255, 1};
    TextOverlay outlined = plain;
    outlined.color = {1, 1, 1, 0};
    outlined.outlineWidth = 0.004;
    outlined.outlineColor = RGBAColor::white();
    outlined.shadow = false;
    return {{"the default title", plain},
            {"a dark box without shadow", darkBox},
            {"dark letters on a white box", whiteBox},
            {"dark letters on a yellow label", label},
            {"letters without fill, outlined in white", outlined}};
}

TEST(TitleTextEditor, WhatAnInputMethodComposesIsMarkedWithItsClauseApartAndReadable)
{
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat whiteOnBlack;
    whiteOnBlack.setForeground(QColor(255, 255, 255));
    whiteOnBlack.setBackground(QColor(0, 0, 0));
    QTextCharFormat pale;
    pale.setBackground(QColor(200, 200, 240));
    const std::pair<const char*, QTextCharFormat> formats[] = {
        {"an underline alone", underlined}, {"white on black", whiteOnBlack}, {"a pale background", pale}};

    for (const auto& [titleName, title] : markedTitles())
        for (const auto& [formatName, format] : formats) {
            SCOPED_TRACE(std::string(formatName) + " in " + titleName);
            GreyCanvas grey(title);
            QWidget& canvas = grey.canvas;
            TitleTextEditor* editor = grey.editor;
            canvas.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
            editor->moveCursor(QTextCursor::End);

            // "私は日本語です" composed after "ab", "日本語" the clause the
            // input method formats, the rest either side left plain.
            QInputMethodEvent composing(
                QStringLiteral("私は日本語です"),
                {{QInputMethodEvent::TextFormat, 2, 3, format}, {QInputMethodEvent::Cursor, 5, 0, {}}});
            QApplication::sendEvent(editor, &composing);
            ASSERT_TRUE(editor->hasMarkedText());

            const QImage shot = canvas.grab().toImage();
            const double ratio = shot.devicePixelRatio();
            // A stretch of the shown text on its line, in the grab's pixels:
            // its ends rounded inwards, its top and bottom to the nearest
            // row, as a band filled there covers them; its foot, the rows an
            // underline two points thick, drawn at most a point up, can
            // reach.
            const int foot = int(std::ceil(4 * ratio));
            const auto marking = [&](int from, int to) {
                const auto rects = editor->shownLayout()->selectionRects(from, to);
                EXPECT_EQ(rects.size(), 1u);
                if (rects.empty())
                    return Marking{};
                const Rect& r = rects[0];
                const QRect pixels(QPoint(int(std::ceil(r.x * ratio)), int(std::lround(r.y * ratio))),
                                   QPoint(int(std::floor((r.x + r.width) * ratio)) - 1,
                                          int(std::lround((r.y + r.height) * ratio)) - 1));
                EXPECT_GT(pixels.height(), 2 * foot);
                return markingOf(shot, pixels, foot);
            };

            for (int letter = 2; letter < 9; ++letter) {
                const Marking m = marking(letter, letter + 1);
                EXPECT_GE(m.underlineRows, 1) << "composed letter " << letter - 2 << " unmarked: " << m;
            }

            const Marking clause = marking(4, 7);
            if (!clause.ink) {
                ADD_FAILURE() << "the clause's letters can't be seen: " << clause;
                continue;
            }
            EXPECT_GE(contrastRatio(*clause.ink, clause.background), 4.5) << "the clause's letters: " << clause;
            // Backgrounds under 1.5:1 pass for one another at a glance, as
            // black does on a box of dark grey.
            for (const auto& [from, to] : {std::pair{2, 4}, std::pair{7, 9}}) {
                const Marking rest = marking(from, to);
                const bool apart = contrastRatio(clause.background, rest.background) >= 1.5 ||
                                   (clause.underlineRows > 0 &&
                                    (clause.underlineRows >= 2 * rest.underlineRows ||
                                     (rest.underlineRows > 0 && contrastRatio(clause.underline, rest.underline) >= 3)));
                EXPECT_TRUE(apart) << "the clause: " << clause << "; the rest: " << rest;
            }
        }
}

// The insertion point can be seen over whatever lies under it, the
// titles' boxes, bright or dark, see-through or not, and the picture, dark
// or bright: where it stands after a space that ends the text, clear of the
// letters' ink, or on the empty line a final line break opens, the rows of
// its line read at 3:1 against what was there before it was drawn. White
// line boxes leave the picture under a line's trailing spaces and under an
// empty last line. A title taller than the canvas cuts the insertion point
// off at the canvas's top edge on its first line, and at the bottom edge on
// its last: what shows of it reads against the picture under that part,
// whatever lies past the edge.
TEST(TitleTextEditor, TheInsertionPointReadsAgainstWhatLiesUnderIt)
{
    enum class Cut { none, top, bottom };
    struct Row {
        std::string name;
        TextOverlay title;
        QColor picture = QColor(90, 90, 90);
        std::string end = " ";
        // Where the insertion point is put: at the end of the text, or after
        // its first letter.
        bool atStart = false;
        Cut cut = Cut::none;
    };
    std::vector<Row> rows;
    for (const auto& [titleName, title] : markedTitles()) rows.push_back({titleName, title});
    TextOverlay lineBoxes = markedTitles()[2].second;
    lineBoxes.lineBoxes = true;
    TextOverlay halfGrey = markedTitles()[0].second;
    halfGrey.shadow = false;
    halfGrey.backgroundColor = RGBAColor{0.58, 0.58, 0.58, 0.5};
    TextOverlay faintBlack = halfGrey;
    faintBlack.backgroundColor = RGBAColor{0, 0, 0, 0.4};
    const QColor dark(20, 20, 20);
    rows.push_back({"white line boxes, on the empty last line", lineBoxes, dark, "\n"});
    rows.push_back({"white line boxes, after trailing spaces", lineBoxes, dark, "   "});
    rows.push_back({"a grey box at half over white", halfGrey, Qt::white});
    rows.push_back({"a black box at 40 % over white", faintBlack, Qt::white});
    rows.push_back({"the default title over white", markedTitles()[0].second, Qt::white});
    // Return and a letter, over and over, until the centred title runs past
    // the canvas at both edges, with more of its first and last lines'
    // insertion point past the edge than in sight: light grey, against
    // which white reads at 2.1:1, and black past the edge, against which
    // white reads best.
    TextOverlay tall = markedTitles()[0].second;
    tall.string = "x";
    tall.fontSize = 0.078;
    for (int line = 1; line < 12; ++line) tall.string += "\nx";
    const QColor lightGrey(179, 179, 179);
    rows.push_back({"cut off at the top edge", tall, lightGrey, "", true, Cut::top});
    rows.push_back({"cut off at the bottom edge", tall, lightGrey, "", false, Cut::bottom});
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextOverlay& title = row.title;
        title.string += row.end;
        GreyCanvas grey(title, row.picture);
        QWidget& canvas = grey.canvas;
        TitleTextEditor* editor = grey.editor;
        grey.showActiveWithAnotherField()->setFocus();
        const QImage under = canvas.grab().toImage();
        editor->setFocus();
        editor->moveCursor(row.atStart ? QTextCursor::Start : QTextCursor::End);
        if (row.atStart) editor->moveCursor(QTextCursor::NextCharacter);
        const QImage shot = canvas.grab().toImage();
        ASSERT_EQ(shot.size(), under.size());
        const double ratio = shot.devicePixelRatio();

        const QRectF caret = editor->insertionPointRect().translated(editor->pos());
        const QRect pixels = QRectF(caret.x() * ratio, caret.y() * ratio, caret.width() * ratio,
                                    caret.height() * ratio)
                                 .toAlignedRect();
        // Its rows in sight, less one at either end for the rounding (an
        // edge of the canvas cuts it exactly), each counted where some pixel
        // a pixel either side of its place reads.
        const int inSight = (pixels & shot.rect()).height();
        if (row.cut == Cut::none)
            ASSERT_EQ(inSight, pixels.height()) << "cut off at an edge";
        else
            ASSERT_LT(2 * inSight, pixels.height()) << "more than half of it in sight";
        const int top = row.cut == Cut::top ? 0 : pixels.top() + 1;
        const int bottom = row.cut == Cut::bottom ? shot.height() - 1 : pixels.bottom() - 1;
        ASSERT_TRUE(top >= 0 && bottom < shot.height()) << "cut off at the other edge";
        int rows = 0, seen = 0;
        double weakest = 21;
        for (int y = top; y <= bottom; ++y, ++rows) {
            double best = 1;
            for (int x = pixels.left() - 2; x <= pixels.right() + 2; ++x)
                if (shot.pixel(x, y) != under.pixel(x, y))
                    best = std::max(best, contrastRatio(shot.pixelColor(x, y), under.pixelColor(x, y)));
            seen += best >= 3;
            weakest = std::min(weakest, best);
        }
        ASSERT_GT(rows, row.cut == Cut::none ? 10 : 3);
        EXPECT_GE(double(seen) / rows, 0.9) << "the insertion point's rows that read: " << seen << " of " << rows
                                            << ", the weakest at " << weakest << ":1";
    }
}

// The pixels of an image that differ from the grey it was drawn over:
// letters, their outline and their shadow.
std::vector<bool> inkOf(const QImage& image, QColor grey)
{
    std::vector<bool> ink(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::max({std::abs(c.red() - grey.red()), std::abs(c.green() - grey.green()),
                                    std::abs(c.blue() - grey.blue())});
            ink[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)] = d > 40;
        }
    return ink;
}

// The share of the ink of `a` that lies within a pixel of ink of `b`.
double inkWithinAPixel(const std::vector<bool>& a, const std::vector<bool>& b, int width, int height)
{
    int inked = 0, near = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!a[std::size_t(y * width + x)]) continue;
            ++inked;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < width && v < height && b[std::size_t(v * width + u)];
                }
            near += found;
        }
    return inked ? double(near) / inked : 1.0;
}

// A picture of 8-bit sRGB pixels as the movie's renderer takes a frame in.
image::Image picture(const QImage& pixels)
{
    auto kept = std::make_shared<QImage>(pixels.convertToFormat(QImage::Format_RGB32));
    std::array<image::Plane, 3> planes{};
    planes[0] = {kept->bits(), static_cast<std::ptrdiff_t>(kept->bytesPerLine())};
    return image::Image::fromPixelBuffer(image::PixelBuffer::wrap(kept->width(), kept->height(),
                                                                  image::PixelFormat::bgra8, planes, kept,
                                                                  image::ColorTags::sRGB()),
                                         image::ColorHandling::managed);
}

// `frame` drawn over the canvas's pixels: 8-bit sRGB, or 32-bit float in
// extended linear light.
QImage rendered(const image::Image& frame, image::OutputColorSpace space)
{
    const bool linear = space == image::OutputColorSpace::extendedLinearSRGB;
    image::ImageContext context;
    auto buffer = context.render(frame, {0, 0, canvasWidth, canvasHeight},
                                 linear ? image::PixelFormat::rgbaFloat : image::PixelFormat::bgra8, space);
    EXPECT_TRUE(buffer.ok());
    if (!buffer.ok()) return {};
    QImage shown(buffer->width(), buffer->height(), linear ? QImage::Format_RGBA32FPx4 : QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(shown.scanLine(y), buffer->row(0, y), std::size_t(shown.bytesPerLine()));
    return shown;
}

// The movie's frame at rest in the title's span: the title laid over the
// picture by the movie's own renderer, in the canvas's pixels, as 8-bit
// sRGB; with `rolledOff`, an HDR frame then brought into standard range as
// the preview shows an HDR movie.
QImage movieFrame(const TextOverlay& title, const image::Image& under, bool rolledOff = false)
{
    TextOverlay atRest = title;
    atRest.fadeIn = atRest.fadeOut = 0;
    const auto overlay = TextRenderer::renderOverlay(atRest, 50, 30, canvasWidth, canvasHeight);
    image::Image frame = overlay ? overlay->compositedOver(under) : under;
    if (rolledOff) frame = VideoCompositor::toneMap(frame);
    return rendered(frame, image::OutputColorSpace::sRGB);
}

// The movie's light in the canvas's pixels, as its renderer has it before
// any roll-off: linear, sRGB primaries, 32-bit float.
QImage movieLight(const image::Image& under)
{
    return rendered(under, image::OutputColorSpace::extendedLinearSRGB);
}

// The typing view shows the title as the title is drawn, whatever the
// script, the direction, the alignment and the view's scale: the canvas
// with the typing view on it, against the renderer's own image of the title
// drawn on the same grey at the view's scale. Each line, letter, tab and
// shadow lies where the drawn title has it, the insertion point after the
// last letter, where typing leaves it.
TEST(TitleTextEditor, TheTypingViewShowsTheTitleAsItIsDrawn)
{
    const std::string paren = "75+WU5KNUQ-cDS iqz4T N55jM( W\nRpRr29nyrRF9H DS89SP4wu7dL.";
    struct Case {
        const char* name;
        std::string text;
        TextAlignment alignment = TextAlignment::center;
        double scale = 1;
        std::optional<double> maxWidth = std::nullopt;
    } cases[] = {
        {"Latin lines", "Opening Night\nat the Lido"},
        {"Japanese lines", "中文\n中文\n中文"},
        {"Japanese and Latin", "漢字かな\nAb 日本語"},
        {"emoji", "Party 🎉🎈\nok"},
        {"Hebrew set left", "שלום עולם רב\nאב גד", TextAlignment::left},
        {"Hebrew centred", "שלום עולם רב\nאב גד", TextAlignment::center},
        {"Hebrew set right", "שלום עולם רב\nאב גד", TextAlignment::right},
        {"Arabic set left", "مرحبا بالعالم\nأهلا", TextAlignment::left},
        {"Arabic centred", "مرحبا بالعالم\nأهلا", TextAlignment::center},
        {"Arabic set right", "مرحبا بالعالم\nأهلا", TextAlignment::right},
        {"a line of both directions", "Shalom שלום is peace", TextAlignment::left},
        {"two tabs ending a line", "ab\t\t", TextAlignment::left},
        {"two tabs ending a line, a line after", "ab\t\t\ncd", TextAlignment::left},
        {"a tab in a line that wraps", "Lighting\tJo Park and Sam Lee of Leeds", TextAlignment::left, 1, 0.45},
        {"a tab in a right-to-left line", "שלום\tעולם", TextAlignment::right},
        // Set in a column where the first line breaks before "N55jM( W":
        // no line breaks after an opening bracket, spaces or not.
        {"a line break after \"( \"", paren, TextAlignment::center, 1, -1},
        {"trailing spaces on a centred line", "Title   \nsub"},
        {"a fractional scale", "Opening Night\nat the Lido", TextAlignment::center, 0.6},
        {"a fractional scale above one", "漢字かな\nShalom שלום", TextAlignment::right, 1.37},
    };
    const QColor grey(128, 128, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 100, c.text);
        title.alignment = c.alignment;
        title.color = {1, 1, 1, 1};
        title.shadow = true;
        title.backgroundColor = std::nullopt;
        title.fontSize = 0.1;
        if (c.maxWidth && *c.maxWidth > 0) title.maxWidth = *c.maxWidth;
        if (c.maxWidth && *c.maxWidth < 0) {
            // The column between the widths of the first line up to the
            // bracket and up to the letter after it.
            const auto width = [&](const std::string& line) {
                TextOverlay alone = title;
                alone.string = line;
                alone.maxWidth = 10;
                return TextRenderer::layout(alone, std::nullopt, false, canvasWidth, canvasHeight)->frame.size().width;
            };
            title.maxWidth = (width("75+WU5KNUQ-cDS iqz4T N55jM(") + width("75+WU5KNUQ-cDS iqz4T N55jM( W")) / 2 /
                             canvasWidth;
            const auto laid = TextRenderer::layout(title, std::nullopt, false, canvasWidth, canvasHeight);
            ASSERT_GE(laid->frame.lines().size(), 2u);
            ASSERT_EQ(laid->frame.lines()[1].firstCharacter, int(std::string("75+WU5KNUQ-cDS iqz4T ").size()))
                << "the drawn title breaks the line elsewhere";
        }
        const double s = c.scale;
        const Rect placed = TextRenderer::frame(title, canvasWidth, canvasHeight);
        ASSERT_GT(placed.width, 0);
        const Rect frame{s * placed.x, s * placed.y, s * placed.width, s * placed.height};

        PictureCanvas canvas;
        canvas.resize(int(std::ceil(canvasWidth * s)), int(std::ceil(canvasHeight * s)));
        auto* editor = new TitleTextEditor(&canvas);
        // The keyboard elsewhere: the title alone, without the insertion point.
        auto* elsewhere = new QWidget(&canvas);
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        editor->setPlainText(QString::fromStdString(c.text));
        editor->configure(title, frame, s, {canvasWidth, canvasHeight});
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        canvas.showPicture(filled(grey, s * canvas.devicePixelRatioF()), editor);
        editor->configure(title, frame, s, {canvasWidth, canvasHeight});
        // Where typing leaves the insertion point, then the keyboard elsewhere.
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        elsewhere->setFocus();
        const QImage typed = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);

        // The movie's frame, shown at the view's scale.
        const QImage drawn = movieFrame(title, picture(filled(grey)))
                                 .scaled(typed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        const std::vector<bool> typedInk = inkOf(typed, grey), drawnInk = inkOf(drawn, grey);
        const int w = typed.width(), h = typed.height();
        EXPECT_GT(std::count(drawnInk.begin(), drawnInk.end(), true), 200) << "the title draws next to nothing";
        EXPECT_GE(inkWithinAPixel(typedInk, drawnInk, w, h), 0.98) << "typed ink where the title draws none";
        EXPECT_GE(inkWithinAPixel(drawnInk, typedInk, w, h), 0.98) << "drawn ink the typing view leaves out";
        if (s != 1) continue;
        // At the canvas's own scale, the very pixels.
        int differing = 0, inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor a = typed.pixelColor(x, y), b = drawn.pixelColor(x, y);
                inked += drawnInk[std::size_t(y * w + x)];
                differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                       std::abs(a.blue() - b.blue())}) > 12;
            }
        EXPECT_LE(differing, inked / 100) << differing << " of " << inked << " inked pixels differ";
    }
}

// Over any picture, the title typed into shows in the tones the movie
// shows it in: laid on the picture as the movie's renderer lays it on its
// frame, in linear light, and in an HDR movie before the roll-off into
// standard range. Where the movie's frame is flat (a see-through box, the
// core of a shadow, the inside of a letter: each pixel's neighbours within
// two codes of it) the typing view shows it within three codes; its ink
// lies where the frame's does.
TEST(TitleTextEditor, TheTypingViewShowsTheTitleInTheMoviesTonesOverAnyPicture)
{
    TextOverlay lowerThird = TextOverlay::make(UUID::random(), 0, 100, "Lower third\nat the Lido");
    lowerThird.fadeIn = lowerThird.fadeOut = 0;
    lowerThird.fontSize = 0.08;
    lowerThird.shadow = false;
    lowerThird.backgroundColor = RGBAColor{0, 0, 0, 0.55};
    TextOverlay shadowed = lowerThird;
    shadowed.backgroundColor.reset();
    shadowed.shadow = true;
    TextOverlay lineBoxes = lowerThird;
    lineBoxes.color = {0.05, 0.05, 0.05, 1};
    lineBoxes.backgroundColor = RGBAColor::white();
    lineBoxes.lineBoxes = true;
    TextOverlay faintBox = lowerThird;
    faintBox.backgroundColor = RGBAColor{0, 0, 0, 0.4};
    TextOverlay whiteBox = lowerThird;
    whiteBox.backgroundColor = RGBAColor{1, 1, 1, 0.5};
    const std::pair<const char*, TextOverlay> titles[] = {
        {"a black box at 55 %", lowerThird},
        {"the default shadow", shadowed},
        {"white line boxes", lineBoxes},
        {"a black box at 40 %", faintBox},
        {"a white box at 50 %", whiteBox},
    };

    QImage twoTones = filled(QColor(40, 40, 40));
    {
        QPainter painter(&twoTones);
        painter.fillRect(QRectF(canvasWidth / 2, 0, canvasWidth / 2, canvasHeight), QColor(225, 225, 225));
    }
    // An HDR frame: light above the standard range's white, which the
    // preview rolls off with the title laid on it, short of where the
    // standard range's codes no longer tell the light apart.
    const image::Image bright = image::Image::constant({1.1f, 0.95f, 0.3f, 1.f});
    // Highlights the preview rolls off to the top code or next to it, in a
    // warm hue that a channel read short would shift: at twice standard
    // white, and at the peak an HLG movie holds (its full signal). The
    // typing view is handed the movie's light, as the viewer hands it the
    // light of a frame it shows rolled off.
    const auto peak = float(image::color::hlgToScene(1.0) / image::color::hlgReference);
    const image::Image twiceWhite = image::Image::constant({2.0f, 1.7f, 0.6f, 1.f});
    const image::Image atThePeak = image::Image::constant({peak, 0.85f * peak, 0.35f * peak, 1.f});
    struct Picture {
        const char* name;
        image::Image movie;
        bool rolledOff = false;
        bool light = false;
    } pictures[] = {
        {"white", picture(filled(Qt::white))},
        {"mid-grey", picture(filled(QColor(128, 128, 128)))},
        {"light grey", picture(filled(QColor(179, 179, 179)))},
        {"two tones", picture(twoTones)},
        {"an HDR frame", bright, true},
        {"an HDR highlight at 2.0, its light given", twiceWhite, true, true},
        {"an HDR highlight at the HLG peak, its light given", atThePeak, true, true},
    };

    for (const auto& [titleName, title] : titles)
        for (const Picture& p : pictures) {
            SCOPED_TRACE(std::string(titleName) + " over " + p.name);
            const QImage under = movieFrame(TextOverlay::make(UUID::random(), 0, 1, ""), p.movie, p.rolledOff);
            const QImage movie = movieFrame(title, p.movie, p.rolledOff);
            ASSERT_FALSE(under.isNull());
            ASSERT_FALSE(movie.isNull());

            PictureCanvas canvas;
            canvas.resize(int(canvasWidth), int(canvasHeight));
            auto* editor = new TitleTextEditor(&canvas);
            editor->setPlainText(QString::fromStdString(title.string));
            editor->configure(title, TextRenderer::frame(title, canvasWidth, canvasHeight), 1,
                              {canvasWidth, canvasHeight});
            canvas.showPicture(under, editor, p.rolledOff, p.light ? movieLight(p.movie) : QImage());
            const QImage typed = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(typed.size(), movie.size());

            const QRect frame = qRect(TextRenderer::frame(title, canvasWidth, canvasHeight)).toAlignedRect();
            const auto code = [](QRgb a, QRgb b) {
                return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b))});
            };
            int flat = 0, off = 0, worst = 0;
            QPoint worstAt;
            for (int y = std::max(frame.top(), 1); y < std::min(frame.bottom(), movie.height() - 1); ++y)
                for (int x = std::max(frame.left(), 1); x < std::min(frame.right(), movie.width() - 1); ++x) {
                    bool isFlat = true;
                    for (int dy = -1; dy <= 1 && isFlat; ++dy)
                        for (int dx = -1; dx <= 1 && isFlat; ++dx)
                            isFlat = code(movie.pixel(x + dx, y + dy), movie.pixel(x, y)) <= 2;
                    if (!isFlat) continue;
                    ++flat;
                    const int d = code(typed.pixel(x, y), movie.pixel(x, y));
                    off += d > 3;
                    if (d > worst) worst = d, worstAt = QPoint(x, y);
                }
            EXPECT_GT(flat, 500) << "the frame has no flat part to compare";
            EXPECT_EQ(off, 0) << off << " of " << flat << " flat pixels differ by more than 3 codes; the worst by "
                              << worst << " at (" << worstAt.x() << ", " << worstAt.y() << "): typed "
                              << QColor(typed.pixel(worstAt)).name().toStdString() << ", the movie "
                              << QColor(movie.pixel(worstAt)).name().toStdString();

            // The letters' ink lies where the movie's does.
            std::vector<bool> typedInk(std::size_t(typed.width() * typed.height())), movieInk(typedInk.size());
            for (int y = 0; y < typed.height(); ++y)
                for (int x = 0; x < typed.width(); ++x) {
                    const std::size_t i = std::size_t(y * typed.width() + x);
                    typedInk[i] = code(typed.pixel(x, y), under.pixel(x, y)) > 40;
                    movieInk[i] = code(movie.pixel(x, y), under.pixel(x, y)) > 40;
                }
            EXPECT_GE(inkWithinAPixel(typedInk, movieInk, typed.width(), typed.height()), 0.98);
            EXPECT_GE(inkWithinAPixel(movieInk, typedInk, typed.width(), typed.height()), 0.98);
        }
}

// The insertion point before each character stands where the drawn title
// puts that character: on the left of a letter set left to right, on the
// right of one set right to left, as tall as its line from the ascent to
// the descent, at the view's scale and wherever the canvas lies in the
// view; in an empty field too, where it stands as the title's line would.
// Where a line wraps without white space, as Japanese does, the position
// between the lines starts the next line; but End, Shift+End and a click
// past the line's end put the insertion point at the end of the line they
// aimed at, and it stays on that line for the next End, Home or Down.
TEST(TitleTextEditor, TheInsertionPointStandsWhereTheDrawnTitlePutsEachCharacter)
{
    // A key, or a click just right of the end of the line `line` when it is
    // none; then the line the insertion point stands on, at its end or its
    // start.
    struct Step {
        const char* name;
        QKeyCombination key;
        int line;
        bool atEnd;
    };
    struct Case {
        const char* name;
        std::string text;
        TextAlignment alignment;
        bool rightToLeft = false;
        std::optional<double> maxWidth = std::nullopt;
        std::vector<Step> steps = {};
    } cases[] = {
        {"Latin", "Ab cd", TextAlignment::left},
        {"Japanese and Latin lines", "漢字かな\nAb 日本語", TextAlignment::center},
        {"emoji", "Party 🎉🎈", TextAlignment::right},
        {"a tab", "a\tb", TextAlignment::center},
        {"Hebrew", "שלום עולם", TextAlignment::right, true},
        {"an empty field", "", TextAlignment::center},
        {"Japanese wrapped without spaces",
         "日本語のテキストをここに長く書いてみます。これは折り返しの試験です。さらに文章を続けて三行目まで届くようにします。",
         TextAlignment::left,
         false,
         0.45,
         {
             {"Ctrl+Home", Qt::ControlModifier | Qt::Key_Home, 0, false},
             {"End", QKeyCombination(Qt::Key_End), 0, true},
             {"End again", QKeyCombination(Qt::Key_End), 0, true},
             {"Home", QKeyCombination(Qt::Key_Home), 0, false},
             {"Shift+End", Qt::ShiftModifier | Qt::Key_End, 0, true},
             {"Down from the end", QKeyCombination(Qt::Key_Down), 1, true},
             {"a click past the end of line 2", QKeyCombination(Qt::Key_unknown), 2, true},
             {"Down from there", QKeyCombination(Qt::Key_Down), 3, true},
             {"Home on the next line", QKeyCombination(Qt::Key_Home), 3, false},
         }},
    };
    const double s = 1.5;
    const Point origin{10.25, 7.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOverlay title = redTitle(c.alignment);
        title.string = c.text;
        if (c.maxWidth) title.maxWidth = *c.maxWidth;
        const auto laid = TextRenderer::layout(title, std::nullopt, false, canvasWidth, canvasHeight);
        ASSERT_TRUE(laid);
        const Rect placed = TextRenderer::frame(title, canvasWidth, canvasHeight);
        const Rect frame{origin.x + s * placed.x, origin.y + s * placed.y, s * placed.width, s * placed.height};

        QWidget canvas;
        canvas.resize(int(std::ceil(origin.x + canvasWidth * s)), int(std::ceil(origin.y + canvasHeight * s)));
        auto* editor = new TitleTextEditor(&canvas);
        editor->setPlainText(QString::fromStdString(c.text));
        editor->configure(title, frame, s, {canvasWidth, canvasHeight});

        // Characters as the drawn title counts them; an empty title is laid
        // out as one space.
        const std::u16string units = draw::toUTF16(c.text.empty() ? " " : c.text);
        const std::vector<int> starts = draw::segmentText(units).characterStarts;
        const auto& lines = laid->frame.lines();
        const std::vector<Point> origins = laid->frame.lineOrigins(laid->textRect);
        // The insertion point `x` along the line, in the canvas's view.
        const auto expectedOn = [&](std::size_t line, double x) {
            const draw::TextLine& l = lines[line];
            return Rect{origin.x + s * (placed.x + origins[line].x + x),
                        origin.y + s * (placed.y + laid->height - origins[line].y - l.ascent), 0,
                        s * (l.ascent + l.descent)};
        };
        const auto expectAt = [&](const QRectF& at, const Rect& expected) {
            EXPECT_NEAR(at.x(), expected.x, 0.01);
            EXPECT_NEAR(at.y(), expected.y, 0.01);
            EXPECT_NEAR(at.width(), 0, 0.01);
            EXPECT_NEAR(at.height(), expected.height, 0.01);
            EXPECT_GT(at.height(), 0.9 * s * title.fontSize * canvasHeight) << "shorter than the title's letters";
        };
        const int count = c.text.empty() ? 0 : int(starts.size()) - 1;
        for (int character = 0; character <= count; ++character) {
            std::size_t line = 0;
            while (line + 1 < lines.size() && lines[line + 1].firstCharacter <= character) ++line;
            const draw::TextLine& l = lines[line];
            double x = l.offsetForCharacter(character);
            if (c.rightToLeft)
                x = character == l.firstCharacter ? l.characterOffsets.back() : l.offsetForCharacter(character - 1);
            SCOPED_TRACE(::testing::Message() << "before character " << character);
            expectAt(editor->insertionPointRect(starts[std::size_t(character)]).translated(editor->pos()),
                     expectedOn(line, x));
        }

        if (c.steps.empty()) continue;
        // The steps' lines wrap between letters, and the first two are as
        // long, so that Down from the first's end lands at the second's.
        ASSERT_GE(lines.size(), 5u);
        for (std::size_t line = 0; line < 4; ++line)
            ASSERT_FALSE(lines[line].endsWithBreak || lines[line].trailingWhitespaceWidth > 0) << "line " << line;
        ASSERT_NEAR(lines[1].width, lines[0].width, 0.01);
        const auto lineEnd = [&](std::size_t line) {
            return lines[line].offsetForCharacter(lines[line].firstCharacter + lines[line].characterCount);
        };
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.name);
            const auto line = std::size_t(step.line);
            if (step.key.key() == Qt::Key_unknown) {
                const Rect end = expectedOn(line, lineEnd(line));
                const QPointF past(end.x + 1.5, end.y + end.height / 2);
                ASSERT_TRUE(editor->geometry().contains(past.toPoint())) << "the click misses the editor";
                QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                                  editor->viewport()->mapFrom(&canvas, past.toPoint()));
            } else {
                QTest::keyClick(editor, step.key.key(), step.key.keyboardModifiers());
            }
            expectAt(editor->insertionPointRect().translated(editor->pos()),
                     expectedOn(line, step.atEnd ? lineEnd(line) : lines[line].offsetForCharacter(lines[line].firstCharacter)));
            if (step.key.keyboardModifiers() & Qt::ShiftModifier) {
                EXPECT_EQ(editor->textCursor().selectionEnd(), starts[std::size_t(lines[line + 1].firstCharacter)])
                    << "selected to the line's end";
            }
        }
        // What is typed at the end of the first line, where the insertion
        // point now stands, goes before the second line's first letter.
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "#");
        EXPECT_EQ(editor->toPlainText().indexOf(QLatin1Char('#')), starts[std::size_t(lines[1].firstCharacter)]);
    }
}

} // namespace titleeditorprobe
} // namespace ravelmoss
