// The pipeline end to end: projects built from movies whose frames encode
// their index, read back frame by frame, and exported to files probed with
// FFmpeg.

#include "core/media/ReversedMedia.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/SilenceGenerator.h"
#include "core/pipeline/tests/EndToEndTesting.h"
#include "core/pipeline/tests/PipelineTesting.h"
#include "core/pipeline/tests/PhotoTesting.h"
#include "base/testing/Deadline.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/StillPicture.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/image/PictureSupplier.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace ravelmoss {
namespace endToEndTests {
namespace {

using namespace pipelinetest;
namespace fs = std::filesystem;

struct Rate {
    const char* name;
    int num, den;     // the source's rate
    std::int64_t fps; // the project's
};

class Source {
public:
    Source(const Rate& rate, bool audio = false, int frames = 60, const std::function<void(fx::Movie&)>& adjust = {})
    {
        folder_ = fx::temporaryFolder();
        fx::Movie movie;
        movie.frameRateNum = rate.num;
        movie.frameRateDen = rate.den;
        movie.frameCount = frames;
        movie.audio = audio;
        if (adjust)
            adjust(movie);
        path_ = folder_ + "/source.mov";
        EXPECT_EQ(fx::write(path_, movie), "");
        item.id = UUID::random();
        item.kind = MediaKind::video;
        item.displayName = "source.mov";
        item.path = path_;
        item.pixelWidth = 64;
        item.pixelHeight = 36;
        item.duration = double(frames) * rate.den / rate.num;
        item.hasAudio = audio;
        auto loaded = MediaImporter::load(path_, item.id);
        EXPECT_TRUE(loaded.ok());
        if (loaded.ok())
            media = *loaded;
    }
    ~Source()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& folder() const { return folder_; }

    MediaItem item;
    LoadedMediaRef media;

private:
    std::string folder_, path_;
};

// Frame f of a project at `fps` shows the source frame at time f / fps.
// Media time f / fps (f in project frames, not always whole) shows the
// source frame at or before it.
int sourceIndex(const Rate& rate, double f)
{
    return int(std::floor(f * rate.num / (double(rate.den) * double(rate.fps)) + 1e-9));
}

struct Mapping {
    const char* name;
    std::function<void(Project&, const MediaItem&)> make;
    // The media times shown at timeline frame n, in frames at the project's
    // rate (a held frame is one project frame stretched, so it moves through
    // that frame's time); -1 for none. `fps` is the project's rate.
    std::function<std::array<double, 3>(std::int64_t n, std::int64_t fps)> expected;
};

// The outgoing clip stops on the first frame of the transition and stays
// there while the incoming clip plays on beneath it.
Mapping held(const char* name, TransitionKind kind)
{
    return {name,
            [kind](Project& p, const MediaItem& m) {
                Clip out = clipOf(m, 0, 20);
                out.transitionOut = Transition{kind, 6, {}, {}};
                p.clips.append(out);
                p.clips.append(clipOf(m, 30, 20));
            },
            [](std::int64_t n, std::int64_t) -> std::array<double, 3> {
                if (n < 14)
                    return {double(n), -1, -1};
                if (n < 20)
                    return {14 + double(n - 14) / 6, double(30 + n - 14), -1};
                return {double(30 + n - 14), -1, -1};
            }};
}

const Mapping mappings[] = {
    {"three clips",
     [](Project& p, const MediaItem& m) {
         p.clips.append(clipOf(m, 0, 10));
         p.clips.append(clipOf(m, 20, 10));
         p.clips.append(clipOf(m, 5, 10));
     },
     [](std::int64_t n, std::int64_t) -> std::array<double, 3> {
         return {double(n < 10 ? n : n < 20 ? 20 + (n - 10) : 5 + (n - 20)), -1, -1};
     }},
    {"speed",
     [](Project& p, const MediaItem& m) {
         Clip fast = clipOf(m, 0, 10);
         fast.speed = 2;
         Clip slow = clipOf(m, 10, 10);
         slow.speed = 0.5;
         p.clips.append(fast);
         p.clips.append(slow);
     },
     [](std::int64_t n, std::int64_t) -> std::array<double, 3> { return {n < 10 ? 2.0 * double(n) : 10 + double(n - 10) / 2, -1, -1}; }},
    {"freeze",
     [](Project& p, const MediaItem& m) {
         Clip frozen = clipOf(m, 7, 6);
         frozen.freezeFrame = true;
         p.clips.append(frozen);
         p.clips.append(clipOf(m, 0, 4));
     },
     [](std::int64_t n, std::int64_t) -> std::array<double, 3> { return {n < 6 ? 7 + double(n) / 6 : double(n - 6), -1, -1}; }},
    // The file was replaced by one half as long and the record is yet to
    // follow it: past the file's end the clip holds its last frame, as it
    // does past the end its record knows.
    {"a record longer than its file",
     [](Project& p, const MediaItem& m) {
         p.media.editAt(0).duration *= 2;
         p.clips.append(clipOf(m, 50, 20));
     },
     [](std::int64_t n, std::int64_t) -> std::array<double, 3> { return {n < 10 ? double(50 + n) : 59.5, -1, -1}; }},
    held("held film burn", TransitionKind::filmBurn),
    held("held sticker peel", TransitionKind::stickerPeel),
    held("held sitcom credits", TransitionKind::sitcomCredits),
    {"silent film steps",
     [](Project& p, const MediaItem& m) {
         Clip out = clipOf(m, 0, 20);
         out.transitionOut = Transition{TransitionKind::silentFilm, 10, {}, {}};
         p.clips.append(out);
         p.clips.append(clipOf(m, 30, 20));
     },
     [](std::int64_t n, std::int64_t fps) -> std::array<double, 3> {
         // Both pictures advance about 16 times a second, at least every
         // other frame: steps of 2 frames up to 30 fps, 4 at 60.
         const std::int64_t a = 10, b = 20, step = std::max<std::int64_t>(std::llround(double(fps) / 16), 2);
         if (n < a)
             return {double(n), -1, -1};
         if (n >= b)
             return {double(30 + n - a), -1, -1};
         const std::int64_t pos = a + (n - a) / step * step, len = std::min(b - pos, step);
         const double into = double(n - pos) / double(len);
         return {double(pos) + into, double(30 + pos - a) + into, -1};
     }},
    {"overlay lanes",
     [](Project& p, const MediaItem& m) {
         p.clips.append(clipOf(m, 0, 25));
         p.overlays.append(OverlayClip(UUID::random(), m.id, 0, 10, 5, 0, OverlayFrame::full()));
         p.overlays.append(OverlayClip(UUID::random(), m.id, 40, 10, 10, 1, OverlayFrame::full()));
     },
     [](std::int64_t n, std::int64_t) -> std::array<double, 3> {
         const double overlay = n >= 5 && n < 15 ? double(n - 5) : n >= 15 && n < 20 ? double(40 + n - 10) : -1;
         return {double(n), -1, overlay};
     }},
};

class FrameMapping : public ::testing::TestWithParam<Rate> {};

TEST_P(FrameMapping, ComposedFramesShowTheSourceFramesTheMappingSays)
{
    const Rate rate = GetParam();
    Source source(rate);
    ASSERT_TRUE(source.media);
    for (const Mapping& mapping : mappings) {
        Project project(64, 36, rate.fps);
        project.media.append(source.item);
        mapping.make(project, source.item);
        MediaSources sources;
        sources.media.set(source.item.id, source.media);
        auto built = CompositionBuilder::build(project, sources);
        ASSERT_TRUE(built.ok()) << mapping.name << ": " << built.error().message();
        const auto frames = composedFrames(withIndexCompositor(*built));
        ASSERT_EQ(std::int64_t(frames.size()), project.totalFrames()) << mapping.name;
        for (std::int64_t n = 0; n < std::int64_t(frames.size()); ++n) {
            const auto want = mapping.expected(n, rate.fps);
            auto index = [&](double f) { return f < 0 ? 255 : sourceIndex(rate, f); };
            const Shown expected{index(want[0]), index(want[1]), index(want[2])};
            EXPECT_EQ(frames[std::size_t(n)], expected) << mapping.name << ", frame " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameMapping,
                         ::testing::Values(Rate{"r24", 24, 1, 24}, Rate{"r25", 25, 1, 25},
                                         Rate{"r2997", 30000, 1001, 30}, Rate{"r60", 60, 1, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pixels that are not square ---

// A movie written with the given stored size and pixel shape, imported: its
// item as the library records it and its loaded media.
struct Imported {
    MediaItem item;
    LoadedMediaRef media;
};
Imported importMovie(const std::string& path, fx::Movie movie)
{
    EXPECT_EQ(fx::write(path, movie), "") << path;
    auto loaded = MediaImporter::load(path, UUID::random());
    EXPECT_TRUE(loaded.ok()) << path;
    if (!loaded.ok())
        return {};
    return {MediaImporter::makeItem(**loaded), *loaded};
}

// Where a drawn frame (BGRA, rows from the top) is at least `threshold` in
// green along row `at` (or column `at`): the first and one past the last
// position, or (0, 0) when nowhere.
enum class Along { row, column };
std::pair<int, int> span(const image::PixelBuffer& frame, Along along, int at, int threshold)
{
    const int length = along == Along::row ? frame.width() : frame.height();
    int first = -1, last = -1;
    for (int i = 0; i < length; ++i) {
        const int x = along == Along::row ? i : at, y = along == Along::row ? at : i;
        if (frame.row(0, y)[4 * x + 1] >= threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
}

// A picture of non-square pixels is drawn at the shape it was imported at,
// as a clip fitted to the canvas, cropped, or laid over another clip as an
// overlay, in the movie and in a preview drawn at half size: the rectangle
// it covers follows from the imported size (stored width × pixel aspect),
// never from the stored one. The pictures are a flat light grey (luma 180)
// with a white marker over the top-left 16 × 12 stored pixels, on a black
// background or over a dark clip (luma 60).
TEST(CompositionBuild, NonSquarePixelsAreDrawnAtTheirImportedShape)
{
    enum class Use { fitted, croppedTopHalf, overlayHalfWide };
    struct Case {
        const char* name;
        int width, height, num, den;
        Use use;
    } cases[] = {
        {"48x36 at 4:3 fills the width", 48, 36, 4, 3, Use::fitted},
        {"64x36 at 1:2 is half as wide", 64, 36, 1, 2, Use::fitted},
        {"36x36 at 4:3", 36, 36, 4, 3, Use::fitted},
        {"64x48 at 2:1 leaves bars above and below", 64, 48, 2, 1, Use::fitted},
        {"48x36 square", 48, 36, 0, 0, Use::fitted},
        {"48x36 at 4:3, its top half filling the canvas", 48, 36, 4, 3, Use::croppedTopHalf},
        {"48x36 at 4:3 as an overlay half the canvas wide", 48, 36, 4, 3, Use::overlayHalfWide},
    };
    const std::string folder = fx::temporaryFolder();
    fx::Movie dark;
    dark.flatLuma = 60;
    dark.frameCount = 10;
    const Imported base = importMovie(folder + "/dark.mov", dark);
    ASSERT_TRUE(base.media);
    for (const Case& c : cases) {
        fx::Movie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.sampleAspectNum = c.num;
        movie.sampleAspectDen = c.den;
        movie.flatLuma = 180;
        movie.cornerMarker = true;
        movie.frameCount = 10;
        const Imported shot = importMovie(folder + "/shot.mov", movie);
        ASSERT_TRUE(shot.media) << c.name;
        // The imported size: the stored width stretched by the pixel aspect.
        const double aspect = c.num > 0 ? double(c.num) / c.den : 1.0;
        ASSERT_EQ(shot.item.pixelWidth, std::llround(c.width * aspect)) << c.name;
        ASSERT_EQ(shot.item.pixelHeight, c.height) << c.name;
        const double dw = double(shot.item.pixelWidth), dh = double(shot.item.pixelHeight);

        Project project(64, 36, 30);
        project.media.append(shot.item);
        MediaSources sources;
        sources.media.set(shot.item.id, shot.media);
        if (c.use == Use::overlayHalfWide) {
            project.media.append(base.item);
            sources.media.set(base.item.id, base.media);
            project.clips.append(clipOf(base.item, 0, 5));
            project.overlays.append(OverlayClip(UUID::random(), shot.item.id, 0, 5, 0, 0, OverlayFrame{0.5, 0.5, 0.5}));
        } else {
            Clip clip = clipOf(shot.item, 0, 5);
            if (c.use == Use::croppedTopHalf) {
                clip.fit = FitMode::fill;
                clip.crop = CropRect{0, 0, 1, 0.5};
            }
            project.clips.append(clip);
        }
        auto built = CompositionBuilder::build(project, sources);
        ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().message();

        // What the picture covers on the 64 × 36 canvas, and how wide the
        // marker is along its top rows, worked out from the imported size.
        double left = 0, right = 64, top = 0, bottom = 36, markerRight = 0;
        int markerRow = 0;
        switch (c.use) {
        case Use::fitted: {
            const double s = std::min(64 / dw, 36 / dh);
            left = (64 - dw * s) / 2, right = 64 - left, top = (36 - dh * s) / 2, bottom = 36 - top;
            markerRight = left + 16 * aspect * s; // the marker is 16 stored pixels wide
            markerRow = int(top) + 3;
            break;
        }
        case Use::croppedTopHalf: {
            // The top half (dw × dh/2) fills the canvas, centred: scale s.
            const double s = std::max(64 / dw, 36 / (dh / 2));
            const double x0 = (64 - dw * s) / 2;
            markerRight = x0 + 16 * aspect * s;
            markerRow = 3;
            break;
        }
        case Use::overlayHalfWide: {
            // 32 wide, its height by the picture's imported aspect, centred.
            const double h = 32 * dh / dw;
            left = 16, right = 48, top = 18 - h / 2, bottom = 18 + h / 2;
            markerRight = left + 16 * aspect * 32 / dw;
            markerRow = int(top) + 2;
            break;
        }
        }
        for (int divisor : {1, 2}) {
            const std::string named = std::string(c.name) + (divisor == 1 ? ", the movie" : ", a half-size preview");
            auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
            video->renderWidth = 64 / divisor;
            video->renderHeight = 36 / divisor;
            av::VideoCompositionRenderer renderer(built->composition, video, av::FrameSource::Use::reading,
                                                  image::PixelFormat::bgra8);
            auto drawn = renderer.renderFrame(Time(2, 30));
            ASSERT_TRUE(drawn.ok()) << named;
            const image::PixelBuffer& frame = *drawn;
            ASSERT_EQ(frame.format(), image::PixelFormat::bgra8) << named;
            const double k = 1.0 / divisor;
            // The light grey picture (about 191) against black or the dark
            // clip (about 51); the marker (255) against the picture.
            const auto across = span(frame, Along::row, frame.height() / 2, 120);
            const auto down = span(frame, Along::column, frame.width() / 2 + 1, 120);
            EXPECT_NEAR(across.first, left * k, 1) << named << ": left edge";
            EXPECT_NEAR(across.second, right * k, 1) << named << ": right edge";
            EXPECT_NEAR(down.first, top * k, 1) << named << ": top edge";
            EXPECT_NEAR(down.second, bottom * k, 1) << named << ": bottom edge";
            const auto marker = span(frame, Along::row, int(markerRow * k), 230);
            EXPECT_NEAR(marker.second, markerRight * k, 1.5) << named << ": the marker's right edge";
        }
    }
}

// A movie whose track matrix is none of the eight orientations (0x80000000,
// -32768 in 16.16, crafted into its a coefficient) is one upright picture
// wherever it is shown: the frame the compositor draws, its thumbnail and its
// exact-time picture all show the stored picture as it lies, the marker
// top-left and the frame's grey in the other corners.
TEST(CompositionBuild, AMatrixReadAsUprightIsUprightInFramesAndThumbnails)
{
    const std::string path = fx::temporaryFolder() + "/crafted.mp4";
    fx::Movie movie;
    movie.frameCount = 10;
    movie.cornerMarker = true;
    movie.container = "mp4";
    ASSERT_EQ(fx::write(path, movie), "");
    ASSERT_EQ(fx::setTrackMatrix(path, 0, 0x80000000u), "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok());
    const MediaItem item = MediaImporter::makeItem(**loaded);
    ASSERT_EQ(item.pixelWidth, 64);
    ASSERT_EQ(item.pixelHeight, 36);

    Project project(64, 36, 30);
    project.media.append(item);
    MediaSources sources;
    sources.media.set(item.id, *loaded);
    project.clips.append(clipOf(item, 0, 10));
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok()) << built.error().message();
    av::VideoCompositionRenderer renderer(built->composition, built->videoComposition, av::FrameSource::Use::reading,
                                          image::PixelFormat::bgra8);
    auto drawn = renderer.renderFrame(Time(5, 30));
    ASSERT_TRUE(drawn.ok()) << "the compositor's frame";

    av::ImageGenerator generator((*loaded)->asset);
    generator.appliesPreferredTrackTransform = true;
    generator.maximumSize = {64, 64};
    auto thumbnail = generator.copyImage(Time(5, 30)); // the key frame before: frame 0
    ASSERT_TRUE(thumbnail) << "the thumbnail";
    generator.requestedTimeToleranceBefore = Time::zero();
    generator.requestedTimeToleranceAfter = Time::zero();
    auto exact = generator.copyImage(Time(5, 30));
    ASSERT_TRUE(exact) << "the exact-time picture";

    const struct {
        const char* name;
        const image::PixelBuffer& picture;
        int frame;
    } shown[] = {{"the compositor's frame", *drawn, 5}, {"the thumbnail", thumbnail->image, 0},
                 {"the exact-time picture", exact->image, 5}};
    for (const auto& s : shown) {
        ASSERT_EQ(s.picture.width(), 64) << s.name;
        ASSERT_EQ(s.picture.height(), 36) << s.name;
        // BGRA rows from the top; the marker's luma 235 is white.
        EXPECT_GT(s.picture.row(0, 3)[4 * 4 + 1], 230) << s.name << ": the marker top-left";
        const double grey = (fx::lumaOfIndex(s.frame) - 16) * 255.0 / 219;
        for (auto [x, y] : {std::pair{59, 3}, std::pair{4, 32}, std::pair{59, 32}})
            EXPECT_NEAR(s.picture.row(0, y)[4 * x + 1], grey, 10) << s.name << " at " << x << ", " << y;
    }
}

// --- Tracks of a build ---

std::vector<std::int32_t> trackIDs(const av::MutableComposition& composition)
{
    std::vector<std::int32_t> ids;
    for (const auto* track : composition.tracks())
        ids.push_back(track->trackID());
    return ids;
}

TEST(CompositionBuild, LaysThreeClipsOnAlternatingTracksWithPreviousFrameCopies)
{
    const Rate rate{"r30", 30, 1, 30};
    Source source(rate, true, 60);
    Project project(64, 36, 30);
    project.media.append(source.item);
    for (int i = 0; i < 3; ++i)
        project.clips.append(clipOf(source.item, 0, 30));
    MediaSources sources;
    sources.media.set(source.item.id, source.media);
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok());
    const av::MutableComposition& c = *built->composition;
    // Sound tracks come as the pool needs them, between 6/7 and the filler.
    EXPECT_EQ(trackIDs(c), (std::vector<std::int32_t>{1, 2, 6, 7, 8, 3}));
    EXPECT_EQ(built->duration, Time(90, 30));
    EXPECT_EQ(built->videoComposition->frameDuration, Time(1, 30));
    EXPECT_FALSE(built->videoComposition->colorPrimaries);

    const auto& one = c.track(1)->segments();
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].target, (TimeRange{Time(0, 30), Time(30, 30)}));
    EXPECT_TRUE(one[1].isEmpty());
    EXPECT_EQ(one[1].target, (TimeRange{Time(30, 30), Time(30, 30)}));
    EXPECT_EQ(one[2].target, (TimeRange{Time(60, 30), Time(30, 30)}));
    EXPECT_EQ(c.track(2)->timeRange().end(), Time(60, 30));
    EXPECT_EQ(c.track(6)->timeRange().end(), Time(90, 30)); // cut from 91
    EXPECT_EQ(c.track(7)->timeRange().end(), Time(61, 30));
    ASSERT_EQ(c.track(6)->segments().front().target.start, Time(0, 30));
    EXPECT_TRUE(c.track(6)->segments().front().isEmpty()); // one frame late
    EXPECT_EQ(c.track(3)->segments().size(), 1u);
    EXPECT_EQ(c.track(3)->timeRange().end(), Time(90, 30));
    // Clips meeting without a transition follow each other on one sound track.
    EXPECT_EQ(built->audioTracks, (std::vector<std::int32_t>{8}));
    ASSERT_EQ(built->audioMix.inputParameters.size(), 1u);
    EXPECT_EQ(built->audioMix.inputParameters[0].trackID(), 8);
    EXPECT_EQ(built->videoComposition->instructions.size(), 3u);

    // Through a transition the two sounds overlap and take two tracks; muted
    // clips take none.
    project.clips.editAt(0).transitionOut = Transition{TransitionKind::crossDissolve, 10, {}, {}};
    auto crossed = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(crossed.ok());
    EXPECT_EQ(crossed->audioTracks, (std::vector<std::int32_t>{8, 9}));
    EXPECT_EQ(crossed->duration, Time(80, 30));
    for (std::size_t i = 0; i < project.clips.size(); ++i)
        project.clips.editAt(i).muted = true;
    auto silent = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(silent.ok());
    EXPECT_TRUE(silent->audioTracks.empty());
    EXPECT_EQ(trackIDs(*silent->composition), (std::vector<std::int32_t>{1, 2, 6, 7, 3}));

    // An empty project is one frame of filler and one instruction.
    auto empty = CompositionBuilder::build(Project(64, 36, 30), MediaSources{});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->duration, Time(1, 30));
    EXPECT_EQ(empty->videoComposition->instructions.size(), 1u);
    EXPECT_EQ(trackIDs(*empty->composition), (std::vector<std::int32_t>{1, 2, 6, 7, 3}));
    EXPECT_EQ(empty->composition->track(3)->timeRange().end(), Time(1, 30));

    Project hdr(64, 36, 30);
    hdr.dynamicRange = DynamicRange::hdr;
    auto tagged = CompositionBuilder::build(hdr, MediaSources{});
    ASSERT_TRUE(tagged.ok());
    EXPECT_EQ(tagged->videoComposition->colorTransferFunction, image::TransferFunction::hlg);
}

TEST(CompositionBuild, LanesMattesClonesAndSteppedTransitions)
{
    const Rate rate{"r30", 30, 1, 30};
    Source source(rate, false, 60);
    Project project(64, 36, 30);
    project.media.append(source.item);
    Clip out = clipOf(source.item, 0, 30);
    out.transitionOut = Transition{TransitionKind::silentFilm, 10, {}, {}};
    project.clips.append(out);
    project.clips.append(clipOf(source.item, 30, 30));
    // Lane 0 stays busy one frame past an overlay for its previous-frame copy.
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    project.overlays.append(OverlayClip(a, source.item.id, 0, 10, 0, 0, OverlayFrame::full()));
    project.overlays.append(OverlayClip(b, source.item.id, 0, 10, 10, 1, OverlayFrame::full()));
    project.overlays.append(OverlayClip(c, source.item.id, 0, 10, 21, 1, OverlayFrame::full()));
    project.effects.append(layer(EffectKind::spotlight, 5, 10));
    // Copies every 3 frames, each shown 3 frames: one lane serves them all.
    EffectLayer clones = layer(EffectKind::clones, 0, 30);
    clones.effect.parameters["interval"] = 0.1;
    clones.effect.parameters["count"] = 1;
    project.effects.append(clones);
    MediaSources sources;
    sources.media.set(source.item.id, source.media);
    sources.mattes.set(source.item.id, PersonMatte{source.media, {Time::zero(), Time(2, 1)}});
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(trackIDs(*built->composition),
              (std::vector<std::int32_t>{1, 2, 6, 7, 4, 5, 4000, 5000, 1000, 2000, 1001, 2001, 3}));
    // a on lane 0 until 11; b at 10 opens lane 1; c at 21 goes back to lane 0.
    const auto shown = composedFrames(withIndexCompositor(*built));
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_EQ(shown[12].overlay, 2);  // b, lane 1, 2 frames in
    EXPECT_EQ(shown[22].overlay, 1);  // c, lane 0
    // The silent-film overlap 20 ..< 30 holds both pictures for 2 frames each.
    EXPECT_EQ(shown[20].first, 20);
    EXPECT_EQ(shown[21].first, 20);
    EXPECT_EQ(shown[22].first, 22);
    EXPECT_EQ(shown[21].second, 30);
    EXPECT_EQ(shown[23].second, 32);
    // The clones layer needs clip 0's matte over the whole clip, so track 4
    // is listed up to frame 30; the copies from frame 3 until 18 (the last
    // starts at 15, at least a fade of 3 frames before the transition at 20).
    for (const auto& instruction : built->videoComposition->instructions) {
        const auto tracks = instruction->requiredSourceTrackIDs().value_or(std::vector<std::int32_t>{});
        auto lists = [&](std::int32_t id) { return std::find(tracks.begin(), tracks.end(), id) != tracks.end(); };
        const Time start = instruction->timeRange().start;
        EXPECT_EQ(lists(4), start < Time(30, 30)) << start.description();
        EXPECT_EQ(lists(4000) && lists(5000), Time(3, 30) <= start && start < Time(18, 30)) << start.description();
    }
}

TEST(CompositionBuild, MusicDucksUnderVoiceAndIsolationSplitsTheSound)
{
    const Rate rate{"r30", 30, 1, 30};
    Source source(rate, true, 60);
    Project project(64, 36, 30);
    project.media.append(source.item);
    AudioClip music(UUID::random(), source.item.id, 0, 60, 0, 0, AudioRole::music);
    music.volume = 0.8;
    AudioClip voice(UUID::random(), source.item.id, 0, 20, 20, 1, AudioRole::voice);
    voice.isolation = 0.3;
    project.audioClips.append(music);
    project.audioClips.append(voice);
    MediaSources sources;
    sources.media.set(source.item.id, source.media);
    sources.isolated.set(source.item.id, source.media);
    Waveform loud;
    loud.rms.assign(200, 0.5f);
    loud.peaks.assign(200, 0.5f);
    sources.waveforms.set(source.item.id, loud);
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok());
    // Music alone on 8; the voice on 9 at 0.7 and its isolated rendering on 10 at 0.3.
    ASSERT_EQ(built->audioTracks, (std::vector<std::int32_t>{8, 9, 10}));
    const auto& mix = built->audioMix;
    // The voice is heard over 20 ..< 40, widened by 3 frames: 17 ..< 43.
    // Music ramps down over 8 frames before 17, up over 15 after 43.
    EXPECT_NEAR(mix.parameters(8)->volumeAt(Time(5, 30)), 0.8f, 1e-5);
    EXPECT_NEAR(mix.parameters(8)->volumeAt(Time(13, 30)), 0.8f * (1 - 0.75f * 4 / 8), 1e-5);
    EXPECT_NEAR(mix.parameters(8)->volumeAt(Time(30, 30)), 0.2f, 1e-5);
    EXPECT_NEAR(mix.parameters(8)->volumeAt(Time(58, 30)), 0.8f, 1e-5);
    EXPECT_NEAR(mix.parameters(9)->volumeAt(Time(30, 30)), 0.7f, 1e-5);
    EXPECT_NEAR(mix.parameters(10)->volumeAt(Time(30, 30)), 0.3f, 1e-5);
}

// A reversed copy or an isolated voice whose file went from the cache after
// it was made (a cache cleaner ran while the project was open) would draw
// black or play nothing: the build does without it, as before it was made
// (the clip forwards, the sound as recorded), and names the file so that it
// is made again. A file removed after the build fails the export naming it.
TEST(CompositionBuild, ADerivedFileGoneFromTheDiskIsDoneWithoutAndNamed)
{
    const Rate rate{"r30", 30, 1, 30};
    Source source(rate, true, 30);
    Project project(64, 36, 30);
    project.media.append(source.item);
    Clip backwards = clipOf(source.item, 0, 30);
    backwards.reversed = true;
    project.clips.append(backwards);
    AudioClip voice(UUID::random(), source.item.id, 0, 30, 0, 0, AudioRole::voice);
    voice.isolation = 0.5;
    project.audioClips.append(voice);

    MediaSources sources;
    sources.media.set(source.item.id, source.media);
    auto copy = ReversedMedia::make(source.media, fs::path(source.folder()) / "Reversed");
    ASSERT_TRUE(copy.ok()) << errorDescription(copy.error());
    sources.reversed.set(source.item.id, *copy);
    // The voice stands in for an isolated one: only its file matters here.
    const std::string voiceFile = source.folder() + "/voice.mov";
    fs::copy_file(source.item.path, voiceFile);
    auto isolated = MediaImporter::load(voiceFile, source.item.id);
    ASSERT_TRUE(isolated.ok());
    sources.isolated.set(source.item.id, *isolated);

    const auto build = [&] {
        auto made = CompositionBuilder::build(project, sources);
        EXPECT_TRUE(made.ok());
        return made.ok() ? withIndexCompositor(*made) : BuiltComposition{};
    };
    // The files the sound tracks play.
    const auto heard = [](const BuiltComposition& built) {
        std::set<std::string> files;
        for (const std::int32_t id : built.audioTracks)
            for (const auto& segment : built.composition->track(id)->segments())
                if (segment.asset)
                    files.insert(segment.asset->path());
        return files;
    };
    const BuiltComposition whole = build();
    EXPECT_TRUE(whole.missingDerivedFiles.empty());
    EXPECT_EQ(heard(whole), (std::set<std::string>{source.item.path, voiceFile}));
    auto frames = composedFrames(whole);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames[0].first, 29);
    EXPECT_EQ(frames[20].first, 9);

    // Removed after the build: the export fails naming the file it read.
    fs::remove((*copy)->url);
    {
        Exporter exporter(whole, project, {}, source.folder() + "/movie.mov");
        auto done = exporter.exportMovie({});
        ASSERT_FALSE(done.ok()) << "written without its reversed clip";
        EXPECT_EQ(done.error().sourcePath, (*copy)->url);
        EXPECT_FALSE(fs::exists(source.folder() + "/movie.mov"));
    }

    fs::remove(voiceFile);
    const BuiltComposition without = build();
    EXPECT_EQ(without.missingDerivedFiles, (std::vector<std::string>{(*copy)->url, voiceFile}));
    EXPECT_EQ(heard(without), std::set<std::string>{source.item.path}) << "the sound as recorded only";
    frames = composedFrames(without);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames[0].first, 0) << "a gone copy draws black";
    EXPECT_EQ(frames[20].first, 20);
}

// --- Export ---

struct ExportFixture {
    Source source;
    Project project{64, 36, 30};
    MediaSources sources;
    std::string output;

    explicit ExportFixture(bool audio = true, DynamicRange range = DynamicRange::sdr,
                           const std::function<void(fx::Movie&)>& adjust = {})
        : source(Rate{"r30", 30, 1, 30}, audio, 30, adjust)
    {
        project.dynamicRange = range;
        project.media.append(source.item);
        project.clips.append(clipOf(source.item, 0, 15));
        project.clips.append(clipOf(source.item, 10, 15));
        sources.media.set(source.item.id, source.media);
        output = source.folder() + "/movie.mov";
    }
    BuiltComposition built()
    {
        auto made = CompositionBuilder::build(project, sources);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message());
        return withIndexCompositor(made.ok() ? *made : BuiltComposition{});
    }
    Result<Ok, ExportError> run(ExportSettings settings, const std::function<void(double)>& progress = {})
    {
        Exporter exporter(built(), project, settings, output);
        return exporter.exportMovie(progress);
    }
};

TEST(Exporter, WritesTheCodecsTagsAndSoundEachModeAsks)
{
    struct Case {
        const char* name;
        DynamicRange range;
        bool hdr;
        const char* codec;
        int profile;
        AVColorPrimaries primaries;
        AVColorTransferCharacteristic transfer;
        AVColorSpace matrix;
    };
    const Case cases[] = {
        {"SDR", DynamicRange::sdr, true, "h264", FF_PROFILE_H264_HIGH, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
         AVCOL_SPC_BT709},
        {"HDR", DynamicRange::hdr, true, "hevc", FF_PROFILE_HEVC_MAIN_10, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67,
         AVCOL_SPC_BT2020_NCL},
        {"HDR as SDR", DynamicRange::hdr, false, "h264", FF_PROFILE_H264_HIGH, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
         AVCOL_SPC_BT709},
    };
    for (const Case& c : cases) {
        ExportFixture f(true, c.range);
        ExportSettings settings;
        settings.hdr = c.hdr;
        auto done = f.run(settings);
        ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().errorDescription();
        const FileProbe file = probe(f.output);
        EXPECT_EQ(file.brand, "qt  ") << c.name;
        const StreamProbe* video = file.stream(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video) << c.name;
        EXPECT_EQ(video->codec, c.codec) << c.name;
        EXPECT_EQ(video->profile, c.profile) << c.name;
        EXPECT_EQ(video->primaries, c.primaries) << c.name;
        EXPECT_EQ(video->transfer, c.transfer) << c.name;
        EXPECT_EQ(video->matrix, c.matrix) << c.name;
        EXPECT_EQ(video->range, AVCOL_RANGE_MPEG) << c.name;
        EXPECT_EQ(video->decodedFrames, 30) << c.name;
        const StreamProbe* audio = file.stream(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(audio) << c.name;
        EXPECT_EQ(audio->codec, "aac");
        EXPECT_EQ(audio->sampleRate, 48000);
        EXPECT_EQ(audio->channels, 2);
        EXPECT_NEAR(double(audio->bitRate), 256000, 256000 * 0.25) << c.name;
    }
}

TEST(Exporter, TheCompositorsPicturesReachTheFile)
{
    // Drawn by the movie's own compositor: a grey source frame comes back
    // within a code value or two, so each written frame names its source
    // frame. Clips at source 0 and 10, 15 frames each.
    for (auto range : {DynamicRange::sdr, DynamicRange::hdr}) {
        ExportFixture f(false, range);
        auto made = CompositionBuilder::build(f.project, f.sources);
        ASSERT_TRUE(made.ok());
        Exporter exporter(*made, f.project, {}, f.output);
        auto done = exporter.exportMovie({});
        ASSERT_TRUE(done.ok()) << done.error().errorDescription();
        const auto lumas = probe(f.output).stream(AVMEDIA_TYPE_VIDEO)->lumas;
        ASSERT_EQ(lumas.size(), 30u);
        for (int n = 0; n < 30; ++n)
            EXPECT_EQ(fx::indexOfLuma(lumas[std::size_t(n)]), n < 15 ? n : 10 + (n - 15))
                << "frame " << n << ", luma " << lumas[std::size_t(n)] << (range == DynamicRange::hdr ? " (HDR as SDR)" : "");
    }
}

TEST(Exporter, PlainCutsKeepEveryFrameInOrderAndTheFilesTags)
{
    // Cuts only, drawn by the movie's own compositor, from an SDR H.264
    // source to H.264 and from an HLG HEVC source to HLG HEVC: the decoded
    // pictures travel to the encoder as they are, so each written frame must
    // still name its source frame, in order, and the file keep its tags.
    struct Case {
        const char* name;
        DynamicRange range;
        std::function<void(fx::Movie&)> source;
        const char* codec;
        int profile;
        AVColorPrimaries primaries;
        AVColorTransferCharacteristic transfer;
        AVColorSpace matrix;
    };
    const Case cases[] = {
        {"SDR", DynamicRange::sdr, {}, "h264", FF_PROFILE_H264_HIGH, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
         AVCOL_SPC_BT709},
        {"HLG", DynamicRange::hdr,
         [](fx::Movie& m) {
             m.encoder = "libx265";
             m.pixelFormat = "yuv420p10le";
             m.primaries = "bt2020";
             m.transfer = "arib-std-b67";
             m.matrix = "bt2020nc";
         },
         "hevc", FF_PROFILE_HEVC_MAIN_10, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFixture f(false, c.range, c.source);
        // Three cuts: source 0-14, 10-24, then 3-7.
        f.project.clips.append(clipOf(f.source.item, 3, 5));
        auto made = CompositionBuilder::build(f.project, f.sources);
        ASSERT_TRUE(made.ok());
        ExportSettings settings;
        settings.hdr = true;
        Exporter exporter(*made, f.project, settings, f.output);
        auto done = exporter.exportMovie({});
        ASSERT_TRUE(done.ok()) << done.error().errorDescription();
        const FileProbe file = probe(f.output);
        const StreamProbe* video = file.stream(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->codec, c.codec);
        EXPECT_EQ(video->profile, c.profile);
        EXPECT_EQ(video->primaries, c.primaries);
        EXPECT_EQ(video->transfer, c.transfer);
        EXPECT_EQ(video->matrix, c.matrix);
        EXPECT_EQ(video->range, AVCOL_RANGE_MPEG);
        ASSERT_EQ(video->lumas.size(), 35u);
        for (int n = 0; n < 35; ++n) {
            const int expected = n < 15 ? n : n < 30 ? 10 + (n - 15) : 3 + (n - 30);
            EXPECT_EQ(fx::indexOfLuma(video->lumas[std::size_t(n)]), expected)
                << "frame " << n << ", luma " << video->lumas[std::size_t(n)];
        }
    }
}

TEST(Exporter, SilentTrackOnlyWhenAskedAndTheMovieHasNoSound)
{
    for (bool silent : {true, false}) {
        ExportFixture f(false);
        ExportSettings settings;
        settings.silentAudioWhenEmpty = silent;
        ASSERT_TRUE(f.run(settings).ok());
        const FileProbe file = probe(f.output);
        const StreamProbe* audio = file.stream(AVMEDIA_TYPE_AUDIO);
        if (!silent) {
            EXPECT_FALSE(audio);
            continue;
        }
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->codec, "aac");
        EXPECT_EQ(audio->channels, 2);
        // 30 frames at 30 fps: floor(30 / 30 × 48000) = 48000 sample frames.
        EXPECT_EQ(audio->durationSamples, 48000);
    }
    SilenceGenerator generator(10000, 48000);
    std::vector<std::int64_t> sizes, starts;
    while (auto buffer = generator.next()) {
        sizes.push_back(buffer->frames());
        starts.push_back(buffer->start);
    }
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{4800, 4800, 400}));
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 4800, 9600}));
}

// A movie's name may be as long as the file system allows: the temporary
// file beside it has a short name. A name past the limit fails with the
// reason, after the writer's own words.
TEST(Exporter, NamesAsLongAsTheFileSystemAllowsExportAndLongerOnesSayWhy)
{
    ExportFixture f;
    f.output = f.source.folder() + "/" + std::string(251, 'm') + ".mov";
    auto done = f.run({});
    ASSERT_TRUE(done.ok()) << done.error().errorDescription();
    EXPECT_GT(fs::file_size(f.output), 1000u);

    f.output = f.source.folder() + "/" + std::string(252, 'm') + ".mov";
    done = f.run({});
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().errorDescription(),
              std::string("The movie couldn't be written. (") + std::strerror(ENAMETOOLONG) + ")");
    for (const auto& entry : fs::directory_iterator(f.source.folder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "no temporary file is left";
}

TEST(Exporter, ProgressRisesToOneAndCancelLeavesAnExistingFileAlone)
{
    ExportFixture f;
    std::vector<double> reported;
    ASSERT_TRUE(f.run({}, [&](double p) { reported.push_back(p); }).ok());
    ASSERT_FALSE(reported.empty());
    for (std::size_t i = 1; i < reported.size(); ++i)
        EXPECT_LE(reported[i - 1], reported[i]);
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_LE(*std::max_element(reported.begin(), reported.end()), 1.0);

    const std::string old = "an earlier movie";
    auto resetOld = [&] { std::ofstream(f.output, std::ios::binary | std::ios::trunc) << old; };
    auto readBack = [&] {
        std::ifstream in(f.output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto onlyTheMovie = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(f.source.folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names == std::vector<std::string>{"movie.mov", "source.mov"};
    };

    // Cancelled before it starts.
    resetOld();
    {
        Exporter exporter(f.built(), f.project, {}, f.output);
        exporter.cancel();
        exporter.cancel();
        auto result = exporter.exportMovie({});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), ExportError::cancelled());
        EXPECT_EQ(result.error().errorDescription(), "Export was cancelled.");
    }
    EXPECT_EQ(readBack(), old);
    EXPECT_TRUE(onlyTheMovie());

    // Cancelled from another thread in the middle: both pumps end.
    resetOld();
    {
        Exporter exporter(f.built(), f.project, {}, f.output);
        std::atomic<bool> asked{false};
        std::thread canceller;
        auto result = exporter.exportMovie([&](double p) {
            if (p > 0.2 && !asked.exchange(true))
                canceller = std::thread([&] { exporter.cancel(); });
        });
        if (canceller.joinable())
            canceller.join();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ExportError::Kind::cancelled);
    }
    EXPECT_EQ(readBack(), old);
    EXPECT_TRUE(onlyTheMovie());

    // A failed write (the destination's folder is gone) leaves nothing either.
    Exporter lost(f.built(), f.project, {}, f.source.folder() + "/missing/movie.mov");
    auto failed = lost.exportMovie({});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ExportError::Kind::failed);
    EXPECT_EQ(readBack(), old);
}

TEST(Exporter, RefusesEmptyProjectsAndSizesOrRatesItCannotWrite)
{
    struct Case { const char* name; std::function<void(Project&)> change; ExportError::Kind kind; };
    const Case cases[] = {
        {"empty", [](Project& p) { p.clips = {}; }, ExportError::Kind::nothingToExport},
        {"odd width", [](Project& p) { p.width = 63; }, ExportError::Kind::unsupported},
        {"huge", [](Project& p) { p.height = 10000; }, ExportError::Kind::unsupported},
        {"no frame rate", [](Project& p) { p.frameRate = 0; }, ExportError::Kind::unsupported},
        {"too fast", [](Project& p) { p.frameRate = 5000; }, ExportError::Kind::unsupported},
    };
    for (const Case& c : cases) {
        ExportFixture f(false);
        auto built = f.built();
        c.change(f.project);
        Exporter exporter(built, f.project, {}, f.output);
        auto result = exporter.exportMovie({});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
        EXPECT_FALSE(result.error().errorDescription().empty()) << c.name;
        EXPECT_FALSE(fs::exists(f.output)) << c.name;
    }
    Project fast(64, 36, 5000);
    auto refused = CompositionBuilder::build(fast, MediaSources{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, CompositionBuildError::Kind::frameRateOutOfRange);
}

TEST(Exporter, MissingMediaExportsTheBackgroundInItsPlace)
{
    ExportFixture f;
    f.sources = MediaSources{}; // nothing loaded: the file went away
    auto built = f.built();
    EXPECT_TRUE(built.audioTracks.empty());
    const auto frames = composedFrames(built);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames[3], (Shown{255, 255, 255}));
    ExportSettings settings;
    settings.container = ExportContainer::mp4;
    ASSERT_TRUE(f.run(settings).ok()); // an MPEG-4 file, whatever the name says
    const FileProbe file = probe(f.output);
    EXPECT_EQ(file.brand, "isom");
    EXPECT_EQ(file.stream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 30);
}

// A source cut short after it was imported (a copy still under way, a disk
// that filled) can't give the frames or the sound the project takes from
// it: the export fails, naming the file, instead of freezing its last frame,
// showing the clip as missing or filling the sound with silence, and
// reporting the movie written. Music is a second file under the pictures.
TEST(Exporter, ASourceCutShortAfterImportFailsTheExportByName)
{
    for (bool music : {false, true}) {
        for (bool indexFirst : {true, false}) {
            const std::string named = std::string(music ? "music" : "picture") + ", index first " +
                                      (indexFirst ? "yes" : "no");
            const auto placeIndex = [&](fx::Movie& movie) { movie.indexFirst = indexFirst; };
            ExportFixture f(false, DynamicRange::sdr, music ? std::function<void(fx::Movie&)>() : placeIndex);
            std::optional<Source> sound;
            if (music) {
                sound.emplace(Rate{"r30", 30, 1, 30}, true, 60, placeIndex);
                f.project.media.append(sound->item);
                f.project.audioClips.append(AudioClip(UUID::random(), sound->item.id, 0, 60, 0, 0, AudioRole::music));
                f.sources.media.set(sound->item.id, sound->media);
            }
            auto made = CompositionBuilder::build(f.project, f.sources);
            ASSERT_TRUE(made.ok()) << named;
            fx::cutShort(music ? sound->item.path : f.source.item.path, music ? 0.2 : 0.5);
            Exporter exporter(*made, f.project, {}, f.output);
            auto done = exporter.exportMovie({});
            ASSERT_FALSE(done.ok()) << named << ": the movie was written";
            EXPECT_EQ(done.error().errorDescription(),
                      "\u201Csource.mov\u201D is damaged or incomplete and can't be read.")
                << named;
            EXPECT_FALSE(fs::exists(f.output)) << named;
        }
    }
}

// Music without an index (MP3, FLAC) cut short after it was imported keeps a
// header that states its whole length: the export fails naming the file and
// writes nothing, instead of writing the music silent from the cut on. Raw
// ADTS music, which states neither a length nor a start time, exports from
// its start.
TEST(Exporter, MusicWithoutAnIndexCutShortAfterImportFailsTheExportByName)
{
    const struct {
        const char* name;
        const char* encoder;
        const char* container;
        bool cut;
    } cases[] = {
        {"music.mp3", "libmp3lame", "mp3", true},
        {"music.flac", "flac", "flac", true},
        {"music.aac", "aac", "adts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFixture f(false);
        fx::Sound sound;
        sound.encoder = c.encoder;
        sound.container = c.container;
        sound.sampleRate = 44100;
        sound.frames = 2 * 44100;
        const std::string path = f.source.folder() + "/" + c.name;
        ASSERT_EQ(fx::writeSound(path, sound), "");
        MediaItem music;
        music.id = UUID::random();
        music.kind = MediaKind::audio;
        music.displayName = c.name;
        music.path = path;
        music.duration = 2;
        music.hasAudio = true;
        auto loaded = MediaImporter::load(path, music.id);
        ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
        f.project.media.append(music);
        // The project's whole second, from the music's start.
        f.project.audioClips.append(AudioClip(UUID::random(), music.id, 0, 30, 0, 0, AudioRole::music));
        f.sources.media.set(music.id, *loaded);
        auto made = CompositionBuilder::build(f.project, f.sources);
        ASSERT_TRUE(made.ok());
        if (c.cut)
            fx::cutShort(path, 0.25); // half a second left
        Exporter exporter(*made, f.project, {}, f.output);
        auto done = exporter.exportMovie({});
        if (!c.cut) {
            EXPECT_TRUE(done.ok()) << done.error().errorDescription();
            EXPECT_TRUE(fs::exists(f.output));
            continue;
        }
        if (done.ok()) {
            ADD_FAILURE() << "the movie was written";
            continue;
        }
        EXPECT_EQ(done.error().errorDescription(),
                  std::string("\u201C") + c.name + "\u201D is damaged or incomplete and can't be read.");
        EXPECT_FALSE(fs::exists(f.output));
    }
}

// A source whose pictures stop decoding after import (its sample sizes
// damaged, the file the same size) gives no frame anywhere: that is no gap
// to fill with the background, and the export fails naming the file, with
// nothing written, rather than reporting a black movie written.
TEST(Exporter, ASourceWhosePicturesNoLongerDecodeFailsTheExportByName)
{
    ExportFixture f(false, DynamicRange::sdr, [](fx::Movie& movie) { movie.container = "mp4"; });
    auto made = CompositionBuilder::build(f.project, f.sources);
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(fx::breakSampleSizes(f.source.item.path), "");
    Exporter exporter(*made, f.project, {}, f.output);
    auto done = exporter.exportMovie({});
    ASSERT_FALSE(done.ok()) << "the movie was written";
    EXPECT_EQ(done.error().errorDescription(), "\u201Csource.mov\u201D is damaged or incomplete and can't be read.");
    EXPECT_FALSE(fs::exists(f.output));
}

// A project saved while a movie's unreadable sound (its sound track's
// timescale stated as 0xFFFFFFFF) still came in with it, its item saying it
// has sound, failed every export as damaged, pictures and all. Opened
// again, the movie comes without its sound, and the export writes every
// picture. So does a movie one of whose sound chunks is placed past the
// file's end, or whose sound's sample-to-chunk table starts at chunk 0,
// which was refused whole or read with the sound in the pictures' place.
TEST(Exporter, AMovieWhoseSoundCantBeReadExportsItsPictures)
{
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> spoil; // given the file's path
    } cases[] = {
        {"timescale", [](const std::string& path) { return fx::setSoundTimescale(path, 0xFFFFFFFFu); }},
        {"chunk past the end",
         [](const std::string& path) { return fx::setTrackBoxField(path, "soun", {"mdia", "minf", "stbl", "stco"}, 16 + 4 * 20, 0x7FFF0000); }},
        {"first chunk 0", [](const std::string& path) { return fx::setTrackBoxField(path, "soun", {"mdia", "minf", "stbl", "stsc"}, 16, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFixture f(true);
        ASSERT_EQ(c.spoil(f.source.item.path), "");
        auto reopened = MediaImporter::load(f.source.item.path, f.source.item.id);
        if (!reopened.ok()) {
            ADD_FAILURE() << errorDescription(reopened.error());
            continue;
        }
        EXPECT_FALSE((*reopened)->audioTrack);
        f.sources.media.set(f.source.item.id, *reopened);
        ASSERT_TRUE(f.project.mediaItem(f.source.item.id)->hasAudio);
        auto done = f.run({});
        ASSERT_TRUE(done.ok()) << done.error().errorDescription();
        const FileProbe file = probe(f.output);
        const StreamProbe* video = file.stream(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->decodedFrames, 30);
    }
}

// A photo is read from its file when a frame draws it: one deleted or
// overwritten after import fails the export naming the photo, as a movie's
// source does, and writes nothing (not a frame drawn without it, nor the
// compositor's general failure).
TEST(Exporter, APhotoGoneOrDamagedAfterImportFailsTheExportByName)
{
    const struct {
        const char* name;
        bool replaced; // by bytes that are no picture, rather than deleted
        const char* message;
    } cases[] = {
        {"deleted", false, "\u201Cphoto.jpg\u201D can't be found."},
        {"replaced", true, "\u201Cphoto.jpg\u201D is damaged or incomplete and can't be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFixture f(false);
        const std::string path = f.source.folder() + "/photo.jpg";
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 40));
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        MediaItem photo;
        photo.id = UUID::random();
        photo.kind = MediaKind::image;
        photo.displayName = "photo.jpg";
        photo.path = path;
        photo.pixelWidth = 320;
        photo.pixelHeight = 180;
        auto loaded = MediaImporter::load(path, photo.id);
        ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
        f.project.media.append(photo);
        f.project.clips.append(Clip(UUID::random(), photo.id, 0, 15));
        f.sources.media.set(photo.id, *loaded);
        auto made = CompositionBuilder::build(f.project, f.sources);
        ASSERT_TRUE(made.ok());
        fs::remove(path);
        if (c.replaced)
            std::ofstream(path, std::ios::binary) << std::string(4000, 'x');
        Exporter exporter(*made, f.project, {}, f.output);
        auto done = exporter.exportMovie({});
        if (done.ok()) {
            ADD_FAILURE() << "the movie was written";
            continue;
        }
        EXPECT_EQ(done.error().errorDescription(), c.message);
        EXPECT_FALSE(fs::exists(f.output));
    }
}

TEST(Exporter, SuggestedBitRates)
{
    EXPECT_EQ(ExportSettings::suggestedBitRate(Project(1920, 1080, 30)), 12441600);
    EXPECT_EQ(ExportSettings::suggestedBitRate(Project(640, 360, 24)), 2000000);
    EXPECT_EQ(ExportSettings::suggestedBitRate(Project(7680, 4320, 60)), 80000000);
}

// --- Photos read ahead ---

TEST(PhotosAhead, TheNextPhotoIsReadBeforeItsFirstFrameAndDrawnAsItIs)
{
    // Two photos of one second each, red then blue. Drawing the red one's
    // first frame reads the blue one too, in the background, as its frame
    // will read it: whole for a frame at the canvas's size (an export's),
    // reduced in light to twice the size shown for a preview's (a quarter
    // of the canvas here: read at half the photo's size). Its bytes arrive
    // in the cache of pictures read without its frame being asked for, no
    // more than its frame reads; its frame is then blue, as drawn without
    // reading ahead.
    const struct {
        const char* what;
        int side; // the photos' and the canvas's width, at 16:9
        int drawnWidth;
        int readWidth;
    } cases[] = {{"whole", 64, 64, 64}, {"a preview's", 640, 160, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int height = c.side * 9 / 16, readHeight = c.readWidth * 9 / 16;
        const std::string folder = fx::temporaryFolder();
        Project project(c.side, height, 30);
        MediaSources sources;
        for (Qt::GlobalColor colour : {Qt::red, Qt::blue}) {
            QImage picture(c.side, height, QImage::Format_RGB32);
            picture.fill(colour);
            const std::string path = folder + (colour == Qt::red ? "/red.png" : "/blue.png");
            ASSERT_TRUE(picture.save(QString::fromStdString(path)));
            auto loaded = MediaImporter::load(path, UUID::random());
            ASSERT_TRUE(loaded.ok()) << path;
            const MediaItem item = MediaImporter::makeItem(**loaded);
            project.media.append(item);
            sources.media.set(item.id, *loaded);
            project.clips.append(clipOf(item, 0, 30));
        }
        auto built = CompositionBuilder::build(project, sources);
        ASSERT_TRUE(built);
        auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
        video->renderWidth = c.drawnWidth;
        video->renderHeight = c.drawnWidth * 9 / 16;
        av::VideoCompositionRenderer renderer(built->composition, video, av::FrameSource::Use::reading,
                                              image::PixelFormat::bgra8);
        const std::size_t before = av::stillPictureCacheBytes();
        const std::size_t read = std::size_t(c.readWidth) * std::size_t(readHeight) * 4;
        ASSERT_TRUE(renderer.renderFrame(Time(0, 30)).ok());
        testing::pollUntil([&] { return av::stillPictureCacheBytes() >= before + 2 * read; },
                           "the next photo read before its first frame", std::chrono::seconds(20));
        auto blue = renderer.renderFrame(Time(30, 30));
        ASSERT_TRUE(blue.ok());
        EXPECT_EQ(av::stillPictureCacheBytes(), before + 2 * read) << "read larger than its frame needs";
        const std::uint8_t* centre = blue->row(0, blue->height() / 2) + 4 * (blue->width() / 2); // BGRA
        EXPECT_GT(centre[0], 230);
        EXPECT_LT(centre[1], 25);
        EXPECT_LT(centre[2], 25);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

// A flat photo of one colour, 64 × 36, read when drawn; a closed gate holds
// each read until it opens. Counts its reads.
struct GatedPhoto : image::PictureSupplier {
    std::uint8_t red = 0, green = 0, blue = 0;
    mutable std::mutex lock;
    mutable std::condition_variable opened;
    bool closed = false; // guarded by lock
    mutable std::atomic<int> reads{0};

    int width() const override { return 64; }
    int height() const override { return 36; }
    image::PixelBuffer picture(int, int) const override
    {
        ++reads;
        {
            std::unique_lock guard(lock);
            opened.wait_for(guard, std::chrono::seconds(20), [&] { return !closed; });
        }
        return flatPicture(64, 36, red, green, blue);
    }
    void setClosed(bool shut)
    {
        {
            std::lock_guard guard(lock);
            closed = shut;
        }
        opened.notify_all();
    }
};

// Six photos of a second each, distinct greys of red, on a 64 × 36 canvas.
struct GatedSlideshow : Slideshow<GatedPhoto> {
    GatedSlideshow()
        : Slideshow(6, [](int i) {
              auto photo = std::make_shared<GatedPhoto>();
              photo->red = std::uint8_t(40 * i + 30);
              photo->blue = 200;
              return photo;
          })
    {
    }
};

// The red of the centre of a BGRA frame.
int centreRed(const image::PixelBuffer& frame) { return frame.row(0, 18)[4 * 32 + 2]; }

// Reading ahead gives way: a frame asked for is built before the photos
// of the spans after it are read (they would share the cores with it, and
// a photo clicked or skimmed to came late), and a click (cancelling what
// was asked before it) drops the spans announced and not yet read, and is
// drawn while a photo read ahead is still being read.
TEST(PhotosAhead, AFrameAskedForComesBeforeThePhotosReadAheadAndAClickDropsThem)
{
    GatedSlideshow show;
    auto built = CompositionBuilder::build(show.project, show.sources);
    ASSERT_TRUE(built);
    av::VideoCompositionRenderer renderer(built->composition, built->videoComposition, av::FrameSource::Use::playback,
                                          image::PixelFormat::bgra8);
    auto& photos = show.photos;

    // The first frame is held while its photo is read: the spans one and
    // two seconds on are announced, and not read until it is built.
    photos[0]->setClosed(true);
    std::promise<Result<image::PixelBuffer, av::VideoRenderFailure>> first;
    renderer.render(Time(0, 30), [&](Result<image::PixelBuffer, av::VideoRenderFailure> drawn) {
        first.set_value(std::move(drawn));
    });
    testing::pollUntil([&] { return photos[0]->reads >= 1; }, "the first frame reading its photo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(photos[1]->reads, 0) << "the photo after the frame was read before the frame";
    EXPECT_EQ(photos[2]->reads, 0) << "the photo two on was read before the frame";
    photos[1]->setClosed(true);
    photos[0]->setClosed(false);
    auto drawn = first.get_future().get();
    ASSERT_TRUE(drawn.ok());
    EXPECT_NEAR(centreRed(*drawn), 30, 1);

    // The next photo is read ahead, and held; the one after waits. A click
    // three photos on is drawn meanwhile, and the photo two on is never read.
    testing::pollUntil([&] { return photos[1]->reads >= 1; }, "the next photo read ahead");
    renderer.cancelAll();
    auto clicked = renderer.renderFrame(Time(4 * 30 + 15, 30));
    ASSERT_TRUE(clicked.ok());
    EXPECT_NEAR(centreRed(*clicked), 190, 1);
    photos[1]->setClosed(false);
    // The click announces the photo after it, read once the one held is.
    testing::pollUntil([&] { return photos[5]->reads >= 1; }, "the photo after the click read ahead");
    EXPECT_EQ(photos[2]->reads, 0) << "a photo announced before the click was read after it";
    EXPECT_EQ(photos[3]->reads, 0);
}

// A preview frame cancelled while it reads its photo (the user has moved
// elsewhere) stops and is given back cancelled, not drawn without it; the
// photo is then read again and drawn by the next frame showing it.
TEST(PhotosAhead, AFrameCancelledWhileItReadsItsPhotoIsGivenBackCancelled)
{
    GatedSlideshow show;
    auto built = CompositionBuilder::build(show.project, show.sources);
    ASSERT_TRUE(built);
    // A preview at half the size: the photos are reduced for it.
    auto video = std::make_shared<av::MutableVideoComposition>(*built->videoComposition);
    video->renderWidth = 32;
    video->renderHeight = 18;
    av::VideoCompositionRenderer renderer(built->composition, video, av::FrameSource::Use::playback,
                                          image::PixelFormat::bgra8);
    auto& photo = *show.photos[0];
    photo.setClosed(true);
    std::promise<Result<image::PixelBuffer, av::VideoRenderFailure>> held;
    renderer.render(Time(0, 30), [&](Result<image::PixelBuffer, av::VideoRenderFailure> drawn) {
        held.set_value(std::move(drawn));
    });
    testing::pollUntil([&] { return photo.reads >= 1; }, "the frame reading its photo");
    renderer.cancelAll();
    photo.setClosed(false);
    const auto cancelled = held.get_future().get();
    ASSERT_FALSE(cancelled.ok()) << "a frame cancelled while reading its photo was drawn";
    EXPECT_EQ(cancelled.error().error, av::VideoRenderError::cancelled);

    const auto again = renderer.renderFrame(Time(15, 30));
    ASSERT_TRUE(again.ok());
    EXPECT_GE(photo.reads, 2);
    EXPECT_NEAR(again->row(0, 9)[4 * 16 + 2], 30, 1) << "the photo's copy was left out";
    EXPECT_NEAR(again->row(0, 9)[4 * 16 + 0], 200, 1);
}

} // namespace
} // namespace endToEndTests
} // namespace ravelmoss
