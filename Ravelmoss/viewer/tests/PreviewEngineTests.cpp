// The preview engine against the real composition builder and compositor,
// on small projects and the null audio output.

#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "platform/av/testing/HLGMovie.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "base/Interruption.h"
#include "core/media/MediaImporter.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/pipeline/tests/PhotoTesting.h"
#include "platform/av/Player.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/av/tests/WriterFixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/MainLoop.h"
#include "platform/gpu/Device.h"

#include <QImage>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ravelmoss {
namespace previewEngineTests {
namespace {

namespace fx = av::fixtures;
using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

PreviewEngine::Options quiet()
{
    return {false, 4};
}

// A 64 × 36 project at 30 fps whose only layer is a small title, over a
// background colour: the picture away from the title is that colour.
Project titleProject(RGBAColor background = RGBAColor::black(), std::int64_t length = 60)
{
    Project project(64, 36, 30);
    project.backgroundColor = background;
    static const UUID titleID = UUID::random();
    project.texts.append(TextOverlay::make(titleID, 0, length, "A"));
    return project;
}

// The engine settled: no build running or waiting, no seek in flight.
void settle(PreviewEngine& engine)
{
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isBuilding() && !engine.isSeeking(); }, 20000));
    runMainLoopFor(50);
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isBuilding() && !engine.isSeeking(); }, 20000));
}

QRgb corner(const QImage& image)
{
    return image.isNull() ? 0 : image.pixel(2, 2);
}

int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

TEST(PreviewEngineStructure, KeepsWhatASwapCanCarryAndChangesForTheRest)
{
    av::testing::TemporaryFolder folder;
    fx::Movie movie;
    const std::string path = folder.file("clip.mov");
    ASSERT_EQ(fx::write(path, movie), "");
    MediaItem item;
    item.id = UUID::random();
    item.path = path;
    item.duration = 1;
    Project base(64, 36, 30);
    base.media.append(item);
    base.clips.append(Clip(UUID::random(), item.id, 0, 20));
    base.clips.append(Clip(UUID::random(), item.id, 5, 10));
    base.texts.append(TextOverlay::make(UUID::random(), 0, 10, "Hello"));
    base.audioClips.append(AudioClip(UUID::random(), item.id, 0, 10, 0, 0, AudioRole::music));
    const MediaSources none;

    struct Case {
        const char* name;
        std::function<void(Project&, MediaSources&)> change;
        bool same;
    };
    const Case cases[] = {
        {"title text", [](Project& p, MediaSources&) { p.texts.editAt(0).string = "Bye"; }, true},
        {"clip volume 0.5", [](Project& p, MediaSources&) { p.clips.editAt(0).volume = 0.5; }, true},
        {"background", [](Project& p, MediaSources&) { p.backgroundColor = RGBAColor::white(); }, true},
        {"waveform arrives", [&](Project&, MediaSources& s) { s.waveforms.set(item.id, Waveform{}); }, true},
        {"audio clip row", [](Project& p, MediaSources&) { p.audioClips.editAt(0).row = 2; }, true},
        {"clip volume 0", [](Project& p, MediaSources&) { p.clips.editAt(0).volume = 0; }, false},
        {"clip muted", [](Project& p, MediaSources&) { p.clips.editAt(1).muted = true; }, false},
        {"clip trimmed", [](Project& p, MediaSources&) { p.clips.editAt(0).duration = 19; }, false},
        {"clip reversed", [](Project& p, MediaSources&) { p.clips.editAt(0).reversed = true; }, false},
        {"clip speed", [](Project& p, MediaSources&) { p.clips.editAt(1).speed = 2.0; }, false},
        {"title past the end", [](Project& p, MediaSources&) { p.texts.editAt(0).duration = 40; }, false},
        {"audio speed", [](Project& p, MediaSources&) { p.audioClips.editAt(0).speed = 1.5; }, false},
        {"audio isolated", [](Project& p, MediaSources&) { p.audioClips.editAt(0).isolation = 0.5; }, false},
        {"media loaded", [&](Project&, MediaSources& s) { s.media.set(item.id, nullptr); }, false},
        {"media record's length", [](Project& p, MediaSources&) { p.media.editAt(0).duration = 0.5; }, false},
        {"frame rate", [](Project& p, MediaSources&) { p.frameRate = 25; }, false},
        {"dynamic range", [](Project& p, MediaSources&) { p.dynamicRange = DynamicRange::hdr; }, false},
    };
    const PreviewEngine::Structure before(base, none);
    EXPECT_EQ(before.total, 30);
    EXPECT_EQ(before.clips.size(), 4u); // two placement rows, two clip rows
    for (const Case& c : cases) {
        Project project = base;
        MediaSources sources = none;
        c.change(project, sources);
        EXPECT_EQ(PreviewEngine::Structure(project, sources) == before, c.same) << c.name;
    }

    // Media and derived media count by the file opened: one read or made
    // again after its file changed or went (same media, new file) needs a
    // new item, or the old tracks would read whatever lies at the old name;
    // so does a matte that comes or goes, which lays tracks of its own.
    const auto opened = [] { return LoadedMediaRef(std::make_shared<LoadedMedia>()); };
    const struct {
        const char* name;
        std::function<void(MediaSources&, const LoadedMediaRef&)> place;
    } derived[] = {
        {"reversed copy", [&](MediaSources& s, const LoadedMediaRef& m) { s.reversed.set(item.id, m); }},
        {"isolated voice", [&](MediaSources& s, const LoadedMediaRef& m) { s.isolated.set(item.id, m); }},
        {"person matte", [&](MediaSources& s, const LoadedMediaRef& m) { s.mattes.set(item.id, PersonMatte{m, {}}); }},
        {"media file read again", [&](MediaSources& s, const LoadedMediaRef& m) { s.media.set(item.id, m); }},
    };
    for (const auto& d : derived) {
        MediaSources first, again;
        const LoadedMediaRef made = opened();
        d.place(first, made);
        d.place(again, opened());
        EXPECT_NE(PreviewEngine::Structure(base, first), PreviewEngine::Structure(base, none)) << d.name << " made";
        EXPECT_NE(PreviewEngine::Structure(base, again), PreviewEngine::Structure(base, first))
            << d.name << " made again";
        MediaSources same;
        d.place(same, made);
        EXPECT_EQ(PreviewEngine::Structure(base, same), PreviewEngine::Structure(base, first)) << d.name << " kept";
    }

    // A speed that is not a number reads as normal speed, so the fingerprint
    // still equals itself.
    Project odd = base;
    odd.clips.editAt(0).speed = std::nan("");
    EXPECT_EQ(PreviewEngine::Structure(odd, none), PreviewEngine::Structure(odd, none));
    EXPECT_EQ(PreviewEngine::Structure(odd, none).speeds[0], 1.0);
}

TEST(PreviewEngine, FirstUpdateMakesAnItemAndShowsFrameZero)
{
    PreviewEngine engine(quiet());
    EXPECT_EQ(engine.fps(), 30);
    EXPECT_EQ(engine.totalFrames(), 0);
    engine.requestedFrame = 500; // beyond the project: clamped by the install
    engine.update(titleProject({1, 0, 0, 1}), {});
    EXPECT_TRUE(engine.isBuilding());
    EXPECT_FALSE(engine.player().currentItem());
    settle(engine);
    ASSERT_TRUE(engine.player().currentItem());
    EXPECT_EQ(engine.totalFrames(), 60);
    EXPECT_EQ(engine.requestedFrame, 59);
    EXPECT_EQ(engine.player().currentTime(), Time(59, 30));
    const QRgb shown = corner(engine.player().currentImage());
    EXPECT_GE(qRed(shown), 250);
    EXPECT_LE(qGreen(shown), 5);
    // At the movie's own size frames are asked for in Y′CbCr, so that plain
    // cuts need not be drawn; the picture is the same.
    EXPECT_EQ(engine.player().currentItem()->preferredPixelFormat(), image::PixelFormat::nv12);
}

TEST(PreviewEngine, PreviewsAreSmallerWhenAskedAndHLGIsShownToneMapped)
{
    PreviewEngine engine(quiet());
    Project project = titleProject({0.5, 0.5, 0.5, 1});
    project.dynamicRange = DynamicRange::hdr;
    engine.setMaximumRenderSize(std::pair{32, 32});
    engine.update(project, {});
    settle(engine);
    const auto& video = engine.player().currentItem()->videoComposition();
    EXPECT_EQ(video->renderWidth, 32);
    EXPECT_EQ(video->renderHeight, 18);
    EXPECT_FALSE(video->colorTransferFunction); // the tone-mapping compositor's SDR output
    // Asked for in Y′CbCr, which the processor makes of an HDR clip alone;
    // what is drawn comes in RGB.
    EXPECT_EQ(engine.player().currentItem()->preferredPixelFormat(), image::PixelFormat::nv12);
    const QImage& frame = engine.player().currentImage();
    EXPECT_EQ(frame.size(), QSize(32, 18));
    // Mid grey stays mid grey below the tone curve's knee.
    EXPECT_NEAR(qGreen(frame.pixel(1, 1)), 128, 4);

    // A size the movie drawn smaller does not fill at whole, even pixels is
    // brought down to the nearest that does (1280 × 720 at a third: 427 ×
    // 240 asked, 416 × 234 made), if that is not much smaller.
    Project wide = titleProject({0.5, 0.5, 0.5, 1});
    wide.width = 1280;
    wide.height = 720;
    engine.setMaximumRenderSize(std::pair{427, 240});
    engine.update(wide, {});
    settle(engine);
    EXPECT_EQ(engine.player().currentItem()->videoComposition()->renderWidth, 416);
    EXPECT_EQ(engine.player().currentItem()->videoComposition()->renderHeight, 234);
    EXPECT_EQ(engine.player().currentImage().size(), QSize(416, 234));
    // One of a shape with no such size nearby keeps the size asked for.
    Project odd = wide;
    odd.width = 1279;
    engine.update(odd, {});
    settle(engine);
    EXPECT_EQ(engine.player().currentItem()->videoComposition()->renderWidth, 426);
    EXPECT_EQ(engine.player().currentItem()->videoComposition()->renderHeight, 240);

    // A larger limit gives the project's own size back, at once.
    engine.setMaximumRenderSize(std::pair{4000, 4000});
    settle(engine);
    EXPECT_EQ(engine.player().currentImage().size(), QSize(1279, 720));

    // The default portrait canvas (886 × 1920) has no even size of its own
    // shape; in a 854 × 480 box (222 × 480 asked, 481.1 rows of the shape,
    // which would be drawn whole and reduced) it takes the largest even size
    // within a pixel of its shape, drawn smaller: 220 × 476 (476.75 rows).
    Project portrait = wide;
    portrait.width = 886;
    portrait.height = 1920;
    engine.setMaximumRenderSize(std::pair{854, 480});
    engine.update(portrait, {});
    settle(engine);
    const auto& shown = engine.player().currentItem()->videoComposition();
    EXPECT_EQ(shown->renderWidth, 220);
    EXPECT_EQ(shown->renderHeight, 476);
    EXPECT_LT(VideoCompositor::drawingScale({886, 1920}, shown->renderWidth, shown->renderHeight), 1);
    EXPECT_EQ(engine.player().currentImage().size(), QSize(220, 476));
}

TEST(PreviewEngine, AScaledPreviewShowsTheSamePictureMadeOnTheProcessorOrDrawn)
{
    // A clip under a boxed title, previewed at half its 128 × 72 size. The
    // preview asks for Y′CbCr, which the processor makes (the clip reduced
    // once, the title drawn for the smaller canvas); asked for RGB the same
    // frame is drawn. The viewer shows the same picture either way.
    av::testing::TemporaryFolder folder;
    fx::Movie movie;
    movie.width = 128;
    movie.height = 72;
    movie.frameCount = 30;
    movie.primaries = movie.transfer = movie.matrix = "bt709";
    const std::string path = folder.file("clip.mov");
    ASSERT_EQ(fx::write(path, movie), "");
    MediaItem item;
    item.id = UUID::random();
    item.path = path;
    item.pixelWidth = 128;
    item.pixelHeight = 72;
    item.duration = 1;
    auto opened = MediaImporter::load(path, item.id);
    ASSERT_TRUE(opened.ok());
    Project project(128, 72, 30);
    project.media.append(item);
    project.clips.append(Clip(UUID::random(), item.id, 0, 30));
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 30, "Box");
    title.fontSize = 0.2;
    title.backgroundColor = RGBAColor{0.1, 0.2, 0.8, 1};
    project.texts.append(title);
    MediaSources sources;
    sources.media.set(item.id, *opened);

    PreviewEngine engine(quiet());
    engine.setMaximumRenderSize(std::pair{64, 64});
    engine.requestedFrame = 12;
    engine.update(project, sources);
    settle(engine);
    const auto& current = engine.player().currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->preferredPixelFormat(), image::PixelFormat::nv12);
    const QImage made = engine.player().currentImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(made.size(), QSize(64, 36));

    current->setPreferredPixelFormat(std::nullopt);
    current->setVideoComposition(current->videoComposition());
    engine.seekToFrame(12);
    settle(engine);
    const QImage drawn = engine.player().currentImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), QSize(64, 36));

    // Every pixel's luma is the same (4:2:0 shares colour, not luma, between
    // neighbours; a little is lost where a white letter's edge takes on the
    // box's blue and a channel clips); the colours are the same away from
    // colour edges: the clip's grey in the corners, the box's blue below
    // the letters.
    auto luma = [](QRgb p) { return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p); };
    double largest = 0;
    QPoint where;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            if (const double d = std::abs(luma(made.pixel(x, y)) - luma(drawn.pixel(x, y))); d > largest) {
                largest = d;
                where = QPoint(x, y);
            }
    EXPECT_LE(largest, 5) << "luma at " << where.x() << ", " << where.y();
    for (const QPoint p : {QPoint(2, 2), QPoint(61, 33), QPoint(32, 22)}) {
        const QColor a(made.pixel(p)), b(drawn.pixel(p));
        EXPECT_NEAR(a.red(), b.red(), 3) << p.x() << ", " << p.y();
        EXPECT_NEAR(a.green(), b.green(), 3) << p.x() << ", " << p.y();
        EXPECT_NEAR(a.blue(), b.blue(), 3) << p.x() << ", " << p.y();
    }
    EXPECT_GT(QColor(made.pixel(32, 22)).blue(), QColor(made.pixel(2, 2)).blue() + 100) << "the box shows";
}

// A movie as a phone records it (HEVC Main 10, BT.2020, HLG), 128 × 72, the
// same picture in every frame: eight bars 32 pixels wide in two rows, white,
// yellow, cyan and green above, magenta, red, blue and a dim purple below,
// the first seven at 75 % of the signal (the brightness of standard white).
// Read as if it were standard range, every bar comes out darker and the
// colours duller. (Bars this wide keep their middles clear of what a preview
// at half size blends in from the next bar when it reduces the picture.)
constexpr float kHLGBars[2][4][3] = {{{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f}, {0, 0.75f, 0}},
                                     {{0.75f, 0, 0.75f}, {0.75f, 0, 0}, {0, 0, 0.75f}, {0.5f, 0.25f, 0.6f}}};

std::string writeHLGBars(const std::string& path, int frames)
{
    return av::testing::writeHLGMovie(path, 128, 72, frames, [](int x, int y) {
        const float* bar = kHLGBars[y / 36][x / 32];
        return std::array<float, 3>{bar[0], bar[1], bar[2]};
    });
}

TEST(PreviewEngine, AnHLGClipLooksAsItsStandardRangeExportOnEveryPreviewPath)
{
    // The viewer is a standard-range screen: whatever the project, it shows
    // what the standard-range export of the movie shows (an HDR project's
    // export with HDR off), on every way a preview frame is made.
    av::testing::TemporaryFolder folder;
    // The footage: the bars; or a flat grey made with FFmpeg's encoder, as
    // our writer makes neither: at 75 % of the signal, 10-bit HLG coded
    // over the full range, or at PQ's standard white (code 572 of 10-bit
    // limited range, 203 nits). Read as coded, the full-range grey comes
    // out far darker than it is.
    enum class Footage { bars, fullRangeHLG, pq };
    struct Loaded {
        LoadedMediaRef opened;
        MediaItem item;
    };
    std::map<Footage, Loaded> footage;
    MediaSources sources;
    auto load = [&](Footage which, const std::string& path) {
        auto opened = MediaImporter::load(path, UUID::random());
        ASSERT_TRUE(opened.ok());
        const MediaItem item = MediaImporter::makeItem(**opened);
        sources.media.set(item.id, *opened);
        footage[which] = {*opened, item};
    };
    ASSERT_EQ(writeHLGBars(folder.file("hlg.mov"), 60), "");
    ASSERT_NO_FATAL_FAILURE(load(Footage::bars, folder.file("hlg.mov")));
    for (const Footage grey : {Footage::fullRangeHLG, Footage::pq}) {
        const bool hlg = grey == Footage::fullRangeHLG;
        fx::Movie movie;
        movie.width = 128;
        movie.height = 72;
        movie.frameCount = 60;
        movie.encoder = "libx265";
        movie.pixelFormat = "yuv420p10le";
        movie.primaries = "bt2020";
        movie.transfer = hlg ? "arib-std-b67" : "smpte2084";
        movie.matrix = "bt2020nc";
        movie.fullRange = hlg;
        movie.flatLuma = hlg ? 192 : 143; // ×4 in 10 bits
        const std::string path = folder.file(hlg ? "full.mov" : "pq.mov");
        ASSERT_EQ(fx::write(path, movie), "");
        ASSERT_NO_FATAL_FAILURE(load(grey, path));
    }
    ASSERT_EQ(footage.size(), 3u);

    enum class Shape { alone, titled, joined };
    // Two clips of the footage joined by a 20-frame dissolve from frame 20
    // to 40; alone, one clip of 60 frames; titled, that clip under a small
    // title in the middle, away from the rows probed.
    auto projectOf = [&](Footage shot, Shape shape, DynamicRange range) {
        const MediaItem& item = footage.at(shot).item;
        Project project(128, 72, 30);
        project.dynamicRange = range;
        project.media.append(item);
        if (shape == Shape::joined) {
            project.clips.append(Clip(UUID::random(), item.id, 0, 40));
            project.clips.append(Clip(UUID::random(), item.id, 0, 40));
            project.setTransition(Transition{TransitionKind::crossDissolve, 20, std::nullopt, std::nullopt}, 0);
        } else {
            project.clips.append(Clip(UUID::random(), item.id, 0, 60));
        }
        if (shape == Shape::titled) {
            TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "A");
            title.fontSize = 0.15;
            project.texts.append(title);
        }
        return project;
    };
    // The standard-range export of each project, decoded.
    std::map<std::tuple<Footage, Shape, DynamicRange>, std::vector<av::testing::DecodedPicture>> exports;
    auto exported = [&](Footage shot, Shape shape,
                        DynamicRange range) -> const std::vector<av::testing::DecodedPicture>& {
        auto& pictures = exports[{shot, shape, range}];
        if (pictures.empty()) {
            const Project project = projectOf(shot, shape, range);
            auto built = CompositionBuilder::build(project, sources);
            EXPECT_TRUE(built.ok());
            if (!built.ok()) return pictures;
            const std::string movie = folder.file("export.mov");
            Exporter exporter(*built, project, ExportSettings{}, movie);
            const auto done = exporter.exportMovie({});
            EXPECT_TRUE(done.ok());
            pictures = av::testing::decodePictures(movie);
        }
        return pictures;
    };

    // How the picture comes to the viewer: the player's frame, paused or
    // while playing, or a still of the clip's source frame in front of the
    // movie, as shown while the clip is cropped or trimmed, or while its
    // media is skimmed in the library.
    enum class Shown { paused, playing, clipStill, skimmed };
    struct Case {
        const char* name;
        Shape shape;
        DynamicRange range;
        bool reduced; // previewed at half size
        Shown shown;
        Footage shot = Footage::bars;
    };
    const Case cases[] = {
        {"SDR, a clip alone", Shape::alone, DynamicRange::sdr, false, Shown::paused},
        {"SDR, a clip alone at half size", Shape::alone, DynamicRange::sdr, true, Shown::paused},
        {"SDR, a clip alone, playing", Shape::alone, DynamicRange::sdr, false, Shown::playing},
        {"SDR, under a title", Shape::titled, DynamicRange::sdr, false, Shown::paused},
        {"SDR, under a title at half size, playing", Shape::titled, DynamicRange::sdr, true, Shown::playing},
        {"SDR, in a join", Shape::joined, DynamicRange::sdr, false, Shown::paused},
        {"SDR, in a join at half size, playing", Shape::joined, DynamicRange::sdr, true, Shown::playing},
        {"SDR, the clip's frame while it is cropped", Shape::alone, DynamicRange::sdr, false, Shown::clipStill},
        {"SDR, its media skimmed", Shape::alone, DynamicRange::sdr, false, Shown::skimmed},
        {"HDR, a clip alone", Shape::alone, DynamicRange::hdr, false, Shown::paused},
        {"HDR, a clip alone at half size", Shape::alone, DynamicRange::hdr, true, Shown::paused},
        {"HDR, a clip alone, playing", Shape::alone, DynamicRange::hdr, false, Shown::playing},
        {"HDR, under a title", Shape::titled, DynamicRange::hdr, false, Shown::paused},
        {"HDR, under a title at half size, playing", Shape::titled, DynamicRange::hdr, true, Shown::playing},
        {"HDR, in a join", Shape::joined, DynamicRange::hdr, false, Shown::paused},
        {"HDR, in a join at half size, playing", Shape::joined, DynamicRange::hdr, true, Shown::playing},
        {"HDR, the clip's frame while it is cropped", Shape::alone, DynamicRange::hdr, false, Shown::clipStill},
        // The stills against a drawn export (an HDR project's title keeps
        // its frames off the processor, whose conversion the stills share);
        // the player's frame against an export made as it is.
        {"full-range HLG, the clip's frame while it is cropped", Shape::titled, DynamicRange::hdr, false,
         Shown::clipStill, Footage::fullRangeHLG},
        {"full-range HLG, its media skimmed", Shape::titled, DynamicRange::hdr, false, Shown::skimmed,
         Footage::fullRangeHLG},
        {"full-range HLG, a clip alone", Shape::alone, DynamicRange::sdr, false, Shown::paused, Footage::fullRangeHLG},
        {"PQ, the clip's frame while it is cropped", Shape::titled, DynamicRange::hdr, false, Shown::clipStill,
         Footage::pq},
        {"PQ, its media skimmed", Shape::titled, DynamicRange::hdr, false, Shown::skimmed, Footage::pq},
        {"PQ, a clip alone", Shape::alone, DynamicRange::sdr, false, Shown::paused, Footage::pq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& pictures = exported(c.shot, c.shape, c.range);
        ASSERT_EQ(pictures.size(), 60u);
        const Project project = projectOf(c.shot, c.shape, c.range);
        const Loaded& shot = footage.at(c.shot);
        // In the middle of the join, where both clips are half seen.
        std::int64_t frame = c.shape == Shape::joined ? 30 : 12;
        QImage shown;
        if (c.shown == Shown::clipStill || c.shown == Shown::skimmed) {
            ViewerViewController::Editor editor;
            auto transport = std::make_shared<ScriptedTransport>();
            transport->script.project = [&project] { return project; };
            editor.transport = transport;
            editor.loadedMedia = [&](const UUID& id) { return id == shot.item.id ? shot.opened : nullptr; };
            ViewerViewController viewer(editor);
            if (c.shown == Shown::clipStill)
                viewer.showClipFrame(project.clips[0], frame);
            else
                viewer.showMediaSkim(shot.item, shot.opened, double(frame) / 30);
            ASSERT_TRUE(runMainLoopUntil([&] { return !viewer.playerView()->still().isNull(); }, 5000));
            shown = viewer.playerView()->still();
        } else {
            PreviewEngine engine(quiet());
            if (c.reduced) engine.setMaximumRenderSize(std::pair{64, 64});
            engine.requestedFrame = frame;
            engine.update(project, sources);
            settle(engine);
            shown = engine.player().currentImage();
            if (c.shown == Shown::playing) {
                // The first frame shown after play starts: drawn ahead while
                // playing, not by the seek.
                std::optional<std::pair<std::int64_t, QImage>> played;
                const auto output = engine.player().addVideoOutput([&](const QImage& image) {
                    const std::int64_t at =
                        std::int64_t(std::floor(engine.player().currentTime().seconds() * 30 + 1e-6));
                    if (!played && at > frame && at < (c.shape == Shape::joined ? 40 : 60))
                        played = std::pair{at, image};
                });
                engine.togglePlay();
                ASSERT_TRUE(runMainLoopUntil([&] { return played.has_value(); }, 20000));
                engine.pause();
                engine.player().removeObserver(output);
                frame = played->first;
                shown = played->second;
                settle(engine);
            }
        }
        ASSERT_EQ(shown.size(), c.reduced ? QSize(64, 36) : QSize(128, 72));
        const av::testing::DecodedPicture& export_ = pictures[std::size_t(frame)];
        ASSERT_EQ(export_.width, 128);
        const int step = c.reduced ? 2 : 1;
        // Each bar's middle, away from the title in the picture's middle.
        for (int bar = 0; bar < 8; ++bar) {
            const int x = 32 * (bar % 4) + 16, y = bar < 4 ? 12 : 56;
            const QColor seen(shown.pixel(x / step, y / step));
            const auto wanted = export_.at(x, y);
            const int got[3] = {seen.red(), seen.green(), seen.blue()};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], wanted[std::size_t(k)], 5)
                    << "bar " << bar << " channel " << "RGB"[k] << " at frame " << frame << ": shown " << got[0] << ", "
                    << got[1] << ", " << got[2] << "; exported " << int(wanted[0]) << ", " << int(wanted[1]) << ", "
                    << int(wanted[2]);
        }
    }
}

TEST(PreviewEngine, UnchangedFingerprintsSwapCompositionsOnTheSameItem)
{
    PreviewEngine engine(quiet());
    engine.update(titleProject({0, 0, 1, 1}), {});
    settle(engine);
    engine.seekToFrame(20);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return !engine.isSeeking() && !engine.pendingSeek && engine.player().currentTime() == Time(20, 30); }));
    const auto item = engine.player().currentItem();
    ASSERT_TRUE(item);
    const auto video = item->videoComposition();

    // Only the look changes: same item, same position, new picture.
    engine.update(titleProject({0, 1, 0, 1}), {});
    settle(engine);
    EXPECT_EQ(engine.player().currentItem(), item);
    EXPECT_NE(item->videoComposition(), video);
    EXPECT_EQ(engine.player().currentTime(), Time(20, 30));
    EXPECT_GE(qGreen(corner(engine.player().currentImage())), 250);

    // The same project again: nothing to install at all.
    const auto swapped = item->videoComposition();
    engine.update(titleProject({0, 1, 0, 1}), {});
    settle(engine);
    EXPECT_EQ(engine.player().currentItem(), item);
    EXPECT_EQ(engine.player().currentTime(), Time(20, 30));

    // A longer movie needs a new item, which keeps the frame.
    engine.update(titleProject({0, 1, 0, 1}, 90), {});
    settle(engine);
    EXPECT_NE(engine.player().currentItem(), item);
    EXPECT_EQ(engine.totalFrames(), 90);
    EXPECT_EQ(engine.player().currentTime(), Time(20, 30));
    (void)swapped;
}

// Edits that come back to what was built last before their build began
// (a press on a title leaves it out for its drag, and the release puts it
// back) leave the picture as it is: at 4K, drawing it again for nothing
// held up the frame the next edit needed by a second and more.
TEST(PreviewEngine, EditsUndoneBeforeTheirBuildBeganDrawNothingAgain)
{
    static std::vector<std::string> messages;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        messages.push_back(text.toStdString());
    });
    const Project project = titleProject({0, 0, 1, 1});
    const UUID title = project.texts[0].id;
    LeftOut withoutTitle;
    withoutTitle.titles = {title};
    Project broken = project;
    broken.width = 0;
    MediaSources sources;
    MediaSources changedSources = sources;
    changedSources.waveforms.set(UUID::random(), Waveform{});
    Project recoloured = project;
    recoloured.backgroundColor = RGBAColor{0, 1, 0, 1};

    struct Update {
        const Project* project;
        const MediaSources* sources;
        LeftOut leftOut;
    };
    const struct Case {
        const char* name;
        std::vector<Update> updates; // made in one go
        bool drawnAgain;
    } cases[] = {
        {"the same project again", {{&project, &sources, {}}}, false},
        {"a title left out and put back", {{&project, &sources, withoutTitle}, {&project, &sources, {}}}, false},
        {"a colour changed and changed back", {{&recoloured, &sources, {}}, {&project, &sources, {}}}, false},
        {"a title left out", {{&project, &sources, withoutTitle}}, true},
        {"another media table", {{&project, &changedSources, {}}}, true},
    };
    for (const Case& c : cases) {
        PreviewEngine engine(quiet());
        engine.update(project, sources);
        settle(engine);
        const auto item = engine.player().currentItem();
        ASSERT_TRUE(item) << c.name;
        const auto drawnWith = item->videoComposition();
        for (const Update& u : c.updates)
            engine.update(*u.project, *u.sources, u.leftOut);
        settle(engine);
        EXPECT_EQ(item->videoComposition() != drawnWith, c.drawnAgain) << c.name;
        EXPECT_EQ(engine.player().currentItem(), item) << c.name;
    }

    // After a build that failed, the project built before it is built again:
    // its picture comes back, and with it the failure's message goes.
    messages.clear();
    PreviewEngine engine(quiet());
    engine.update(project, sources);
    settle(engine);
    engine.update(broken, sources);
    settle(engine);
    ASSERT_TRUE(engine.buildFailure());
    const auto drawnWith = engine.player().currentItem()->videoComposition();
    engine.update(project, sources);
    settle(engine);
    EXPECT_FALSE(engine.buildFailure()) << "the failure is still reported";
    EXPECT_NE(engine.player().currentItem()->videoComposition(), drawnWith);
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages.size(), 1u);
}

TEST(PreviewEngine, RapidEditsEndOnTheLastProjectWithoutLeaks)
{
    PreviewEngine engine(quiet());
    engine.update(titleProject(), {});
    settle(engine);
    const int baseline = threadCount();
    std::vector<std::weak_ptr<av::PlayerItem>> items;
    auto note = [&] {
        if (const auto& item = engine.player().currentItem())
            if (items.empty() || items.back().lock() != item)
                items.push_back(item);
    };
    // A hundred edits in a second; every tenth also changes the length.
    Project last;
    for (int i = 0; i < 100; ++i) {
        const double t = i / 99.0;
        last = titleProject({t, 1 - t, 0.5, 1}, i % 10 == 9 ? 60 + i : 60);
        engine.update(last, {});
        runMainLoopFor(10);
        note();
    }
    settle(engine);
    note();
    const QRgb shown = corner(engine.player().currentImage());
    // Background (1, 0, 0.5) in sRGB code values.
    EXPECT_NEAR(qRed(shown), 255, 3);
    EXPECT_NEAR(qGreen(shown), 0, 3);
    EXPECT_NEAR(qBlue(shown), 128, 3);
    EXPECT_EQ(engine.totalFrames(), 159);
    // Only the current item lives; the threads are those there were before.
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        EXPECT_TRUE(items[i].expired()) << i;
    EXPECT_TRUE(runMainLoopUntil([&] { return threadCount() <= baseline; }, 5000))
        << threadCount() << " threads, " << baseline << " before";
}

// What the engine records of each video composition it gives the player
// lives exactly as long as a picture drawn with it can be shown: a view
// holding an old picture still finds what it was drawn from, and edits
// leave nothing else behind, at the project's own size (where the preview
// draws with the movie's own composition) as at a smaller one.
TEST(PreviewEngine, WhatAPictureWasDrawnFromLivesAsLongAsThePictureAndNoLonger)
{
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> limit;
    };
    for (const Case& c : {Case{"full size", std::nullopt}, Case{"reduced", std::pair{32, 18}}}) {
        SCOPED_TRACE(c.name);
        PreviewEngine engine(quiet());
        engine.setMaximumRenderSize(c.limit);
        const LeftOut first{{UUID::random()}, {}}, later{{UUID::random()}, {}};
        engine.update(titleProject(), {}, first);
        settle(engine);
        // As a view keeps the picture on screen and what it was drawn with.
        std::shared_ptr<const av::MutableVideoComposition> held =
            engine.player().currentImageSource().videoComposition;
        ASSERT_TRUE(held);
        const std::weak_ptr<const av::MutableVideoComposition> heldGone = held;

        std::vector<std::weak_ptr<const av::MutableVideoComposition>> given;
        for (int i = 0; i < 20; ++i) {
            const double t = i / 19.0;
            // Every tenth edit also changes the length: a new item.
            engine.update(titleProject({t, 1 - t, 0.5, 1}, i % 10 == 9 ? 61 + i : 60), {}, later);
            settle(engine);
            given.push_back(engine.player().currentItem()->videoComposition());
        }
        const auto& shown = engine.player().currentImageSource().videoComposition;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown, given.back().lock()) << "the last edit's picture is on screen";
        ASSERT_TRUE(engine.drawn(shown));
        EXPECT_EQ(engine.drawn(shown)->leftOut, later);
        ASSERT_TRUE(engine.drawn(held)) << "the picture a view still holds lost what it was drawn from";
        EXPECT_EQ(engine.drawn(held)->leftOut, first);
        EXPECT_EQ(engine.drawn(std::make_shared<const av::MutableVideoComposition>(*shown)), nullptr)
            << "a composition the engine never gave the player";

        const auto alive = std::count_if(given.begin(), given.end() - 1, [](const auto& each) { return !each.expired(); });
        EXPECT_EQ(alive, 0) << "of " << given.size() - 1 << " compositions no picture shows";
        held.reset();
        EXPECT_TRUE(heldGone.expired()) << "let go by the view, the first picture's composition stays alive";
    }
}

TEST(PreviewEngine, SeeksAreSerialisedAndTheNewestWins)
{
    PreviewEngine engine(quiet());
    engine.update(titleProject(), {});
    settle(engine);
    int frames = 0;
    engine.player().addVideoOutput([&](const QImage&) { ++frames; });
    for (int f : {5, 10, 15, 20}) {
        engine.requestedFrame = f;
        engine.pendingSeek = engine.timeOfFrame(f);
        engine.startPendingSeek();
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isSeeking() && !engine.pendingSeek; }, 10000));
    runMainLoopFor(50);
    // The first seek ran; of the three made meanwhile only the last did.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(engine.player().currentTime(), Time(20, 30));
    EXPECT_FALSE(engine.pendingSeek);
}

// A flat 64 × 36 photo whose read, while `held`, goes on until it is no
// longer wanted, asking between its steps as a file's read does.
struct SlowPhoto : image::PictureSupplier {
    std::uint8_t red = 0;
    std::atomic<bool> held{false};
    mutable std::atomic<int> reads{0}, stopped{0};

    int width() const override { return 64; }
    int height() const override { return 36; }
    image::PixelBuffer picture(int, int) const override
    {
        ++reads;
        while (held) {
            if (interruptionAsked()) {
                ++stopped;
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pipelinetest::flatPicture(64, 36, red, 40, 200);
    }
};

// A preview of six photos of a second each, distinct greys of red.
struct SlowSlideshow : pipelinetest::Slideshow<SlowPhoto> {
    SlowSlideshow()
        : Slideshow(6, [](int i) {
              auto photo = std::make_shared<SlowPhoto>();
              photo->red = std::uint8_t(30 * i + 40);
              return photo;
          })
    {
    }
};

// A seek whose photo is slow to read gives way once the pointer rests in
// another span: the frame there is shown while that read would still be
// going on. Seeks passing through another span on their way back (a
// press: to the playhead, then to the point pressed) leave it reading.
TEST(PreviewEngine, ASlowPhotoGivesWayToAFrameElsewhereButNotToSeeksPassingThrough)
{
    SlowSlideshow show;
    PreviewEngine engine(quiet());
    engine.setMaximumRenderSize(std::pair{32, 18});
    engine.update(show.project, show.sources);
    settle(engine);
    auto& slow = *show.photos[3];
    ASSERT_EQ(slow.reads, 0) << "read ahead from the first frame: the test needs a photo further on";
    auto shownRed = [&] {
        const QImage shown = engine.player().currentImage();
        return shown.isNull() ? -1 : qRed(shown.pixel(shown.width() / 2, shown.height() / 2));
    };

    slow.held = true;
    struct Release { // a failed check must not leave the read going on forever
        SlowPhoto& photo;
        ~Release() { photo.held = false; }
    } release{slow};
    engine.seekToFrame(105);
    ASSERT_TRUE(runMainLoopUntil([&] { return slow.reads >= 1; }, 10000));
    engine.seekToFrame(10);
    engine.seekToFrame(104);
    runMainLoopFor(300);
    EXPECT_EQ(slow.stopped, 0) << "seeks passing through another span stopped the read";
    EXPECT_TRUE(engine.isSeeking());

    engine.seekToFrame(165);
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isSeeking() && std::abs(shownRed() - 190) <= 2; }, 10000))
        << "the frame the pointer rests on waited for a read no longer wanted; shown red " << shownRed();
    EXPECT_EQ(slow.stopped, 1);
    slow.held = false;
    engine.seekToFrame(105);
    settle(engine);
    EXPECT_NEAR(shownRed(), 130, 2) << "the photo whose read was stopped is not shown when reached";
}

TEST(PreviewEngine, PlayPauseAndTheReportsTheyMake)
{
    PreviewEngine engine(quiet());
    std::vector<std::int64_t> times;
    std::vector<bool> states;
    engine.onTimeChange = [&](std::int64_t f) { times.push_back(f); };
    engine.onPlayingChange = [&](bool p) { states.push_back(p); };
    engine.update(titleProject({}, 30), {});
    settle(engine);

    // From the last frame playback starts over at 0, reports frames while
    // playing, and stops at the end reporting the last frame. How many
    // frames are reported, and the first, depends on how often a busy
    // machine lets the main thread look; their order does not.
    engine.requestedFrame = 29;
    engine.togglePlay();
    EXPECT_EQ(engine.requestedFrame, 0);
    ASSERT_TRUE(runMainLoopUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    ASSERT_GE(times.size(), 2u);
    EXPECT_LT(times.front(), 29);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.back(), 29);
    EXPECT_EQ(engine.requestedFrame, 29);

    // pause reports the stop but not its time; togglePlay reports both.
    engine.requestedFrame = 0;
    times.clear();
    engine.togglePlay();
    // Play waits for its first frames to be drawn; then time runs.
    ASSERT_TRUE(runMainLoopUntil([&] { return !times.empty() && times.back() > 0; }));
    times.clear();
    engine.pause();
    const std::int64_t pausedAt = engine.requestedFrame;
    runMainLoopFor(100);
    EXPECT_EQ(states.back(), false);
    EXPECT_TRUE(times.empty());
    EXPECT_GT(pausedAt, 0);
    engine.pause(); // paused already: nothing
    EXPECT_EQ(engine.requestedFrame, pausedAt);

    engine.togglePlay();
    runMainLoopFor(150);
    times.clear();
    engine.togglePlay();
    ASSERT_TRUE(runMainLoopUntil([&] { return !times.empty(); })) << "the stop reports its time";
    EXPECT_EQ(times.back(), engine.requestedFrame);
    EXPECT_FALSE(engine.isPlaying());
}

TEST(PreviewEngine, AStoppedPlayerShowsTheFrameItStoppedOn)
{
    // A movie whose frame i encodes i, on a canvas large enough that
    // drawing a frame takes a while: playback falls behind its clock.
    av::testing::TemporaryFolder folder;
    fx::Movie movie;
    movie.frameCount = 90;
    const std::string path = folder.file("count.mov");
    ASSERT_EQ(fx::write(path, movie), "");
    MediaItem item;
    item.id = UUID::random();
    item.path = path;
    item.pixelWidth = 64;
    item.pixelHeight = 36;
    item.duration = 3;
    auto opened = MediaImporter::load(path, item.id);
    ASSERT_TRUE(opened.ok());
    Project project(1920, 1080, 30);
    project.media.append(item);
    project.clips.append(Clip(UUID::random(), item.id, 0, 90));
    MediaSources sources;
    sources.media.set(item.id, *opened);

    PreviewEngine engine(quiet());
    engine.update(project, sources);
    settle(engine);
    engine.togglePlay();
    // Playing starts once its first frames are drawn; then time runs.
    ASSERT_TRUE(runMainLoopUntil([&] { return engine.requestedFrame >= 3; }, 30000));
    engine.togglePlay();
    ASSERT_FALSE(engine.isPlaying());
    settle(engine);
    runMainLoopFor(300);
    settle(engine);
    const std::int64_t stopped = engine.requestedFrame;
    ASSERT_GT(stopped, 0);
    const QImage shown = engine.player().currentImage();
    ASSERT_FALSE(shown.isNull());
    const QColor centre(shown.pixel(shown.width() / 2, shown.height() / 2));
    EXPECT_EQ(fx::indexOfLuma(16 + centre.green() * 219.0 / 255), stopped);
}

// The editor's preview makes the looks of what it shows ready for play
// once the frame is on screen: played through afterwards, a zoom-blur join
// draws every frame without a program compiled for it, as the first play
// of a project otherwise met them, holding the picture while they were.
TEST(PreviewEngine, AJoinShownIsMadeReadyAndPlaysThroughWithoutCompiling)
{
    // A device of its own: nothing compiled yet.
    gpu::Device::releaseShared();
    ASSERT_NE(gpu::Device::shared(), nullptr) << gpu::Device::unavailableReason();
    av::testing::TemporaryFolder folder;
    fx::Movie movie;
    movie.width = 160;
    movie.height = 90;
    const std::string path = folder.file("clip.mov");
    ASSERT_EQ(fx::write(path, movie), "");
    auto opened = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(opened.ok());
    const MediaItem item = MediaImporter::makeItem(**opened);
    Project project(160, 90, 30);
    project.media.append(item);
    project.clips.append(Clip(UUID::random(), item.id, 0, 30));
    project.clips.append(Clip(UUID::random(), item.id, 0, 30));
    project.setTransition(Transition{TransitionKind::zoomBlur, 12, std::nullopt, std::nullopt}, 0);
    MediaSources sources;
    sources.media.set(item.id, *opened);

    PreviewEngine::Options options = quiet();
    options.preparesDrawing = true;
    PreviewEngine engine(options);
    engine.update(project, sources);
    settle(engine);
    ASSERT_TRUE(runMainLoopUntil([&] { return engine.drawingWarmup() && engine.drawingWarmup()->isDone(); }, 60000));
    const std::size_t compiled = gpu::Device::shared()->programsCompiled();
    engine.togglePlay();
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isPlaying(); }, 60000));
    EXPECT_GE(engine.player().statistics().shownFrames, 1);
    EXPECT_EQ(gpu::Device::shared()->programsCompiled(), compiled);
}

// A build too short for the frame asked for shows its last frame; the next
// one long enough shows the frame asked for again, as when the editor leaves
// out of the preview, for a moment, the item its movie ends with. A frame
// asked for meanwhile is the one shown from then on.
TEST(PreviewEngine, AMovieShortenedForAMomentComesBackOnTheFrameAskedFor)
{
    av::testing::TemporaryFolder folder;
    fx::Movie movie; // frame i encodes i
    movie.frameCount = 60;
    const std::string path = folder.file("count.mov");
    ASSERT_EQ(fx::write(path, movie), "");
    MediaItem item;
    item.id = UUID::random();
    item.path = path;
    item.pixelWidth = 64;
    item.pixelHeight = 36;
    item.duration = 2;
    auto opened = MediaImporter::load(path, item.id);
    ASSERT_TRUE(opened.ok());
    MediaSources sources;
    sources.media.set(item.id, *opened);
    const auto cut = [&](std::int64_t length) {
        Project project(64, 36, 30);
        project.media.append(item);
        project.clips.append(Clip(UUID::random(), item.id, 0, length));
        return project;
    };
    const Project whole = cut(60), shortened = cut(20);
    PreviewEngine engine(quiet());
    const auto shown = [&] {
        const QImage picture = engine.player().currentImage();
        if (picture.isNull())
            return -1;
        const QColor centre(picture.pixel(picture.width() / 2, picture.height() / 2));
        return fx::indexOfLuma(16 + centre.green() * 219.0 / 255);
    };

    engine.update(whole, sources);
    settle(engine);
    engine.seekToFrame(50);
    settle(engine);
    ASSERT_EQ(shown(), 50);

    struct Step {
        const char* what;
        const Project* project;
        std::optional<std::int64_t> ask;
        int shows;
    };
    const Step steps[] = {
        {"shortened", &shortened, std::nullopt, 19},
        {"whole again", &whole, std::nullopt, 50},
        {"shortened again", &shortened, std::nullopt, 19},
        {"a frame asked for while shortened", nullptr, 10, 10},
        {"whole once more", &whole, std::nullopt, 10},
    };
    for (const Step& step : steps) {
        if (step.project)
            engine.update(*step.project, sources);
        if (step.ask)
            engine.seekToFrame(*step.ask);
        settle(engine);
        EXPECT_EQ(shown(), step.shows) << step.what;
        EXPECT_EQ(engine.player().currentTime(), Time(step.shows, 30)) << step.what;
    }
}

TEST(PreviewEngine, LoopingContinuesFromFrameZero)
{
    PreviewEngine engine(quiet());
    std::vector<std::int64_t> times;
    std::vector<bool> states;
    engine.onTimeChange = [&](std::int64_t f) { times.push_back(f); };
    engine.onPlayingChange = [&](bool p) { states.push_back(p); };
    engine.loops = true;
    engine.player().setActionAtItemEnd(av::Player::ActionAtItemEnd::none);
    engine.update(titleProject({}, 15), {});
    settle(engine);
    // Where the clock stands once the engine has handled the end: this
    // observer comes after the engine's.
    std::vector<Time> afterEnds;
    auto ends = foundation::NotificationCenter::defaultCenter().addObserver(
        av::PlayerItem::didPlayToEndTime, nullptr, foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto&) { afterEnds.push_back(engine.player().currentTime()); });
    engine.requestedFrame = 10;
    engine.togglePlay();
    const auto wrapped = [&] {
        return std::adjacent_find(times.begin(), times.end(), [](auto a, auto b) { return b < a; }) != times.end();
    };
    // Up to the end, then on from the start: frames reported after the end
    // come from before where playing began. How close to the end and the
    // start the reports fall depends on how busy the machine is.
    ASSERT_TRUE(runMainLoopUntil(wrapped, 20000));
    ASSERT_FALSE(afterEnds.empty()) << "the item never played to its end";
    EXPECT_LT(afterEnds.front(), Time(3, 30)) << "looped back to " << afterEnds.front().description();
    auto wrap = std::adjacent_find(times.begin(), times.end(), [](auto a, auto b) { return b < a; });
    EXPECT_GE(*wrap, 10);
    EXPECT_LT(*(wrap + 1), 10);
    const std::size_t reported = times.size();
    ASSERT_TRUE(runMainLoopUntil([&] { return times.size() > reported; })) << "it plays on";
    EXPECT_EQ(states, std::vector<bool>{true}) << "playing all along";
    engine.pause();
    ends.reset();
}

TEST(PreviewEngine, AFrameOfAnOlderProjectIsNeverShownAfterANewerOneArrived)
{
    // While the paused frame of one edit is drawn (a slow frame: the draw
    // is still under way when the next edit is installed), the next edit
    // comes in: with the same fingerprint it waits for that seek, with
    // another it replaces the item. Either way the picture goes from the
    // one on screen straight to the newer edit's; the older edit's frame,
    // drawn in between, is never put on screen.
    struct Case {
        const char* name;
        std::int64_t newerLength;
    };
    for (const Case c : {Case{"same fingerprint", 60}, Case{"new item", 90}}) {
        PreviewEngine engine(quiet());
        engine.update(titleProject({1, 0, 0, 1}), {});
        settle(engine);
        std::vector<QRgb> shown;
        const auto output = engine.player().addVideoOutput([&](const QImage& image) { shown.push_back(corner(image)); });
        auto built = [](const Project& project) {
            auto result = CompositionBuilder::build(project, {});
            EXPECT_TRUE(result.ok());
            return std::move(*result);
        };
        const Project older = titleProject({0, 1, 0, 1}), newer = titleProject({0, 0, 1, 1}, c.newerLength);
        engine.install(built(older), PreviewEngine::Structure(older, {}), older);
        ASSERT_TRUE(engine.isSeeking()) << c.name;
        engine.install(built(newer), PreviewEngine::Structure(newer, {}), newer);
        settle(engine);
        engine.player().removeObserver(output);
        ASSERT_FALSE(shown.empty()) << c.name;
        for (const QRgb colour : shown) {
            EXPECT_LE(qGreen(colour), 5) << c.name << ": the older edit's green was shown";
            EXPECT_GE(qBlue(colour), 250) << c.name;
        }
        EXPECT_GE(qBlue(corner(engine.player().currentImage())), 250) << c.name;
    }
}

TEST(PreviewEngine, AFailedBuildIsLoggedAndKeepsThePicture)
{
    static std::vector<std::string> messages;
    messages.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        messages.push_back(text.toStdString());
    });
    PreviewEngine engine(quiet());
    engine.update(titleProject({1, 1, 0, 1}), {});
    settle(engine);
    const auto item = engine.player().currentItem();
    Project broken = titleProject({1, 1, 0, 1});
    broken.width = 0;
    engine.update(broken, {});
    settle(engine);
    qInstallMessageHandler(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Composition build failed: ", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), std::string("Composition build failed: ").size());
    EXPECT_EQ(engine.player().currentItem(), item);
    // Within the code value that Y′CbCr frames round by.
    EXPECT_NEAR(qRed(corner(engine.player().currentImage())), 255, 1);
}

TEST(PreviewEngine, TheTapFeedsTheLevels)
{
    av::testing::TemporaryFolder folder;
    const std::string wav = folder.file("tone.wav");
    // Left at 0.5, right at 0.25.
    av::testing::writeWav(wav, 48000, 2, 48000, [](std::int64_t f, int c) {
        return (c == 0 ? 0.5 : 0.25) * std::sin(2 * M_PI * 300 * double(f) / 48000);
    });
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::audio;
    item.path = wav;
    item.duration = 1;
    item.hasAudio = true;
    auto loaded = MediaImporter::load(wav, item.id);
    ASSERT_TRUE(loaded.ok());
    Project project(64, 36, 30);
    project.media.append(item);
    project.audioClips.append(AudioClip(UUID::random(), item.id, 0, 30, 0, 0, AudioRole::music));
    MediaSources sources;
    sources.media.set(item.id, *loaded);

    PreviewEngine engine(quiet());
    engine.update(project, sources);
    settle(engine);
    engine.levels().take();
    engine.togglePlay();
    AudioLevels::Peaks peaks;
    runMainLoopUntil([&] {
        const auto taken = engine.levels().take();
        peaks.left = std::max(peaks.left, taken.left);
        peaks.right = std::max(peaks.right, taken.right);
        return peaks.left >= 0.49 && peaks.right >= 0.24;
    }, 5000);
    engine.pause();
    EXPECT_NEAR(peaks.left, 0.5, 0.03);
    EXPECT_NEAR(peaks.right, 0.25, 0.03);
}

} // namespace
} // namespace previewEngineTests
} // namespace ravelmoss

#include "Ravelmoss/viewer/EnginePreview.h"

namespace ravelmoss {
namespace previewEngineTests {
namespace {

// The editor's port: its requests reach the engine, the engine's reports
// come back through it, and looping sets what the player does at the end.
TEST(EnginePreview, CarriesTheEditorsRequestsAndTheEnginesReports)
{
    EnginePreview preview(PreviewEngine::Options{false, 4});
    std::vector<std::int64_t> times;
    std::vector<bool> states;
    preview.onTimeChange = [&](std::int64_t f) { times.push_back(f); };
    preview.onPlayingChange = [&](bool p) { states.push_back(p); };
    preview.update(titleProject({}, 20), {}, {});
    settle(preview.engine());
    preview.seek(7);
    settle(preview.engine());
    EXPECT_EQ(preview.engine().player().currentTime(), Time(7, 30));

    preview.setLoops(true);
    EXPECT_TRUE(preview.loops());
    EXPECT_EQ(preview.engine().player().actionAtItemEnd(), av::Player::ActionAtItemEnd::none);
    preview.setLoops(false);
    EXPECT_EQ(preview.engine().player().actionAtItemEnd(), av::Player::ActionAtItemEnd::pause);

    preview.togglePlay();
    ASSERT_TRUE(runMainLoopUntil([&] { return states.size() == 2; })); // plays to the end and stops
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_FALSE(preview.isPlaying());
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 19);
}

} // namespace
} // namespace previewEngineTests
} // namespace ravelmoss
