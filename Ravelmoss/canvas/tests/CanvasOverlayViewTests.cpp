#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/CanvasHost.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/LeftOut.h"
#include "Ravelmoss/editor/Selection.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OverlayPanel.h"
#include "core/titles/TextRenderer.h"
#include "platform/image/ColorSpace.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ravelmoss {
namespace canvasOverlayViewTests {
namespace {

// An ask the canvas made for the light under the titles it draws: where,
// the picture's light it holds meanwhile, and how to answer it.
struct LightAsk {
    QRect within;
    MovieLight held;
    CanvasOverlayView::PictureSource::LightDone done;
};

// A 640 × 360 project in a 640 × 360 canvas: one point per pixel. Titles
// render into a 100 × 50 rectangle about their centre, drawn solid red.
Rect stubFrame(const TextOverlay& title, double w, double h)
{
    return {std::round(title.centerX * w - 50), std::round(title.centerY * h - 25), 100, 50};
}

QImage stubImage(const TextOverlay&, double, double)
{
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

struct CanvasFixture {
    ProjectDocument document;
    QMainWindow window;
    std::unique_ptr<EditorWindowController> editor;
    std::shared_ptr<CanvasHost> host;
    CanvasOverlayView* canvas = nullptr;
    TextOverlay title;
    MediaItem still;
    OverlayClip overlay;

    CanvasFixture()
    {
        Project project(640, 360, 30);
        title = TextOverlay::make(UUID::random(), 0, 100, "Hello");
        title.fadeIn = 0;
        title.fadeOut = 0;
        title.row = 2;
        project.texts.append(title);
        still.id = UUID::random();
        still.kind = MediaKind::image;
        still.path = "/nowhere/still.png";
        still.pixelWidth = 640;
        still.pixelHeight = 360;
        project.media.append(still);
        // 160 × 90 points at (80, 45).
        overlay = OverlayClip(UUID::random(), still.id, 0, 100, 0, 1, {0.25, 0.25, 0.25});
        project.overlays.append(overlay);
        document.setInitialProject(project);
        editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<NullPreview>());

        canvas = new CanvasOverlayView;
        window.setCentralWidget(canvas);
        canvas->setTitleRenderer(stubFrame, stubImage);
        host = std::make_shared<CanvasHost>(*editor);
        canvas->setEditor(host);
        window.resize(640, 360);
        window.show();
        canvas->resize(640, 360);
    }

    const TextOverlay& storedTitle() const { return document.project().texts[0]; }
    const OverlayClip& storedOverlay() const { return document.project().overlays[0]; }
    bool previewShowsTitle() const { return editor->shownProject().textIndex(title.id).has_value(); }
};

QPoint at(double x, double y) { return QPoint(int(x), int(y)); }

TEST(CanvasOverlayView, DraggingATitleMovesItInOneUndoStepWhileTheCanvasDrawsIt)
{
    CanvasFixture f;
    const int steps = f.document.history().count();
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(320, 180));
    EXPECT_FALSE(f.editor->liveTextID());
    EXPECT_TRUE(f.previewShowsTitle()) << "a press alone changes the picture";
    EXPECT_EQ(f.editor->selection(), SelectionSet{Selection::text(f.title.id)});

    // 3 points right is within snapping distance of the centre: it stays centred.
    QTest::mouseMove(f.canvas, at(323, 180));
    EXPECT_EQ(f.editor->liveTextID(), f.title.id);
    EXPECT_FALSE(f.previewShowsTitle()) << "the preview leaves the dragged title out";
    EXPECT_DOUBLE_EQ(f.storedTitle().centerX, 0.5);
    EXPECT_EQ(f.canvas->guides().x, 0.5);
    EXPECT_TRUE(f.canvas->showsTitleSafeArea());

    // The canvas draws the hidden title itself where the drag has it.
    QTest::mouseMove(f.canvas, at(352, 198));
    QTest::mouseMove(f.canvas, at(384, 216));
    const QImage shown = f.canvas->grab().toImage();
    EXPECT_EQ(shown.pixelColor(384, 216), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(250, 180).alpha(), 0) << "nothing at the old place";

    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(384, 216));
    EXPECT_NEAR(f.storedTitle().centerX, 0.5 + 64.0 / 640, 1e-12);
    EXPECT_NEAR(f.storedTitle().centerY, 0.5 + 36.0 / 360, 1e-12);
    EXPECT_EQ(f.document.history().count(), steps + 1) << "one gesture, one undo step";
    EXPECT_EQ(f.document.history().undoText(), "Move Title");
    EXPECT_FALSE(f.editor->liveTextID());
    EXPECT_TRUE(f.previewShowsTitle());
    EXPECT_EQ(f.canvas->guides(), CanvasGuides{});
    EXPECT_FALSE(f.canvas->showsTitleSafeArea());

    f.document.undo();
    EXPECT_DOUBLE_EQ(f.storedTitle().centerX, 0.5);
}

TEST(CanvasOverlayView, DraggingAnOverlayMovesOrResizesItAndHidesItFromThePreview)
{
    struct Case {
        const char* name;
        QPoint press, to;
        OverlayFrame expected;
        const char* action;
    };
    // Moved by 64 × 36 points; or its bottom-right corner pulled from (240,
    // 135) to (280, 157) about the fixed top-left corner (80, 45): 200
    // points wide, the centre at (180, 101.25).
    const Case cases[] = {
        {"move", at(160, 90), at(224, 126), {0.35, 0.35, 0.25}, "Move Overlay"},
        {"resize", at(240, 135), at(280, 157), {180.0 / 640, (45 + 200 * 0.5625 / 2) / 360, 200.0 / 640},
         "Resize Overlay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.editor->setSelection({Selection::overlay(f.overlay.id)});
        const int steps = f.document.history().count();
        QTest::mousePress(f.canvas, Qt::LeftButton, {}, c.press);
        QTest::mouseMove(f.canvas, c.press + QPoint(10, 0));
        EXPECT_EQ(f.editor->liveOverlayID(), f.overlay.id);
        EXPECT_EQ(f.editor->shownProject().overlays[0].opacity, 0.0);
        QTest::mouseMove(f.canvas, c.to);
        QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, c.to);

        const OverlayFrame stored = f.storedOverlay().frame;
        EXPECT_NEAR(stored.centerX, c.expected.centerX, 1e-3);
        EXPECT_NEAR(stored.centerY, c.expected.centerY, 2e-3);
        EXPECT_NEAR(stored.width, c.expected.width, 1e-3);
        EXPECT_EQ(f.document.history().count(), steps + 1);
        EXPECT_EQ(f.document.history().undoText(), c.action);
        EXPECT_FALSE(f.editor->liveOverlayID());
        EXPECT_EQ(f.canvas->lingeringOverlayID(), f.overlay.id);
        EXPECT_EQ(f.canvas->geometry().shownOverlayFrame(f.storedOverlay()), stored);
    }
}

// An overlay let go stays drawn by the canvas, where it was let go, for as
// long as the picture under the canvas lacks it, however long the preview
// takes to draw it again, and no longer once the picture shows it.
TEST(CanvasOverlayView, AnOverlayLetGoIsDrawnUntilThePictureShowsIt)
{
    CanvasFixture f;
    LeftOut drawnWithout;
    CanvasOverlayView::PictureSource source;
    source.drawing = [&]() -> std::optional<CanvasOverlayView::PictureDrawing> {
        return CanvasOverlayView::PictureDrawing{drawnWithout, false, {}};
    };
    f.canvas->setPictureSource(source);
    f.editor->setSelection({Selection::overlay(f.overlay.id)});
    EXPECT_TRUE(f.canvas->drawnOverlays().empty()) << "the picture shows the overlay";

    QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(160, 90));
    QTest::mouseMove(f.canvas, at(170, 90));
    QTest::mouseMove(f.canvas, at(224, 126));
    EXPECT_TRUE(f.canvas->drawnOverlays().empty()) << "drawn twice while the picture still shows it";
    // The preview draws the overlay transparent.
    drawnWithout.overlays = {f.overlay.id};
    f.canvas->pictureDrawingDidChange();
    EXPECT_EQ(f.canvas->drawnOverlays(), std::vector<UUID>{f.overlay.id});
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(224, 126));
    EXPECT_FALSE(f.editor->liveOverlayID());

    QTest::qWait(600);
    f.canvas->grab();
    EXPECT_EQ(f.canvas->drawnOverlays(), std::vector<UUID>{f.overlay.id}) << "gone while the picture still lacks it";
    EXPECT_EQ(f.canvas->lingeringOverlayID(), f.overlay.id);
    EXPECT_EQ(f.canvas->geometry().shownOverlayFrame(f.storedOverlay()), f.storedOverlay().frame);

    drawnWithout.overlays.clear();
    f.canvas->pictureDrawingDidChange();
    EXPECT_TRUE(f.canvas->drawnOverlays().empty());
    EXPECT_FALSE(f.canvas->lingeringOverlayID());
}

// Over an HDR movie's picture, the canvas asks for the light the movie had
// before its roll-off only where the titles it draws reach, once while it
// is drawn, not again for what was drawn; for the part a moved title
// reaches beyond it, handing back what was drawn so that it is not drawn
// again; and anew for a new picture.
TEST(CanvasOverlayView, AsksForTheMoviesLightWhereTheTitlesItDrawsReach)
{
    CanvasFixture f;
    std::vector<LightAsk> asks;
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(qRgb(200, 200, 200));
    CanvasOverlayView::PictureSource source;
    source.image = [&] { return picture; };
    source.drawing = [&]() -> std::optional<CanvasOverlayView::PictureDrawing> {
        LeftOut leftOut;
        leftOut.titles = {f.title.id};
        return CanvasOverlayView::PictureDrawing{leftOut, true, {}};
    };
    source.light = [&](QRect within, MovieLight held, CanvasOverlayView::PictureSource::LightDone done) {
        asks.push_back({within, std::move(held), std::move(done)});
    };
    f.canvas->setPictureSource(source);
    // The movie fills the picture; its light is drawn at half its pixels.
    const QSize size(320, 180);
    const QRectF where(0, 0, 640, 360);
    const auto answer = [&](const LightAsk& ask) {
        QRect part = MovieLight::partRead(ask.within, size, where);
        if (!ask.held.isNull())
            part |= ask.held.part;
        QImage light(part.size(), QImage::Format_RGBA32FPx4);
        light.fill(Qt::white);
        ask.done(MovieLight{light, part, size, where});
    };

    f.canvas->grab();
    ASSERT_EQ(asks.size(), 1u) << "the title drawn over the picture asks for the light under it";
    const QRect title(270, 155, 100, 50);
    EXPECT_TRUE(asks[0].within.contains(title));
    EXPECT_LT(asks[0].within.width() * asks[0].within.height(), 640 * 360 / 8) << "asked for far more than it reaches";
    EXPECT_TRUE(asks[0].held.isNull());
    f.canvas->grab();
    EXPECT_EQ(asks.size(), 1u) << "asked again while it is drawn";
    answer(asks[0]);
    f.canvas->grab();
    EXPECT_EQ(asks.size(), 1u) << "asked again for what was drawn";

    // Dragged 100 points right and 70 down: it reaches beyond what was drawn.
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(320, 180));
    QTest::mouseMove(f.canvas, at(330, 180));
    QTest::mouseMove(f.canvas, at(420, 250));
    f.canvas->grab();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_TRUE(asks[1].within.contains(title.translated(100, 70)));
    EXPECT_EQ(asks[1].held.part, MovieLight::partRead(asks[0].within, size, where)) << "what was drawn is handed back";
    answer(asks[1]);
    QTest::mouseMove(f.canvas, at(400, 240));
    f.canvas->grab();
    EXPECT_EQ(asks.size(), 2u) << "asked again within what was drawn";
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(400, 240));

    // Another picture: its own light, nothing handed from the last.
    f.canvas->pictureDidChange();
    f.canvas->grab();
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_TRUE(asks[2].held.isNull());
}

// Under the title being typed over an HDR movie's picture, the light is
// asked for only once the picture lacks the title, since the typing view
// lays the title over no other, and only where the typing view lies over
// the title; a letter that widens it asks for what it reaches beyond, with
// what was drawn handed back. Before a picture lacks the title, asks would
// only hold up the one that counts (one is drawn at a time).
TEST(CanvasOverlayView, AsksForTheLightUnderTheTypingViewWhereItLaysTheTitle)
{
    const struct Case {
        const char* name;
        bool lacksTitleAtFirst;
    } cases[] = {{"the preview draws the picture without the title after the typing began", false},
                 {"the picture lacks the title already", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        std::vector<LightAsk> asks;
        bool lacksTitle = c.lacksTitleAtFirst;
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(qRgb(200, 200, 200));
        CanvasOverlayView::PictureSource source;
        source.image = [&] { return picture; };
        source.drawing = [&]() -> std::optional<CanvasOverlayView::PictureDrawing> {
            LeftOut leftOut;
            if (lacksTitle)
                leftOut.titles = {f.title.id};
            return CanvasOverlayView::PictureDrawing{leftOut, true, {}};
        };
        source.light = [&](QRect within, MovieLight held, CanvasOverlayView::PictureSource::LightDone done) {
            asks.push_back({within, std::move(held), std::move(done)});
        };
        f.canvas->setPictureSource(source);
        f.editor->setSelection({Selection::text(f.title.id)});
        // Before the canvas is first painted, which would draw a title the
        // picture lacks, and ask for the light under it, if it were not typed.
        f.canvas->beginEditingTitle(f.title.id, false);
        TitleTextEditor* typing = f.canvas->textEditor();
        ASSERT_NE(typing, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        f.canvas->grab();
        if (!lacksTitle) {
            EXPECT_TRUE(asks.empty()) << "asked for the light of a picture that shows the title";
            lacksTitle = true;
            f.canvas->pictureDrawingDidChange();
            f.canvas->grab();
        }
        // The canvas's pixels the typing view covers, at the pixel ratio.
        const auto typingPixels = [&] {
            const double ratio = f.canvas->devicePixelRatioF();
            const QRect r = typing->geometry();
            return QRect(QPoint(int(std::floor(r.x() * ratio)), int(std::floor(r.y() * ratio))),
                         QPoint(int(std::ceil((r.x() + r.width()) * ratio)) - 1,
                                int(std::ceil((r.y() + r.height()) * ratio)) - 1));
        };
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_TRUE(asks[0].within.contains(typingPixels().adjusted(1, 1, -1, -1)));
        EXPECT_TRUE(typingPixels().adjusted(-1, -1, 1, 1).contains(asks[0].within))
            << "asked for (" << asks[0].within.x() << ", " << asks[0].within.y() << ", " << asks[0].within.width()
            << " x " << asks[0].within.height() << "), beyond the typing view";

        const QSize size(640, 360);
        const QRectF where(0, 0, 640, 360);
        const QRect drawn = MovieLight::partRead(asks[0].within, size, where);
        QImage light(drawn.size(), QImage::Format_RGBA32FPx4);
        light.fill(Qt::white);
        asks[0].done(MovieLight{light, drawn, size, where});
        QTest::keyClick(typing, Qt::Key_W, Qt::ShiftModifier);
        f.canvas->grab();
        ASSERT_EQ(asks.size(), 2u) << "the widened typing view asks once, for all it reaches";
        EXPECT_TRUE(asks[1].within.contains(typingPixels().adjusted(1, 1, -1, -1)));
        EXPECT_EQ(asks[1].held.part, drawn) << "what was drawn is handed back";
    }
}

TEST(CanvasOverlayView, TheInspectorsSizeFollowsACornerDragUnlessANumberIsTypedThere)
{
    // The whole window: the canvas reaches the inspector through its editor.
    Project project(640, 360, 30);
    MediaItem still;
    still.id = UUID::random();
    still.kind = MediaKind::image;
    still.path = "/nowhere/still.png";
    still.pixelWidth = 640;
    still.pixelHeight = 360;
    project.media.append(still);
    const OverlayClip overlay(UUID::random(), still.id, 0, 100, 0, 1, {0.5, 0.5, 0.25});
    project.overlays.append(overlay);
    DocumentController documents;
    const std::unique_ptr<EditorWindow> shown(documents.openUntitled(project));
    ASSERT_TRUE(shown);
    EditorWindow& window = *shown;
    ProjectDocument& document = window.document();
    EditorWindowController& editor = window.controller();
    window.resize(1280, 900);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor.setSelection({Selection::overlay(overlay.id)});
    auto* canvas = window.findChild<CanvasOverlayView*>();
    auto* inspector = window.findChild<InspectorViewController*>();
    ASSERT_TRUE(canvas && inspector);
    auto* panel = dynamic_cast<OverlayPanel*>(inspector->panel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size->doubleValue(), 25);

    // Pull the bottom-right corner about the fixed top-left one, (240, 135)
    // in the project's pixels, mostly sideways: the width is the pointer's
    // distance from it, and the field shows it in whole percent of 640.
    const CanvasGeometry g = canvas->geometry();
    const Rect r = g.overlayRect(overlay, overlay.frame);
    const double s = g.canvasScale();
    const auto corner = [&](double width) {
        return QPoint(int(std::lround(r.minX() + width * s)), int(std::lround(r.minY() + 20 * s)));
    };
    const int steps = document.history().count();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(int(std::lround(r.maxX())), int(std::lround(r.maxY()))));
    const struct {
        double width;
        double shown;
    } moves[] = {{256, 40}, {211, 33}, {300.8, 47}};
    for (const auto& m : moves) {
        QTest::mouseMove(canvas, corner(m.width));
        EXPECT_EQ(panel->size->doubleValue(), m.shown) << m.width << " pixels wide";
        EXPECT_EQ(panel->size->lineEdit()->text(), QString::number(m.shown) + "%");
    }
    EXPECT_EQ(document.history().count(), steps) << "nothing is committed while dragging";

    // With the keyboard in the field the drag still shows there; a number
    // typed and not yet committed stays.
    panel->size->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(panel->size->isEditing());
    QTest::mouseMove(canvas, corner(211));
    EXPECT_EQ(panel->size->lineEdit()->text(), "33%");
    panel->size->lineEdit()->selectAll();
    QTest::keyClicks(panel->size, "60");
    QTest::mouseMove(canvas, corner(256));
    EXPECT_EQ(panel->size->lineEdit()->text(), "60");
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, corner(256));
    EXPECT_NEAR(document.project().overlays[0].frame.width, 0.4, 2e-3);
}

TEST(CanvasOverlayView, ADraggedOverlayIsDrawnFromItsStillWhereTheDragPutsIt)
{
    CanvasFixture f;
    f.editor->setSelection({Selection::overlay(f.overlay.id)});
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(160, 90));
    QTest::mouseMove(f.canvas, at(224, 126));
    QImage still(64, 36, QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::blue);

    // A still of another overlay is never shown for this one.
    f.canvas->setLiveImage(CanvasOverlayView::LiveImage{UUID::random(), 0, still});
    EXPECT_EQ(f.canvas->grab().toImage().pixelColor(224, 126).alpha(), 0);

    f.canvas->setLiveImage(CanvasOverlayView::LiveImage{f.overlay.id, 0, still});
    const QImage image = f.canvas->grab().toImage();
    // Now 160 × 90 points centred on (224, 126): blue inside, nothing where it was.
    const QColor inside = image.pixelColor(224, 126);
    EXPECT_GT(inside.blueF(), 0.9);
    EXPECT_LT(inside.redF(), 0.1);
    EXPECT_EQ(image.pixelColor(100, 60).alpha(), 0);
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(224, 126));
}

TEST(CanvasOverlayView, ClicksOnEmptyPictureFallThrough)
{
    CanvasFixture f;
    EXPECT_TRUE(f.canvas->takesClick({320, 180})) << "a title";
    EXPECT_TRUE(f.canvas->takesClick({100, 60})) << "an overlay";
    EXPECT_FALSE(f.canvas->takesClick({600, 340})) << "empty picture";
    f.editor->setSelection({Selection::overlay(f.overlay.id)});
    EXPECT_TRUE(f.canvas->takesClick({246, 141})) << "a corner square just outside the overlay";
    f.canvas->hide();
    EXPECT_FALSE(f.canvas->takesClick({320, 180}));
}

TEST(CanvasOverlayView, SelectionMarksAreDrawnAroundTheSelectedOverlay)
{
    CanvasFixture f;
    f.editor->setSelection({Selection::overlay(f.overlay.id)});
    const QImage image = f.canvas->grab().toImage();
    // A white corner handle centred on the overlay's top-left corner (80, 45),
    // the accent outline one point outside its top edge, nothing inside.
    const QColor handle = image.pixelColor(80, 45);
    EXPECT_GT(handle.redF(), 0.9);
    EXPECT_GT(handle.blueF(), 0.9);
    const QColor outline = image.pixelColor(160, 44);
    EXPECT_GT(outline.redF(), 0.9);
    EXPECT_NEAR(outline.greenF(), 0.82, 0.1);
    EXPECT_LT(outline.blueF(), 0.4);
    EXPECT_EQ(image.pixelColor(160, 90).alpha(), 0);
}

TEST(CanvasOverlayView, TypingInPlaceEditsTheTitleInOneUndoStep)
{
    CanvasFixture f;
    f.editor->setSelection({Selection::text(f.title.id)});
    const int steps = f.document.history().count();

    // A click on the selected title that does not move starts editing.
    QTest::mouseClick(f.canvas, Qt::LeftButton, {}, at(320, 180));
    ASSERT_EQ(f.canvas->editingID(), f.title.id);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(f.previewShowsTitle());
    EXPECT_TRUE(f.canvas->takesClick({600, 340})) << "every click is the canvas's while editing";

    QTest::keyClicks(editor, " world");
    EXPECT_EQ(f.storedTitle().string, "Hello world");

    // A composed character: nothing is written while it is being composed,
    // and a refresh does not overwrite it; the committed character is kept.
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QApplication::sendEvent(editor, &composing);
    EXPECT_TRUE(editor->hasMarkedText());
    f.canvas->refresh();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(editor, &commit);
    EXPECT_FALSE(editor->hasMarkedText());
    EXPECT_EQ(f.storedTitle().string, "Hello worldé");
    EXPECT_EQ(f.document.history().count(), steps + 1);
    EXPECT_EQ(f.document.history().undoText(), "Edit Title Text");

    // Escape ends the editing and keeps the text.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(testing::turnUntil([&] { return !f.canvas->editingID(); })) << "the typing never ended";
    EXPECT_EQ(f.storedTitle().string, "Hello worldé");
    EXPECT_FALSE(f.editor->liveTextID());

    // Undo brings back the text from before the typing.
    f.document.undo();
    EXPECT_EQ(f.storedTitle().string, "Hello");
}

// What the window shows is what it would draw afresh, however the title
// being typed narrows: an input method's composition converted into fewer
// letters, or dropped, leaves nothing of the wider title's frame behind.
TEST(CanvasOverlayView, NothingOfTheTypingFrameStaysWhereTheTitleNoLongerReaches)
{
    CanvasFixture f;
    f.canvas->setTitleRenderer({}, {});
    f.editor->setSelection({Selection::text(f.title.id)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    // The insertion point shown throughout: its blinking would tell the two
    // pictures apart.
    QApplication::setCursorFlashTime(0);

    const auto shown = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return f.window.screen()->grabWindow(f.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto compose = [&](const QString& text) {
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(editor, &composing);
    };
    const struct Step {
        const char* name;
        QString composed;
    } steps[] = {
        {"composing", QStringLiteral("わたしわたしわたし")},
        {"converted into fewer letters", QStringLiteral("私")},
        {"widened again", QStringLiteral("わたしわたしわたし")},
        {"dropped", QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        compose(step.composed);
        const QImage onScreen = shown();
        const QImage afresh = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), afresh.size());
        int stale = 0;
        QRect where;
        for (int y = 0; y < onScreen.height(); ++y)
            for (int x = 0; x < onScreen.width(); ++x)
                if (onScreen.pixel(x, y) != afresh.pixel(x, y)) {
                    ++stale;
                    where |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(stale, 0) << "pixels left from before, within (" << where.x() << ", " << where.y() << ") "
                            << where.width() << " × " << where.height();
    }
    QApplication::setCursorFlashTime(1000);
}

// A title the canvas draws while the preview leaves it out (moved, or
// lingering a moment after a change) is laid on the viewer's picture as the
// movie lays it on its frame: a black box at 55 % over a white picture shows
// as the preview will show it (179), not as the widget painter lays it
// (115), and over the grey the picture then turns to (88, not 58).
TEST(CanvasOverlayView, ATitleItDrawsShowsInTheTonesThePreviewGivesIt)
{
    CanvasFixture f;
    f.canvas->setTitleRenderer({}, {});
    f.document.edit("Box", std::nullopt, [](Project& project) {
        TextOverlay& title = project.texts.editAt(0);
        title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
        title.shadow = false;
    });
    QColor picture = Qt::white;
    const auto shownPicture = [&] {
        QImage image(f.canvas->size() * f.canvas->devicePixelRatio(), QImage::Format_RGB32);
        image.setDevicePixelRatio(f.canvas->devicePixelRatio());
        image.fill(picture);
        return image;
    };
    CanvasOverlayView::PictureSource source;
    source.image = shownPicture;
    f.canvas->setPictureSource(source);
    f.editor->setLiveTextID(f.title.id);

    // What a person sees: the canvas over the viewer's picture.
    const auto boxGrey = [&] {
        QImage seen = shownPicture();
        QPainter(&seen).drawImage(QPointF(0, 0), f.canvas->grab().toImage());
        const Rect frame = TextRenderer::frame(f.storedTitle(), 640, 360);
        return qGray(seen.pixel(int(frame.x + 3), int(frame.midY())));
    };
    EXPECT_NEAR(boxGrey(), 179, 3);
    picture = QColor(128, 128, 128);
    f.canvas->pictureDidChange();
    EXPECT_NEAR(boxGrey(), 88, 3);
}

// An HDR movie's highlight (light 3.0, brighter than the preview's white)
// filling the canvas, under the fixture's title in a black box at 75 %: the
// box over it is 0.25 × 3.0 = 0.75 rolled off, where laid on the picture's
// top code read back it would be far darker. The picture shows the box
// where the preview draws the title; the light is drawn when a test answers
// the canvas's ask for it.
struct HighlightPicture {
    CanvasFixture& f;
    int highlight = 0, boxLit = 0, boxUnlit = 0;
    // Whether the preview drew the title, and where it drew its box.
    bool drawnWithTitle = true;
    QRect titleAt;
    std::vector<LightAsk> asks;

    explicit HighlightPicture(CanvasFixture& fixture) : f(fixture)
    {
        namespace color = image::color;
        f.canvas->setTitleRenderer({}, {});
        f.document.edit("Box", std::nullopt, [](Project& project) {
            TextOverlay& title = project.texts.editAt(0);
            title.backgroundColor = RGBAColor{0, 0, 0, 0.75};
            title.shadow = false;
        });
        // The rolled-off codes of a grey light, and the box's alpha as its
        // 8-bit ink carries it.
        const auto rolledOff = [](double light) {
            return int(
                std::lround(255 * color::linearToSrgb(std::clamp(light * color::rollOffFactor(light), 0.0, 1.0))));
        };
        const double through = 1 - 191 / 255.0;
        highlight = rolledOff(3.0);
        boxLit = rolledOff(through * 3.0);
        // The top code read back as the least light it stands for, as what
        // is laid where no light was drawn is laid.
        const double shown = color::srgbToLinear(highlight / 255.0);
        boxUnlit =
            rolledOff(through * shown * color::unrolledTop(std::min(shown, color::srgbToLinear(254.5 / 255))) / shown);
        const Rect frame = TextRenderer::frame(f.storedTitle(), 640, 360);
        titleAt = QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height));

        CanvasOverlayView::PictureSource source;
        source.image = [this] { return picture(); };
        source.drawing = [this]() -> std::optional<CanvasOverlayView::PictureDrawing> {
            LeftOut leftOut;
            if (!drawnWithTitle)
                leftOut.titles = {f.title.id};
            return CanvasOverlayView::PictureDrawing{leftOut, true, {}};
        };
        source.light = [this](QRect within, MovieLight held, CanvasOverlayView::PictureSource::LightDone done) {
            asks.push_back({within, std::move(held), std::move(done)});
        };
        f.canvas->setPictureSource(source);
    }

    double ratio() const { return f.canvas->devicePixelRatioF(); }

    QImage picture() const
    {
        QImage image(f.canvas->size() * ratio(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio());
        image.fill(qRgb(highlight, highlight, highlight));
        if (drawnWithTitle)
            QPainter(&image).fillRect(titleAt, QColor(boxLit, boxLit, boxLit));
        return image;
    }

    // The newest ask answered: with the light, the movie filling the canvas
    // and its light drawn at the canvas's pixels, or with none.
    void answer(bool drawn)
    {
        ASSERT_FALSE(asks.empty());
        const LightAsk ask = asks.back();
        asks.clear();
        if (!drawn)
            return ask.done(MovieLight{});
        const QSize size = f.canvas->size() * ratio();
        const QRectF where(QPointF(0, 0), QSizeF(size));
        QRect part = MovieLight::partRead(ask.within, size, where);
        if (!ask.held.isNull())
            part |= ask.held.part;
        QImage light(part.size(), QImage::Format_RGBA32FPx4);
        for (int y = 0; y < light.height(); ++y) {
            auto* row = reinterpret_cast<float*>(light.scanLine(y));
            for (int x = 0; x < light.width(); ++x)
                for (int c = 0; c < 4; ++c) row[4 * x + c] = c < 3 ? 3.0f : 1.0f;
        }
        ask.done(MovieLight{light, part, size, where});
    }

    // What a person sees at a point of the canvas: the canvas over the
    // viewer's picture.
    int seenAt(int x, int y) const
    {
        QImage seen = picture();
        QPainter(&seen).drawImage(QPointF(0, 0), f.canvas->grab().toImage());
        return qGray(seen.pixel(QPoint(x, y) * ratio()));
    }
};

// Over an HDR movie's highlight, a see-through box typed into is seen in
// the tones the movie draws it in from the first frame on: the light under
// it is drawn once the picture it is laid on has come, and while it is on
// its way the typing view goes on showing what was shown there. Through
// the typing's start (the picture drawn again without the title), a letter
// that widens the box onto pixels whose light is not drawn yet, the same
// pixels drawn again, the canvas's size changed, and a picture whose light
// can't be drawn (the box is then laid on what is known, rather than held
// for good).
TEST(CanvasOverlayView, ABoxTypedOverAHighlightShowsTheMoviesTonesFromItsFirstFrame)
{
    CanvasFixture f;
    HighlightPicture h(f);
    ASSERT_GT(h.boxLit - h.boxUnlit, 35) << "the case shows nothing";
    f.editor->setSelection({Selection::text(f.title.id)});
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* typing = f.canvas->textEditor();
    ASSERT_NE(typing, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    // Inside the box's padding, left of the letters.
    const int x = h.titleAt.x() + 3, y = h.titleAt.center().y();
    EXPECT_NEAR(h.seenAt(x, y), h.boxLit, 3) << "the preview's own drawing";

    h.drawnWithTitle = false;
    f.canvas->pictureDidChange();
    ASSERT_EQ(h.asks.size(), 1u);
    EXPECT_NEAR(h.seenAt(x, y), h.boxLit, 3) << "while the light of the picture without the title is drawn";
    h.answer(true);
    EXPECT_NEAR(h.seenAt(x, y), h.boxLit, 3) << "laid on the light";

    // A letter widens the centred box both ways: its new left edge lies
    // over pixels whose light was not drawn.
    const QRectF before = typing->boxRect().translated(typing->pos());
    QTest::keyClick(typing, Qt::Key_W, Qt::ShiftModifier);
    const QRectF after = typing->boxRect().translated(typing->pos());
    ASSERT_LT(after.left(), before.left() - 4);
    const int widened = int(std::floor(after.left())) + 2;
    ASSERT_EQ(h.asks.size(), 1u) << "the widened box asks for the light it reaches";
    EXPECT_NEAR(h.seenAt(widened, y), h.highlight, 3) << "while the light of the widened box is drawn";
    h.answer(true);
    EXPECT_NEAR(h.seenAt(widened, y), h.boxLit, 3) << "the widened box laid on the light";

    // The same pixels drawn again from another drawing: the light drawn for
    // them is laid on until this drawing's comes, so that what is done
    // meanwhile (the whole text selected) shows at once.
    f.canvas->pictureDrawingDidChange();
    ASSERT_EQ(h.asks.size(), 1u) << "the light of the new drawing is asked for";
    const QImage unselected = f.canvas->grab().toImage();
    QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
    const QImage selected = f.canvas->grab().toImage();
    int changed = 0;
    for (int py = 0; py < selected.height(); ++py)
        for (int px = 0; px < selected.width(); ++px)
            changed += std::abs(qGray(selected.pixel(px, py)) - qGray(unselected.pixel(px, py))) > 20;
    EXPECT_GT(changed, 200) << "the selection, while the new drawing's light is drawn";
    h.answer(true);
    QTest::keyClick(typing, Qt::Key_End);

    // The canvas grows while the light is on its way: nothing of what was
    // shown at the old size stays (the box is laid where it now lies, on
    // what is known, until the light comes).
    f.canvas->pictureDidChange();
    f.window.resize(800, 450);
    f.canvas->resize(800, 450);
    const Rect moved = f.canvas->geometry().titleFrame(f.storedTitle());
    const int movedX = int(moved.x) + 3, movedY = int(moved.midY());
    ASSERT_GT(std::abs(movedX - x) + std::abs(movedY - y), 20) << "the box stays where it was";
    EXPECT_NEAR(h.seenAt(movedX, movedY), h.boxUnlit, 3) << "where the box lies after the canvas grew";
    h.answer(true);
    EXPECT_NEAR(h.seenAt(movedX, movedY), h.boxLit, 3) << "laid on the light after the canvas grew";

    // A picture whose light can't be drawn: the box is laid on what is known.
    f.canvas->pictureDidChange();
    h.answer(false);
    EXPECT_NEAR(h.seenAt(movedX, movedY), h.boxUnlit, 3) << "laid without the light once it can't come";
}

// So is a title the canvas draws as a drag begins: until the light under
// it at its new place is drawn, the picture shown as the drag began (the
// title where it was, in the preview's tones) stands in for the picture
// drawn without it; then the canvas lays it on the light. As the drag goes
// on beyond the light drawn, what the canvas showed last stands in.
TEST(CanvasOverlayView, ABoxDraggedOverAHighlightShowsTheMoviesTonesFromItsFirstFrame)
{
    CanvasFixture f;
    HighlightPicture h(f);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    const int x = h.titleAt.x() + 3, y = h.titleAt.center().y();
    // Dragged 30 points down: the box's left edge then lies 30 points below.
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(320, 180));
    QTest::mouseMove(f.canvas, at(320, 195));
    QTest::mouseMove(f.canvas, at(320, 210));
    EXPECT_NEAR(h.seenAt(x, y), h.boxLit, 3) << "the preview's own drawing, the title where it was";

    h.drawnWithTitle = false;
    f.canvas->pictureDidChange();
    f.canvas->grab();
    ASSERT_FALSE(h.asks.empty()) << "the title drawn in the picture's place asks for the light under it";
    EXPECT_NEAR(h.seenAt(x, y + 30), h.highlight, 3) << "where it goes, while the light there is drawn";
    EXPECT_NEAR(h.seenAt(x, y), h.boxLit, 3) << "where it was, while the light is drawn";
    h.answer(true);
    EXPECT_NEAR(h.seenAt(x, y + 30), h.boxLit, 3) << "laid on the light where it goes";
    EXPECT_NEAR(h.seenAt(x, y), h.highlight, 3) << "gone from where it was";

    // Dragged on, 60 points further, onto pixels whose light is not drawn:
    // what was shown last stays until the light there comes.
    QTest::mouseMove(f.canvas, at(320, 270));
    f.canvas->grab();
    ASSERT_FALSE(h.asks.empty()) << "the light where the drag goes on is asked for";
    EXPECT_NEAR(h.seenAt(x, y + 90), h.highlight, 3) << "where it goes on to, while the light there is drawn";
    EXPECT_NEAR(h.seenAt(x, y + 30), h.boxLit, 3) << "where it was shown last, while the light is drawn";
    h.answer(true);
    EXPECT_NEAR(h.seenAt(x, y + 90), h.boxLit, 3) << "laid on the light where it went on to";
    EXPECT_NEAR(h.seenAt(x, y + 30), h.highlight, 3) << "gone from where it was shown last";
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(320, 270));
}

// The movie cuts a title or an overlay at its edge, and so does the canvas
// wherever it draws one in the movie's place: dragged partly past the edge,
// or typed into there. What lies past the edge is the viewer's surround,
// not the item; the item's frame and handles may go on beyond.
TEST(CanvasOverlayView, WhatItDrawsInThePreviewsPlaceIsCutAtTheMoviesEdge)
{
    // In an 800 × 360 canvas the 640 × 360 movie lies from x = 80 to 720,
    // a grey surround either side.
    const QColor surround(128, 128, 128);
    const auto picture = [&](const QSize& size, double ratio) {
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(surround);
        QPainter(&image).fillRect(QRectF(80, 0, 640, 360), Qt::white);
        return image;
    };
    struct Case {
        const char* name;
        // Puts the item partly past the movie's left edge, the canvas drawing it.
        std::function<void(CanvasFixture&)> place;
        // Its colour where it lies on the movie.
        std::function<bool(QColor)> isItem;
        int row;
    };
    const Case cases[] = {
        {"a title dragged",
         [](CanvasFixture& f) {
             // 100 × 50 about (400, 180), dragged to span 60 to 160.
             QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(400, 180));
             QTest::mouseMove(f.canvas, at(300, 180));
             QTest::mouseMove(f.canvas, at(110, 180));
         },
         [](QColor c) { return c.red() > 230 && c.green() < 25 && c.blue() < 25; }, 167},
        {"an overlay dragged",
         [](CanvasFixture& f) {
             // 160 × 90 about (240, 90), dragged to span 40 to 200.
             f.editor->setSelection({Selection::overlay(f.overlay.id)});
             QTest::mousePress(f.canvas, Qt::LeftButton, {}, at(240, 90));
             QTest::mouseMove(f.canvas, at(200, 90));
             QTest::mouseMove(f.canvas, at(120, 90));
             QImage still(64, 36, QImage::Format_ARGB32_Premultiplied);
             still.fill(Qt::blue);
             f.canvas->setLiveImage(CanvasOverlayView::LiveImage{f.overlay.id, 0, still});
         },
         [](QColor c) { return c.blue() > 230 && c.red() < 25 && c.green() < 25; }, 90},
        {"a title typed into",
         [](CanvasFixture& f) {
             f.canvas->setTitleRenderer({}, {});
             f.document.edit("Box", std::nullopt, [](Project& project) {
                 TextOverlay& title = project.texts.editAt(0);
                 title.backgroundColor = RGBAColor{0, 0, 0, 1};
                 title.shadow = false;
                 title.centerX = 0.02;
             });
             f.editor->setSelection({Selection::text(f.title.id)});
             f.canvas->beginEditingTitle(f.title.id, false);
             ASSERT_NE(f.canvas->textEditor(), nullptr);
         },
         [](QColor c) { return qGray(c.rgb()) < 25; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        f.window.resize(800, 360);
        f.canvas->resize(800, 360);
        const double ratio = f.canvas->devicePixelRatioF();
        CanvasOverlayView::PictureSource source;
        source.image = [&] { return picture(f.canvas->size(), ratio); };
        f.canvas->setPictureSource(source);
        c.place(f);
        if (::testing::Test::HasFatalFailure()) return;
        // The box's top edge, inside its padding, where it is typed into.
        const int row = c.row >= 0 ? c.row : int(TextRenderer::frame(f.storedTitle(), 640, 360).y + 3);

        // What a person sees: the canvas over the viewer's picture.
        QImage seen = picture(f.canvas->size(), ratio);
        QPainter(&seen).drawImage(QPointF(0, 0), f.canvas->grab().toImage());
        const auto shownAt = [&](int x) { return seen.pixelColor(QPoint(x, row) * ratio); };
        const auto name = [](QColor colour) { return colour.name().toStdString(); };
        for (const int x : {82, 100})
            EXPECT_TRUE(c.isItem(shownAt(x))) << "on the movie at x = " << x << ": " << name(shownAt(x));
        for (const int x : {70, 77})
            EXPECT_EQ(name(shownAt(x)), name(surround)) << "past the movie's edge at x = " << x;
        QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, at(120, 90));
    }
}

// A click on a title, or the first click of a double-click, leaves the
// picture as it is: had the press left the title out for a drag that never
// came, the preview would draw the frame without it, with it again at the
// release and without it once more for the typing, at 4K a second and more
// each, and the picture the typing needs would wait for those.
TEST(CanvasOverlayView, AClickOrADoubleClicksFirstClickLeavesThePictureAsItIs)
{
    CanvasFixture f;
    const QPoint title = at(320, 180);
    quint64 clock = 1000;
    const auto send = [&](QEvent::Type type) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, title, f.canvas->mapToGlobal(title), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(clock += 60);
        QApplication::sendEvent(f.canvas, &event);
        return f.previewShowsTitle();
    };
    std::vector<bool> shown;
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        shown.push_back(send(type));
    EXPECT_EQ(shown, std::vector<bool>(2, true)) << "after a click";
    EXPECT_EQ(f.editor->selection(), SelectionSet{Selection::text(f.title.id)});

    // The double-click's typing leaves the title out, and only it.
    f.editor->setSelection({});
    shown.clear();
    clock += 1000;
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease})
        shown.push_back(send(type));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false})) << "through a double-click";
    EXPECT_EQ(f.canvas->editingID(), f.title.id);
}

TEST(CanvasOverlayView, AClickOnATitleWhoseMoveIsSelectedDoesNotStartEditing)
{
    CanvasFixture f;
    // A move effect over the whole title, from the centre to the right.
    TextEffect effect = TextEffect::make(UUID::random(), TextEffectKind::move, 0, 100, 10);
    effect.move = TitleMove{0.75, 0.5, Easing::linear};
    f.document.edit(QStringLiteral("Add Text Effect"), std::nullopt,
                    [&](Project& project) { project.texts.editAt(0).effects = std::vector<TextEffect>{effect}; });
    f.editor->setSelection({Selection::textEffect(effect.id)});
    f.editor->setPlayhead(0);
    f.canvas->refresh();
    QTest::mouseClick(f.canvas, Qt::LeftButton, {}, at(320, 180));
    EXPECT_FALSE(f.canvas->editingID()) << "the click picks the move's start, it does not type";
    EXPECT_EQ(f.editor->selection(), SelectionSet{Selection::textEffect(effect.id)});

    // The same click with the title itself selected types into it.
    f.editor->setSelection({Selection::text(f.title.id)});
    QTest::mouseClick(f.canvas, Qt::LeftButton, {}, at(320, 180));
    EXPECT_EQ(f.canvas->editingID(), f.title.id);
}

TEST(CanvasOverlayView, ATextEffectDroppedOnATitleIsAddedAtThePlayhead)
{
    CanvasFixture f;
    f.editor->setPlayhead(12);
    const QPoint titleCentre(320, 180), overlayCentre(160, 90), empty(600, 340);
    auto mime = [](const char* raw) {
        auto* data = new QMimeData;
        data->setData(mime::textEffect, QByteArray(raw));
        return std::unique_ptr<QMimeData>(data);
    };
    // A drag enters the canvas (a drop or a leave ends it), then moves.
    auto enter = [&](const QMimeData& data, QPoint at) {
        QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.canvas, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };
    auto move = [&](const QMimeData& data, QPoint at) {
        QDragMoveEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.canvas, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };
    auto drop = [&](const QMimeData& data, QPoint at) {
        enter(data, at);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.canvas, &event);
        return event.isAccepted();
    };
    const auto pop = mime("pop");

    // Tracking: accepted over the title, which is marked; refused over the
    // overlay and over empty picture; leaving clears the mark.
    EXPECT_FALSE(enter(*pop, empty));
    EXPECT_TRUE(move(*pop, titleCentre));
    EXPECT_EQ(f.canvas->dropTitle(), f.title.id);
    EXPECT_FALSE(move(*pop, overlayCentre));
    EXPECT_FALSE(f.canvas->dropTitle());
    EXPECT_TRUE(move(*pop, titleCentre));
    QDragLeaveEvent leave;
    QApplication::sendEvent(f.canvas, &leave);
    EXPECT_FALSE(f.canvas->dropTitle());

    // Only the exact raw value names a kind; nothing is added otherwise.
    const int steps = f.document.history().count();
    for (const char* wrong : {"Pop", "pop ", ""}) {
        EXPECT_FALSE(drop(*mime(wrong), titleCentre)) << wrong;
        EXPECT_FALSE(f.canvas->dropTitle());
    }
    EXPECT_FALSE(drop(*pop, empty));
    EXPECT_EQ(f.document.history().count(), steps);
    EXPECT_FALSE(f.storedTitle().effects && !f.storedTitle().effects->empty());

    // The exact value adds that effect to the title, at the playhead.
    EXPECT_TRUE(drop(*pop, titleCentre));
    EXPECT_FALSE(f.canvas->dropTitle());
    ASSERT_TRUE(f.storedTitle().effects);
    ASSERT_EQ(f.storedTitle().effects->size(), 1u);
    EXPECT_EQ(f.storedTitle().effects->front().kind, TextEffectKind::pop);
    EXPECT_EQ(f.storedTitle().effects->front().start, 12);
    EXPECT_EQ(f.document.history().count(), steps + 1);
}

TEST(CanvasOverlayView, ATitleLeftBlankGetsItsTextBack)
{
    CanvasFixture f;
    f.canvas->beginEditingTitle(f.title.id, true);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textCursor().selectedText(), "Hello");
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(f.storedTitle().string, "");
    f.canvas->finishEditing();
    EXPECT_EQ(f.storedTitle().string, "Hello");
}

// An undo while a title is typed into takes the typing back in the project
// and in the editor, the insertion point at the end of what is left, and
// the typing goes on; laying the editor out again over the shorter title
// must not type the undone text back in. The editor keeps no history of its
// own: its undo key takes nothing back. An undo that takes the title away
// ends the typing and takes the editor away with it.
TEST(CanvasOverlayView, AnUndoWhileTypingShowsTheRestoredTextAndStaysTaken)
{
    CanvasFixture f;
    f.canvas->setTitleRenderer({}, {});
    // As the viewer does, on every change of the project.
    QObject::connect(&f.document, &ProjectDocument::projectDidChange, f.canvas, &CanvasOverlayView::refresh);
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, " world, and more");
    ASSERT_EQ(f.storedTitle().string, "Hello world, and more");
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.storedTitle().string, "Hello world, and more") << "the editor took back letters of its own";
    EXPECT_EQ(editor->toPlainText().toStdString(), "Hello world, and more");
    f.document.undo();
    EXPECT_EQ(f.storedTitle().string, "Hello");
    EXPECT_EQ(editor->toPlainText(), "Hello");
    EXPECT_EQ(editor->textCursor().position(), 5) << "the insertion point is not at the end";
    EXPECT_TRUE(f.document.history().canRedo()) << "the undone step was written over";
    EXPECT_EQ(f.canvas->editingID(), f.title.id);
    QTest::keyClicks(editor, "!");
    EXPECT_EQ(f.storedTitle().string, "Hello!");

    Project added = f.document.project();
    const TextOverlay title = TextOverlay::make(UUID::random(), 0, 100, "New");
    added.texts.append(title);
    f.document.replaceProject(added, QStringLiteral("Add Title"));
    f.canvas->beginEditingTitle(title.id, true);
    ASSERT_EQ(f.editor->liveTextID(), title.id);
    f.document.undo();
    EXPECT_FALSE(f.canvas->editingID()) << "the typing went on into a title that is gone";
    EXPECT_EQ(f.canvas->textEditor(), nullptr);
    EXPECT_FALSE(f.editor->liveTextID()) << "the preview still leaves out a title";
    for (TitleTextEditor* left : f.canvas->findChildren<TitleTextEditor*>())
        EXPECT_FALSE(left->isVisible()) << "an editor is left over the canvas";
    EXPECT_EQ(f.storedTitle().string, "Hello!");
}

// Ctrl+V in a title being typed in: an empty clipboard (nothing copied
// since login, or the copying program gone) leaves it as it was and the
// typing goes on; text on the clipboard is typed in.
TEST(CanvasOverlayView, PastingInPlaceTypesTheClipboardsTextOrNothing)
{
    CanvasFixture f;
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    QApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.storedTitle().string, "Hello");
    EXPECT_EQ(f.canvas->editingID(), f.title.id);

    QApplication::clipboard()->setText(QStringLiteral(" world"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.storedTitle().string, "Hello world");
    QApplication::clipboard()->clear();
}

// Every Return typed into a title is a line break of the saved project,
// wherever the caret stands: on an empty line at the end, in the middle,
// on the first line, or in a title whose text was all taken away.
TEST(CanvasOverlayView, EveryReturnTypedIsALineBreakOfTheSavedProject)
{
    struct Key {
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = {};
        const char* text = nullptr; // typed instead of the key when set
    };
    struct Case {
        const char* name;
        std::vector<Key> keys; // typed over the title's whole text, selected
        std::string saved;
    };
    const Key enter{Qt::Key_Return};
    const Case cases[] = {
        {"at the end", {{.text = "ab"}, enter, enter, {.text = "cd"}}, "ab\n\ncd"},
        {"in the middle",
         {{.text = "abcd"}, {Qt::Key_Left}, {Qt::Key_Left}, enter, enter, {Qt::Key_Up}, enter},
         "ab\n\n\ncd"},
        {"on the first line",
         {{.text = "ab"}, {Qt::Key_Home}, enter, {Qt::Key_Home, Qt::ControlModifier}, enter, {.text = "X"}},
         "\nX\nab"},
        {"in an empty title", {{Qt::Key_Backspace}, enter, {.text = "cd"}}, "\ncd"},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixture f;
        // As the viewer does: every change of the project refreshes the canvas.
        QObject::connect(&f.document, &ProjectDocument::projectDidChange, f.canvas, &CanvasOverlayView::refresh);
        f.canvas->beginEditingTitle(f.title.id, true);
        TitleTextEditor* editor = f.canvas->textEditor();
        ASSERT_NE(editor, nullptr);
        for (const Key& k : c.keys) {
            if (k.text)
                QTest::keyClicks(editor, k.text);
            else
                QTest::keyClick(editor, k.key, k.modifiers);
        }
        f.canvas->finishEditing();
        const QString package = folder.filePath(QString::fromUtf8(c.name) + ".ravelmoss");
        ASSERT_FALSE(f.document.save(package));
        QFile json(package + "/project.json");
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonArray texts = QJsonDocument::fromJson(json.readAll()).object().value("texts").toArray();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].toObject().value("string").toString().toStdString(), c.saved);
    }
}

// A right-click on the title being typed opens the text's own menu, as any
// text field has, without Undo and Redo (the document's steps are undone
// from the Edit menu); what it pastes is typed into the title as one more
// "Edit Title Text" step, and the typing goes on once it closes, chosen
// from or closed with Escape. A right-click elsewhere ends the typing.
TEST(CanvasOverlayView, TheTitlesOwnMenuPastesIntoItAndTheTypingGoesOn)
{
    CanvasFixture f;
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);
    QApplication::clipboard()->setText(QStringLiteral(" world"));
    const int steps = f.document.history().count();

    // The menu opens where the title is clicked, as the desktop delivers a
    // right-click: to the window, which asks for the menu.
    const auto rightClick = [&](QPoint onCanvas) {
        QTest::mouseClick(f.window.windowHandle(), Qt::RightButton, {}, f.canvas->mapTo(&f.window, onCanvas));
        return testing::turnUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; })
                   ? qobject_cast<QMenu*>(QApplication::activePopupWidget())
                   : nullptr;
    };
    // A closed menu leaves the keyboard back in the title, in an active
    // window (the offscreen platform leaves the closed menu active).
    const auto keyboardBack = [&] {
        if (!testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }))
            return false;
        if (QApplication::activeWindow() != &f.window)
            f.window.activateWindow();
        return testing::turnUntil([&] { return QApplication::focusWidget() == editor; });
    };
    const auto type = [&](const char* keys) {
        for (const char* key = keys; *key; ++key)
            QTest::keyClick(f.window.windowHandle(), *key);
    };

    QMenu* menu = rightClick(at(320, 180));
    ASSERT_TRUE(menu) << "no menu on the title";
    EXPECT_EQ(f.canvas->editingID(), f.title.id) << "the right-click ended the typing";
    std::map<QString, bool> items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items[action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'))] = action->isEnabled();
    // Nothing selected: only Paste (something is on the clipboard) and
    // Select All can act.
    EXPECT_EQ(items, (std::map<QString, bool>{{"Cut", false}, {"Copy", false}, {"Paste", true}, {"Delete", false},
                                              {"Select All", true}}));
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().remove(QLatin1Char('&')).startsWith("Paste"))
            paste = action;
    ASSERT_TRUE(paste);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    ASSERT_TRUE(keyboardBack()) << "the keyboard did not come back to the title after Paste";
    EXPECT_EQ(f.storedTitle().string, "Hello world");
    type("!");
    EXPECT_EQ(f.storedTitle().string, "Hello world!");
    EXPECT_EQ(f.document.history().count(), steps + 1);
    EXPECT_EQ(f.document.history().undoText(), "Edit Title Text");

    menu = rightClick(at(320, 180));
    ASSERT_TRUE(menu) << "no menu on the title the second time";
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(keyboardBack()) << "the keyboard did not come back to the title after Escape";
    type("?");
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(f.storedTitle().string, "Hello world!");
    EXPECT_EQ(f.canvas->editingID(), f.title.id);

    // Away from the title the click ends the typing and opens nothing.
    QTest::mouseClick(f.window.windowHandle(), Qt::RightButton, {}, f.canvas->mapTo(&f.window, at(600, 340)));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(f.canvas->editingID());
    EXPECT_EQ(f.storedTitle().string, "Hello world!");
    QApplication::clipboard()->clear();
}

// Keys typed into a long shadowed title in place, measured by the title
// renderer the application uses: each is in the project at once and the
// editor's box follows the title's drawn rectangle as it grows a line, yet
// nothing is drawn until the editing ends. The preview leaves the title out
// meanwhile, so a drawing would serve only its rectangle, at a cost that
// grows with every line and its shadow.
TEST(CanvasOverlayView, TypingIntoALongShadowedTitleDrawsNothingUntilTheEditingEnds)
{
    CanvasFixture f;
    f.canvas->setTitleRenderer({}, {});
    std::string credits;
    for (int i = 1; i <= 30; ++i)
        credits += (i > 1 ? "\n" : "") + std::string("Credit line ") + std::to_string(i) + "  Jane Q. Doe";
    f.document.edit("Credits", std::nullopt, [&](Project& project) {
        TextOverlay& title = project.texts.editAt(0);
        title.string = credits;
        title.fontSize = 0.02;
        title.shadow = true;
    });
    // As the viewer does: every change of the project refreshes the canvas.
    QObject::connect(&f.document, &ProjectDocument::projectDidChange, f.canvas, &CanvasOverlayView::refresh);
    f.canvas->beginEditingTitle(f.title.id, false);
    TitleTextEditor* editor = f.canvas->textEditor();
    ASSERT_NE(editor, nullptr);

    const std::uint64_t before = TextRenderer::drawingsOnThisThread();
    QTest::keyClicks(editor, " and friends");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "Credit line 31");
    f.canvas->grab();
    EXPECT_EQ(TextRenderer::drawingsOnThisThread() - before, 0u) << "titles drawn while typing";
    EXPECT_EQ(f.storedTitle().string, credits + " and friends\nCredit line 31");

    // One point per pixel: the box is the drawn rectangle itself.
    const auto drawn = TextRenderer::rasterise(f.storedTitle(), std::nullopt, true, 640, 360);
    ASSERT_TRUE(drawn);
    const QRectF box = editor->boxRect().translated(editor->pos());
    EXPECT_NEAR(box.x(), drawn->frame.x, 1e-9);
    EXPECT_NEAR(box.y(), drawn->frame.y, 1e-9);
    EXPECT_NEAR(box.width(), drawn->frame.width, 1e-9);
    EXPECT_NEAR(box.height(), drawn->frame.height, 1e-9);

    // Once the editing ends the canvas draws the title while the picture,
    // which the preview has not drawn again yet, still lacks it.
    CanvasOverlayView::PictureSource stale;
    stale.drawing = [&]() -> std::optional<CanvasOverlayView::PictureDrawing> {
        return CanvasOverlayView::PictureDrawing{LeftOut{{f.title.id}, {}}, false, {}};
    };
    f.canvas->setPictureSource(stale);
    const std::uint64_t ended = TextRenderer::drawingsOnThisThread();
    f.canvas->finishEditing();
    f.canvas->grab();
    EXPECT_GT(TextRenderer::drawingsOnThisThread(), ended);
}

TEST(CanvasOverlayView, OnceItsEditorIsGoneItShowsNothingAndIgnoresClicks)
{
    CanvasFixture f;
    f.editor->setSelection({Selection::overlay(f.overlay.id)});
    ASSERT_TRUE(f.canvas->takesClick({160, 90}));
    f.host.reset();
    EXPECT_EQ(f.canvas->editor(), nullptr);
    EXPECT_FALSE(f.canvas->takesClick({160, 90}));
    const QImage image = f.canvas->grab().toImage();
    EXPECT_EQ(image.pixelColor(80, 45).alpha(), 0) << "no handles without an editor";
    QTest::mouseClick(f.canvas, Qt::LeftButton, {}, at(160, 90));
    f.canvas->beginEditingTitle(f.title.id, true);
    EXPECT_FALSE(f.canvas->editingID());
}

TEST(CanvasOverlayView, RotatedCursorsAreMadeOncePerWholeDegree)
{
    CanvasOverlayView canvas;
    canvas.cornerCursor(true, true, 0);
    canvas.cornerCursor(true, true, 360);
    EXPECT_EQ(canvas.cachedCursorCount(), 0u) << "unturned cursors are not cached";
    canvas.cornerCursor(true, true, 44.5);
    canvas.cornerCursor(true, true, 45);
    canvas.rotateCursor(44.5);
    canvas.rotateCursor(45);
    EXPECT_EQ(canvas.cachedCursorCount(), 2u);
    canvas.rotateCursor(-44.5);
    EXPECT_EQ(canvas.cachedCursorCount(), 3u);
}

} // namespace
} // namespace canvasOverlayViewTests
} // namespace ravelmoss

namespace ravelmoss {
namespace canvasOverlayViewTests {
namespace {

TEST(CanvasOverlayView, TheLiveStillShowsTheMediaFrameUnderTheShownFrame)
{
    // Starting at 100 with source start 20 for 50 frames.
    OverlayClip overlay(UUID::random(), UUID::random(), 20, 50, 100, 1, OverlayFrame::full());
    const std::pair<std::int64_t, std::int64_t> cases[] = {{130, 50}, {90, 20}, {170, 69}, {149, 69}, {100, 20}};
    for (const auto& [shown, source] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(CanvasOverlayView::liveSourceFrame(overlay, true, shown), source);
        EXPECT_EQ(CanvasOverlayView::liveSourceFrame(overlay, false, shown), 0) << "a still has one frame";
    }
}

} // namespace
} // namespace canvasOverlayViewTests
} // namespace ravelmoss
