#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/tests/TimelineTesting.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QPainter>
#include <QTextLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace timelineDrawingTests {
namespace {

using namespace ravelmoss::testing;

struct RGB {
    double r, g, b;
};

// An sRGB colour in 8-bit steps.
RGB rgb8(double r, double g, double b)
{
    return {r * 255, g * 255, b * 255};
}

RGB over(RGB top, double alpha, RGB below)
{
    return {top.r * alpha + below.r * (1 - alpha), top.g * alpha + below.g * (1 - alpha),
            top.b * alpha + below.b * (1 - alpha)};
}

::testing::AssertionResult near(const QImage& image, int x, int y, RGB expected, double tolerance = 4)
{
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - expected.r) <= tolerance && std::abs(c.green() - expected.g) <= tolerance
        && std::abs(c.blue() - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << c.red() << ", " << c.green() << ", "
                                         << c.blue() << " instead of " << expected.r << ", " << expected.g << ", "
                                         << expected.b;
}

int& dumpCount()
{
    static int n = 0;
    return n;
}

QImage render(TimelineView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        view.draw(painter, Rect{0, 0, double(view.width()), double(view.height())});
    }
    if (qEnvironmentVariableIsSet("TIMELINE_DUMP"))
        image.save(qEnvironmentVariable("TIMELINE_DUMP") + QString::number(++dumpCount()) + ".png");
    return image;
}

const RGB background = rgb8(0.19, 0.19, 0.19);
const RGB clipBody = rgb8(0.22, 0.32, 0.5);
const RGB transitionColor = rgb8(0.17, 0.45, 0.78);
const RGB accent = rgb8(1.0, 0.82, 0.2);
const RGB audioColor = rgb8(0.18, 0.5, 0.27);
const RGB waveColor = rgb8(0.5, 0.82, 0.55);

// At 30 fps and 60 points a second (2 pt a frame): clips A 0…60 and B
// 50…140 joined by a 10-frame dissolve; a title 150…210 with a text effect
// over its first second; an effect layer 220…260; an overlay 270…330; two
// audio clips 0…90 (full-scale sound) and 100…190 (half-scale sound).
// Layer row 0 has one text-effect lane: the clip row starts at y 96, the
// transition row at 174 and the audio rows at 204.
Project drawingProject()
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20, "song.m4a");
    MediaItem quiet = audioItem(4, 20, "quiet.m4a");
    project.media.append(song);
    project.media.append(quiet);
    TextOverlay title = TextOverlay::make(idOf(21), 150, 60, "Hello");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 30)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, 220, 40, 0));
    project.overlays.append(overlayOf(61, project.media[0], 270, 60, 0));
    // Voices: music would be ducked under the clips' own sound.
    AudioClip loud = audioClipOf(31, song, 0, 90, 0);
    AudioClip soft = audioClipOf(32, quiet, 100, 90, 0);
    loud.role = soft.role = AudioRole::voice;
    project.audioClips.append(loud);
    project.audioClips.append(soft);
    waveformLevels()[quiet.id] = 0.5f;
    return project;
}

struct DrawingFixture : ::testing::Test {
    DrawingFixture() : editor(drawingProject())
    {
        editor.loadMedia();
        view.setEditor(&editor);
        view.setPointsPerSecond(60);
        view.resize(1000, 300);
        view.resizeToFit();
    }
    FakeEditor editor;
    TimelineView view;
};

TEST_F(DrawingFixture, EveryItemIsDrawnInItsRectangleInItsColour)
{
    const QImage image = render(view);
    EXPECT_TRUE(near(image, 990, 190, background));
    EXPECT_TRUE(near(image, 60, 140, clipBody)) << "clip A";
    EXPECT_TRUE(near(image, 250, 140, clipBody)) << "clip B";
    EXPECT_TRUE(near(image, 40, 162, waveColor)) << "clip A's sound strip, full-scale bars";
    EXPECT_TRUE(near(image, 120, 140, over(transitionColor, 0.35, clipBody))) << "overlap zone over clip A";
    EXPECT_TRUE(near(image, 126, 185, transitionColor)) << "transition capsule";
    EXPECT_TRUE(near(image, 370, 48, rgb8(0.7, 0.5, 0.87))) << "text effect in the lane above its title";
    EXPECT_TRUE(near(image, 428, 72, rgb8(0.55, 0.3, 0.75))) << "title";
    EXPECT_TRUE(near(image, 529, 72, rgb8(0.1, 0.55, 0.5))) << "effect layer";
    EXPECT_TRUE(near(image, 668, 72, rgb8(0.3, 0.3, 0.68))) << "overlay";
    EXPECT_TRUE(near(image, 150, 207, audioColor)) << "audio clip body above its waveform";
    // Full-scale sound fills the 28-pt wave area (y 209…237); half-scale
    // (-6 dB) reaches 87.5 % of it: 12.2 pt either side of y 223.
    EXPECT_TRUE(near(image, 150, 236, waveColor)) << "full-scale waveform bar";
    EXPECT_TRUE(near(image, 360, 236, audioColor)) << "half-scale bar stops short";
    EXPECT_TRUE(near(image, 360, 234, waveColor));
}

// Pictures from the catalog fill the clips' tiles, and overlays keep a veil
// of their colour over theirs; without pictures the bars stay plain.
TEST_F(DrawingFixture, ThumbnailsFillTheTiles)
{
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    editor.thumbnailImage = picture;
    const QImage image = render(view);
    const RGB red{200, 30, 30};
    EXPECT_TRUE(near(image, 60, 140, red)) << "clip A";
    EXPECT_TRUE(near(image, 250, 140, red)) << "clip B";
    EXPECT_TRUE(near(image, 668, 72, over(rgb8(0.3, 0.3, 0.68), 0.35, red))) << "overlay under its veil";
}

TEST_F(DrawingFixture, SelectionOutlinesMissingMediaAndSnapGuide)
{
    editor.selected = {Selection::clip(idOf(12)), Selection::audio(idOf(31))};
    QImage image = render(view);
    EXPECT_TRUE(near(image, 200, 96, accent)) << "3-pt outline on clip B's top edge";
    EXPECT_TRUE(near(image, 60, 205, accent)) << "2.5-pt outline of the audio clip";
    EXPECT_FALSE(near(image, 60, 96, accent)) << "clip A is not selected";

    // A 1-pt line centred on x 616: half of pixel 615 and half of 616.
    view.setSnapGuide(TimelineView::Snap{300, false});
    image = render(view);
    for (int y : {190, 290}) {
        EXPECT_TRUE(near(image, 615, y, over(accent, 0.5, background), 6)) << y;
        EXPECT_TRUE(near(image, 616, y, over(accent, 0.5, background), 6)) << y;
        EXPECT_TRUE(near(image, 614, y, background)) << y;
    }

    // Nothing loaded: clips wear the red wash.
    FakeEditor unloaded(drawingProject());
    TimelineView bare;
    bare.setEditor(&unloaded);
    bare.resize(1000, 300);
    bare.resizeToFit();
    image = render(bare);
    EXPECT_TRUE(near(image, 60, 140, over(rgb8(0.5, 0.15, 0.15), 0.85, clipBody)));
    EXPECT_TRUE(near(image, 150, 207, rgb8(0.5, 0.15, 0.15))) << "an audio clip without media is red";
}

// A clip whose file is there but was refused says so, with the loader's
// refusal, rather than calling the file missing.
TEST(TimelineClipLabels, TellAMissingFileFromOneThatCouldNotBeRead)
{
    Project project(1920, 1080, 30);
    MediaItem whole = videoItem(1, 4, "whole.mov"), cut = videoItem(2, 4, "cut.mov"), gone = videoItem(3, 4, "gone.mov");
    FakeEditor editor(project);
    for (MediaItem* there : {&whole, &cut}) {
        there->path = editor.folder.filePath(QString::fromStdString(there->displayName)).toStdString();
        QFile file(QString::fromStdString(there->path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    project.media = {whole, cut, gone};
    editor.document->setInitialProject(project);
    refusedFiles() = {"cut.mov"};
    MediaCatalog& catalog = editor.document->catalog();
    catalog.load({whole, cut, gone});
    const bool loaded = testing::turnUntil(
        [&] { return !(catalog.isLoading(whole.id) || catalog.isLoading(cut.id) || catalog.isLoading(gone.id)); });
    refusedFiles().clear();
    ASSERT_TRUE(loaded) << "the catalog never finished loading";
    TimelineView view;
    view.setEditor(&editor);
    const struct {
        std::optional<MediaItem> item;
        UUID id;
        const char* label;
    } cases[] = {
        {whole, whole.id, "\u2068whole.mov\u2069"},
        {cut, cut.id, "Unreadable: \u2068" "cut.mov\u2069"},
        {gone, gone.id, "Missing: \u2068gone.mov\u2069"},
        {std::nullopt, idOf(9), "Missing: Missing media"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.clipMediaLabel(c.item, c.id).toStdString(), c.label);
}

// Where each piece of a one-line label is drawn, left to right, laid out as
// QPainter::drawText lays it out in `direction`: the timeline's own painter
// draws left to right, as the widget is laid out; a painter on an image (a
// test's, a grab's) takes the direction from the text itself.
std::vector<double> drawnAt(const QString& label, const QStringList& pieces, Qt::LayoutDirection direction)
{
    QTextLayout layout(label, QApplication::font());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    std::vector<double> x;
    for (const QString& piece : pieces) {
        const qsizetype at = label.indexOf(piece);
        x.push_back(at < 0 ? -1 : std::min(line.cursorToX(int(at)), line.cursorToX(int(at + piece.size()))));
    }
    return x;
}

// A name can't disguise its kind nor move the words beside it: an override
// in it shows as the escape it is, the name reads in its own order, and a
// right-to-left name leaves "Missing: " before it and a badge after it,
// whichever way the painter draws.
TEST(TimelineClipLabels, NamesShowAsTheyAreAndLeaveTheirNeighboursInPlace)
{
    Project project(1920, 1080, 30);
    MediaItem disguised = videoItem(1, 4, "holiday\u202Egpj.exe\x1b[2J\nline2 <b>x<b>.jpg");
    MediaItem hebrew = videoItem(2, 4, "\u05E9\u05DC\u05D5\u05DD 2.mov"), gone = videoItem(3, 4, hebrew.displayName);
    FakeEditor editor(project);
    hebrew.path = editor.folder.filePath(QStringLiteral("there.mov")).toStdString();
    QFile file(QString::fromStdString(hebrew.path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    project.media = {disguised, hebrew, gone};
    editor.document->setInitialProject(project);
    MediaCatalog& catalog = editor.document->catalog();
    catalog.load({hebrew});
    ASSERT_TRUE(testing::turnUntil([&] { return catalog.loaded().contains(hebrew.id); })) << "the movie never loaded";
    TimelineView view;
    view.setEditor(&editor);

    const QString missing = view.clipMediaLabel(disguised, disguised.id);
    EXPECT_EQ(missing.toStdString(), "Missing: \u2068holiday\\u202Egpj.exe\\u001B[2J\\nline2 <b>x<b>.jpg\u2069");
    const QString badged = view.clipMediaLabel(hebrew, hebrew.id) + QStringLiteral(" \u00B7 Isolated"); // as the sound lanes badge it
    const QString notThere = view.clipMediaLabel(gone, gone.id);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::LayoutDirectionAuto}) {
        const char* painter = direction == Qt::LeftToRight ? "the timeline's painter" : "an image's painter";
        const QStringList pieces{"Missing: ", "holiday", "gpj", ".exe", "line2", "<b>x<b>", ".jpg"};
        const std::vector<double> x = drawnAt(missing, pieces, direction);
        for (std::size_t i = 1; i < x.size(); ++i)
            EXPECT_LT(x[i - 1], x[i]) << painter << ": " << pieces[qsizetype(i)].toStdString() << " is drawn before "
                                       << pieces[qsizetype(i - 1)].toStdString() << " in " << missing.toStdString();

        // A right-to-left name reads right to left within its own bounds.
        const std::vector<double> badge =
            drawnAt(badged, {QStringLiteral("\u05E9"), QStringLiteral("2.mov"), QStringLiteral("Isolated")}, direction);
        EXPECT_LT(std::max(badge[0], badge[1]), badge[2])
            << painter << ": the badge is drawn before the name in " << badged.toStdString();
        const std::vector<double> prefix =
            drawnAt(notThere, {QStringLiteral("Missing: "), QStringLiteral("\u05E9"), QStringLiteral("2.mov")}, direction);
        EXPECT_EQ(prefix[0], 0) << painter << ": " << notThere.toStdString();
        EXPECT_GT(std::min(prefix[1], prefix[2]), prefix[0]) << painter;
    }
}

TEST_F(DrawingFixture, RubberBandAndLiftedClipFollowTheMouse)
{
    // A band from empty space: accent at 12 % inside, a 1-pt accent edge.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(900, 100));
    QTest::mouseMove(&view, QPoint(950, 130));
    QImage image = render(view);
    EXPECT_TRUE(near(image, 925, 115, over(accent, 0.12, background)));
    EXPECT_TRUE(near(image, 900, 115, accent, 6));
    QTest::mouseMove(&view, QPoint(903, 103));
    image = render(view);
    EXPECT_TRUE(near(image, 901, 101, background)) << "3 × 3 pt is not drawn";
    QTest::mouseMove(&view, QPoint(904, 101));
    image = render(view);
    EXPECT_FALSE(near(image, 902, 100, background)) << "4 pt wide is";
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(904, 101));

    // Clip B (x 127…295) lifted by its body follows the mouse 12 pt higher.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 140));
    QTest::mouseMove(&view, QPoint(260, 140));
    QTest::mouseMove(&view, QPoint(600, 140));
    image = render(view);
    EXPECT_TRUE(near(image, 620, 120, clipBody)) << "lifted clip at x 477…645, y 84…156";
    EXPECT_TRUE(near(image, 620, 86, clipBody)) << "above the clip row";
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 140));
}

TEST_F(DrawingFixture, PlayheadStandsAtItsFrame)
{
    editor.playheadFrame = 45; // x = 106
    view.updatePlayhead(false);
    EXPECT_EQ(view.playheadView()->geometry(), QRect(100, 0, 12, view.height()));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    const QColor line = image.pixelColor(106, 190);
    EXPECT_GT(line.red(), 180);
    EXPECT_LT(line.blue(), 110);
    EXPECT_TRUE(near(image, 103, 190, background)) << "the line is 1.5 pt wide";
    // Its head: a 12-pt triangle at the top.
    EXPECT_TRUE(near(image, 106, 2, accent, 30));
    EXPECT_FALSE(near(image, 101, 8, accent, 30));

    editor.playheadFrame = 0;
    view.updatePlayhead(false);
    EXPECT_EQ(view.playheadView()->geometry().x(), 10);
}

TEST_F(DrawingFixture, RulerTicksDimPastTheEnd)
{
    // 60 pps at 30 fps: majors every 60 frames (120 pt), mids every 30.
    const QImage image = render(view);
    auto brightness = [&](int x, int y) { return image.pixelColor(x, y).red(); };
    const int majorTick = brightness(136, 12); // frame 60
    const int between = brightness(140, 12);
    EXPECT_GT(majorTick - between, 40);
    // The movie ends at frame 330 (x 676): the major tick at 360 (x 736) is
    // drawn at half strength over the shade beyond the end.
    const int pastEnd = brightness(736, 12);
    EXPECT_GT(pastEnd - brightness(740, 12), 10);
    EXPECT_LT(pastEnd, majorTick - 20);
    // A mid tick (frame 90) is 8 pt tall at the bottom of the ruler.
    EXPECT_GT(brightness(196, 24) - brightness(200, 24), 30);
    EXPECT_LT(std::abs(brightness(196, 14) - brightness(200, 14)), 6);
}

TEST_F(DrawingFixture, RulerIsLighterAtTheTop)
{
    // Between ticks, inside the movie (x 150), under the top line and above
    // the bottom line: white 0.27 at y 0 fading to 0.22 at y 28.
    const QImage image = render(view);
    const double top = 0.27 - 0.05 * 2.5 / 28, bottom = 0.27 - 0.05 * 25.5 / 28;
    EXPECT_TRUE(near(image, 150, 2, rgb8(top, top, top), 2.5));
    EXPECT_TRUE(near(image, 150, 25, rgb8(bottom, bottom, bottom), 2.5));
    EXPECT_GT(image.pixelColor(150, 2).red(), image.pixelColor(150, 25).red() + 8);
}

TEST(TimelineDrawing, EmptyProjectShowsItsHint)
{
    FakeEditor editor(Project(1920, 1080, 30));
    TimelineView view;
    view.setEditor(&editor);
    view.resize(1000, 300);
    view.resizeToFit();
    const QImage image = render(view);
    // The hint's text lies in the middle of the dashed box over the clip row (72…144).
    int lit = 0;
    for (int y = 96; y < 120; ++y)
        for (int x = 36; x < 600; ++x)
            lit += image.pixelColor(x, y).red() > 110;
    EXPECT_GT(lit, 300) << "the text is drawn";
    // The box's top edge is dashed 6 on, 4 off.
    int on = 0;
    for (int x = 40; x < 940; ++x)
        on += std::max(image.pixelColor(x, 71).red(), image.pixelColor(x, 72).red()) > 60;
    EXPECT_NEAR(on / 900.0, 0.6, 0.1);
    EXPECT_TRUE(near(image, 500, 160, background)) << "nothing in the transition row";
}

// Qt counts dash lengths in pen widths: a 2-pt ghost outline dashed 5 on, 3
// off must show runs of 5 and 3 points, not 10 and 6.
TEST_F(DrawingFixture, GhostOutlinesAreDashedInPoints)
{
    TimelineView::DropIndicator ghost;
    ghost.kind = TimelineView::DropIndicator::Kind::title;
    ghost.start = 400; // x 816…936
    ghost.duration = 60;
    ghost.row = 0;
    view.setDropIndicator(ghost);
    view.stopSlideAnimation();
    const QImage image = render(view);
    std::vector<int> onRuns, offRuns;
    bool state = false;
    int run = 0;
    for (int x = 826; x < 926; ++x) {
        const QColor c = image.pixelColor(x, 60);
        const bool lit = c.red() > 165 && c.blue() < 120;
        if (lit != state && run > 0) {
            (state ? onRuns : offRuns).push_back(run);
            run = 0;
        }
        state = lit;
        ++run;
    }
    ASSERT_GE(onRuns.size(), 8u);
    ASSERT_GE(offRuns.size(), 8u);
    for (std::size_t i = 1; i + 1 < onRuns.size(); ++i)
        EXPECT_NEAR(onRuns[i], 5, 1) << "run " << i;
    for (std::size_t i = 1; i + 1 < offRuns.size(); ++i)
        EXPECT_NEAR(offRuns[i], 3, 1) << "gap " << i;
}

// A transition dragged over a cut without one: at 30 fps and 60 points a
// second it would get half a second, so a 30-pt zone centred on the cut (x
// 616) tints the clip row, joined by two lines to a 30-pt dashed chip.
TEST(TimelineDrawing, TransitionDropPreviewMarksTheCut)
{
    Project project(1920, 1080, 30);
    MediaItem media = videoItem(1, 20);
    media.hasAudio = false;
    project.media.append(media);
    project.clips.append(clipOf(11, media, 300));
    project.clips.append(clipOf(12, media, 300));
    FakeEditor editor(project);
    editor.loadMedia();
    TimelineView view;
    view.setEditor(&editor);
    view.resize(1400, 300);
    view.resizeToFit();
    TimelineView::DropIndicator drop;
    drop.kind = TimelineView::DropIndicator::Kind::transition;
    drop.index = 0;
    drop.transitionKind = TransitionKind::crossDissolve;
    view.setDropIndicator(drop);
    view.stopSlideAnimation();
    EXPECT_EQ(view.droppedTransitionLength(0), 15);
    QImage image = render(view);
    EXPECT_TRUE(near(image, 610, 112, over(accent, 0.28, clipBody))) << "zone over clip A";
    EXPECT_TRUE(near(image, 596, 112, clipBody)) << "clip A outside the zone";
    EXPECT_TRUE(near(image, 601, 146, accent)) << "left line down to the chip";
    EXPECT_TRUE(near(image, 630, 146, accent)) << "right line";
    EXPECT_TRUE(near(image, 616, 161, over(accent, 0.25, background))) << "chip";
    EXPECT_TRUE(near(image, 598, 161, background)) << "the chip is 30 pt wide";

    // Over the cut after the last clip nothing is drawn.
    drop.index = 1;
    view.setDropIndicator(drop);
    view.stopSlideAnimation();
    image = render(view);
    EXPECT_TRUE(near(image, 1216, 161, background));
    EXPECT_TRUE(near(image, 616, 161, background));
}

// Values the model never makes (no frame rate, rows below 0, empty and
// inverted spans, a transition longer than its clips) must not bring the
// timeline down: it lays out, hit-tests and draws them all.
TEST(TimelineDrawing, OddProjectsStaySafe)
{
    Project project = twoClipProject();
    project.frameRate = 0;
    project.clips.edit()[0].transitionOut->duration = 10000;
    project.clips.edit()[1].duration = 0;
    TextOverlay title = TextOverlay::make(idOf(21), 50, -20, "inverted");
    title.row = -3;
    title.effects = std::vector<TextEffect>{effectOf(41, 80, -5)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, -40, 0, -1));
    MediaItem song = audioItem(3, 0);
    project.media.append(song);
    project.audioClips.append(audioClipOf(31, song, -10, 0, -2));
    project.overlays.append(overlayOf(61, song, 5, 10, 9));
    FakeEditor editor(project);
    editor.loadMedia();
    TimelineView view;
    view.setEditor(&editor);
    view.resize(600, 300);
    view.resizeToFit();
    TimelineLayout layout(project, 60);
    for (int y = 0; y < 320; y += 3)
        for (int x = -20; x < 700; x += 7)
            (void)layout.hit({double(x), double(y)});
    (void)layout.selections({-100, -100, 2000, 2000});
    // Only the first 600 points: at one frame a second the view is very wide.
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view.draw(painter, Rect{0, 0, 600, 300});
    }
    EXPECT_EQ(image.pixelColor(590, 290).alpha(), 255) << "the pass drew its background";
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 100));
    QTest::mouseMove(&view, QPoint(80, 120));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(80, 120));
    EXPECT_EQ(view.mode().kind, TimelineView::DragMode::Kind::none);
}

TEST(TimelineDrawing, LabelsAndBadgeTexts)
{
    struct Case {
        std::int64_t frames, fps;
        const char* text;
    };
    for (Case c : {Case{15, 30, "0.5s"}, Case{30, 30, "1s"}, Case{20, 30, "0.67s"}, Case{300, 30, "10s"},
                   Case{0, 30, "0s"}, Case{12, 24, "0.5s"}})
        EXPECT_EQ(TimelineView::transitionDurationText(c.frames, c.fps).toStdString(), c.text);

    QLocale::setDefault(QLocale::c());
    struct Speed {
        double speed;
        const char* text;
    };
    for (Speed s : {Speed{2, "2\u00D7"}, Speed{1.5, "1.5\u00D7"}, Speed{20, "20\u00D7"}, Speed{0.5, "50 %"},
                    Speed{0.1, "10 %"}})
        EXPECT_EQ(TimelineView::speedBadgeText(s.speed).toStdString(), s.text);
}

} // namespace
} // namespace timelineDrawingTests
} // namespace ravelmoss
