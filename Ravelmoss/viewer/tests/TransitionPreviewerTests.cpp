// The library hover stills: canvas sizes, the boundary chosen, tinted
// samples without one, the real pipeline's frames on both sides of a cut,
// and loads that are no longer wanted.

#include "Ravelmoss/library/SamplePictures.h"
#include "Ravelmoss/viewer/TransitionPreviewer.h"
#include "core/media/MediaImporter.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace transitionPreviewerTests {
namespace {

namespace fx = av::fixtures;
using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

// Sizes are only ever reduced. 2560 × 1081 is halved, and its height of 540.5 rounds up to 541;
// 640 × 360 is not enlarged, and 1000 × 999 keeps its odd side.
TEST(TransitionPreviewer, CanvasSizeKeepsTheLongestSideWithin1280)
{
    struct Case {
        std::int64_t w, h;
        std::pair<int, int> size;
    };
    for (const Case& c : {Case{1920, 1080, {1280, 720}}, Case{1080, 1920, {720, 1280}}, Case{640, 360, {640, 360}},
                         Case{1000, 999, {1000, 999}}, Case{2560, 1081, {1280, 541}}})
        EXPECT_EQ(TransitionPreviewer::previewCanvasSize(c.w, c.h), c.size) << c.w << " × " << c.h;
}

// Boundary i lies between clip i and clip i + 1. A selected transition is named by the clip before
// it, so clips[1] means boundary 1.
TEST(TransitionPreviewer, TheBoundaryIsTheSelectedTransitionElseTheNearestCut)
{
    Project project(64, 36, 30);
    const UUID media = UUID::random();
    std::vector<UUID> clips;
    // Every clip lasts 30 frames, which puts the cuts at multiples of 30.
    auto add = [&] {
        clips.push_back(UUID::random());
        project.clips.append(Clip(clips.back(), media, 0, 30));
    };
    add();
    // A single clip has no neighbour and therefore no boundary.
    EXPECT_EQ(TransitionPreviewer::previewBoundary(project, std::nullopt, 0), std::nullopt);
    add();
    // Frame 500 is far past the end, but the only cut is still the nearest one.
    EXPECT_EQ(TransitionPreviewer::previewBoundary(project, std::nullopt, 500), 0);
    add(); // cuts at 30 and 60
    struct Case {
        std::optional<Selection> selection;
        std::int64_t frame;
        std::int64_t boundary;
    };
    // Frame 45 is 15 frames from both cuts and goes to the earlier. Frame 46 is 16 from the first
    // and 14 from the second, so it goes to the later.
    const Case cases[] = {
        {std::nullopt, 45, 0},                       // halfway: the earlier
        {std::nullopt, 46, 1},
        {std::nullopt, -10, 0},
        {Selection::transition(clips[1]), 0, 1},     // the selected transition wins
        {Selection::transition(clips[2]), 58, 1},    // after the last clip: nearest
        {Selection::clip(clips[1]), 0, 0},           // not a transition: nearest
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransitionPreviewer::previewBoundary(project, c.selection, c.frame), c.boundary) << c.frame;
}

// Averages the channels of the centre pixel after drawing the picture at the given size. A picture
// that cannot be drawn gives -1, which is outside the tolerance of every grey expected below.
double meanGrey(const image::Image& picture, int w, int h)
{
    auto drawn = SamplePictures::renderPicture(picture, w, h);
    if (!drawn)
        return -1;
    const QColor c(drawn->pixel(w / 2, h / 2));
    return (c.red() + c.green() + c.blue()) / 3.0;
}

// Without a boundary there is no movie to read, so the samples are ready before update returns.
TEST(TransitionPreviewer, WithoutABoundaryTheSamplesAreTintedAtOnce)
{
    TransitionPreviewer previewer;
    TransitionPreviewer::Key key{Project(1920, 1080, 30), std::nullopt, {}};
    // The previewer's own key has to match the one passed to update; the stills of a load whose
    // key is no longer current are dropped.
    previewer.key = key;
    bool loaded = false;
    previewer.update(key, {}, [&] { loaded = true; });
    // Checked without running the main loop, which is what proves the callback came from within
    // update.
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(previewer.frames);
    // 1920 × 1080 is reduced by the 1280 limit on the longest side.
    EXPECT_EQ(previewer.frames->canvas, (Rect{0, 0, 1280, 720}));
    auto from = SamplePictures::renderPicture(previewer.frames->from, 1280, 720);
    auto to = SamplePictures::renderPicture(previewer.frames->to, 1280, 720);
    ASSERT_TRUE(from && to);
    // Blue on the outgoing side, orange on the incoming one, wherever one looks.
    for (QPoint p : {QPoint(200, 200), QPoint(640, 360), QPoint(1100, 600)}) {
        const QColor a(from->pixel(p)), b(to->pixel(p));
        EXPECT_GT(a.blue(), a.red()) << p.x();
        EXPECT_GT(b.red(), b.blue()) << p.x();
    }
}

// Two 64 × 36 movies of flat greys, two clips of a second each.
struct Cut {
    av::testing::TemporaryFolder folder;
    Project project{64, 36, 30};
    std::unordered_map<UUID, LoadedMediaRef> media;

    Cut()
    {
        // Each pass adds one movie, one media item and one clip, so clip 0 is the dark grey and
        // clip 1 the light one.
        for (int luma : {60, 190}) {
            fx::Movie movie;
            movie.flatLuma = luma;
            const std::string path = folder.file(std::to_string(luma) + ".mov");
            // An empty string from write means that it succeeded; otherwise the text is shown in
            // the failure.
            EXPECT_EQ(fx::write(path, movie), "");
            MediaItem item;
            item.id = UUID::random();
            item.path = path;
            item.pixelWidth = 64;
            item.pixelHeight = 36;
            item.duration = 1;
            auto loaded = MediaImporter::load(path, item.id);
            // EXPECT is used because ASSERT returns from the function, which a constructor does
            // not allow. The result is therefore tested again before it is read.
            EXPECT_TRUE(loaded.ok());
            if (loaded.ok())
                media[item.id] = *loaded;
            project.media.append(item);
            project.clips.append(Clip(UUID::random(), item.id, 0, 30));
        }
        // The cut carries a real dissolve, so a still that let the transition through would show a
        // mix of the two greys.
        project.setTransition(Transition{TransitionKind::crossDissolve, 10, std::nullopt, std::nullopt}, 0);
    }
};

// Loads real frames in the background, then checks two ways a running load loses its claim:
// another update replaces it, or the key changes under it.
TEST(TransitionPreviewer, TheStillsAreBothSidesOfTheCutWithoutTheTransition)
{
    foundation::mainloop::application();
    Cut cut;
    TransitionPreviewer previewer;
    TransitionPreviewer::Key key{cut.project, 0, {}};
    previewer.key = key;
    int loads = 0;
    previewer.update(key, cut.media, [&] { ++loads; });
    // The stills come through the main loop, so nothing can be there yet.
    EXPECT_FALSE(previewer.frames);
    ASSERT_TRUE(runMainLoopUntil([&] { return loads > 0; }, 20000));
    ASSERT_TRUE(previewer.frames);
    EXPECT_EQ(previewer.frames->canvas, (Rect{0, 0, 64, 36}));
    // Limited-range luma 60 and 190 shown full range: (Y − 16) × 255 / 219.
    EXPECT_NEAR(meanGrey(previewer.frames->from, 64, 36), (60 - 16) * 255.0 / 219, 4);
    // The formula gives about 51 for the outgoing side and 203 for the incoming one. A dissolve
    // would pull them towards each other by far more than the tolerance of 4.
    EXPECT_NEAR(meanGrey(previewer.frames->to, 64, 36), (190 - 16) * 255.0 / 219, 4);

    // The clips swapped: a second update replaces the first, whose stills
    // never arrive.
    Project swapped = cut.project;
    swapped.moveClip(1, 0);
    // loads stands at 1 here. This update would make it 2, but the next one replaces it and adds
    // 10, so the total must be 11 and not 12.
    previewer.update(key, cut.media, [&] { ++loads; });
    TransitionPreviewer::Key second{swapped, 0, {}};
    previewer.key = second;
    // Cleared so that the stills checked below cannot be those of the first load.
    previewer.frames.reset();
    previewer.update(second, cut.media, [&] { loads += 10; });
    ASSERT_TRUE(runMainLoopUntil([&] { return loads >= 11; }, 20000));
    // Leaves time for the replaced load to report late, which the exact count would then reveal.
    runMainLoopFor(300);
    EXPECT_EQ(loads, 11);
    // After the swap the light clip comes first, so the outgoing side is now the light grey.
    EXPECT_NEAR(meanGrey(previewer.frames->from, 64, 36), (190 - 16) * 255.0 / 219, 4);

    // The key moves on while a load runs: its stills are dropped.
    previewer.frames.reset();
    previewer.update(key, cut.media, [&] { loads += 100; });
    // Only the key changes; no further update is made. The load's 100 must never be added, so its
    // callback stays silent along with its stills.
    previewer.key = TransitionPreviewer::Key{cut.project, std::nullopt, {}};
    runMainLoopFor(1500);
    EXPECT_EQ(loads, 11);
    EXPECT_FALSE(previewer.frames);
}

// A 1080 × 1920 project gives samples of 720 × 1280, the same reduction as for the transition
// stills.
TEST(TransitionPreviewer, EffectSamplesAreDrawnAtThePreviewSize)
{
    TransitionPreviewer previewer;
    const Project project(1080, 1920, 30);
    for (EffectKind kind : {EffectKind::mono, EffectKind::motionBlur, EffectKind::clones}) {
        auto picture = previewer.renderEffectSample(kind, 0.8, project);
        ASSERT_TRUE(picture) << kind.rawValue();
        EXPECT_EQ(picture->size(), QSize(720, 1280)) << kind.rawValue();
    }
    // Mono at full strength leaves no colour.
    auto grey = previewer.renderEffectSample(EffectKind::mono, 1.0, project);
    ASSERT_TRUE(grey);
    // Equal channels mean grey. Three places are sampled so that one neutral spot in the picture
    // cannot pass for the whole, and the tolerance of 2 allows for rounding.
    for (QPoint p : {QPoint(100, 300), QPoint(360, 640), QPoint(600, 1100)}) {
        const QColor c(grey->pixel(p));
        EXPECT_NEAR(c.red(), c.green(), 2);
        EXPECT_NEAR(c.green(), c.blue(), 2);
    }
}

} // namespace
} // namespace transitionPreviewerTests
} // namespace ravelmoss
