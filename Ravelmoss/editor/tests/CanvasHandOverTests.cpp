// The canvas over the viewer and the preview under it hand a title to one
// another: the canvas draws a title itself (typed into, dragged) exactly
// while the picture on screen lacks it, so that in every repaint of the
// window the title shows once, never twice and never not at all, however
// long the preview takes to draw it again; where no canvas lies over the
// picture (the full-screen preview), nothing is left out of it.

#include "EditorFixtures.h"
#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/LeftOut.h"
#include "Ravelmoss/editor/Selection.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "platform/av/testing/HLGMovie.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/model/TextEffect.h"
#include "core/model/TextOverlay.h"
#include "platform/av/Player.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace {

// A preview whose pictures come late, as on a slow machine or for a heavy
// frame: each request reaches the engine `delay` milliseconds after the
// first of those waiting was made, the newest of them taken.
class LatePreview : public EnginePreview {
public:
    explicit LatePreview(int delay) : EnginePreview(PreviewEngine::Options{false, 4}), delay_(delay)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (waiting_)
                EnginePreview::update(waiting_->project, waiting_->sources, waiting_->leftOut);
            waiting_.reset();
        });
    }

    void update(const Project& project, const MediaSources& sources, const LeftOut& leftOut) override
    {
        if (delay_ <= 0)
            return EnginePreview::update(project, sources, leftOut);
        waiting_ = Request{project, sources, leftOut};
        if (!timer_.isActive())
            timer_.start(delay_);
    }

private:
    struct Request {
        Project project;
        MediaSources sources;
        LeftOut leftOut;
    };
    int delay_ = 0;
    QTimer timer_;
    std::optional<Request> waiting_;
};

// What the window shows of a title in a black box at 40 % over white: a
// pixel of the box drawn once is grey 203 (60 % of white's light), drawn
// twice 162 (36 %).
struct Seen {
    int once = 0;
    int twice = 0;
};

Seen seenOf(const QImage& shot, const QRect& movie)
{
    Seen seen;
    for (int y = std::max(movie.top(), 0); y <= std::min(movie.bottom(), shot.height() - 1); ++y)
        for (int x = std::max(movie.left(), 0); x <= std::min(movie.right(), shot.width() - 1); ++x) {
            const QRgb p = shot.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (std::abs(r - g) > 3 || std::abs(g - b) > 3)
                continue;
            seen.once += std::abs(g - 203) <= 5;
            seen.twice += std::abs(g - 162) <= 6;
        }
    return seen;
}

// Every repaint of the window as it reaches the screen: the window's
// repaint is let run, and what it left on screen is looked at. Widgets ask
// their window to repaint with an update request, on the window itself or
// on its platform window.
class Repaints : public QObject {
public:
    Repaints(QWidget* window, std::function<void(const QImage&)> look) : window_(window), look_(std::move(look))
    {
        watch(true);
    }
    ~Repaints() override { watch(false); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        watch(false);
        QCoreApplication::sendEvent(watched, event);
        watch(true);
        ++count_;
        look_(window_->screen()->grabWindow(window_->winId()).toImage());
        return true;
    }

private:
    void watch(bool on)
    {
        for (QObject* watched : {static_cast<QObject*>(window_), static_cast<QObject*>(window_->windowHandle())})
            if (on)
                watched->installEventFilter(this);
            else
                watched->removeEventFilter(this);
    }

    QWidget* window_;
    std::function<void(const QImage&)> look_;
    int count_ = 0;
};

struct HandOverWindow {
    ProjectDocument document;
    QMainWindow window;
    std::unique_ptr<EditorWindowController> editor;
    TextOverlay title;

    // A title in a black box at 40 % over the project's white background.
    explicit HandOverWindow(int delay) : HandOverWindow(delay, whiteProject(), RGBAColor{0, 0, 0, 0.4}) {}

    static Project whiteProject()
    {
        Project project(320, 180, 30);
        project.backgroundColor = RGBAColor::white();
        return project;
    }

    // `shape` changes the title before the window opens.
    HandOverWindow(int delay, Project project, RGBAColor box, const std::function<void(TextOverlay&)>& shape = {})
    {
        title = TextOverlay::make(UUID::random(), 0, 90, "Hand over");
        title.fadeIn = title.fadeOut = 0;
        title.fontSize = 0.12;
        title.shadow = false;
        title.backgroundColor = box;
        if (shape)
            shape(title);
        project.texts.append(title);
        document.setInitialProject(project);
        if (project.media.size() > 0) {
            std::vector<MediaItem> media(project.media.begin(), project.media.end());
            document.catalog().load(media);
            EXPECT_TRUE(testing::turnUntil([&] { return document.catalog().loaded().size() == media.size(); }))
                << "the movie loads";
        }
        window.resize(1000, 700);
        editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<LatePreview>(delay));
        editor->setUp();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~HandOverWindow()
    {
        editor->tearDown();
        delete window.takeCentralWidget();
        editor.reset();
    }

    ViewerViewController& viewer() { return *editor->viewer(); }
    CanvasOverlayView& canvas() { return *viewer().canvas(); }
    PreviewEngine& engine() { return static_cast<EnginePreview&>(editor->preview()).engine(); }
    // Whether the picture on screen was drawn without the title, or with it.
    bool pictureLacksTitle() { return pictureHas(title.id) == false; }
    bool pictureHoldsTitle() { return pictureHas(title.id) == true; }
    std::optional<bool> pictureHas(const UUID& id)
    {
        const PreviewEngine::Drawn* drawn = engine().drawn(viewer().playerView()->frameDrawnWith());
        if (!drawn)
            return std::nullopt;
        return drawn->titles.has(id);
    }
    QRect movieInWindow()
    {
        PlayerView* player = viewer().playerView();
        const Rect movie = player->movieRect();
        return QRect(player->mapTo(&window, QPoint(int(movie.x), int(movie.y))), QSize(int(movie.width), int(movie.height)))
            .adjusted(1, 1, -1, -1);
    }
    Seen seenNow() { return seenOf(window.screen()->grabWindow(window.winId()).toImage(), movieInWindow()); }
    QPoint titleCentre()
    {
        const Project& project = document.project();
        const Rect frame = canvas().geometry().titleFrame(project.texts[*project.textIndex(title.id)]);
        return QPoint(int(frame.midX()), int(frame.midY()));
    }
    // Turns of the event loop for `milliseconds`, however many repaints
    // they hold.
    static void runFor(int milliseconds)
    {
        QElapsedTimer ran;
        ran.start();
        while (ran.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

// The title's box at rest, drawn by the preview alone: how much of the
// window it covers, once settled.
int boxAtRest(HandOverWindow& f)
{
    EXPECT_TRUE(testing::turnUntil([&] { return f.pictureHoldsTitle() && f.canvas().drawnTitles().empty(); }))
        << "the preview never drew the title";
    HandOverWindow::runFor(200);
    return f.seenNow().once;
}

// Every repaint from `act` until `settled`, and a while after: the title
// shows once in each.
void expectShownOnceThroughout(HandOverWindow& f, int box, const char* what, const std::function<void()>& act,
                               const std::function<bool()>& settled)
{
    SCOPED_TRACE(what);
    struct Wrong {
        int repaint;
        Seen seen;
    };
    std::vector<Wrong> wrong;
    Repaints repaints(&f.window, [&](const QImage& shot) {
        const Seen seen = seenOf(shot, f.movieInWindow());
        // A copy of the box is a tenth larger or smaller at most, where
        // the canvas draws the project's pixels enlarged to the viewer's.
        if (seen.twice > box / 20 || std::abs(seen.once - box) > box / 10) {
            wrong.push_back({int(wrong.size()), seen});
        }
    });
    act();
    EXPECT_TRUE(testing::turnUntil(settled)) << "the hand-over never ended";
    HandOverWindow::runFor(150);
    EXPECT_EQ(f.canvas().holdsPictures(), f.canvas().editingID().has_value())
        << "pictures kept where the canvas draws no title";
    EXPECT_GT(repaints.count(), 1) << "nothing was repainted";
    for (const Wrong& w : wrong)
        ADD_FAILURE() << "a repaint shows " << w.seen.once << " pixels of the box drawn once (" << box
                      << " at rest) and " << w.seen.twice << " drawn twice";
}

TEST(CanvasHandOver, ATitleShowsOnceInEveryRepaintAsItsTypingBeginsAndEndsAndAsItIsDraggedAndLetGo)
{
    struct Case {
        const char* name;
        int delay;
    };
    for (const Case c : {Case{"a quick preview", 0}, Case{"a slow preview", 700}}) {
        SCOPED_TRACE(c.name);
        HandOverWindow f(c.delay);
        // Selected, as a drag leaves it: the inspector's row above the
        // viewer stays where it is throughout.
        f.editor->setSelection({Selection::text(f.title.id)});
        const int box = boxAtRest(f);
        ASSERT_GT(box, 1000) << "the box is too small to tell";

        expectShownOnceThroughout(
            f, box, "a typing begins", [&] { f.canvas().beginEditingTitle(f.title.id, false); },
            [&] { return f.pictureLacksTitle() && f.canvas().textEditor() && f.canvas().textEditor()->laysTitle(); });
        ASSERT_EQ(f.canvas().editingID(), f.title.id);

        expectShownOnceThroughout(
            f, box, "Escape ends it", [&] { QTest::keyClick(f.canvas().textEditor(), Qt::Key_Escape); },
            [&] { return !f.canvas().editingID() && f.pictureHoldsTitle() && f.canvas().drawnTitles().empty(); });

        expectShownOnceThroughout(
            f, box, "a drag let go",
            [&] {
                QPoint at = f.titleCentre();
                QTest::mousePress(&f.canvas(), Qt::LeftButton, {}, at);
                for (int step = 0; step < 12; ++step) {
                    at += QPoint(6, 2);
                    QTest::mouseMove(&f.canvas(), at);
                    HandOverWindow::runFor(40);
                }
                QTest::mouseRelease(&f.canvas(), Qt::LeftButton, {}, at);
            },
            [&] { return f.pictureHoldsTitle() && f.canvas().drawnTitles().empty(); });
        EXPECT_GT(f.document.project().texts[0].centerX, 0.6) << "the drag moved the title";
    }
}

// The full-screen preview shows the viewer's player with no canvas over it:
// a title posed at the start of its selected move, half faded in there,
// which the viewer leaves out for its canvas to draw whole, shows in the
// full-screen preview as the export shows it; once that closes the viewer
// leaves it out for its canvas again.
TEST(CanvasHandOver, TheFullScreenPreviewShowsAPosedTitleAsTheExportDoes)
{
    TextEffect move = TextEffect::make(UUID::random(), TextEffectKind::move, 0, 10, 0);
    move.move = TitleMove{0.75, 0.5, Easing::linear};
    HandOverWindow f(0, HandOverWindow::whiteProject(), RGBAColor{0, 0, 0, 1}, [&](TextOverlay& title) {
        title.fadeIn = 1; // half seen on its first frame, where the move starts
        title.effects = std::vector{move};
    });
    // The box's pixels in the picture a player view shows, once the preview
    // has drawn it with the title left out or not, as `lacks` says.
    const auto boxSeen = [&](PlayerView* view, bool lacks) -> std::optional<int> {
        const bool drawn = testing::turnUntil([&] {
            const PreviewEngine::Drawn* record = f.engine().drawn(view->frameDrawnWith());
            return record && record->titles.has(f.title.id) != lacks && !f.engine().isBuilding() &&
                   !f.engine().isSeeking();
        });
        if (!drawn)
            return std::nullopt;
        const QImage frame = view->frame().convertToFormat(QImage::Format_RGB32);
        int seen = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                seen += qGreen(frame.pixel(x, y)) < 235;
        return seen;
    };
    PlayerView* viewer = f.viewer().playerView();

    f.editor->setSelection({Selection::text(f.title.id)});
    const std::optional<int> atRest = boxSeen(viewer, false);
    ASSERT_TRUE(atRest) << "the preview never drew the title";
    ASSERT_GT(*atRest, 1000) << "the box is too small to tell";

    f.editor->setSelection({Selection::textEffect(move.id)});
    ASSERT_TRUE(boxSeen(viewer, true)) << "the viewer never left the posed title to its canvas";

    f.editor->toggleFullScreenPreview();
    ASSERT_TRUE(f.editor->fullScreenPreview());
    const std::optional<int> fullScreen = boxSeen(f.editor->fullScreenPreview()->playerView(), false);
    EXPECT_TRUE(fullScreen) << "the full-screen preview never showed the posed title";
    if (fullScreen) {
        EXPECT_NEAR(*fullScreen, *atRest, *atRest / 50);
    }

    f.editor->fullScreenPreview()->close();
    ASSERT_TRUE(testing::turnUntil([&] { return !f.editor->fullScreenPreview(); })) << "the window never closed";
    EXPECT_TRUE(boxSeen(viewer, true)) << "the viewer's canvas was not given the posed title back";
}

// While the preview's builds fail, the picture on screen is an older
// project's, drawn with the title in it: a typing laid nothing over it,
// and no letter typed was seen. The typing view lays the title over what is
// shown all the same.
TEST(CanvasHandOver, ATitleTypedWhileThePreviewCannotDrawIsLaidOverThePicture)
{
    HandOverWindow f(0);
    f.editor->setSelection({Selection::text(f.title.id)});
    boxAtRest(f);
    Project broken = f.document.project();
    broken.width = 8193;
    f.document.replaceProject(broken, QStringLiteral("Widen"));
    ASSERT_TRUE(testing::turnUntil([&] { return f.engine().buildFailure().has_value(); }))
        << "the build never failed";
    ASSERT_TRUE(f.pictureHoldsTitle()) << "the older picture, with the title, is no longer shown";

    f.canvas().beginEditingTitle(f.title.id, false);
    ASSERT_TRUE(f.canvas().textEditor());
    QTest::keyClicks(f.canvas().textEditor(), "!");
    EXPECT_TRUE(testing::turnUntil([&] { return f.canvas().textEditor() && f.canvas().textEditor()->laysTitle(); }))
        << "the typing view never laid the title over the picture";
    EXPECT_EQ(f.document.project().texts[0].string, "Hand over!");
}

// A title just added is in no picture the preview has drawn yet: the
// canvas draws it until the preview does, and typed into at once, as a new
// title is, the typing view lays it over the picture, so that what is
// typed is seen before a slow preview catches up.
TEST(CanvasHandOver, ATitleJustAddedIsDrawnAndTypedOverAPictureThatLacksIt)
{
    HandOverWindow f(700);
    boxAtRest(f);
    const struct Case {
        const char* name;
        bool typed;
    } cases[] = {{"added", false}, {"added and typed into", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOverlay added = TextOverlay::make(UUID::random(), 0, 90, "New");
        added.centerY = 0.2;
        added.row = 1;
        Project project = f.document.project();
        project.texts.append(added);
        f.document.replaceProject(project, QStringLiteral("Add Title"));
        f.editor->setSelection({Selection::text(added.id)});
        if (c.typed)
            f.canvas().beginEditingTitle(added.id, false);
        // No turn of the event loop yet: the picture on screen is older.
        ASSERT_EQ(f.pictureHas(added.id), false) << "the preview drew the new title already";
        if (c.typed) {
            ASSERT_TRUE(f.canvas().textEditor());
            EXPECT_TRUE(f.canvas().textEditor()->laysTitle()) << "the typing view shows nothing of the title";
            QTest::keyClick(f.canvas().textEditor(), Qt::Key_Escape);
        } else {
            EXPECT_EQ(f.canvas().drawnTitles(), std::vector<UUID>{added.id}) << "the canvas leaves the title out";
        }
        EXPECT_TRUE(testing::turnUntil([&] {
            return f.pictureHas(added.id) == true && !f.canvas().editingID() && f.canvas().drawnTitles().empty();
        })) << "the preview never took the new title over";
    }
}

// A title typed over an HDR movie's highlight, in a see-through box: where
// the preview shows the highlight at its white, whatever light lies beyond
// it, the typing view lays the box on the light the movie has there, and
// shows the tones the preview draws the title in once the typing ends.
TEST(CanvasHandOver, ATitleTypedOverAnHDRHighlightShowsInTheTonesThePreviewDrawsItIn)
{
    // Highlights the preview shows at its white: light 2.0 (an HLG signal of
    // 0.8826), and the HLG peak, 3.77, under which the box shows white too.
    struct Case {
        const char* name;
        float signal;
    };
    for (const Case c : {Case{"light 2.0", 0.8826f}, Case{"the HLG peak", 1.0f}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = av::fixtures::temporaryFolder();
        struct Removed {
            std::string path;
            ~Removed() { std::filesystem::remove_all(path); }
        } removed{folder};
        const std::string path = folder + "/highlight.mov";
        ASSERT_EQ(av::testing::writeHLGMovie(path, 320, 180, 30,
                                               [&](int, int) { return std::array<float, 3>{c.signal, c.signal, c.signal}; }),
                  "");
        Project project(320, 180, 30);
        project.dynamicRange = DynamicRange::hdr;
        MediaItem movie = testing::mediaItem(MediaKind::video, 1, false, "highlight.mov");
        movie.path = path;
        movie.pixelWidth = 320;
        movie.pixelHeight = 180;
        movie.isHDR = true;
        project.media.append(movie);
        project.insertClip(movie, 0);
        HandOverWindow f(0, project, RGBAColor{0, 0, 0, 0.55});
        f.editor->setSelection({Selection::text(f.title.id)});
        boxAtRest(f);

        // Inside the box, left of the letters.
        const QPoint probe = [&] {
            const Project& now = f.document.project();
            const Rect frame = f.canvas().geometry().titleFrame(now.texts[*now.textIndex(f.title.id)]);
            return f.canvas().mapTo(&f.window, QPoint(int(frame.x + 4), int(frame.midY())));
        }();
        const auto shown = [&] { return f.window.screen()->grabWindow(f.window.winId()).toImage().pixel(probe); };
        const QRgb drawn = shown();

        f.canvas().beginEditingTitle(f.title.id, false);
        ASSERT_TRUE(testing::turnUntil(
            [&] {
                TitleTextEditor* typing = f.canvas().textEditor();
                return typing && typing->laysTitle() && typing->picture().hasLight();
            }))
            << "the typing view never had the movie's light";
        // Drawn for what the typing view reaches, not the whole movie.
        {
            TitleTextEditor* typing = f.canvas().textEditor();
            const double ratio = typing->devicePixelRatioF();
            const QRect reach(QPoint(int(std::floor(typing->x() * ratio)), int(std::floor(typing->y() * ratio))),
                              QPoint(int(std::ceil((typing->x() + typing->width()) * ratio)),
                                     int(std::ceil((typing->y() + typing->height()) * ratio))));
            const QRect read = typing->picture().lightPixels();
            EXPECT_TRUE(reach.adjusted(-2, -2, 2, 2).contains(read))
                << "the light read reaches (" << read.x() << ", " << read.y() << ", " << read.width() << " x "
                << read.height() << ") beyond the typing view's (" << reach.x() << ", " << reach.y() << ", "
                << reach.width() << " x " << reach.height() << ")";
        }
        HandOverWindow::runFor(100);
        const QRgb typed = shown();
        const auto codes = [](QRgb a, QRgb b) {
            return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        };
        EXPECT_LE(codes(typed, drawn), 3) << "typed " << QColor(typed).name().toStdString() << ", drawn by the preview "
                                          << QColor(drawn).name().toStdString();
    }
}

} // namespace
} // namespace ravelmoss
