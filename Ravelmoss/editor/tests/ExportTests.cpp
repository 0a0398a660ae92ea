/*
 * Checks exporting from the numbers up to the finished movie. The ExportOptions tests compute bit
 * rates, sizes and texts from small projects without a window, and the ExportTiles tests draw or
 * fill single widgets. The ExportRun tests open the real sheet through the "exportVideo:" command,
 * replace its file panel and reveal step with callbacks, and turn the event loop until the poster,
 * the run or the closing has happened. The sheet can delete itself during any such turn, so it is
 * held in a QPointer.
 */
#include "Ravelmoss/editor/ExportOptions.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/editor/ExportTiles.h"

#include "EditorFixtures.h"
#include "MovieWindow.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Timecode.h"
#include "core/model/Transition.h"
#include "platform/av/Asset.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>
#include <filesystem>
#include <fstream>

namespace ravelmoss {
namespace {

using testing::mediaItem;
using testing::MovieWindow;

// The media item lasts frames / fps seconds, so 300 frames at 30 fps make a ten-second movie. With
// 0 frames the item is still in the project's media but no clip uses it, which gives a project
// with media and an empty timeline.
Project sized(std::int64_t width, std::int64_t height, std::int64_t fps, std::int64_t frames, bool withSound)
{
    Project project(width, height, fps);
    MediaItem item = mediaItem(MediaKind::video, double(frames) / double(fps), withSound, "a.mov");
    project.media.append(item);
    if (frames > 0)
        project.insertClip(item, 0);
    return project;
}

TEST(ExportOptions, BitRateFollowsTheFrameAndTheQuality)
{
    // The expected rates fit width × height × fps × 0.2, held between 2 000 000 and 80 000 000 and
    // then multiplied by 0.6, 1 or 2 for the quality. For 1920 × 1080 at 30 fps that is 62 208 000
    // × 0.2 = 12 441 600 on High. For 64 × 64 at 1 fps the product is only 819, so the floor
    // applies, and Standard then takes 0.6 of it: a final rate may lie outside the two limits.
    struct Case {
        std::int64_t width, height, fps;
        ExportOptions::Quality quality;
        std::int64_t bitRate;
        const char* info;
    };
    using Q = ExportOptions::Quality;
    const Case cases[] = {
        {1920, 1080, 30, Q::standard, 7464960, "7.5"},  // 12 441 600 × 0.6
        {1920, 1080, 30, Q::high, 12441600, "12.4"},
        {1920, 1080, 30, Q::best, 24883200, "24.9"},
        {3840, 2160, 60, Q::high, 80000000, "80.0"},    // clamped
        {3840, 2160, 60, Q::best, 160000000, "160.0"},  // the clamp comes before the factor
        {64, 64, 1, Q::high, 2000000, "2.0"},            // raised to the floor
        {64, 64, 1, Q::standard, 1200000, "1.2"},
    };
    for (const Case& c : cases) {
        const Project project = sized(c.width, c.height, c.fps, 300, true);
        ExportOptions options;
        options.quality = c.quality;
        EXPECT_EQ(options.settings(project).videoBitRate, c.bitRate) << c.width << " " << int(c.quality);
        // The words around the number anchor it, so that "2.0" can't match the tail of a longer
        // number.
        EXPECT_NE(options.qualityInfo(project, true).find(std::string(" at ") + c.info + " Mbit/s"), std::string::npos)
            << options.qualityInfo(project, true);
    }
}

TEST(ExportOptions, ExpectedSizeAndTheTextsAroundIt)
{
    // Ten seconds on High with sound: (12 441 600 + 256 000) × 10 ÷ 8.
    const Project movie = sized(1920, 1080, 30, 300, true);
    // Left as constructed, the options mean High quality, a silent track for a movie without
    // sound, and HDR kept where the project has it; the expectations below rest on these defaults.
    ExportOptions options;
    EXPECT_EQ(options.estimatedBytes(movie, true), 15872000);
    EXPECT_EQ(options.qualityInfo(movie, true), "H.264 at 12.4 Mbit/s, about 15.9 MB.");
    // Without sound the silent track still counts; without it, 32 000 bytes a second go.
    EXPECT_EQ(options.estimatedBytes(movie, false), 15872000);
    options.silentAudio = false;
    // The audio track's 256 000 bits a second are 32 000 bytes, or 320 000 over the ten seconds.
    EXPECT_EQ(options.estimatedBytes(movie, false), 15872000 - 320000);
    // specs() is read by position: 0 is the frame size, 1 the frame rate, 2 the range, 3 the audio
    // and 4 the duration. Reordering the pairs breaks these lines.
    EXPECT_EQ(options.specs(movie, false)[3].second, "None");
    options.silentAudio = true;
    EXPECT_EQ(options.specs(movie, false)[3].second, "Silent");
    EXPECT_EQ(options.specs(movie, true)[3].second, "Stereo 48 kHz");

    const Project empty = sized(1920, 1080, 30, 0, false);
    // The silent track is switched on here, yet without frames there is no duration to multiply
    // by, so neither it nor the bit rate floor adds a byte.
    EXPECT_EQ(options.estimatedBytes(empty, false), 0);
    EXPECT_EQ(options.specs(empty, false)[4].second, Timecode::string(0, 30));

    Project hdr = movie;
    hdr.dynamicRange = DynamicRange::hdr;
    EXPECT_EQ(options.specs(hdr, true)[2].second, "HDR HLG");
    // rfind with position 0 matches only at the start of the text, so the codec has to come first.
    EXPECT_EQ(options.qualityInfo(hdr, true).rfind("10-bit HEVC at ", 0), 0u);
    // The option overrides the project: an HDR project is exported as SDR when it is off.
    options.hdr = false;
    EXPECT_EQ(options.specs(hdr, true)[2].second, "SDR");
    EXPECT_EQ(options.specs(movie, true)[0].second, "1920 × 1080");
    EXPECT_EQ(options.specs(movie, true)[1].second, "30 fps");

    struct Bytes {
        std::int64_t bytes;
        const char* text;
    };
    // Units are decimal and the values sit on both sides of each rounding step. 1499 rounds down
    // to 1 KB and 1500 up to 2 KB. 999 500 would round to 1000 KB, so it moves on to megabytes.
    // Kilobytes show no decimals, megabytes one and gigabytes two.
    for (const Bytes b : {Bytes{0, "Zero KB"}, Bytes{1, "1 byte"}, Bytes{999, "999 bytes"}, Bytes{1499, "1 KB"},
                          Bytes{1500, "2 KB"}, Bytes{999499, "999 KB"}, Bytes{999500, "1.0 MB"},
                          Bytes{15872000, "15.9 MB"}, Bytes{2345678901, "2.35 GB"}})
        EXPECT_EQ(formatByteCount(b.bytes), b.text) << b.bytes;
}

TEST(ExportOptions, WhatCanBeHeard)
{
    Project project = sized(640, 360, 30, 60, true);
    EXPECT_TRUE(ExportOptions::hasAudio(project));
    // Muting belongs to the clip, not to its media item, which is why the same item can be heard
    // again below when it is added as audio.
    project.clips.editAt(0).muted = true;
    EXPECT_FALSE(ExportOptions::hasAudio(project));
    const MediaItem still = mediaItem(MediaKind::image, 0, false, "s.png");
    project.media.append(still);
    // The clip is still muted here, so the overlay is the only thing that could count as sound.
    project.addOverlay(still, 0);
    EXPECT_FALSE(ExportOptions::hasAudio(project)) << "a still makes no sound";
    project.addAudio(project.media[0], 0, std::nullopt, AudioRole::music);
    EXPECT_TRUE(ExportOptions::hasAudio(project));
}

TEST(ExportTiles, ThePosterIsARoundedShadowedCardOfTheProjectsShape)
{
    // A landscape canvas in a 400 × 300 view: the card is the largest 16:9
    // rectangle inside the view inset by 8, (8, 42, 384, 216), centred.
    PosterView poster;
    poster.resize(400, 300);
    poster.canvasSize = {1920, 1080};
    poster.background = QColor(255, 0, 0);
    EXPECT_EQ(PosterView::cardRect(QSizeF(400, 300), poster.canvasSize), QRectF(8, 42, 384, 216));
    // Here the height is the limit: 300 less 8 at the top and bottom is 284, and the width follows
    // as 284 × 886 / 1920, about 131.
    EXPECT_EQ(PosterView::cardRect(QSizeF(400, 300), {886, 1920}).height(), 284) << "a tall canvas leaves bands left and right";

    // The empty render flags leave out the widget's own window background, so wherever the poster
    // paints nothing the grey of 60 stays. The checks for the empty band and the shadow compare
    // against that grey.
    auto shot = [&] {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(60, 60, 60));
        poster.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    QImage image = shot();
    // With no image set yet, the card shows the canvas background.
    EXPECT_EQ(image.pixelColor(200, 150), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(200, 8), QColor(60, 60, 60)) << "the band above is empty";
    // The shadow falls below the card more than above it.
    const int below = image.pixelColor(200, 42 + 216 + 4).red(), above = image.pixelColor(200, 42 - 5).red();
    EXPECT_LT(below, 56);
    EXPECT_LT(below, above);
    // The corners are rounded: the very corner pixel is not the card's.
    EXPECT_NE(image.pixelColor(8, 42), QColor(255, 0, 0));
    // A hairline outline of white at 12 %: the card's edge is lighter than its inside.
    EXPECT_GT(image.pixelColor(200, 42).green(), 8);

    // The frame fills the card, clipped to its corners.
    QImage frame(64, 36, QImage::Format_RGB32);
    // 64 × 36 has the canvas's 16:9 shape, so it scales by 6 to the card's 384 × 216 and leaves no
    // bands of background.
    frame.fill(QColor(0, 0, 255));
    poster.image = frame;
    image = shot();
    EXPECT_EQ(image.pixelColor(200, 150), QColor(0, 0, 255));
    // Twelve pixels inside the card's left edge, to show that the frame reaches the sides and not
    // only the middle.
    EXPECT_EQ(image.pixelColor(20, 150), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(8, 42), QColor(0, 0, 255));
}

TEST(ExportTiles, TheSpecStripRebuildsOnlyWhenTheNumberOfValuesChanges)
{
    SpecStrip strip;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs five = {{"Resolution", "1920 × 1080"}, {"Frame Rate", "30 fps"}, {"Range", "SDR"},
                        {"Audio", "Silent"}, {"Duration", "00:00:10:00"}};
    strip.setValues(five);
    // These are plain pointers to labels the strip owns. They may be read after a change that
    // keeps the count, but not after the rebuild further down.
    const std::vector<QLabel*> first = strip.values();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(strip.findChildren<QWidget*>("specSeparator").size(), 4);
    EXPECT_EQ(first[2]->text(), "SDR");
    Pairs changed = five;
    changed[2].second = "HDR HLG";
    strip.setValues(changed);
    // Compares pointers, not texts: equal vectors prove that no label was replaced.
    EXPECT_EQ(strip.values(), first) << "the same labels, new values";
    EXPECT_EQ(first[2]->text(), "HDR HLG");

    strip.setValues(Pairs(five.begin(), five.end() - 1));
    ASSERT_EQ(strip.values().size(), 4u);
    // Separators stand between values, so there is one fewer than values. The search sees every
    // child still in the strip, so the old separators must have left it by the time setValues()
    // returns.
    EXPECT_EQ(strip.findChildren<QWidget*>("specSeparator").size(), 3);

    FormatTile tile("MOV", "QuickTime");
    EXPECT_EQ(tile.size(), QSize(117, 72));
}

TEST(ExportRun, ThePosterIsRenderedNoLargerThanAThousandPixels)
{
    MovieWindow f(DynamicRange::sdr);
    // The fixture's movie is far smaller than a thousand pixels, so the project is enlarged before
    // the sheet opens to make the limit apply.
    f.window->document().edit("Size", std::nullopt, [](Project& p) {
        p.width = 2560;
        p.height = 1440;
    });
    f.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    // The poster is drawn in the background and arrives through the event loop, some time after
    // the sheet has opened.
    ASSERT_TRUE(testing::turnUntil([&] { return sheet && !sheet->poster()->image.isNull(); }));
    const QImage frame = sheet->poster()->image;
    EXPECT_EQ(frame.width(), 1000);
    // 1440 × 1000 / 2560 is 562.5, so rounding either way is accepted.
    EXPECT_NEAR(frame.height(), 563, 1);
    // The canvas keeps the project's full size, so the card's shape doesn't depend on how the
    // smaller frame was rounded.
    EXPECT_EQ(sheet->poster()->canvasSize, (Size{2560, 1440}));
    sheet->cancel();
    EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
}

// Closing the sheet while its poster is on its way: the frame that arrives
// afterwards is not put into the closed sheet, and nothing waits or crashes.
TEST(ExportRun, ClosingTheSheetWhileItsPosterIsDrawnDropsTheLateFrame)
{
    MovieWindow f(DynamicRange::sdr);
    std::promise<void> gate;
    // The hook below keeps its own copy of the shared future. A plain future can't be copied, and
    // a std::function needs a callable that can be.
    std::shared_future<void> opened = gate.get_future().share();
    // Atomic because the hooks set them on the worker's thread while the test polls them on the
    // main thread.
    std::atomic<bool> read{false}, sent{false};
    // Holds the worker after it has read the frame and before it sends it, which leaves time to
    // close the sheet in between.
    ExportSheetController::posterRead = [&read, opened] {
        read = true;
        opened.wait();
    };
    ExportSheetController::posterSent = [&sent] { sent = true; };
    bool released = false;
    // Called both by the test and by the cleanup. Setting a promise twice throws, so only the
    // first call opens the gate.
    const auto release = [&] {
        if (!std::exchange(released, true))
            gate.set_value();
    };
    // Runs on every way out, including a failed ASSERT. Declared after the fixture and the flags,
    // it is destroyed before them, so the worker is let go while they still exist, and the static
    // hooks don't keep references to dead locals for later tests.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        release();
        ExportSheetController::posterRead = nullptr;
        ExportSheetController::posterSent = nullptr;
    }};

    f.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    // The sheet is kept after closing so that a late frame would show in it.
    QObject::disconnect(sheet, &QDialog::finished, nullptr, nullptr);
    ASSERT_TRUE(testing::turnUntil([&] { return read.load(); })) << "the poster's frame was read";
    // The gate is still shut, so if cancel() waited for the worker the test would hang here.
    sheet->cancel();
    EXPECT_FALSE(sheet->isVisible());
    release();
    ASSERT_TRUE(testing::turnUntil([&] { return sent.load(); })) << "the frame was sent";
    // Runs after the frame the worker sent, which was queued first.
    bool after = false;
    QMetaObject::invokeMethod(qApp, [&after] { after = true; }, Qt::QueuedConnection);
    // Without this turn the null image below could merely mean that the frame had not been
    // delivered yet.
    ASSERT_TRUE(testing::turnUntil([&] { return after; })) << "the queue ran";
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->poster()->image.isNull()) << "the closed sheet took the late frame";
    // With its finished signal disconnected the sheet is the test's to delete.
    delete sheet.data();
}

TEST(ExportRun, TheSheetShowsTheQualityInEffectBeforeAnyClick)
{
    MovieWindow f(DynamicRange::sdr);
    f.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    auto* quality = sheet->findChild<SegmentedControl*>(QStringLiteral("quality"));
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->selectedSegment(), 1) << "High";
    // Seen, not only stored: the chosen segment's face differs from the others'.
    const auto face = [quality](int i) {
        const QImage shot = quality->grab().toImage();
        const QRect r = quality->segment(i)->geometry();
        return shot.pixelColor(r.left() + 6, r.center().y());
    };
    // The largest difference in a single colour channel: over 60 counts as clearly a different
    // face, under 12 as the same one.
    const auto apart = [](QColor a, QColor b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    EXPECT_GT(apart(face(1), face(0)), 60);
    EXPECT_LT(apart(face(0), face(2)), 12);
    ExportOptions best;
    best.quality = ExportOptions::Quality::best;
    // Options set from code must move the control too, not only the stored value.
    sheet->setOptions(best);
    EXPECT_EQ(quality->selectedSegment(), 2);
    EXPECT_GT(apart(face(2), face(1)), 60);
    sheet->cancel();
    EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
}

TEST(ExportRun, WritesMP4AndHDRMovieThroughTheSheet)
{
    // Each range gets a window and folder of its own, and the pair also covers both containers:
    // SDR goes into an MP4 and HDR into a MOV.
    for (const DynamicRange range : {DynamicRange::sdr, DynamicRange::hdr}) {
        MovieWindow f(range);
        const bool hdr = range == DynamicRange::hdr;
        const std::string path = f.folder + (hdr ? "/out.mov" : "/out.mp4");
        ExportOptions options;
        options.container = hdr ? ExportContainer::mov : ExportContainer::mp4;
        QPointer<ExportSheetController> sheet = f.exportTo(path, options);
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(f.editor().validate("exportVideo:")) << "one sheet at a time";
        // Ends on success or on a stopped run, so a failed export is reported at once with the
        // sheet's status text instead of running into the timeout.
        ASSERT_TRUE(testing::turnUntil([&] { return !f.revealed.empty() || (sheet && !sheet->isRunning()); }));
        ASSERT_EQ(f.revealed, path) << (sheet ? sheet->statusText().toStdString() : "");
        EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); })) << "the sheet closes";

        auto asset = av::Asset::open(path);
        ASSERT_TRUE(asset);
        const auto video = (*asset)->tracks(av::MediaType::video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ((*asset)->tracks(av::MediaType::audio).size(), 1u);
        EXPECT_EQ(video[0]->naturalSize, (Size{128, 72}));
        EXPECT_EQ(video[0]->videoFormat.isHDR, hdr);
        // Two 30-frame clips overlapping by 10 frames: 50 frames.
        EXPECT_NEAR((*asset)->duration().seconds(), 50.0 / 30, 0.05);
    }
}

TEST(ExportRun, TheSavePanelProposesTheProjectsName)
{
    MovieWindow f(DynamicRange::sdr);
    // Returns a value, so ASSERT macros, which return nothing, can't be used inside; the null
    // check after the EXPECT takes their place.
    const auto proposedName = [&f] {
        f.editor().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = f.editor().exportSheet();
        EXPECT_TRUE(sheet);
        if (!sheet)
            return QString();
        QString proposed;
        sheet->chooseFile = [&proposed](const QString& name, ExportContainer) {
            proposed = name;
            // An empty name stands for a cancelled panel, after which no run may start.
            return QString(); // the panel is cancelled
        };
        sheet->chooseDestination();
        EXPECT_FALSE(sheet->isRunning());
        sheet->cancel();
        EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
        return proposed;
    };
    EXPECT_EQ(proposedName(), "Untitled") << "an unsaved project is named as its window shows it";
    ASSERT_FALSE(f.window->document().save(QString::fromStdString(f.folder + "/Summer Trip.ravelmoss")));
    EXPECT_EQ(proposedName(), "Summer Trip");
}

TEST(ExportRun, ReturnExportsAndEscapeCancelsWhereverTheFocusIs)
{
    MovieWindow f(DynamicRange::sdr);
    f.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    int asked = 0;
    // The callback captures this string by reference, so assigning it later redirects the second
    // export.
    std::string target = f.folder + "/missing/out.mov"; // a folder that isn't there: the run fails
    sheet->chooseFile = [&](const QString&, ExportContainer) {
        ++asked;
        return QString::fromStdString(target);
    };
    sheet->revealFile = [&f](const QString& shown) { f.revealed = shown.toStdString(); };
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(asked, 1);
    // A failed run ends but leaves the sheet open, so the export can be tried again from the same
    // sheet.
    ASSERT_TRUE(testing::turnUntil([&] { return !sheet->isRunning(); }));
    ASSERT_FALSE(sheet->statusText().isEmpty());

    // After the failure the user has tabbed to Cancel; Return still means Export.
    QPushButton* cancel = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
            cancel = button;
    ASSERT_TRUE(cancel);
    // Qt normally lets a focused push button in a dialog take Return for itself, which here would
    // close the sheet. Focusing Cancel is therefore the hardest case.
    cancel->setFocus();
    target = f.folder + "/out.mov";
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(asked, 2) << "the save panel again, not the sheet closed";
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isRunning());

    // Escape is Cancel: the run stops, nothing is revealed or left behind.
    QTest::keyClick(cancel, Qt::Key_Escape);
    // The second run was under way when Escape arrived, so the sheet may go only after some turns
    // of the event loop.
    EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(f.revealed.empty());
    EXPECT_FALSE(std::filesystem::exists(f.folder + "/out.mov"));
}

TEST(ExportRun, CancelLeavesAnExistingFileAndFailuresShowInTheSheet)
{
    MovieWindow f(DynamicRange::sdr);
    const std::string path = f.folder + "/keep.mov";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the export starts.
    std::ofstream(path) << "an earlier export";
    QPointer<ExportSheetController> sheet = f.exportTo(path, ExportOptions{});
    ASSERT_TRUE(sheet);
    sheet->cancel();
    EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    // An export given the path of an existing file must not touch that file unless it finishes.
    EXPECT_EQ(text, "an earlier export");
    EXPECT_TRUE(f.revealed.empty());

    // A folder that doesn't exist: the sheet stays with the reason in its status line.
    sheet = f.exportTo(f.folder + "/missing/out.mov", ExportOptions{});
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(testing::turnUntil([&] { return !sheet->isRunning(); }));
    EXPECT_FALSE(sheet->statusText().isEmpty());
    // The status line shows progress during a run, so being filled is not enough: the progress
    // text must have given way to the reason.
    EXPECT_FALSE(sheet->statusText().startsWith("Exporting")) << sheet->statusText().toStdString();
    EXPECT_TRUE(f.revealed.empty());
    sheet->cancel();
}

TEST(ExportRun, ClosingTheWindowMidExportStopsIt)
{
    // Held by pointer so that the fixture can be destroyed explicitly at the end, after its window
    // is already gone.
    auto f = std::make_unique<MovieWindow>(DynamicRange::sdr);
    const std::string path = f->folder + "/late.mov";
    QPointer<ExportSheetController> sheet = f->exportTo(path, ExportOptions{});
    ASSERT_TRUE(sheet);
    // Under way: the movie is being written and has reported progress.
    ASSERT_TRUE(testing::turnUntil([&] { return sheet && sheet->statusText().contains('%'); }))
        << (sheet ? sheet->statusText().toStdString() : "the sheet closed");
    // A short movie could finish before the window is deleted, and the test would then prove
    // nothing about stopping.
    ASSERT_TRUE(sheet->isRunning()) << "the export ended before the window could close";
    delete f->window; // the window goes while the sheet runs
    // The fixture must not keep a pointer to the deleted window.
    f->window = nullptr;
    // The sheet went with its window, and with it the export: had it run on,
    // closing the sheet would have waited for the finished movie.
    EXPECT_TRUE(sheet.isNull());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(f->folder))
        left.push_back(entry.path().filename().string());
    // Directory entries come in no fixed order.
    std::sort(left.begin(), left.end());
    // These two are the fixture's own source movies, so any further name would be a leftover of
    // the export.
    EXPECT_EQ(left, (std::vector<std::string>{"first.mov", "second.mov"})) << "nothing half-written is left";
    f.reset();
}

// A failure that names a folder and gives the system's reason is shown
// whole in the status line, wrapped onto more lines, not cut off where the
// line ends.
TEST(ExportRun, ALongFailureIsShownWholeInTheSheet)
{
    MovieWindow f(DynamicRange::sdr);
    f.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    sheet->show();
    auto* status = sheet->findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_TRUE(status);
    const QString text = QStringLiteral(
        "The blank filler movie could not be made. It could not be written in "
        "\u201C/home/someone/.cache/Ravelmoss/Filler\u201D because the disk is full, and not in "
        "\u201C/tmp\u201D because the folder can't be written to.");
    // The text is put straight into the label, so the check depends on neither a full disk nor a
    // real failure.
    status->setText(text);
    QCoreApplication::processEvents();
    // Lets the layout give the label its new height before it is measured.
    QTest::qWait(0);
    const QRect shown = status->contentsRect();
    const QFontMetrics metrics(status->font());
    // Measures the height the text needs when wrapped at the label's present width. The 100000
    // only keeps the height from being a limit.
    const QRect needed = metrics.boundingRect(QRect(0, 0, shown.width(), 100000), Qt::TextWordWrap, text);
    // Text that fits on one line needs no wrapping, so 0 is compared and the check passes.
    EXPECT_LE(metrics.horizontalAdvance(text) > shown.width() ? needed.height() : 0, shown.height())
        << "lines of the message cut off";
    EXPECT_TRUE(status->wordWrap() || metrics.horizontalAdvance(text) <= shown.width())
        << "cut off at the line's end, " << metrics.horizontalAdvance(text) << " px of text in " << shown.width();
    // A label can be tall enough for its text and still reach past the sheet's edge, so its lower
    // right corner is converted to the sheet's coordinates and tested there.
    EXPECT_TRUE(sheet->rect().contains(status->mapTo(sheet, shown.bottomRight()))) << "the message runs off the sheet";
    sheet->cancel();
}

} // namespace
} // namespace ravelmoss
