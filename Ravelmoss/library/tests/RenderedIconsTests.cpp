#include "Ravelmoss/library/RenderedIcons.h"

#include "core/media/Waveform.h"
#include "core/model/TitlePreset.h"
#include "platform/image/ImageContext.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ravelmoss {
namespace {

namespace fs = std::filesystem;

struct Probe {
    const char* what;
    double x, y; // y down
    QColor expected;
    int tolerance;
};

void expectProbes(const QImage& picture, std::initializer_list<Probe> probes)
{
    for (const Probe& probe : probes) {
        const QColor got = picture.pixelColor(int(probe.x), int(probe.y));
        EXPECT_NEAR(got.red(), probe.expected.red(), probe.tolerance) << probe.what;
        EXPECT_NEAR(got.green(), probe.expected.green(), probe.tolerance) << probe.what;
        EXPECT_NEAR(got.blue(), probe.expected.blue(), probe.tolerance) << probe.what;
    }
}

QImage drawTile(const std::function<void(QPainter&, const QRectF&)>& draw)
{
    QImage tile(160, 90, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::black);
    QPainter painter(&tile);
    draw(painter, QRectF(0, 0, 160, 90));
    return tile;
}

// --- Sample pictures -------------------------------------------------------

TEST(RenderedIconsSamples, LandscapeFillsTheCanvasAroundFortyPercentOfItsWidth)
{
    // The 1440 × 960 picture on a 64 × 36 canvas: s = max(64/1440, 36/960) =
    // 0.04444, so the scaled picture is 64 × 42.67; the window's x is held at
    // 0 and its y is 42.67/2 − 18 = 3.33 (from the bottom).
    const QImage& source = RenderedIcons::landscapePicture();
    auto picture = RenderedIcons::renderPicture(RenderedIcons::sampleLandscape(64, 36), 64, 36);
    ASSERT_TRUE(picture.has_value());
    const double s = 64.0 / 1440.0;
    const double y0 = (960 * s) / 2 - 18;
    for (auto [px, rowFromTop] : {std::pair{5, 3}, {32, 10}, {50, 25}, {10, 33}}) {
        // The canvas pixel's centre in the source picture, rows counted from the top.
        const double fromBottom = 36 - rowFromTop - 0.5;
        const double sx = (px + 0.5) / s;
        const double sy = 960 - (fromBottom + y0) / s;
        // Average the source over the area one canvas pixel covers, as the
        // scaled sample blurs it.
        int r = 0, g = 0, b = 0, n = 0;
        for (int dy = -8; dy <= 8; dy += 4)
            for (int dx = -8; dx <= 8; dx += 4) {
                const QColor c = source.pixelColor(std::clamp(int(sx) + dx, 0, 1439), std::clamp(int(sy) + dy, 0, 959));
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        const QColor got = picture->pixelColor(px, rowFromTop);
        EXPECT_NEAR(got.red(), r / n, 24) << px << "," << rowFromTop;
        EXPECT_NEAR(got.green(), g / n, 24) << px << "," << rowFromTop;
        EXPECT_NEAR(got.blue(), b / n, 24) << px << "," << rowFromTop;
    }
}

// Opaque columns of the bottom row and the first opaque row of a picture.
struct Coverage {
    int left = -1, right = -1, top = -1;
};

Coverage coverage(const QImage& picture)
{
    Coverage c;
    const int bottom = picture.height() - 1;
    for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixelColor(x, bottom).alpha() > 128) {
            if (c.left < 0)
                c.left = x;
            c.right = x;
        }
    }
    for (int y = 0; y < picture.height() && c.top < 0; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() > 128) {
                c.top = y;
                break;
            }
    return c;
}

TEST(RenderedIconsSamples, PersonStandsOnTheWideFrameAndIsCutOffInTheTallOne)
{
    // Wide 320 × 180: the bust is the frame's height, centred at 0.42 × 320 =
    // 134.4, and reaches the bottom edge.
    auto wide = RenderedIcons::placedPerson(Rect{0, 0, 320, 180});
    ASSERT_TRUE(wide.has_value());
    auto widePicture = RenderedIcons::renderPicture(*wide, 320, 180);
    ASSERT_TRUE(widePicture.has_value());
    const Coverage w = coverage(*widePicture);
    ASSERT_GE(w.left, 0);
    EXPECT_NEAR((w.left + w.right + 1) / 2.0, 134.4, 2.0);
    EXPECT_LT(widePicture->pixelColor(5, 90).alpha(), 10) << "beside the person stays clear";

    // Tall 180 × 320: the standing figure is min(352, 468) = 352 high,
    // centred at 90, its picture's bottom 114.4 below the frame: its top lies
    // 320 − (352 − 114.4) = 82.4 rows down, the head starting just below.
    auto tall = RenderedIcons::placedPerson(Rect{0, 0, 180, 320});
    ASSERT_TRUE(tall.has_value());
    auto tallPicture = RenderedIcons::renderPicture(*tall, 180, 320);
    ASSERT_TRUE(tallPicture.has_value());
    const Coverage t = coverage(*tallPicture);
    const double headTop = 82.4 + 352.0 / 1200.0 * (1200 / 7.6 * 0.15);
    EXPECT_NEAR(t.top, headTop, 3.0);
    ASSERT_GE(t.left, 0);
    EXPECT_NEAR((t.left + t.right + 1) / 2.0, 90, 3.0);
}

TEST(RenderedIconsSamples, PersonSampleGivesAWhiteMatteOverTheBackgroundsExtent)
{
    const image::Image background = image::Image::constant(image::Color{0, 0, 1, 1}).cropped(Rect{0, 0, 64, 36});
    auto [picture, matte] = RenderedIcons::personSample(background);
    EXPECT_EQ(matte.extent().rect(), (Rect{0, 0, 64, 36}));
    auto mattePixels = RenderedIcons::renderPicture(matte, 64, 36);
    auto pictured = RenderedIcons::renderPicture(picture, 64, 36);
    ASSERT_TRUE(mattePixels && pictured);
    // The bust's jacket at the bottom, 0.42 × 64 = 27 across; the corners
    // are background.
    expectProbes(*mattePixels, {{"person", 27, 34, QColor(255, 255, 255), 10},
                                {"corner", 2, 2, QColor(0, 0, 0), 10}});
    expectProbes(*pictured, {{"background", 2, 2, QColor(0, 0, 255), 10}});
    EXPECT_GT(pictured->pixelColor(27, 34).red(), 120) << "the red jacket covers the blue";
}

// --- Rendered icons --------------------------------------------------------

TEST(RenderedIconsRenders, IconsComeFromTheRenderers)
{
    RenderedIcons icons({});
    // A title style: over the grey gradient, lighter at the top (0.3 grey is
    // sRGB 77, 0.15 is 38), with white letters in the middle.
    auto title = icons.renderTitleIcon(TitlePreset::all().front().make);
    ASSERT_TRUE(title.has_value());
    ASSERT_EQ(title->size(), QSize(320, 180));
    expectProbes(*title, {{"top", 3, 1, QColor(77, 77, 77), 6}, {"bottom", 3, 178, QColor(38, 38, 38), 6}});
    int bright = 0;
    for (int x = 40; x < 280; ++x)
        for (int y = 30; y < 150; ++y)
            bright += title->pixelColor(x, y).lightness() > 200;
    EXPECT_GT(bright, 100) << "the title's letters are drawn";

    // A colourless look: the mono icon has no colour left.
    auto mono = icons.renderEffectIcon(EffectKind::mono);
    ASSERT_TRUE(mono.has_value());
    for (auto [x, y] : {std::pair{20, 20}, {160, 90}, {300, 170}}) {
        const QColor c = mono->pixelColor(x, y);
        EXPECT_NEAR(c.red(), c.green(), 4);
        EXPECT_NEAR(c.green(), c.blue(), 4);
    }
    auto sample = RenderedIcons::renderPicture(RenderedIcons::sampleLandscape(320, 180), 320, 180);
    ASSERT_TRUE(sample.has_value());
    const QColor sky = sample->pixelColor(20, 20);
    EXPECT_GT(sky.blue() - sky.red(), 40) << "the sample itself is coloured";

    // A transition halfway between the blue and the orange copies.
    auto dissolve = icons.renderTransitionIcon(TransitionKind::blurDissolve);
    ASSERT_TRUE(dissolve.has_value());
    const QColor mid = dissolve->pixelColor(160, 90);
    EXPECT_GT(mid.red(), 20);
    EXPECT_GT(mid.blue(), 20);
}

TEST(RenderedIconsRenders, EffectIconInputsFollowTheKind)
{
    struct Case {
        EffectKind kind;
        std::optional<double> shiftPixels;
        double time;
        bool person;
        int copies;
        bool enlarged;
    };
    for (const Case& c : {Case{EffectKind::motionBlur, 19.2, 0, false, 0, false},
                          Case{EffectKind::exposure, std::nullopt, 0, false, 0, false},
                          Case{EffectKind::electricPower, std::nullopt, 0.4, false, 0, false},
                          Case{EffectKind::voiceprint, std::nullopt, 2.0, false, 0, false},
                          Case{EffectKind::clones, std::nullopt, 0.4, true, 3, false},
                          Case{EffectKind::fireworks, std::nullopt, 0.4, true, 0, true}}) {
        const auto setup = RenderedIcons::effectSetup(c.kind);
        SCOPED_TRACE(std::string(c.kind.rawValue()));
        EXPECT_EQ(setup.previousShift.has_value(), c.shiftPixels.has_value());
        if (setup.previousShift) {
            EXPECT_NEAR(*setup.previousShift * 320, *c.shiftPixels, 1e-9);
        }
        EXPECT_EQ(setup.time, c.time);
        EXPECT_EQ(setup.withPerson, c.person);
        EXPECT_EQ(setup.copies, c.copies);
        EXPECT_EQ(setup.enlargedCanvas, c.enlarged);
    }
    const auto cold = RenderedIcons::effectSetup(EffectKind::coldBreath);
    EXPECT_EQ(cold.overrides, (std::vector<std::pair<std::string, double>>{{"cold", 1.0}, {"chill", 1.0}}));
}

// --- The cache -------------------------------------------------------------

TEST(RenderedIconsCache, RendersOnceKeepsOnDiskAndReadsItBackInALaterRun)
{
    QTemporaryDir folder;
    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString();
    int renders = 0;
    auto job = [&](QColor colour) {
        return RenderedIcons::Job{"effect.test", [&renders, colour] {
                                      ++renders;
                                      QImage icon(320, 180, QImage::Format_ARGB32_Premultiplied);
                                      icon.fill(colour);
                                      return std::optional<QImage>(icon);
                                  }};
    };
    {
        RenderedIcons icons(options);
        icons.request(job(Qt::red), false);
        icons.request(job(Qt::red), true); // queued already: nothing more
        icons.waitUntilIdle();
        icons.request(job(Qt::red), false); // in memory: nothing more
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 1);
        ASSERT_TRUE(icons.cached("effect.test").has_value());
        EXPECT_TRUE(fs::exists(icons.diskPath("effect.test")));
    }
    {
        // A later run finds it on disk and renders nothing.
        RenderedIcons icons(options);
        icons.request(job(Qt::green), false);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 1);
        EXPECT_EQ(icons.diskReadCount(), 1u);
        EXPECT_EQ(icons.cached("effect.test")->pixelColor(5, 5), QColor(Qt::red));
    }
    {
        // A damaged file is rendered again and replaced.
        RenderedIcons icons(options);
        QFile damaged(QString::fromStdString(icons.diskPath("effect.test").string()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a picture");
        damaged.close();
        icons.request(job(Qt::blue), false);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 2);
        EXPECT_EQ(icons.cached("effect.test")->pixelColor(5, 5), QColor(Qt::blue));
    }
    // No temporary file is left beside the icons.
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 1) << names.join(", ").toStdString();
}

TEST(RenderedIconsCache, DiskNamesCarryKindSizeScaleAndVersion)
{
    RenderedIcons::Options options;
    options.diskFolder = "/icons";
    RenderedIcons two(options);
    options.scale = 1;
    RenderedIcons one(options);
    const std::string v = "-v" + std::to_string(RenderedIcons::iconVersion) + ".png";
    EXPECT_EQ(two.diskPath("effect.filmGrain"), fs::path("/icons/effect.filmGrain-320x180@2x" + v));
    EXPECT_EQ(one.diskPath("effect.filmGrain"), fs::path("/icons/effect.filmGrain-160x90@1x" + v));
    // Preset names may hold spaces and slashes: they never leave the folder
    // or meet another key's file.
    EXPECT_EQ(two.diskPath("title.A/B c"), fs::path("/icons/title.A_2FB_20c-320x180@2x" + v));
    EXPECT_NE(two.diskPath("title.A_2FB"), two.diskPath("title.A/B"));
    // Another build of the program keeps its icons apart.
    options.scale = 2;
    options.build = "abc123";
    EXPECT_EQ(RenderedIcons(options).diskPath("effect.filmGrain"),
              fs::path("/icons/effect.filmGrain-320x180@2x-v" + std::to_string(RenderedIcons::iconVersion) +
                       "-abc123.png"));
    EXPECT_EQ(RenderedIcons::buildIdentity().size(), 12u);
}

TEST(RenderedIconsCache, PruningKeepsOnlyThisBuildsIcons)
{
    QTemporaryDir folder;
    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString();
    options.build = "new";
    RenderedIcons icons(options);
    auto touch = [&](const std::string& name) {
        QFile file(folder.filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const std::string v = std::to_string(RenderedIcons::iconVersion);
    const std::string kept = icons.diskPath("effect.mono").filename().string();
    touch(kept);
    touch("effect.mono-320x180@2x-v" + v + "-old.png"); // another build
    touch("effect.mono-160x90@1x-v" + v + "-new.png");  // another scale
    touch("effect.mono-320x180@2x-v0-new.png");         // another version
    touch(".tmp-12-3.png");                              // an interrupted write
    icons.pruneDisk();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromStdString(kept)});
}

TEST(RenderedIconsCache, PrepareQueuesEveryIconOnce)
{
    RenderedIcons icons({});
    const auto jobs = icons.allJobs();
    // 96 transitions less the 13 diagrams, 98 effects, 12 title styles.
    EXPECT_EQ(jobs.size(), std::size_t(83 + 98 + 12));
    EXPECT_EQ(jobs.front().key, "transition.blurDissolve");
    for (const auto& job : jobs)
        EXPECT_NE(job.key, "transition.crossDissolve");
    EXPECT_FALSE(icons.isPrepared());
}

// --- Drawn tiles -----------------------------------------------------------

TEST(RenderedIconsDrawing, DiagramsShowBlueGivingWayToOrange)
{
    const QColor blue = QColor::fromRgbF(0.25f, 0.45f, 0.85f);
    const QColor orange = QColor::fromRgbF(0.95f, 0.6f, 0.2f);
    struct Case {
        TransitionKind kind;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {TransitionKind::wipeLeft,
         {{"outgoing left", 20, 20, blue, 3}, {"incoming right", 140, 20, orange, 3}, {"edge", 80, 5, Qt::white, 3}}},
        {TransitionKind::wipeUp,
         {{"outgoing above", 20, 10, blue, 3}, {"incoming below", 20, 80, orange, 3}, {"edge", 5, 45, Qt::white, 30}}},
        {TransitionKind::slideRight, {{"incoming left", 20, 20, orange, 3}, {"outgoing right", 140, 80, blue, 3}}},
        {TransitionKind::wipeBottomLeft,
         {{"incoming top right", 150, 5, orange, 3}, {"outgoing bottom left", 8, 85, blue, 3}}},
        {TransitionKind::fadeThroughBlack,
         {{"start", 1, 45, blue, 8}, {"middle", 80, 45, Qt::black, 8}, {"end", 158, 45, orange, 8}}},
        {TransitionKind::wipeRight, {{"arrow shaft", 80 + 12, 45, Qt::white, 3}, {"arrow tail end", 80 - 20, 45, Qt::white, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.rawValue()));
        const QImage tile = drawTile([&](QPainter& p, const QRectF& r) { RenderedIcons::drawTransitionDiagram(c.kind, p, r); });
        for (const Probe& probe : c.probes)
            expectProbes(tile, {probe});
    }
}

TEST(RenderedIconsDrawing, AudioTilesShowBarsOfTheLevelsOrAMarkWithoutThem)
{
    const QColor green = QColor::fromRgbF(0.18f, 0.5f, 0.27f);
    // Full-scale peaks: 80 bars 72 points high, 1.2 wide every 2 points.
    Waveform loud;
    loud.peaks.assign(200, 1.0f);
    loud.rms.assign(200, 0.5f);
    const QImage bars = drawTile([&](QPainter& p, const QRectF& r) { RenderedIcons::drawWaveformTile(&loud, p, r); });
    const QColor white80 = QColor(int(0.8 * 255 + 0.2 * green.red()), int(0.8 * 255 + 0.2 * green.green()),
                                  int(0.8 * 255 + 0.2 * green.blue()));
    expectProbes(bars, {{"first bar", 0, 45, white80, 8},
                        {"last bar", 158, 45, white80, 8},
                        {"bar top", 0, 45 - 35, white80, 8},
                        {"gap", 1.6 + 0.2, 45, green, 8},
                        {"above the bar", 0, 45 - 37, green, 8}});

    // Silence gives bars of one point; no levels give the mark alone.
    Waveform quiet;
    quiet.peaks.assign(200, 0.001f);
    const QImage flat = drawTile([&](QPainter& p, const QRectF& r) { RenderedIcons::drawWaveformTile(&quiet, p, r); });
    expectProbes(flat, {{"above a one-point bar", 0, 43, green, 8}});
    Waveform empty;
    const QImage mark = drawTile([&](QPainter& p, const QRectF& r) { RenderedIcons::drawWaveformTile(&empty, p, r); });
    expectProbes(mark, {{"no bars at the left", 10, 45, green, 3}, {"the mark's fourth bar", 78, 45, Qt::white, 40}});
}

} // namespace
} // namespace ravelmoss
