// The light an HDR movie's frame has before the preview rolls it off, drawn
// again from a tiny HLG movie the test writes.

#include "Ravelmoss/viewer/PictureLight.h"

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "platform/av/testing/HLGMovie.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/CompositionBuilder.h"
#include "platform/av/FrameSource.h"
#include "platform/av/Player.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/tests/MainLoop.h"
#include "platform/image/ColorSpace.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ravelmoss {
namespace pictureLightTests {
namespace {

using foundation::mainloop::runMainLoopUntil;

// The movie: 128 × 72, eight patches of 32 × 36 in two rows, each an HLG
// signal in BT.2020 primaries. Dark and bright patches take turns, so that
// a picture shifted by a pixel shows at every edge; the bright ones reach
// past what standard range tells apart (the roll-off leaves the top code,
// or next to it, for any light above about 1.6), up to the full signal.
constexpr std::array<float, 3> kPatches[2][4] = {
    {{0.3f, 0.3f, 0.3f}, {0.87f, 0.87f, 0.87f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}},
    {{1.0f, 0.9f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.8f, 0.85f, 1.0f}, {0.75f, 0.75f, 0.75f}},
};

// The working light of an HLG signal, worked out here from BT.2100's
// inverse OETF and BT.2087's BT.2020-to-BT.709 matrix: scene light ÷ 0.2650
// (a 75 % signal is 1.0), in sRGB primaries.
std::array<double, 3> workingLight(const std::array<float, 3>& signal)
{
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    std::array<double, 3> scene{};
    for (std::size_t k = 0; k < 3; ++k) {
        const double e = signal[k];
        scene[k] = (e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12) / 0.2650;
    }
    return {1.6605 * scene[0] - 0.5876 * scene[1] - 0.0728 * scene[2],
            -0.1246 * scene[0] + 1.1329 * scene[1] - 0.0083 * scene[2],
            -0.0182 * scene[0] - 0.1006 * scene[1] + 1.1187 * scene[2]};
}

const float* lightAt(const QImage& light, int x, int y)
{
    return reinterpret_cast<const float*>(light.constScanLine(y)) + 4 * x;
}

// An HDR project of one clip of the movie, 60 frames long, and its media.
struct Movie {
    av::testing::TemporaryFolder folder;
    Project project{128, 72, 30};
    MediaSources sources;
    std::optional<BuiltComposition> built;

    Movie()
    {
        const std::string path = folder.file("hlg.mov");
        const std::string written = av::testing::writeHLGMovie(path, 128, 72, 60, [](int x, int y) {
            return kPatches[y / 36][x / 32];
        });
        EXPECT_EQ(written, "");
        auto opened = MediaImporter::load(path, UUID::random());
        EXPECT_TRUE(opened.ok());
        if (!opened.ok()) return;
        const MediaItem item = MediaImporter::makeItem(**opened);
        sources.media.set(item.id, *opened);
        project.dynamicRange = DynamicRange::hdr;
        project.media.append(item);
        project.clips.append(Clip(UUID::random(), item.id, 0, 60));
        // Built as the preview builds it: the HDR movie's own composition,
        // HLG output, before the preview's standard-range copy.
        auto made = CompositionBuilder::build(project, sources);
        EXPECT_TRUE(made.ok());
        if (made.ok()) built = std::move(made.value());
    }
};

// The light of `region` of the frame drawn at `size`, waited for; `held`,
// a part drawn before.
std::optional<QImage> drawnLight(PictureLight& light, const BuiltComposition& built, Time time, QSize size,
                                 QRect region, PictureLight::Part held = {})
{
    std::optional<QImage> drawn;
    light.draw({built.composition, built.videoComposition, time, size, region, {}, std::move(held)},
               [&](PictureLight::Part part) {
                   EXPECT_EQ(part.rect, region);
                   drawn = std::move(part.light);
               });
    if (!runMainLoopUntil([&] { return drawn.has_value(); }, 20000))
        ADD_FAILURE() << "the light was not drawn within 20 s";
    return drawn;
}

// The whole frame's light at width × height.
std::optional<QImage> drawnLight(PictureLight& light, const BuiltComposition& built, Time time, int width, int height)
{
    return drawnLight(light, built, time, QSize(width, height), QRect(0, 0, width, height));
}

// The frame's light before the roll-off is the light the HLG signal written
// stands for, at the movie's size and at half of it (the preview draws
// smaller), highlights above what standard range tells apart included; and
// it lines up, pixel for pixel, with the preview's own picture at the same
// size: rolled off, it is what the preview shows.
TEST(PictureLight, GivesTheLightTheMoviesSignalStandsForWhereThePreviewShowsIt)
{
    Movie movie;
    ASSERT_TRUE(movie.built);
    PictureLight light;
    const Time frame(12, 30);

    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale == 1 ? "at the movie's size" : "at half of it");
        const int width = 128 / scale, height = 72 / scale;
        const std::optional<QImage> drawn = drawnLight(light, *movie.built, frame, width, height);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->size(), QSize(width, height));
        ASSERT_EQ(drawn->format(), QImage::Format_RGBA32FPx4);
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 4; ++column) {
                const int x = (32 * column + 16) / scale, y = (36 * row + 18) / scale;
                const std::array<double, 3> wanted = workingLight(kPatches[row][column]);
                const float* got = lightAt(*drawn, x, y);
                // The file's coding moves a full signal a few thousandths
                // past the peak, where the curve is steepest (a thousandth
                // of signal is about 0.6 % of light), and the light is what
                // the decoded signal stands for, as the preview rolls it
                // off: not limited to the peak as an HLG output is.
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], wanted[k], 0.02 + 0.04 * std::abs(wanted[k]))
                        << "patch " << row << ", " << column << " channel " << "RGB"[k];
                EXPECT_FLOAT_EQ(got[3], 1.f);
            }
    }

    // The preview at half size, as the viewer shows it.
    PreviewEngine engine(PreviewEngine::Options{false, 4});
    engine.setMaximumRenderSize(std::pair{64, 64});
    engine.requestedFrame = 12;
    engine.update(movie.project, movie.sources);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return !engine.isBuilding() && !engine.isSeeking() &&
                   engine.player().currentImage().size() == QSize(64, 36);
        },
        20000))
        << "the preview showed no frame within 20 s";
    const QImage preview = engine.player().currentImage().convertToFormat(QImage::Format_RGB32);
    const std::optional<QImage> drawn = drawnLight(light, *movie.built, frame, 64, 36);
    ASSERT_TRUE(drawn);

    // Rolled off and coded as the preview codes it, the light gives the
    // preview's luma at every pixel (the preview's 4:2:0 shares colour, not
    // luma, between neighbours; a little is lost where a colour whose
    // channel clips meets another) and its colour in each patch. A picture
    // a pixel off would be tens of codes off at every edge.
    const auto rolledOff = [&](int x, int y) {
        const float* l = lightAt(*drawn, x, y);
        const double factor = image::color::rollOffFactor(std::max({l[0], l[1], l[2]}));
        std::array<int, 3> codes{};
        for (std::size_t k = 0; k < 3; ++k)
            codes[k] = int(std::lround(255 * image::color::linearToSrgb(std::clamp(l[k] * factor, 0.0, 1.0))));
        return codes;
    };
    const auto luma = [](int r, int g, int b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    double worst = 0;
    QPoint worstAt;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::array<int, 3> c = rolledOff(x, y);
            const QRgb p = preview.pixel(x, y);
            const double d = std::abs(luma(c[0], c[1], c[2]) - luma(qRed(p), qGreen(p), qBlue(p)));
            if (d > worst) worst = d, worstAt = QPoint(x, y);
        }
    EXPECT_LE(worst, 6) << "luma at " << worstAt.x() << ", " << worstAt.y();
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            const int x = 16 * column + 8, y = 18 * row + 9;
            const std::array<int, 3> c = rolledOff(x, y);
            const QColor p(preview.pixel(x, y));
            EXPECT_NEAR(c[0], p.red(), 3) << "patch " << row << ", " << column;
            EXPECT_NEAR(c[1], p.green(), 3) << "patch " << row << ", " << column;
            EXPECT_NEAR(c[2], p.blue(), 3) << "patch " << row << ", " << column;
        }
    // Two highlights the preview shows alike, told apart.
    EXPECT_EQ(QColor(preview.pixel(24, 9)).red(), QColor(preview.pixel(56, 9)).red());
    EXPECT_GT(lightAt(*drawn, 56, 9)[0] - lightAt(*drawn, 24, 9)[0], 1.5f);
}

// A part of the frame is the frame's light there, pixel for pixel, at the
// movie's size and at half of it, wherever it lies (a corner, the middle,
// one column); and of a part asked for with one drawn before, the part
// drawn before is taken as it was handed (a light no movie has, to tell
// it), and only the rest is drawn.
TEST(PictureLight, DrawsAPartOfTheFrameAsTheWholeFrameHasItThere)
{
    Movie movie;
    ASSERT_TRUE(movie.built);
    PictureLight light;
    const Time frame(12, 30);
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale == 1 ? "at the movie's size" : "at half of it");
        const QSize size(128 / scale, 72 / scale);
        const std::optional<QImage> whole = drawnLight(light, *movie.built, frame, size.width(), size.height());
        ASSERT_TRUE(whole && !whole->isNull());
        const auto expectSame = [&](const QImage& part, const QRect& rect, const QRect& except = {}) {
            ASSERT_EQ(part.size(), rect.size());
            int differing = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    if (except.contains(x, y))
                        continue;
                    const float* a = lightAt(part, x - rect.x(), y - rect.y());
                    const float* b = lightAt(*whole, x, y);
                    for (int k = 0; k < 4; ++k)
                        differing += std::abs(a[k] - b[k]) > 1e-3f + 1e-3f * std::abs(b[k]);
                }
            EXPECT_EQ(differing, 0) << "values that differ from the whole frame's";
        };
        for (const QRect rect : {QRect(0, 0, 40 / scale, 30 / scale),
                                 QRect(30 / scale, 20 / scale, 50 / scale, 30 / scale),
                                 QRect(size.width() - 1, 0, 1, size.height())}) {
            SCOPED_TRACE(::testing::Message() << "part " << rect.x() << ", " << rect.y() << ", " << rect.width()
                                            << " x " << rect.height());
            const std::optional<QImage> part = drawnLight(light, *movie.built, frame, size, rect);
            ASSERT_TRUE(part && !part->isNull());
            expectSame(*part, rect);
        }

        const QRect heldRect(20 / scale, 10 / scale, 30 / scale, 20 / scale);
        QImage marked(heldRect.size(), QImage::Format_RGBA32FPx4);
        for (int y = 0; y < marked.height(); ++y) {
            auto* row = reinterpret_cast<float*>(marked.scanLine(y));
            for (int x = 0; x < marked.width(); ++x)
                std::copy_n(std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}.data(), 4, row + 4 * x);
        }
        const QRect region(10 / scale, 4 / scale, 60 / scale, 40 / scale);
        const std::optional<QImage> grown =
            drawnLight(light, *movie.built, frame, size, region, PictureLight::Part{marked, heldRect});
        ASSERT_TRUE(grown && !grown->isNull());
        expectSame(*grown, region, heldRect);
        for (const QPoint p : {heldRect.topLeft(), heldRect.bottomRight(), heldRect.center()}) {
            const float* got = lightAt(*grown, p.x() - region.x(), p.y() - region.y());
            EXPECT_FLOAT_EQ(got[0], 0.25f);
            EXPECT_FLOAT_EQ(got[1], 0.5f);
            EXPECT_FLOAT_EQ(got[2], 0.75f);
        }
    }
}

// Handed the frame source of the player that showed the frame, the light
// is drawn from the frame decoded there: a frame it holds is not decoded
// again, and the light is the same as from decoders opened for it.
TEST(PictureLight, DrawsFromTheFramesThePlayerDecoded)
{
    Movie movie;
    ASSERT_TRUE(movie.built);
    const BuiltComposition& built = *movie.built;
    PictureLight light;
    const Time frame(20, 30);
    const std::optional<QImage> opened = drawnLight(light, built, frame, 64, 36);
    ASSERT_TRUE(opened && !opened->isNull());

    const auto player = std::make_shared<av::FrameSource>(av::FrameSource::Use::playback);
    const auto draw = [&] {
        std::optional<QImage> drawn;
        light.draw({built.composition, built.videoComposition, frame, QSize(64, 36), QRect(0, 0, 64, 36), player, {}},
                   [&](PictureLight::Part part) { drawn = std::move(part.light); });
        EXPECT_TRUE(runMainLoopUntil([&] { return drawn.has_value(); }, 20000)) << "the light was not drawn";
        return drawn.value_or(QImage());
    };
    const QImage first = draw();
    const std::int64_t decoded = player->decodedFrameCount();
    EXPECT_GT(decoded, 0) << "the frame was not decoded through the player's source";
    const QImage again = draw();
    EXPECT_EQ(player->decodedFrameCount(), decoded) << "the frame the player holds was decoded again";
    for (const QImage* image : {&first, &again}) {
        ASSERT_EQ(image->size(), QSize(64, 36));
        for (const QPoint p : {QPoint(8, 9), QPoint(56, 9), QPoint(40, 27)})
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(lightAt(*image, p.x(), p.y())[k], lightAt(*opened, p.x(), p.y())[k]);
    }
}

// The light is drawn at the viewer's scale, never larger than the movie
// nor than 1920 × 1080 pixels in all, in the movie's shape.
TEST(PictureLight, IsDrawnAtTheViewersScaleWithinABound)
{
    const struct {
        int width, height;
        double shown;
        QSize wanted;
    } cases[] = {
        {3840, 2160, 1280, QSize(1280, 720)},  // a 4K movie in a viewer 1280 pixels wide
        {3840, 2160, 3000, QSize(1920, 1080)}, // shown larger than the bound allows
        {1920, 1080, 2400, QSize(1920, 1080)}, // never larger than the movie
        {1080, 1920, 540, QSize(540, 960)},    // upright
        {128, 72, 64, QSize(64, 36)},
        {7680, 4320, 7680, QSize(1920, 1080)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureLight::sizeFor(c.width, c.height, c.shown), c.wanted)
            << c.width << " x " << c.height << " shown " << c.shown << " wide";
        const QSize got = PictureLight::sizeFor(c.width, c.height, c.shown);
        EXPECT_LE(double(got.width()) * got.height(), PictureLight::mostPixels);
    }
}

// A frame it cannot draw (a time past the movie's end) is answered with a
// null image; of asks made one after another, the newest is answered and
// one replaced before its drawing began never is; nothing is answered once
// the PictureLight is gone.
TEST(PictureLight, AnswersTheNewestAskAndNothingOnceGone)
{
    Movie movie;
    ASSERT_TRUE(movie.built);
    const BuiltComposition& built = *movie.built;
    {
        PictureLight light;
        const std::optional<QImage> pastTheEnd = drawnLight(light, built, Time(90, 30), 64, 36);
        ASSERT_TRUE(pastTheEnd);
        EXPECT_TRUE(pastTheEnd->isNull());

        // The first ask is being drawn, or waits with the second, as the
        // third comes: the second is replaced either way.
        int answered[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            light.draw({built.composition, built.videoComposition, Time(12, 30), QSize(64, 36), QRect(0, 0, 64, 36),
                        {}, {}},
                       [&answered, i](PictureLight::Part part) { answered[i] += part.light.isNull() ? 100 : 1; });
        ASSERT_TRUE(runMainLoopUntil([&] { return answered[2] != 0; }, 20000)) << "the newest ask went unanswered";
        EXPECT_EQ(answered[2], 1);
        EXPECT_EQ(answered[1], 0);
        EXPECT_LE(answered[0], 1);
    }

    bool called = false;
    {
        PictureLight light;
        light.draw({built.composition, built.videoComposition, Time(12, 30), QSize(64, 36), QRect(0, 0, 64, 36), {},
                    {}},
                   [&called](PictureLight::Part) { called = true; });
    }
    // Once every queue has run what it was given, whatever was handed to
    // the main thread is run too.
    ASSERT_TRUE(foundation::SerialQueue::finishAllForExit(std::chrono::seconds(20)))
        << "the queues did not finish within 20 s";
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace pictureLightTests
} // namespace ravelmoss
