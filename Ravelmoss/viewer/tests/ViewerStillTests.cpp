// Stills in front of the movie: a trimmed clip's source frame (clamped to
// the media), a skimmed library item in its own shape, library preview
// images, and frames that arrive after the still was switched off.

#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "core/media/MediaImporter.h"
#include "core/model/Project.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace viewerStillTests {
namespace {

namespace fx = av::fixtures;
using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

// The fixture index a still shows: its grey back to the stored luma code.
int indexShown(const QImage& still)
{
    // No frame has index -1, so a missing still never counts as a match.
    if (still.isNull())
        return -1;
    const QColor c(still.pixel(still.width() / 2, still.height() / 2));
    // Undoes the expansion to full range: green 0 goes back to luma 16 and green 255 to 235. The
    // picture is grey, so one channel is enough.
    return fx::indexOfLuma(16 + c.green() * 219.0 / 255);
}

// Supplies a two-second movie whose frames can be told apart by their grey, one clip covering all
// of it, and an editor that serves both to a viewer. The frames arrive later through the main
// loop, so tests wait for an index and do not read it at once.
struct StillCase : ::testing::Test {
    StillCase()
    {
        fx::Movie movie; // 64 × 36, 30 frames at 30 fps, frame i encodes i
        // Sixty frames at 30 fps make the two seconds given as the item's duration below, and make
        // 59 the last valid index.
        movie.frameCount = 60;
        path = folder.file("clip.mov");
        EXPECT_EQ(fx::write(path, movie), "");
        item.id = UUID::random();
        item.path = path;
        item.pixelWidth = 64;
        item.pixelHeight = 36;
        item.duration = 2;
        auto opened = MediaImporter::load(path, item.id);
        EXPECT_TRUE(opened.ok());
        if (opened.ok())
            loaded = *opened;
        project.media.append(item);
        clip = Clip(UUID::random(), item.id, 0, 60);
        project.clips.append(clip);
        // Red is neither a grey of the movie nor the black used for skimming, so the colour around
        // a still tells which background was chosen.
        project.backgroundColor = {1, 0, 0, 1};
    }
    ViewerViewController::Editor editor()
    {
        ViewerViewController::Editor e;
        auto transport = std::make_shared<ScriptedTransport>();
        e.transport = transport;
        transport->script.project = [this] { return project; };
        transport->script.shownFrame = [] { return std::int64_t(0); };
        // Any other id gets null, which stands for media that is not loaded.
        e.loadedMedia = [this](const UUID& id) { return id == item.id ? loaded : nullptr; };
        return e;
    }
    // Runs the main loop until the still shows the wanted frame, and returns false if it has not
    // come in time.
    bool showsIndex(ViewerViewController& viewer, int index)
    {
        return runMainLoopUntil([&] { return indexShown(viewer.playerView()->still()) == index; }, 5000);
    }

    av::testing::TemporaryFolder folder;
    std::string path;
    MediaItem item;
    LoadedMediaRef loaded;
    Clip clip;
    // An upright canvas with a wide 64 × 36 movie, so fit and fill give visibly different results.
    Project project{1080, 1920, 30};
};

// One viewer serves all the cases, so each still has to replace the one before it.
TEST_F(StillCase, ATrimmedClipShowsItsSourceFrameClampedToTheMedia)
{
    ViewerViewController viewer(editor());
    struct Case {
        std::int64_t asked;
        int shown;
    };
    // The clip has frames 0 to 59, so 500 is held at 59 and -5 at 0, while 20 and 37 pass
    // unchanged.
    for (const Case c : {Case{20, 20}, Case{500, 59}, Case{-5, 0}, Case{37, 37}}) {
        viewer.showClipFrame(clip, c.asked);
        // True before the main loop has run: the still is switched on by the request, not by the
        // frame's arrival.
        EXPECT_TRUE(viewer.playerView()->isShowingStill());
        EXPECT_TRUE(showsIndex(viewer, c.shown)) << c.asked << " showed " << indexShown(viewer.playerView()->still());
    }
    // Fit: letterboxed on the project's background, in the canvas's shape.
    EXPECT_EQ(viewer.playerView()->stillGravity(), PlayerView::Gravity::resizeAspect);
    EXPECT_EQ(viewer.playerView()->stillBackground(), QColor(Qt::red));
    EXPECT_TRUE(viewer.playerView()->isMovieVisible());
    Clip filling = clip;
    filling.fit = FitMode::fill;
    viewer.showClipFrame(filling, 3);
    EXPECT_EQ(viewer.playerView()->stillGravity(), PlayerView::Gravity::resizeAspectFill);

    // Media that isn't loaded changes nothing.
    Clip missing = clip;
    missing.mediaID = UUID::random();
    // Hidden first, because the earlier still would otherwise keep isShowingStill true whatever
    // the next call did.
    viewer.hideStill();
    viewer.showClipFrame(missing, 3);
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
}

// The hide comes before the main loop has had a chance to deliver frame 12, so the frame arrives
// for a still nobody wants any more.
TEST_F(StillCase, AFrameArrivingAfterTheStillWasHiddenIsNotShown)
{
    ViewerViewController viewer(editor());
    viewer.showClipFrame(clip, 12);
    viewer.hideStill();
    // Gives the frame time to arrive. Without this the checks would pass simply because nothing
    // had been delivered yet.
    runMainLoopFor(400);
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
    EXPECT_TRUE(viewer.playerView()->still().isNull());
}

TEST_F(StillCase, APhotoAskedForAfterAVideoFrameNeverShowsThatFrame)
{
    // A photo clip after the video one: its picture is a solid red.
    const std::string photoPath = folder.file("photo.png");
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(photoPath)));
    MediaItem photo;
    photo.id = UUID::random();
    photo.kind = MediaKind::image;
    photo.path = photoPath;
    photo.pixelWidth = 64;
    photo.pixelHeight = 36;
    auto opened = MediaImporter::load(photoPath, photo.id);
    ASSERT_TRUE(opened.ok());
    const LoadedMediaRef photoLoaded = *opened;
    project.media.append(photo);
    // Handed straight to the viewer and not added to the project's clips; only its media has to be
    // found.
    const Clip photoClip(UUID::random(), photo.id, 0, 90);
    ViewerViewController::Editor e = editor();
    // Replaces the fixture's lookup, which knows only the movie, with one that also finds the
    // photo.
    e.loadedMedia = [&](const UUID& id) { return id == item.id ? loaded : id == photo.id ? photoLoaded : nullptr; };
    ViewerViewController viewer(e);

    // The video's frame is still being decoded when the photo is asked for.
    viewer.showClipFrame(clip, 12);
    viewer.showClipFrame(photoClip, 0);
    // Long enough for both pictures to come in, in either order, so that a late video frame would
    // show.
    runMainLoopFor(500);
    ASSERT_TRUE(viewer.playerView()->isShowingStill());
    const QImage& still = viewer.playerView()->still();
    ASSERT_FALSE(still.isNull());
    const QColor centre = still.pixelColor(still.width() / 2, still.height() / 2);
    // A grey has equal channels and cannot be above 230 in red and below 30 in green at once, so
    // these two checks together rule out every frame of the movie.
    EXPECT_GT(centre.red(), 230);
    EXPECT_LT(centre.green(), 30) << "the video's grey frame came in over the photo";
}

// A skim hides the movie and uses the item's own shape on black, where a clip's still keeps the
// canvas and the project's background. Ending it must undo all of that.
TEST_F(StillCase, SkimmingShowsTheItemInItsOwnShapeAlone)
{
    ViewerViewController viewer(editor());
    viewer.resize(400, 600);
    viewer.showMediaSkim(item, loaded, 1.0);
    EXPECT_TRUE(viewer.isSkimmingMedia());
    EXPECT_EQ(viewer.playerView()->stillAspect(), (Size{64, 36}));
    EXPECT_FALSE(viewer.playerView()->isMovieVisible());
    EXPECT_EQ(viewer.playerView()->stillBackground(), QColor(Qt::black));
    // One second into a movie of 30 frames per second is frame 30.
    EXPECT_TRUE(showsIndex(viewer, 30));
    viewer.endMediaSkim();
    EXPECT_FALSE(viewer.isSkimmingMedia());
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
    // No aspect of its own means that the next still takes the canvas's shape again.
    EXPECT_FALSE(viewer.playerView()->stillAspect());
    EXPECT_TRUE(viewer.playerView()->isMovieVisible());
}

// The preview mode and the image are separate: the mode has to be on for an image to show, and
// taking the image away does not end the mode.
TEST_F(StillCase, LibraryImagesShowOnlyWhileAPreviewIsOn)
{
    ViewerViewController viewer(editor());
    QImage sample(32, 18, QImage::Format_RGB32);
    sample.fill(Qt::green);
    viewer.setLibraryImage(sample); // no preview begun
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
    viewer.beginLibraryPreview();
    viewer.setLibraryImage(sample);
    EXPECT_TRUE(viewer.playerView()->isShowingStill());
    EXPECT_EQ(viewer.playerView()->still(), sample);
    EXPECT_FALSE(viewer.playerView()->stillAspect()); // the canvas's shape
    // Removes the still but leaves the preview on, so another image could follow without beginning
    // again.
    viewer.setLibraryImage(std::nullopt);
    EXPECT_FALSE(viewer.playerView()->isShowingStill());
    EXPECT_TRUE(viewer.isPreviewingLibrary());
    viewer.endLibraryPreview();
    EXPECT_FALSE(viewer.isPreviewingLibrary());
}

} // namespace
} // namespace viewerStillTests
} // namespace ravelmoss
