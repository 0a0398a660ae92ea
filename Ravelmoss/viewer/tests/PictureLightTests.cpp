// The light an HDR movie's frame has before the preview rolls it off, drawn
// again from a tiny HLG movie the test writes.

#include "Ravelmoss/viewer/PictureLight.h"

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/tests/HLGMovie.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/CompositionBuilder.h"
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
        const std::string written = viewertesting::writeHLGMovie(path, 128, 72, 60, [](int x, int y) {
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

// The light drawn at width × height, waited for.
std::optional<QImage> drawnLight(PictureLight& light, const BuiltComposition& built, Time time, int width,
                                 int height)
{
    std::optional<QImage> drawn;
    light.draw(built.composition, built.videoComposition, time, width, height,
               [&](QImage image) { drawn = std::move(image); });
    if (!runMainLoopUntil([&] { return drawn.has_value(); }, 20000))
        ADD_FAILURE() << "the light was not drawn within 20 s";
    return drawn;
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
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], wanted[k], 0.02 + 0.02 * std::abs(wanted[k]))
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
            light.draw(built.composition, built.videoComposition, Time(12, 30), 64, 36,
                       [&answered, i](QImage image) { answered[i] += image.isNull() ? 100 : 1; });
        ASSERT_TRUE(runMainLoopUntil([&] { return answered[2] != 0; }, 20000)) << "the newest ask went unanswered";
        EXPECT_EQ(answered[2], 1);
        EXPECT_EQ(answered[1], 0);
        EXPECT_LE(answered[0], 1);
    }

    bool called = false;
    {
        PictureLight light;
        light.draw(built.composition, built.videoComposition, Time(12, 30), 64, 36,
                   [&called](QImage) { called = true; });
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
