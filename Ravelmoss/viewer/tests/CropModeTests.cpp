// Crop mode: when it is on, what it shows and edits (an upright source size
// for a picture stored turned a quarter), and a gesture's crop committed as
// one undo step.

#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/CropOverlayView.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/viewer/CropMode.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "core/media/MediaImporter.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace cropModeTests {
namespace {

namespace fx = av::fixtures;

// A 1080 × 1920 project of one fill clip (frames 0–59) of a 64 × 36 movie,
// or of one stored turned a quarter (shown 36 × 64), and one overlay.
struct CropCase : ::testing::Test {
    // A viewer's editor on the document, at the state's frame and crop mode.
    ViewerViewController::Editor viewerEditor()
    {
        ViewerViewController::Editor e;
        auto transport = std::make_shared<ScriptedTransport>();
        e.transport = transport;
        transport->script.project = [this] { return document.project(); };
        transport->script.shownFrame = [this] { return state.frame; };
        e.document = &document;
        e.loadedMedia = catalog();
        e.cropState = [this] { return state; };
        return e;
    }
    void make(bool turned)
    {
        fx::Movie movie;
        movie.frameCount = 60;
        if (turned)
            movie.transform = std::array<int, 4>{0, 1, -1, 0};
        path = folder.file(turned ? "turned.mov" : "flat.mov");
        ASSERT_EQ(fx::write(path, movie), "");
        item.id = UUID::random();
        item.path = path;
        item.pixelWidth = 64; // as stored
        item.pixelHeight = 36;
        item.duration = 2;
        auto opened = MediaImporter::load(path, item.id);
        ASSERT_TRUE(opened.ok());
        loaded = *opened;
        Project project(1080, 1920, 30);
        project.media.append(item);
        clip = Clip(UUID::random(), item.id, 0, 60);
        clip.fit = FitMode::fill;
        project.clips.append(clip);
        overlay = OverlayClip(UUID::random(), item.id, 10, 20, 5, 0, OverlayFrame{0.5, 0.5, 0.3});
        project.overlays.append(overlay);
        document.setInitialProject(project);
    }
    std::function<LoadedMediaRef(const UUID&)> catalog()
    {
        return [this](const UUID& id) { return id == item.id ? loaded : nullptr; };
    }

    av::testing::TemporaryFolder folder;
    std::string path;
    MediaItem item;
    LoadedMediaRef loaded;
    Clip clip;
    OverlayClip overlay;
    ProjectDocument document;
    CropMode::State state;
};

TEST_F(CropCase, IsOnOnlyForOnePausedItemUnderTheFrameWithTheCropTool)
{
    make(false);
    const Project& project = document.project();
    state.single = Selection::clip(clip.id);
    state.clipToolIsCrop = true;
    state.frame = 12;
    auto target = CropMode::target(project, state, catalog());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->sourceSize, (Size{64, 36}));
    EXPECT_EQ(target->sourceFrame, 12);
    EXPECT_TRUE(target->keepsShape);
    // The default crop: the centred largest rectangle of the canvas's shape.
    const double width = (1080.0 / 1920) / (64.0 / 36);
    EXPECT_NEAR(target->crop.width, width, 1e-9);
    EXPECT_NEAR(target->crop.height, 1, 1e-9);
    EXPECT_NEAR(target->crop.x, (1 - width) / 2, 1e-9);

    struct Case {
        const char* what;
        std::function<void(CropMode::State&)> change;
    };
    const Case off[] = {
        {"playing", [](CropMode::State& s) { s.paused = false; }},
        {"another tool", [](CropMode::State& s) { s.clipToolIsCrop = false; }},
        {"frame past the clip", [](CropMode::State& s) { s.frame = 60; }},
        {"nothing selected", [](CropMode::State& s) { s.single.reset(); }},
        {"a title selected", [](CropMode::State& s) { s.single = Selection::text(UUID::random()); }},
    };
    for (const Case& c : off) {
        CropMode::State changed = state;
        c.change(changed);
        EXPECT_FALSE(CropMode::target(project, changed, catalog())) << c.what;
    }
    // A clip in fit mode is never cropped on the canvas.
    Project fitting = project;
    fitting.clips.editAt(0).fit = FitMode::fit;
    EXPECT_FALSE(CropMode::target(fitting, state, catalog()));

    // An overlay: free shape, its own frame, the whole picture by default.
    CropMode::State overlayState;
    overlayState.single = Selection::overlay(overlay.id);
    overlayState.overlayToolIsCrop = true;
    overlayState.frame = 8;
    auto onOverlay = CropMode::target(project, overlayState, catalog());
    ASSERT_TRUE(onOverlay);
    EXPECT_FALSE(onOverlay->keepsShape);
    EXPECT_EQ(onOverlay->crop, (CropRect{0, 0, 1, 1}));
    EXPECT_EQ(onOverlay->sourceFrame, 10 + 8 - 5);
}

TEST_F(CropCase, APictureStoredTurnedIsCroppedUpright)
{
    make(true);
    state.single = Selection::clip(clip.id);
    state.clipToolIsCrop = true;
    auto target = CropMode::target(document.project(), state, catalog());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->sourceSize, (Size{36, 64}));
    // A portrait source under a portrait canvas: the full width, a shorter height.
    const double height = (36.0 / 64) / (1080.0 / 1920);
    EXPECT_NEAR(target->crop.width, 1, 1e-9);
    EXPECT_NEAR(target->crop.height, height, 1e-9);
}

TEST_F(CropCase, TheViewerShowsTheSourceAndCommitsEachGestureAsOneUndoStep)
{
    make(false);
    ViewerViewController::Editor e = viewerEditor();
    ViewerViewController viewer(e);
    std::vector<std::optional<CropTarget>> configured;
    viewer.onCropTargetChanged = [&](const std::optional<CropTarget>& t) { configured.push_back(t); };

    state.single = Selection::clip(clip.id);
    state.clipToolIsCrop = true;
    state.frame = 20;
    viewer.updateOverlays();
    ASSERT_TRUE(viewer.cropTarget());
    ASSERT_EQ(configured.size(), 1u);
    // The crop frame stands in for the canvas, over the whole 64 × 36 source.
    EXPECT_TRUE(viewer.cropOverlay()->isVisibleTo(&viewer));
    EXPECT_FALSE(viewer.canvas()->isVisibleTo(&viewer));
    EXPECT_EQ(viewer.cropOverlay()->sourceSize(), (Size{64, 36}));
    EXPECT_TRUE(viewer.cropOverlay()->keepsShape());
    EXPECT_EQ(viewer.cropOverlay()->crop(), viewer.cropTarget()->crop);
    EXPECT_EQ(viewer.playerView()->stillAspect(), (Size{64, 36}));
    EXPECT_TRUE(viewer.playerView()->isShowingStill());
    EXPECT_FALSE(viewer.playerView()->isMovieVisible());

    const CropRect drawn{0.1, 0.2, 0.3, 0.4};
    viewer.commitCrop(drawn);
    EXPECT_EQ(document.history().count(), 1);
    EXPECT_EQ(document.history().undoText(), "Crop Clip");
    EXPECT_EQ(document.project().clips[0].crop, drawn);
    viewer.commitCrop(drawn); // the same crop again: no step
    EXPECT_EQ(document.history().count(), 1);

    // The overlay: a whole-picture crop is stored as none.
    state = {};
    state.single = Selection::overlay(overlay.id);
    state.overlayToolIsCrop = true;
    state.frame = 8;
    viewer.updateOverlays();
    viewer.commitCrop({0.25, 0.25, 0.5, 0.5});
    EXPECT_EQ(document.project().overlays[0].crop, (CropRect{0.25, 0.25, 0.5, 0.5}));
    viewer.commitCrop({0, 0, 1, 1});
    EXPECT_FALSE(document.project().overlays[0].crop);
    EXPECT_EQ(document.history().count(), 3);
    EXPECT_EQ(document.history().undoText(), "Crop Overlay");

    // Playing leaves crop mode and the movie shows again.
    state.paused = false;
    viewer.setPlaying(true);
    EXPECT_FALSE(viewer.cropTarget());
    EXPECT_FALSE(configured.back());
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
    EXPECT_TRUE(viewer.playerView()->isMovieVisible());
    EXPECT_FALSE(viewer.cropOverlay()->isVisibleTo(&viewer));
    EXPECT_TRUE(viewer.canvas()->isVisibleTo(&viewer));
}

TEST_F(CropCase, DraggingTheFrameCropsTheEndOfAMoveAfterItIsPressed)
{
    make(false);
    // No crop at the start (the largest of the canvas's shape); the move
    // ends on a narrower one of that shape.
    const CropRect end{0.3, 0.3, 0.2, 0.2 * (64.0 / 36) / (1080.0 / 1920)};
    document.edit("Crop Move", std::nullopt, [&](Project& p) { p.clips.editAt(0).cropMove = CropMove{end, 10, 20}; });
    const int steps = document.history().count();
    ViewerViewController::Editor e = viewerEditor();
    e.toggleCropEditsEnd = [this] { state.cropEditsEnd = !state.cropEditsEnd; };
    ViewerViewController viewer(e);
    viewer.resize(700, 600);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));

    state.single = Selection::clip(clip.id);
    state.clipToolIsCrop = true;
    state.frame = 40;
    viewer.updateOverlays();
    CropOverlayView* frame = viewer.cropOverlay();
    ASSERT_TRUE(frame->isVisible());
    ASSERT_TRUE(frame->otherCrop());
    EXPECT_FALSE(frame->editsEnd());
    EXPECT_EQ(viewer.cropTarget()->sourceFrame, 10) << "the still is the move's start";

    // Pressing the narrower end switches to it; the same press drags it.
    const Rect O = frame->cropGeometry().viewRect(*frame->otherCrop());
    const Rect I = frame->cropGeometry().imageRect();
    const QPoint press(int(O.midX()), int(O.midY()));
    QTest::mousePress(frame, Qt::LeftButton, {}, press);
    EXPECT_TRUE(state.cropEditsEnd);
    EXPECT_TRUE(frame->editsEnd());
    EXPECT_EQ(viewer.cropTarget()->sourceFrame, 30) << "the still jumps to the move's end";
    const QPoint to = press + QPoint(int(I.width / 10), 0);
    QTest::mouseMove(frame, to);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, to);

    EXPECT_EQ(document.history().count(), steps + 1);
    EXPECT_EQ(document.history().undoText(), "Crop Clip");
    const Clip& stored = document.project().clips[0];
    ASSERT_TRUE(stored.cropMove);
    EXPECT_NEAR(stored.cropMove->end.x, end.x + (to.x() - press.x()) / I.width, 1e-9);
    EXPECT_NEAR(stored.cropMove->end.y, end.y, 1e-9);
    EXPECT_FALSE(stored.crop) << "the start is untouched";
}

} // namespace
} // namespace cropModeTests
} // namespace ravelmoss
