#include "core/media/MediaImporter.h"
#include "core/media/Waveform.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/FrameSource.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/StillImage.h"

#include <QImage>

#include <gtest/gtest.h>

namespace mediaImporterTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using av::fixtures::Movie;

TEST(MediaImporter, KindsComeFromTheNameAloneInAnExplicitList)
{
    const struct {
        const char* name;
        std::optional<MediaKind> kind;
    } cases[] = {
        {"/a/clip.mov", MediaKind::video}, {"/a/CLIP.MOV", MediaKind::video}, {"/a/clip.qt", MediaKind::video},
        {"/a/clip.mp4", MediaKind::video}, {"/a/clip.m4v", MediaKind::video}, {"/a/clip.3gp", MediaKind::video},
        {"/a/clip.3g2", MediaKind::video}, {"/a/clip.mkv", MediaKind::video}, {"/a/clip.avi", MediaKind::video},
        {"/a/photo.jpg", MediaKind::image}, {"/a/photo.HEIC", MediaKind::image}, {"/a/photo.png", MediaKind::image},
        {"/a/photo.avif", MediaKind::image}, {"/a/photo.AVIF", MediaKind::image},
        {"/a/song.m4a", MediaKind::audio}, {"/a/song.wav", MediaKind::audio}, {"/a/song.mp3", MediaKind::audio},
        {"/a/song.flac", MediaKind::audio}, {"/a/song.ogg", MediaKind::audio}, {"/a/song.opus", MediaKind::audio},
        {"/a/notes.txt", std::nullopt}, {"/a/noextension", std::nullopt},
        {"/a/.mov", std::nullopt}, {"/a/dir.mov/file", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaImporter::kind(c.name), c.kind) << c.name;

    std::vector<std::string> movies;
    for (const auto& type : MediaImporter::movieTypes())
        movies.push_back(type.identifier);
    EXPECT_EQ(movies, (std::vector<std::string>{"com.apple.quicktime-movie", "public.mpeg-4", "com.apple.m4v-video",
                                                "public.3gpp", "public.3gpp2"}));
}

TEST(MediaImporter, RefusalsCarryTheirMessages)
{
    const struct {
        MediaImportError error;
        const char* message;
    } cases[] = {
        {MediaImportError::unsupported("/x/notes.txt"), "\u201Cnotes.txt\u201D is not a video, image or audio file."},
        {MediaImportError::unsupportedFormat("/x/clip.mkv"),
         "\u201Cclip.mkv\u201D is in a video format Ravelmoss can't open (MKV). Convert it to MP4 or MOV first."},
        {MediaImportError::noVideo("/x/a.mov"), "\u201Ca.mov\u201D doesn't contain a video track."},
        {MediaImportError::noAudio("/x/a.m4a"), "\u201Ca.m4a\u201D doesn't contain any audio."},
        {MediaImportError::unreadableImage("/x/a.png"), "\u201Ca.png\u201D couldn't be read as an image."},
        {MediaImportError::missing("Beach"), "The media file \u201C" "Beach\u201D can't be found."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.message);
}

TEST(MediaImporter, OpensAMovieWithItsTracksTimesAndSize)
{
    Folder folder;
    Movie wanted;
    wanted.audio = true;
    const UUID id = UUID::random();
    auto media = open(movie(folder, "clip.mov", wanted), id);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->id, id);
    EXPECT_EQ(media->kind, MediaKind::video);
    ASSERT_TRUE(media->asset && media->videoTrack && media->audioTrack);
    EXPECT_EQ(media->videoTimeRange, TimeRange::fromStartEnd(Time::zero(), Time(1, 1)));
    EXPECT_NEAR(media->audioTimeRange.duration.seconds(), 1.0, 0.05);
    EXPECT_DOUBLE_EQ(media->duration, 1.0);
    EXPECT_EQ(media->displaySize, (Size{64, 36}));
    EXPECT_EQ(media->orientation, image::Orientation::up);
    EXPECT_FALSE(media->isHDR);
    EXPECT_FALSE(media->image);

    const MediaItem item = MediaImporter::makeItem(*media);
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.displayName, "clip.mov");
    EXPECT_EQ(item.path, (folder / "clip.mov").string());
    EXPECT_EQ(item.pixelWidth, 64);
    EXPECT_EQ(item.pixelHeight, 36);
    EXPECT_TRUE(item.hasAudio);
    EXPECT_EQ(item.isHDR, std::nullopt);
    EXPECT_EQ(item.bookmark, std::nullopt);
}

TEST(MediaImporter, QuarterTurnsExchangeTheDisplaySizeMirroredOnesToo)
{
    Folder folder;
    const struct {
        std::array<int, 4> transform;
        image::Orientation orientation;
        Size display;
    } cases[] = {
        {{0, 1, -1, 0}, image::Orientation::right, {36, 64}},
        {{0, -1, 1, 0}, image::Orientation::left, {36, 64}},
        {{0, 1, 1, 0}, image::Orientation::leftMirrored, {36, 64}},
        {{0, -1, -1, 0}, image::Orientation::rightMirrored, {36, 64}},
        {{-1, 0, 0, 1}, image::Orientation::upMirrored, {64, 36}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Movie wanted;
        wanted.frameCount = 3;
        wanted.transform = c.transform;
        auto media = open(movie(folder, "turned" + std::to_string(n++) + ".mov", wanted));
        ASSERT_TRUE(media);
        EXPECT_EQ(media->orientation, c.orientation);
        EXPECT_EQ(media->displaySize, c.display);
        EXPECT_EQ(MediaImporter::makeItem(*media).pixelWidth, std::int64_t(c.display.width));
    }
}

TEST(MediaImporter, HighDynamicRangeSilentMoviesAndSoundFiles)
{
    Folder folder;
    auto hdr = open(movie(folder, "hlg.mov", hlgMovie()));
    ASSERT_TRUE(hdr);
    EXPECT_TRUE(hdr->isHDR);
    EXPECT_EQ(MediaImporter::makeItem(*hdr).isHDR, std::optional<bool>(true));
    // Ten bits without the HDR curve are not HDR.
    Movie tenbit;
    tenbit.pixelFormat = "yuv420p10le";
    tenbit.transfer = "bt709";
    tenbit.frameCount = 6;
    auto ten = open(movie(folder, "tenbit.mov", tenbit));
    ASSERT_TRUE(ten);
    EXPECT_FALSE(ten->isHDR);
    // No sound: no audio track and a zero audio range.
    EXPECT_FALSE(ten->audioTrack);
    EXPECT_EQ(ten->audioTimeRange, TimeRange::zero());
    EXPECT_FALSE(MediaImporter::makeItem(*ten).hasAudio);

    auto sound = open(wav(folder, "tone.wav", 2, 36000, [](std::int64_t f) { return std::sin(f * 0.05) * 0.5; }));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->kind, MediaKind::audio);
    EXPECT_EQ(sound->displaySize, (Size{0, 0}));
    EXPECT_NEAR(sound->duration, 0.75, 1e-6);
    EXPECT_EQ(sound->videoTimeRange, TimeRange::zero());
    EXPECT_FALSE(sound->videoTrack);
    EXPECT_TRUE(sound->audioTrack);
}

TEST(MediaImporter, StillImagesAreUprightAtTheOrigin)
{
    Folder folder;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::string path = (folder / "still.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    auto media = open(path);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->kind, MediaKind::image);
    ASSERT_TRUE(media->image);
    EXPECT_EQ(media->image->extent().rect(), (Rect{0, 0, 40, 30}));
    EXPECT_EQ(media->displaySize, (Size{40, 30}));
    EXPECT_EQ(media->duration, 0);
    EXPECT_FALSE(media->asset);
    EXPECT_EQ(media->orientation, image::Orientation::up);
}

TEST(MediaImporter, PhotosCarryASmallPreviewForTiles)
{
    // Quadrants red, green, blue and white: the preview averages each one's
    // pixels, so its quadrant centres keep their colours; a picture already
    // small is not enlarged.
    Folder folder;
    struct Case {
        int width, height, previewWidth, previewHeight;
    };
    for (const Case& c : {Case{1600, 1200, 320, 240}, {500, 1000, 160, 320}, {200, 100, 200, 100}}) {
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        const QColor quadrants[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.setPixelColor(x, y, quadrants[(y >= c.height / 2 ? 2 : 0) + (x >= c.width / 2 ? 1 : 0)]);
        const std::string path = (folder / ("photo" + std::to_string(c.width) + ".png")).string();
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        auto media = open(path);
        ASSERT_TRUE(media);
        ASSERT_TRUE(media->preview) << c.width;
        const image::PixelBuffer& preview = *media->preview;
        ASSERT_EQ(preview.width(), c.previewWidth);
        ASSERT_EQ(preview.height(), c.previewHeight);
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2 ? 3 : 1) * c.previewWidth / 4, y = (q / 2 ? 3 : 1) * c.previewHeight / 4;
            const std::uint8_t* p = preview.row(0, y) + 4 * x;
            const QColor want = quadrants[q];
            EXPECT_EQ((QColor(p[0], p[1], p[2], p[3])), want) << c.width << " quadrant " << q;
        }
    }
}

// A phone's panorama, wider than the renderer holds, imports reduced to the
// largest side a picture may have, with its aspect: its display size, its
// picture and its tile's preview agree, and the preview shows its halves.
TEST(MediaImporter, PanoramasImportReducedWithTheirAspect)
{
    Folder folder;
    const double side = av::kStillImageLargestSide;
    for (const char* name : {"panorama.jpg", "panorama.png"}) {
        const std::string path = (folder / name).string();
        ASSERT_EQ(av::fixtures::writeBands(path, 16400, 1000), "") << name;
        auto media = open(path);
        ASSERT_TRUE(media) << name;
        // 1000 × 16384 / 16400 = 999.02: the aspect within a row.
        EXPECT_EQ(media->displaySize, (Size{side, 999})) << name;
        ASSERT_TRUE(media->image) << name;
        EXPECT_EQ(media->image->extent().rect(), (Rect{0, 0, side, 999})) << name;
        ASSERT_TRUE(media->preview) << name;
        const image::PixelBuffer& preview = *media->preview;
        EXPECT_EQ(preview.width(), LoadedMedia::previewSide) << name;
        EXPECT_EQ(preview.height(), 20) << name; // 999 × 320 / 16384 = 19.5
        const auto left = av::fixtures::kBandsLeft, right = av::fixtures::kBandsRight;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(preview.row(0, 16)[4 * 40 + c], left[std::size_t(c)], 12) << name;
            EXPECT_NEAR(preview.row(0, 16)[4 * 280 + c], right[std::size_t(c)], 12) << name;
        }
    }
}

TEST(MediaImporter, AnOpenedPhotoKeepsItsPreviewNotItsPicture)
{
    // A 2000 × 1500 photo is 12 MB decoded; what an open photo keeps must be
    // of the order of its 320 × 240 preview, whatever kind of file it is.
    Folder folder;
    for (const char* kind : {"jpg", "png"}) {
        QImage picture(2000, 1500, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        const std::string path = (folder / (std::string("photo.") + kind)).string();
        ASSERT_TRUE(picture.save(QString::fromStdString(path), nullptr, 90));
        auto media = open(path);
        ASSERT_TRUE(media) << kind;
        ASSERT_TRUE(media->image && media->preview) << kind;
        const std::size_t preview = std::size_t(media->preview->stride(0)) * std::size_t(media->preview->height());
        EXPECT_EQ(media->image->extent().rect(), (Rect{0, 0, 2000, 1500})) << kind;
        EXPECT_LE(media->image->heldPixelBytes(), preview) << kind << ": the photo holds its decoded picture";
    }
}

// An AVIF photo (AV1 in the HEIF container, which the HEIF reader decodes)
// imports as a picture and its tile shows it.
TEST(MediaImporter, AVIFPhotosImport)
{
    Folder folder;
    const std::string path = (folder / "photo.avif").string();
    ASSERT_EQ(av::fixtures::writeBands(path, 320, 180), "");
    auto media = open(path);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->kind, MediaKind::image);
    EXPECT_EQ(media->displaySize, (Size{320, 180}));
    ASSERT_TRUE(media->image && media->preview);
    EXPECT_EQ(media->image->extent().rect(), (Rect{0, 0, 320, 180}));
    const image::PixelBuffer& preview = *media->preview;
    const struct {
        int x, y;
        std::array<int, 3> colour;
    } probes[] = {
        {80, 135, av::fixtures::kBandsLeft}, {240, 135, av::fixtures::kBandsRight}, {160, 20, av::fixtures::kBandsTop}};
    for (const auto& p : probes)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(preview.row(0, p.y)[4 * p.x + c], p.colour[std::size_t(c)], 14) << p.x << ", " << p.y;
}

TEST(MediaImporter, BadFilesAreRefusedWithTheirMessagesNeverACrash)
{
    Folder folder;
    Movie wanted;
    wanted.audio = true;
    const std::string good = movie(folder, "good.mov", wanted);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};

    writeText(folder / "notes.txt", "hello");
    writeText(folder / "text.mov", "this is not a movie at all, only some text that goes on");
    writeText(folder / "empty.mp4", "");
    writeText(folder / "clip.mkv", bytes);
    writeText(folder / "clip.avi", bytes);
    writeText(folder / "truncated.mov", bytes.substr(0, 200));
    writeText(folder / "broken.png", "\x89PNG\r\n\x1a\n garbage");
    // Photos cut short, as an interrupted copy leaves them.
    for (const char* name : {"cut.jpg", "cut.png"}) {
        ASSERT_EQ(av::fixtures::writeBands((folder / name).string(), 640, 360), "");
        av::fixtures::cutShort((folder / name).string(), 0.6);
    }
    wav(folder, "sound.mov", 1, 4800, [](std::int64_t) { return 0.1; }); // a WAV named like a movie

    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"notes.txt", "\u201Cnotes.txt\u201D is not a video, image or audio file."},
        {"missing.mov", "\u201Cmissing.mov\u201D can't be found."},
        {"text.mov", "\u201Ctext.mov\u201D is not a media file."},
        {"empty.mp4", "\u201C" "empty.mp4\u201D is not a media file."},
        {"clip.mkv", "\u201C" "clip.mkv\u201D is in a video format Ravelmoss can't open (MKV). Convert it to MP4 or MOV first."},
        {"clip.avi", "\u201C" "clip.avi\u201D is in a video format Ravelmoss can't open (AVI). Convert it to MP4 or MOV first."},
        {"broken.png", "\u201C" "broken.png\u201D couldn't be read as an image."},
        {"cut.jpg", "\u201C" "cut.jpg\u201D couldn't be read as an image."},
        {"cut.png", "\u201C" "cut.png\u201D couldn't be read as an image."},
        {"sound.mov", "\u201Csound.mov\u201D doesn't contain a video track."},
    };
    for (const auto& c : cases) {
        auto loaded = MediaImporter::load((folder / c.name).string(), UUID::random());
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(errorDescription(loaded.error()), c.message) << c.name;
    }
    // A damaged header may be refused in more than one way; it is refused.
    EXPECT_FALSE(MediaImporter::load((folder / "truncated.mov").string(), UUID::random()).ok());
}

// A file's name goes into a message as it reads, never acting on it: a
// right-to-left override, a terminal's escape and a line break show as
// escapes, markup as the letters it is, and a byte that isn't UTF-8 as
// U+FFFD. Through the importer, the file layer and every derived maker.
TEST(MediaImporter, NamesInMessagesShowAsTheyAre)
{
    Folder folder;
    const std::string nasty = "holiday\u202Egpj.exe\x1b[2J\nline2 <b>x<b>";
    const std::string shown = "holiday\\u202Egpj.exe\\u001B[2J\\nline2 <b>x<b>";
    ASSERT_EQ(av::fixtures::writeBands((folder / (nasty + ".jpg")).string(), 64, 36), "");
    av::fixtures::cutShort((folder / (nasty + ".jpg")).string(), 0.6);
    writeText(folder / (nasty + ".mov"), "this is not a movie at all, only some text that goes on");
    const struct {
        std::string name;
        std::string message;
    } imported[] = {
        {nasty + ".jpg", "\u201C" + shown + ".jpg\u201D couldn't be read as an image."},
        {nasty + ".mov", "\u201C" + shown + ".mov\u201D is not a media file."},
        {nasty + "\xe9\xff.mp4", "\u201C" + shown + "\uFFFD\uFFFD.mp4\u201D can't be found."},
    };
    for (const auto& c : imported) {
        auto loaded = MediaImporter::load((folder / c.name).string(), UUID::random());
        ASSERT_FALSE(loaded.ok()) << c.message;
        EXPECT_EQ(errorDescription(loaded.error()), c.message);
    }

    const std::string quoted = "\u201C" + shown + ".mov\u201D";
    const struct {
        MediaError error;
        std::string message;
    } made[] = {
        {MediaImportError::missing("/x/" + nasty + ".mov"), "The media file \u201C/x/" + shown + ".mov\u201D can't be found."},
        {ReversedMediaError::unreadable(nasty + ".mov"), quoted + " couldn't be read to play it backwards."},
        {IsolatedAudioError::renderFailed(nasty + ".mov"), "The voice in " + quoted + " couldn't be isolated."},
        {PersonMatteError::writeFailed(nasty + ".mov"),
         "The people in " + quoted + " couldn't be saved for an effects shot."},
        {CacheFileError{CacheFileError::Operation::moveIntoPlace, "/c/" + nasty + ".mov",
                        std::make_error_code(std::errc::no_space_on_device)},
         "The file " + quoted + " couldn't be saved in its cache folder because the disk is full."},
        {av::AssetFailure{av::AssetError::unreadable, "/x/" + nasty + ".mov"},
         quoted + " is damaged or incomplete and can't be read."},
    };
    for (const auto& c : made)
        EXPECT_EQ(errorDescription(c.error), c.message);
}

TEST(MediaImporter, AbsurdPictureSizesAreRefusedAsDamaged)
{
    Folder folder;
    // Uncompressed pictures, so that the file states the size it holds.
    Movie huge;
    huge.encoder = "rawvideo";
    huge.width = 20000;
    huge.height = 2;
    huge.frameCount = 1;
    const std::string path = movie(folder, "huge.mov", huge);
    ASSERT_TRUE(av::Asset::open(path).ok()); // the file itself opens
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(errorDescription(loaded.error()), "\u201Chuge.mov\u201D is damaged or incomplete and can't be read.");
}

// A movie whose index sits before its samples, cut short, keeps an index
// that promises the whole movie: it is refused as the same movie with its
// index at the end is, not imported with a duration it can't play. Cut
// within its last sound chunk, every picture is still there: it comes with
// its pictures alone, and says why.
TEST(MediaImporter, AMovieCutShortBehindItsIndexIsRefusedAsDamaged)
{
    Folder folder;
    Movie wanted;
    wanted.frameCount = 120; // 4 s
    wanted.audio = true;
    wanted.indexFirst = true;
    wanted.container = "mp4";
    const std::string whole = movie(folder, "whole.mp4", wanted);
    ASSERT_TRUE(MediaImporter::load(whole, UUID::random()).ok());
    for (double fraction : {0.1, 0.5, 0.99}) {
        const fs::path cut = folder / "cut.mp4";
        fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
        av::fixtures::cutShort(cut.string(), fraction);
        auto loaded = MediaImporter::load(cut.string(), UUID::random());
        if (fraction == 0.99) {
            ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
            EXPECT_FALSE((*loaded)->audioTrack);
            EXPECT_EQ(MediaImporter::notice(**loaded), "The sound of \u201C" "cut.mp4\u201D is damaged or incomplete "
                                                       "and can't be read, so the video was added without it.");
            EXPECT_EQ(decodeFrames(**loaded).size(), 120u);
            continue;
        }
        ASSERT_FALSE(loaded.ok()) << "cut at " << fraction << ": imported lasting " << (*loaded)->duration << " s";
        EXPECT_EQ(errorDescription(loaded.error()), "\u201C" "cut.mp4\u201D is damaged or incomplete and can't be read.")
            << fraction;
    }
}

// A sound file as its usual encoder writes it: a 1 kHz tone.
std::string soundFile(const Folder& folder, const std::string& name, const char* encoder, const char* container,
                      double seconds)
{
    av::fixtures::Sound sound;
    sound.encoder = encoder;
    sound.container = container;
    sound.sampleRate = std::string(encoder) == "libopus" ? 48000 : 44100; // Opus runs at 48 kHz only
    sound.frames = std::llround(seconds * sound.sampleRate);
    const std::string path = (folder / name).string();
    EXPECT_EQ(av::fixtures::writeSound(path, sound), "") << name;
    return path;
}

const struct SoundKind {
    const char* name;
    const char* encoder;
    const char* container;
} kSoundKinds[] = {
    {"song.mp3", "libmp3lame", "mp3"}, {"song.flac", "flac", "flac"},    {"song.aac", "aac", "adts"},
    {"song.m4a", "aac", "ipod"},       {"song.ogg", "libvorbis", "ogg"}, {"song.opus", "libopus", "opus"},
};

// Sound files of every common kind import as sound, with their length: the
// free formats (Ogg Vorbis, Opus) among them.
TEST(MediaImporter, SoundFilesOfEveryCommonKindImportWithTheirLength)
{
    Folder folder;
    for (const SoundKind& kind : kSoundKinds) {
        SCOPED_TRACE(kind.name);
        auto media = open(soundFile(folder, kind.name, kind.encoder, kind.container, 3.0));
        ASSERT_TRUE(media);
        EXPECT_EQ(media->kind, MediaKind::audio);
        // Raw ADTS states no length: it is read from its packets, and holds
        // the encoder's priming.
        EXPECT_NEAR(media->duration, 3.0, 0.05);
        EXPECT_TRUE(MediaImporter::makeItem(*media).hasAudio);
    }
}

// What the header alone can't tell is read at import: a file cut short
// still states its whole length (an MP3's frame count, a FLAC stream's
// sample count), a track whose every packet fails to decode still states
// its format; and a rate no recording has is refused before any reader
// builds a resampler for it. Each is refused as damaged, not imported.
TEST(MediaImporter, SoundThatCantBePlayedWholeIsRefusedAsDamaged)
{
    Folder folder;
    struct Case {
        std::string name;
        std::function<void(const std::string&)> spoil; // given the file's path
        double seconds = 8.0;
    };
    // A field of the sound track's media header or time-to-sample table.
    const auto restate = [](const char* box, std::size_t offset, std::uint32_t value) {
        return [=](const std::string& path) {
            const std::vector<std::string> boxes = std::string(box) == "mdhd"
                                                       ? std::vector<std::string>{"mdia", "mdhd"}
                                                       : std::vector<std::string>{"mdia", "minf", "stbl", box};
            ASSERT_EQ(av::fixtures::setTrackBoxField(path, "soun", boxes, offset, value), "");
        };
    };
    const Case cases[] = {
        {"cut.mp3", [&](const std::string& path) { av::fixtures::cutShort(path, 0.25); }},
        {"cut.flac", [&](const std::string& path) { av::fixtures::cutShort(path, 0.25); }},
        {"spoilt.aac", [&](const std::string& path) { ASSERT_EQ(av::fixtures::spoilPackets(path), ""); }},
        {"spoilt.m4a", [&](const std::string& path) { ASSERT_EQ(av::fixtures::spoilPackets(path), ""); }},
        // Sound at 44.1 kHz whose timescale states 48,000: its table runs
        // at another pace than its sound, each packet timed 1.9 ms shorter
        // than it lasts, too little to count as a break. It imported, and
        // its sound then parted from its times by what that adds up to.
        {"pace.m4a", restate("mdhd", 20, 48000)},
        {"pace-short.m4a", restate("mdhd", 20, 48000), 1.0},
        // The time-to-sample table's one entry (whole packets, none trimmed
        // at the end) counting one sample: the 8 s of sound imported
        // lasting 23 ms, a clip of no frame.
        {"untimed.m4a", restate("stts", 16, 1), 345 * 1024 / 44100.0},
        {"untimed-short.m4a", restate("stts", 16, 1), 43 * 1024 / 44100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extension = fs::path(c.name).extension().string();
        const SoundKind& kind = *std::find_if(std::begin(kSoundKinds), std::end(kSoundKinds), [&](const SoundKind& k) {
            return fs::path(k.name).extension() == extension;
        });
        const std::string path = soundFile(folder, c.name, kind.encoder, kind.container, c.seconds);
        c.spoil(path);
        auto loaded = MediaImporter::load(path, UUID::random());
        if (loaded.ok()) {
            ADD_FAILURE() << "imported lasting " << (*loaded)->duration << " s";
            continue;
        }
        EXPECT_EQ(errorDescription(loaded.error()), "\u201C" + c.name + "\u201D is damaged or incomplete and can't be read.");
    }
    // 2^30 samples a second, and 1: 5,000 samples (10 KB) of the latter
    // held the import for 16 s and 2.3 GB before it was refused.
    for (const std::uint32_t rate : {1073741824u, 1u}) {
        SCOPED_TRACE(rate);
        const std::string absurd =
            wav(folder, "absurd.wav", 1, 5000, [](std::int64_t f) { return std::sin(f * 0.3) * 0.25; }, rate);
        auto loaded = MediaImporter::load(absurd, UUID::random());
        ASSERT_FALSE(loaded.ok()) << "imported lasting " << (*loaded)->duration << " s";
        EXPECT_EQ(errorDescription(loaded.error()),
                  "\u201C" "absurd.wav\u201D is damaged or incomplete and can't be read.");
    }
    // FLAC written to a pipe states no length, and its frames state their
    // own rates: from the twentieth frame on, 1 Hz. Its packets count those
    // frames as hours (98 minutes of sound); reading there finds the damage.
    av::fixtures::Sound restated;
    restated.sampleRate = 44101;
    restated.frames = 4 * 44101;
    restated.piped = true;
    const std::string path = (folder / "restated.flac").string();
    ASSERT_EQ(av::fixtures::writeSound(path, restated), "");
    ASSERT_EQ(av::fixtures::restateFlacFrameRates(path, 20, 1), "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_FALSE(loaded.ok()) << "imported lasting " << (*loaded)->duration << " s";
    EXPECT_EQ(errorDescription(loaded.error()), "\u201C" "restated.flac\u201D is damaged or incomplete and can't be read.");
}

// Sound whose header states no length imports lasting as long as its sound:
// FLAC written to a pipe (no sample count) imported lasting 0 s, and became
// a clip of one frame, exported silent; raw ADTS at a variable rate lasted
// what its size and first packets' bit rate gave, 7 s for 3 s of sound, and
// its clip ended in 4 s of silence.
TEST(MediaImporter, SoundWhoseHeaderStatesNoLengthLastsAsLongAsItsSound)
{
    Folder folder;
    for (const SoundKind& kind : {SoundKind{"piped.flac", "flac", "flac"}, SoundKind{"noisy.aac", "aac", "adts"}}) {
        SCOPED_TRACE(kind.name);
        av::fixtures::Sound sound;
        sound.encoder = kind.encoder;
        sound.container = kind.container;
        sound.sampleRate = 44100;
        sound.frames = 3 * 44100;
        sound.piped = true;
        sound.sample = [](long long f, int) { return av::fixtures::quietThenNoise(f, 44100); };
        const std::string path = (folder / kind.name).string();
        ASSERT_EQ(av::fixtures::writeSound(path, sound), "");
        auto whole = av::AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok());
        const double heard = double(whole->start + whole->frames()) / 48000;
        ASSERT_NEAR(heard, 3.0, 0.05) << "an encoder's priming and padding at most";
        auto media = open(path);
        ASSERT_TRUE(media);
        EXPECT_NEAR(media->duration, heard, 0.001);
        EXPECT_EQ(MediaImporter::makeItem(*media).duration, media->duration);
    }
}

// A movie whose header is whole but none of whose video samples decodes
// (its sample size table damaged: each sample is a byte of something else)
// would import and then show and export nothing but black: it is refused
// as damaged. Sound beside the pictures changes nothing.
TEST(MediaImporter, AMovieWhosePicturesNeverDecodeIsRefusedAsDamaged)
{
    Folder folder;
    for (bool audio : {false, true}) {
        Movie wanted;
        wanted.audio = audio;
        wanted.container = "mp4";
        const std::string path = movie(folder, "broken.mp4", wanted);
        ASSERT_TRUE(MediaImporter::load(path, UUID::random()).ok()) << "the whole file imports";
        ASSERT_EQ(av::fixtures::breakSampleSizes(path), "");
        ASSERT_TRUE(av::Asset::open(path).ok()) << "its header still opens";
        auto loaded = MediaImporter::load(path, UUID::random());
        ASSERT_FALSE(loaded.ok()) << "with sound: " << audio << ", imported lasting " << (*loaded)->duration << " s";
        EXPECT_EQ(errorDescription(loaded.error()), "\u201C" "broken.mp4\u201D is damaged or incomplete and can't be read.")
            << "with sound: " << audio;
    }
}

// A movie whose sound can't be read (its sound track's timescale stated as
// 0xFFFFFFFF, or every sound sample a byte of something else) imported
// with that sound, which the waveform, captions and every export then
// refused, pictures and all. Its sound is checked as a sound file's is, and
// it opens with its pictures alone, with a word for the user saying why.
TEST(MediaImporter, AMovieWhoseSoundCantBeReadOpensWithItsPicturesAlone)
{
    Folder folder;
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> spoil; // given the file's path
    } cases[] = {
        {"timescale.mov", [](const std::string& path) { return av::fixtures::setSoundTimescale(path, 0xFFFFFFFFu); }},
        {"soundless.mov", [](const std::string& path) { return av::fixtures::breakSampleSizes(path, "soun"); }},
    };
    Movie wanted;
    wanted.audio = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = movie(folder, c.name, wanted);
        auto whole = open(path);
        ASSERT_TRUE(whole && whole->audioTrack) << "the whole file opens with its sound";
        EXPECT_EQ(MediaImporter::notice(*whole), std::nullopt);
        ASSERT_EQ(c.spoil(path), "");
        auto media = open(path);
        ASSERT_TRUE(media);
        EXPECT_EQ(media->kind, MediaKind::video);
        EXPECT_FALSE(media->audioTrack) << "opened with sound lasting " << media->audioTimeRange.duration.seconds() << " s";
        EXPECT_EQ(media->audioTimeRange, TimeRange::zero());
        EXPECT_EQ(media->videoTimeRange, whole->videoTimeRange);
        EXPECT_DOUBLE_EQ(media->duration, 1.0);
        EXPECT_FALSE(MediaImporter::makeItem(*media).hasAudio);
        EXPECT_EQ(MediaImporter::notice(*media), "The sound of \u201C" + std::string(c.name) +
                                                     "\u201D is damaged or incomplete and can't be read, so the "
                                                     "video was added without it.");
        EXPECT_EQ(decodeFrames(*media).size(), 30u) << "every picture decodes";
    }
    // Sound in a codec that can't be decoded says so; the name reads as it is.
    LoadedMedia undecodable;
    undecodable.url = "/m/odd\u202Egpj.mov";
    undecodable.soundLeftOut = av::AssetError::noDecoder;
    EXPECT_EQ(MediaImporter::notice(undecodable), "The sound of \u201Codd\\u202Egpj.mov\u201D uses a codec Ravelmoss "
                                                  "can't decode, so the video was added without it.");
}

// The import's check decodes the picture that the video track presents
// first, where every reader starts. An edit list (version 1) lasting
// 2^63 - 1 from media time 2^40 presents none of the samples, yet a decoder
// of pictures each whole in itself (Motion JPEG) still gives the one it is
// handed: such a movie imported as 1 s of video whose every thumbnail, frame
// and export failed. It is refused. Ordinary edits, one that starts half
// way among them, still import and show the frame they start at.
TEST(MediaImporter, AMovieWhoseEditListPresentsNoPictureIsRefusedAsDamaged)
{
    Folder folder;
    // The muxer's timescales: 1,000 for the movie, 15,360 for 30 frames a
    // second.
    const struct {
        const char* name;
        std::uint64_t duration, mediaTime;
        double seconds; // imported; 0: refused
        int firstFrame;
    } cases[] = {
        {"whole", 1000, 0, 1.0, 0},
        {"later", 500, 15 * 512, 0.5, 15},
        {"endless", std::uint64_t(INT64_MAX), std::uint64_t(1) << 40, 0, 0},
    };
    for (const char* encoder : {"mjpeg", "libx264"}) {
        Movie wanted;
        wanted.audio = true;
        wanted.encoder = encoder;
        wanted.pixelFormat = wanted.encoder == "mjpeg" ? "yuvj420p" : "yuv420p";
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + "-" + encoder + ".mov";
            SCOPED_TRACE(name);
            const std::string path = movie(folder, name, wanted);
            ASSERT_EQ(av::fixtures::setVideoEdit(path, c.duration, c.mediaTime), "");
            auto loaded = MediaImporter::load(path, UUID::random());
            if (c.seconds == 0) {
                ASSERT_FALSE(loaded.ok()) << "imported lasting " << (*loaded)->duration << " s";
                EXPECT_EQ(errorDescription(loaded.error()), "\u201C" + name + "\u201D is damaged or incomplete and can't be read.");
                continue;
            }
            ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
            const LoadedMedia& media = **loaded;
            EXPECT_NEAR(media.duration, c.seconds, 0.001);
            av::FrameSource source(av::FrameSource::Use::scrubbing);
            auto frame = source.frame(media.asset, media.videoTrack->trackID, media.videoTimeRange.start);
            ASSERT_TRUE(frame) << "no first picture";
            const image::PixelBuffer& picture = frame->buffer;
            EXPECT_EQ(av::fixtures::indexOfLuma(picture.row(0, picture.height() / 2)[picture.width() / 2]), c.firstFrame);
        }
    }
}

// What the import takes from a movie whose sample table is damaged is what
// every reader then reads: each picture it lists decodes, and its sound,
// when it comes, is whole: its waveform reads it all, from where the item's
// sound starts to where it ends. A video sample-to-chunk table whose first entry
// starts at chunk 0 (they count from 1) was read as though the next entry
// began there, and every picture after the first chunks was looked for in
// the sound's bytes: the movie imported, and its pictures from the first
// chunks on, and its export, failed. A sound chunk placed past the file's
// end refused the movie whole, though every picture decodes. Pictures
// whose timescale was restated so that they come millions a second
// imported lasting microseconds, a clip of no frame that nothing exported.
// A sound sample timed a second long in the time-to-sample table imported,
// and its waveform and every export then failed as damaged: the sound
// after it lies where the table puts it, a second later, with silence
// between. Timed so as the first sample, the encoder's priming within it,
// the waveform drew the sound a second early. Every sample timed half its
// length imported, its sound heard from the start at twice the pace of its
// table's times, each seek a different place than reading had there.
TEST(MediaImporter, AMovieWhoseSampleTableIsDamagedImportsAsItsReadersReadIt)
{
    enum class Verdict { whole, picturesAlone, refused };
    // Sixty pictures a second beside 48 kHz AAC: the muxer puts one or two
    // pictures in a chunk, so the video's table has many entries; at thirty
    // it has one entry, of one picture a chunk.
    Movie sixty;
    sixty.audio = true;
    sixty.frameRateNum = 60;
    sixty.frameCount = 60;
    Movie thirty;
    thirty.audio = true;
    // Healthy movies as other writers lay them out, which the checks of the
    // table must take as they are.
    Movie reordered = thirty;
    reordered.bFrames = 2;
    Movie indexFirst = thirty;
    indexFirst.indexFirst = true;
    Movie jpeg = thirty;
    jpeg.encoder = "mjpeg";
    jpeg.pixelFormat = "yuvj420p";
    Movie hevc = sixty;
    hevc.encoder = "libx265";
    hevc.bFrames = 2;
    // Three seconds: room for the sound after a sample timed a second long,
    // and for the import's check of the last second after it.
    Movie longer = thirty;
    longer.frameCount = 90;
    Movie tenSeconds = thirty;
    tenSeconds.frameCount = 300;
    Movie minute = thirty;
    minute.frameCount = 1800;
    // A field of a box of the track with the handler, at a byte offset from
    // the box's start (a table's first entry at 16), set to a value, or to
    // the field at `base` plus the value.
    struct Spoil {
        const char* handler;
        std::vector<std::string> boxes;
        std::size_t offset;
        std::uint32_t value;
        std::size_t base = 0;
    };
    // A sample of the track with the handler (-1: its last) timed to last
    // `duration` in its timescale, the samples after it moved by as much.
    struct Retime {
        const char* handler;
        int sample;
        std::uint32_t duration;
    };
    const std::vector<std::string> stsc{"mdia", "minf", "stbl", "stsc"}, stco{"mdia", "minf", "stbl", "stco"};
    const std::vector<std::string> stts{"mdia", "minf", "stbl", "stts"}, mdhd{"mdia", "mdhd"};
    const struct {
        const char* name;
        const Movie& movie;
        std::vector<Spoil> spoils;
        Verdict verdict;
        std::optional<Retime> retime = std::nullopt;
        int pictures = 0; // read by every reader; 0: all the movie's
    } cases[] = {
        {"reordered.mov", reordered, {}, Verdict::whole},
        {"index-first.mp4", indexFirst, {}, Verdict::whole},
        {"jpeg.mov", jpeg, {}, Verdict::whole},
        {"hevc.mp4", hevc, {}, Verdict::whole},
        {"sixty.m4v", sixty, {}, Verdict::whole},
        {"thirty.3gp", thirty, {}, Verdict::whole},
        {"first-chunk.mp4", sixty, {{"vide", stsc, 16, 0}}, Verdict::refused},
        {"first-chunk.mov", sixty, {{"vide", stsc, 16, 0}}, Verdict::refused},
        // One entry: read as chunk 1, as the table can only mean.
        {"one-entry.mov", thirty, {{"vide", stsc, 16, 0}}, Verdict::whole},
        {"sound-first-chunk.mov", thirty, {{"soun", stsc, 16, 0}}, Verdict::picturesAlone},
        // A sound chunk placed a few bytes late, over the picture after it:
        // the pictures decode, and the sound's readers hear a gap there.
        {"sound-chunk-late.mov", thirty, {{"soun", stco, 16 + 4 * 10, 7, 16 + 4 * 10}}, Verdict::whole},
        {"sound-past-end.mov", thirty, {{"soun", stco, 16 + 4 * 20, 0x7FFF0000}}, Verdict::picturesAlone},
        {"sound-past-end.mp4", sixty, {{"soun", stco, 16 + 4 * 20, 0x7FFF0000}}, Verdict::picturesAlone},
        {"last-sound-past-end.mov", thirty, {{"soun", stco, 16 + 4 * 30, 0x7FFF0000}}, Verdict::picturesAlone},
        {"pictures-past-end.mov", thirty, {{"vide", stco, 16 + 4 * 15, 0x7FFF0000}}, Verdict::refused},
        // A chunk of one picture placed a few bytes late, over what follows
        // it; one placed within the key frame before it.
        {"chunk-late.mov", thirty, {{"vide", stco, 16 + 4 * 10, 7, 16 + 4 * 10}}, Verdict::refused},
        {"chunk-in-key.mov", thirty, {{"vide", stco, 16 + 4 * 13, 1, 16 + 4 * 12}}, Verdict::refused},
        // The pictures' timescale (version 0: after the two times) restated
        // as 2^31 - 1: its thirty pictures last 7 µs, a clip of no frame.
        {"timescale.mov", thirty, {{"vide", {"mdia", "mdhd"}, 20, 0x7FFFFFFF}}, Verdict::refused},
        // A sound sample of 1,024 timed 49,152 (at 48 kHz): the second after
        // it is silent, and the last second of the sound lies past the
        // track's end. Timed 2^31 - 1, all the sound after it lies past the
        // end: what is left stops short of the length the track states.
        {"sound-sample-long.mov", longer, {}, Verdict::whole, Retime{"soun", 20, 49152}},
        {"sound-sample-long.mp4", longer, {}, Verdict::whole, Retime{"soun", 20, 49152}},
        // The silent second within the last, which the import's check reads.
        {"sound-sample-long-late.mov", longer, {}, Verdict::whole, Retime{"soun", 60, 49152}},
        {"sound-first-sample-long.mov", longer, {}, Verdict::whole, Retime{"soun", 0, 49152}},
        {"sound-last-sample-long.mov", longer, {}, Verdict::whole, Retime{"soun", -1, 49152}},
        {"sound-sample-huge.mov", longer, {}, Verdict::picturesAlone, Retime{"soun", 20, 0x7FFFFFFF}},
        // Every sound sample timed twice or half its length (the table's one
        // entry): placed by those times the sound would be cut into pieces,
        // or lose half of each frame.
        {"sound-samples-doubled.mov", longer, {{"soun", stts, 20, 2048}}, Verdict::picturesAlone},
        {"sound-samples-halved.mov", longer, {{"soun", stts, 20, 512}}, Verdict::picturesAlone},
        // The sound's timescale (version 0) stated as 44,100 for sound at
        // 48 kHz: each packet of 1,024 samples is timed 1.9 ms longer than
        // it lasts, too little to count as a break. It imported, and the
        // whole reading fell short of the track's end by what that adds up
        // to (0.26 s over three seconds, 89 ms over one), while each seek
        // landed where the table puts the sound: the waveform and the
        // export failed as damaged, or heard the sound elsewhere.
        {"sound-timescale.mov", longer, {{"soun", mdhd, 20, 44100}}, Verdict::picturesAlone},
        {"sound-timescale.mp4", longer, {{"soun", mdhd, 20, 44100}}, Verdict::picturesAlone},
        {"sound-timescale-short.mov", thirty, {{"soun", mdhd, 20, 44100}}, Verdict::picturesAlone},
        // Each packet timed one sample long: over a minute the sound parts
        // from its times by 59 ms, and the whole reading ends that short of
        // the track's end; over ten seconds (one sample short), by 9 ms,
        // unseen, and read as it was.
        {"sound-sample-long-paced.mov", minute, {{"soun", stts, 20, 1025}}, Verdict::picturesAlone},
        {"sound-sample-short-paced.mov", tenSeconds, {{"soun", stts, 20, 1023}}, Verdict::whole},
        // The time-to-sample table's first entry counting one sample: the
        // rest, timed as its one, lay past the 21 ms it states, and the
        // sound imported lasting that long.
        {"sound-untimed.mov", longer, {{"soun", stts, 16, 1}}, Verdict::picturesAlone},
        {"sound-untimed.mp4", longer, {{"soun", stts, 16, 1}}, Verdict::picturesAlone},
        // Tables FFmpeg refuses the whole file for: the sound's chunk
        // offsets counting one chunk where the sample-to-chunk table names
        // more, a time-to-sample table stating 2^31 - 1 entries. The movie
        // was refused, pictures and all.
        {"sound-one-chunk.mov", thirty, {{"soun", stco, 12, 1}}, Verdict::picturesAlone},
        {"sound-one-chunk.mp4", longer, {{"soun", stco, 12, 1}}, Verdict::picturesAlone},
        {"sound-vast-table.mp4", thirty, {{"soun", stts, 12, 0x7FFFFFFF}}, Verdict::picturesAlone},
        {"sound-vast-table.mov", longer, {{"soun", stts, 12, 0x7FFFFFFF}}, Verdict::picturesAlone},
        // Picture 10 timed as ten (512 each at 15,360 a second): it is shown
        // for a third of a second, the pictures after it lie that much
        // later, and the last nine past the track's end.
        {"picture-sample-long.mov", thirty, {}, Verdict::whole, Retime{"vide", 10, 5120}, 21},
    };
    Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Movie wanted = c.movie;
        const std::string extension = std::filesystem::path(c.name).extension().string();
        wanted.container = extension == ".mp4" ? "mp4" : extension == ".m4v" ? "ipod" : extension == ".3gp" ? "3gp" : "mov";
        const std::string path = movie(folder, c.name, wanted);
        auto whole = open(path);
        ASSERT_TRUE(whole && whole->audioTrack) << "the whole file opens with its sound";
        for (const Spoil& spoil : c.spoils) {
            const auto base = av::fixtures::trackBoxField(path, spoil.handler, spoil.boxes, spoil.base);
            ASSERT_TRUE(base) << spoil.boxes.back();
            const std::uint32_t value = spoil.base ? *base + spoil.value : spoil.value;
            ASSERT_EQ(av::fixtures::setTrackBoxField(path, spoil.handler, spoil.boxes, spoil.offset, value), "");
        }
        if (c.retime) {
            const auto samples = av::fixtures::trackBoxField(path, c.retime->handler, {"mdia", "minf", "stbl", "stsz"}, 16);
            ASSERT_TRUE(samples);
            const auto sample = std::uint32_t(c.retime->sample < 0 ? int(*samples) + c.retime->sample : c.retime->sample);
            ASSERT_EQ(av::fixtures::setSampleDuration(path, c.retime->handler, sample, c.retime->duration), "");
        }
        auto loaded = MediaImporter::load(path, UUID::random());
        if (c.verdict == Verdict::refused) {
            if (loaded.ok())
                ADD_FAILURE() << "imported lasting " << (*loaded)->duration << " s, of which "
                              << decodeFrames(**loaded).size() << " pictures of " << wanted.frameCount << " read";
            else
                EXPECT_EQ(errorDescription(loaded.error()),
                          "\u201C" + std::string(c.name) + "\u201D is damaged or incomplete and can't be read.");
            continue;
        }
        if (!loaded.ok()) {
            ADD_FAILURE() << errorDescription(loaded.error());
            continue;
        }
        const LoadedMedia& media = **loaded;
        EXPECT_EQ(media.videoTimeRange, whole->videoTimeRange);
        EXPECT_EQ(decodeFrames(media).size(), std::size_t(c.pictures ? c.pictures : wanted.frameCount))
            << "every picture decodes";
        // Thumbnails come, the last picture's among them.
        av::ImageGenerator thumbnails(media.asset);
        const Time lastFrame(wanted.frameRateDen, wanted.frameRateNum);
        for (const Time& at : {media.videoTimeRange.start, media.videoTimeRange.end() - lastFrame})
            EXPECT_TRUE(thumbnails.copyImage(at)) << "no thumbnail at " << at.seconds() << " s";
        if (c.verdict == Verdict::whole) {
            EXPECT_TRUE(media.audioTrack);
            EXPECT_EQ(MediaImporter::notice(media), std::nullopt);
            auto waveform = Waveform::analyze(media);
            if (!waveform.ok()) {
                ADD_FAILURE() << "the waveform: " << waveform.error();
                continue;
            }
            EXPECT_NEAR(waveform->duration(), media.audioTimeRange.duration.seconds(), 0.02) << "the waveform's length";
            continue;
        }
        EXPECT_FALSE(media.audioTrack) << "opened with sound lasting " << media.audioTimeRange.duration.seconds() << " s";
        EXPECT_FALSE(MediaImporter::makeItem(media).hasAudio);
        EXPECT_EQ(MediaImporter::notice(media), "The sound of \u201C" + std::string(c.name) +
                                                    "\u201D is damaged or incomplete and can't be read, so the "
                                                    "video was added without it.");
    }
}

TEST(MediaImporter, AMovieOfSoundAloneHasNoVideoTrack)
{
    Folder folder;
    // An MPEG-4 file holding only AAC, as a voice memo app writes it, named .mp4.
    auto sound = open(wav(folder, "voice.wav", 1, 9600, [](std::int64_t f) { return std::sin(f * 0.1) * 0.3; }));
    ASSERT_TRUE(sound);
    auto writer = av::AssetWriter::make((folder / "voice.mp4").string(), av::FileType::mpeg4);
    ASSERT_TRUE(writer.ok());
    auto input = (*writer)->addInput(av::AudioSettings{48000, 1, 64000});
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE((*writer)->startWriting().ok());
    (*writer)->startSession(Time::zero());
    ASSERT_TRUE((*input)->append(av::AudioBuffer{1, 0, std::vector<float>(9600, 0.1f)}));
    ASSERT_TRUE((*writer)->finishWriting().ok());

    auto loaded = MediaImporter::load((folder / "voice.mp4").string(), UUID::random());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(errorDescription(loaded.error()), "\u201Cvoice.mp4\u201D doesn't contain a video track.");
}

TEST(MediaImporter, ANewItemRoundsItsDisplaySize)
{
    LoadedMedia media;
    media.url = "/m/wide.mov";
    media.displaySize = {1919.5, 1080.4};
    const MediaItem item = MediaImporter::makeItem(media);
    EXPECT_EQ(item.pixelWidth, 1920);
    EXPECT_EQ(item.pixelHeight, 1080);
    EXPECT_EQ(item.displayName, "wide.mov");
}

} // namespace mediaImporterTests
